/*
 * Checks how a pixmap is cut down to its content and how a picture file is picked from an ordered
 * pair of folders. Both tests paint small images in memory through one helper, so the expected box
 * follows from the painted coordinates. The crop cases run through one table, while the loading
 * test saves a PNG to a temporary folder and recognises a cropped result by its size.
 */
#include "views/pellow_pixmap.h"

#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "views/tests/qt_test_support.h"

#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

// A transparent w x h canvas with `paint` applied.
QPixmap canvas(int w, int h, const std::function<void(QImage&)>& paint,
               QImage::Format format = QImage::Format_RGBA8888) {
    // QPixmap needs a Qt GUI application, so this comes before the conversion below and table rows
    // can call canvas() directly.
    testing::test_application();
    QImage image(w, h, format);
    // RGB32 keeps no alpha, so a transparent fill would end up black and count as content; white
    // counts as background.
    image.fill(format == QImage::Format_RGB32 ? QColor(255, 255, 255) : QColor(0, 0, 0, 0));
    paint(image);
    return QPixmap::fromImage(image);
}

// Overwrites pixels, alpha included, without blending, so a block given alpha 33 holds exactly 33.
void block(QImage& image, int x, int y, int w, int h, QColor colour) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) image.setPixelColor(i, j, colour);
}

const QColor DARK(40, 40, 60);

TEST(CropToContent, CutsToTheRowsAndColumnsWithEnoughContent) {
    struct Row {
        const char* name;
        QPixmap pix;
        QRect box;  ///< the content box; empty: the pixmap comes back as it is
    };
    const std::vector<Row> rows = {
        {"fully transparent", canvas(50, 40, [](QImage&) {}), {}},
        {"opaque near-white only",
         canvas(50, 40, [](QImage& i) { block(i, 5, 5, 20, 20, QColor(230, 230, 230)); }),
         {}},
        {"content at every edge", canvas(20, 10, [](QImage& i) { block(i, 0, 0, 20, 10, DARK); }), {}},
        {"alpha 32 is transparent",
         canvas(100, 100, [](QImage& i) { block(i, 30, 40, 10, 10, QColor(40, 40, 60, 32)); }),
         {}},
        {"alpha 33 is opaque", canvas(100, 100, [](QImage& i) { block(i, 30, 40, 10, 10, QColor(40, 40, 60, 33)); }),
         QRect(30, 40, 10, 10)},
        {"one channel at 229 is content",
         canvas(100, 100, [](QImage& i) { block(i, 10, 20, 5, 6, QColor(229, 255, 255)); }), QRect(10, 20, 5, 6)},
        // 640 x 300: thresh 6. A 7-pixel row and a 7-pixel column meet in one pixel of content each.
        {"a row of 7 at thresh 6",
         canvas(640, 300,
                [](QImage& i) {
                    // Row 100 and column 300 each hold 7 content pixels, more than 6; the other
                    // rows and columns touched hold one. The box is their crossing, (300, 100), a
                    // pixel neither block paints.
                    block(i, 100, 100, 7, 1, DARK);
                    block(i, 300, 150, 1, 7, DARK);
                }),
         QRect(300, 100, 1, 1)},
        {"a row of 6 at thresh 6",
         canvas(640, 300,
                [](QImage& i) {
                    // Six does not exceed 6, so no row qualifies; column 300 alone gives no box.
                    block(i, 100, 100, 6, 1, DARK);
                    block(i, 300, 150, 1, 7, DARK);
                }),
         {}},
        {"an isolated dark pixel never widens the box",
         canvas(150, 120,
                [](QImage& i) {
                    block(i, 40, 30, 20, 10, DARK);
                    block(i, 140, 110, 1, 1, DARK);
                }),
         QRect(40, 30, 20, 10)},
        {"a blank row inside stays inside",
         canvas(100, 80,
                [](QImage& i) {
                    block(i, 20, 10, 30, 3, DARK);
                    // Rows 10 to 12 and 14 to 16 have content; the box runs from first to last, 16
                    // - 10 + 1 = 7 rows.
                    block(i, 20, 14, 30, 3, DARK);
                }),
         QRect(20, 10, 30, 7)},
        {"no alpha channel: near-white alone",
         canvas(
             120, 90, [](QImage& i) { block(i, 50, 20, 12, 30, DARK); }, QImage::Format_RGB32),
         QRect(50, 20, 12, 30)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QPixmap cropped = _crop_to_content(row.pix);
        if (row.box.isEmpty()) {
            // Equal cache keys mean the same pixmap data came back, not merely an equal-looking
            // copy.
            EXPECT_EQ(cropped.cacheKey(), row.pix.cacheKey());
            continue;
        }
        // A wrong size ends the whole test, so later rows do not run.
        ASSERT_EQ(cropped.size(), row.box.size());
        EXPECT_EQ(cropped.toImage(), row.pix.toImage().copy(row.box));
    }
    EXPECT_TRUE(_crop_to_content(QPixmap()).isNull());
}

TEST(LoadPellowPixmap, TakesTheFirstCandidateThatExists) {
    testing::test_application();
    const tarkel::testing::TempDir program, source;
    const QPixmap picture = canvas(60, 40, [](QImage& i) { block(i, 10, 10, 20, 10, DARK); });
    // A failed ASSERT leaves only this lambda; the test itself carries on.
    auto write_png = [&](const std::filesystem::path& path) {
        ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
    };

    // The program folder lacks it: the source root's copy, cropped.
    write_png(source / "pellow_front.png");
    const QPixmap found = _load_pellow_pixmap("pellow_front.png", {program.path(), source.path()});
    EXPECT_EQ(found.size(), QSize(20, 10));
    // A development run looks in the source root alone.
    EXPECT_EQ(_load_pellow_pixmap("pellow_front.png", {std::nullopt, source.path()}).size(), QSize(20, 10));
    // Neither has it.
    EXPECT_TRUE(_load_pellow_pixmap("other.png", {program.path(), source.path()}).isNull());
    // A corrupt first candidate wins over a good second one.
    foundation::write_file_atomically(program / "pellow_front.png", "not a picture");
    // The source folder still holds the good PNG, so a null result shows that existence alone
    // decides, with no fallback after a failed decode.
    EXPECT_TRUE(_load_pellow_pixmap("pellow_front.png", {program.path(), source.path()}).isNull());
}

}  // namespace
}  // namespace tarkel::views
