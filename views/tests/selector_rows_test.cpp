/*
 * Checks the selector's row widgets, the hover filter and the item delegate by their sizes, their
 * events and the pixels they draw. Expected fonts, sizes and colours are worked out in helpers at
 * the top, then set against size hints or against images grabbed from the widget. Tests start with
 * test_application(), since fonts, metrics and widgets need a running QApplication. Tests that
 * depend on layout, native mouse delivery or repaints first show a host window and wait until it
 * is exposed. Photo tests write their pictures into a temporary folder and drive the popup through
 * enter and leave events.
 */
#include "views/selector_rows.h"

#include "foundation/tests/test_support.h"
#include "views/dev_badge.h"
#include "views/selector_roles.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

using testing::count_pixels;
using testing::difference;
using testing::grab_png;
using testing::pump_until;
using testing::test_application;

// ---- measures and colours worked out by the test itself ----

QFont name_font(const QFont& base) {
    // Copying the base keeps its family and other attributes; just size and weight change. The
    // size test compares this font with the widget's own _name_font(), so the two must agree
    // attribute for attribute.
    QFont font(base);
    font.setPointSize(10);
    font.setBold(true);
    return font;
}

QFont desc_font(const QFont& base) {
    QFont font(base);
    font.setPointSize(8);
    font.setItalic(true);
    return font;
}

// Channels are compared one by one and alpha is ignored. With the default tolerance a red of 119
// matches 125 but not 126; a tolerance of 0 asks for the exact colour.
bool near(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The capture is by value, so the returned predicate stays valid after the arguments are gone.
std::function<bool(QColor)> near_to(QColor wanted, int tolerance = 6) {
    return [=](QColor c) { return near(c, wanted, tolerance); };
}

// `top` over `bottom` at `top`'s alpha.
QColor blend(QColor top, QColor bottom) {
    // fromRgbF leaves the result opaque. For example, a highlight of (0, 120, 215) at alpha 35
    // over white weighs 35/255 = 0.137 and gives about (220, 236, 250).
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Installed on a row, this sees its events before the row does. Returning false passes them
    // on, so the row still paints as usual while being counted.
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Runs the event loop for 30 ms so that queued repaints arrive. A check that no paint came has no
// event to wait for, so it relies on this fixed span.
void settle() { testing::pump_for(std::chrono::milliseconds(30)); }

// ---- the mode row ----

TEST(AlgoRowWidget, SizeIsTheNameLineAndOneLinePerDescriptionPiece) {
    // The expected width is the widest text line plus 16, and the height is 8 plus the name line.
    // A description adds a gap of 2 and one description line for each piece between line feeds.
    test_application();
    const QFont base = QApplication::font();
    const QFontMetrics nm(name_font(base)), dm(desc_font(base));
    // The chip is measured for the same base font the row starts from; another font would give
    // another chip width.
    const int chip_w = dev_badge_size(base).width();
    struct Case {
        const char* name;
        QString desc;
        bool dev_only;
        int width;
        int height;
    };
    const QString name = "Linear Cardioid";
    // This line has to be wider than the bold name, so that the maximum in the two-line case is
    // decided by the description and not by the name.
    const QString long_line = "a description line wider than the bold name above it";
    // Pieces number one more than the line feeds: "one line\n" has two, the second empty, and "\n"
    // has two empty ones. An empty piece costs a full line of height but adds no width. The chip
    // case widens the name line by a gap of 10 plus the chip and leaves the height alone.
    const std::vector<Case> cases = {
        {"no description", "", false, nm.horizontalAdvance(name) + 16, 8 + nm.height()},
        {"two lines", "short\n" + long_line, false,
         std::max(nm.horizontalAdvance(name), dm.horizontalAdvance(long_line)) + 16,
         8 + nm.height() + 2 + 2 * dm.height()},
        {"a trailing line feed reserves an empty line", "one line\n", false,
         std::max(nm.horizontalAdvance(name), dm.horizontalAdvance("one line")) + 16,
         8 + nm.height() + 2 + 2 * dm.height()},
        {"only a line feed: two empty lines", "\n", false, nm.horizontalAdvance(name) + 16,
         8 + nm.height() + 2 + 2 * dm.height()},
        {"development-only", "", true, nm.horizontalAdvance(name) + 10 + chip_w + 16, 8 + nm.height()},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        AlgoRowWidget widget(name, row.desc, false, nullptr, row.dev_only);
        EXPECT_EQ(widget.sizeHint(), QSize(row.width, row.height));
        // With the minimum equal to the hint, a layout cannot squeeze the row until its text is
        // cut. The policies then let it grow sideways but not in height.
        EXPECT_EQ(widget.minimumSize(), widget.sizeHint());
        EXPECT_EQ(widget.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        EXPECT_EQ(widget.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        // Without mouse tracking Qt delivers move events only while a button is held.
        EXPECT_TRUE(widget.hasMouseTracking());
    }
    EXPECT_EQ(AlgoRowWidget(name, "", false)._name_font(), name_font(base));
    EXPECT_EQ(AlgoRowWidget(name, "", false)._desc_font(), desc_font(base));
}

// Builds the row most painting tests share, with a two-line description and no parent, so the
// returned pointer is its sole owner.
std::unique_ptr<AlgoRowWidget> mode_row(bool is_current, bool dev_only = false,
                                        const QString& name = "Linear Cardioid") {
    auto row = std::make_unique<AlgoRowWidget>(name, "A fixed beam toward\nthe speaker's mouth.", is_current, nullptr,
                                               dev_only);
    // The extra 40 px leave free background beside the text, which the tests that count background
    // over half the area can rely on. The explicit size also lets the row be grabbed without being
    // shown.
    row->resize(row->sizeHint() + QSize(40, 0));
    return row;
}

TEST(AlgoRowWidget, PlainCurrentAndHoveredRowsPaintFromThePalette) {
    test_application();
    auto plain = mode_row(false);
    const QPalette pal = plain->palette();
    const QImage plain_image = grab_png(*plain, "mode_row_plain");
    // Tolerance 0 counts pure background alone; antialiased text edges do not match. More than
    // half of the row must be that exact colour.
    EXPECT_GT(count_pixels(plain_image, near_to(pal.color(QPalette::Base), 0)),
              plain_image.width() * plain_image.height() / 2);
    // The lower half holds description ink but not the name. With a name line of 16 px and
    // description lines of 13 px the row is 52 px high, the name ends at 20 and this area starts
    // at 26.
    const QRect desc_area(0, plain_image.height() / 2, plain_image.width(), plain_image.height() / 2);
    // Small antialiased text has few pixels of its full colour, hence the low count and the small
    // tolerance.
    EXPECT_GT(count_pixels(plain_image, near_to(QColor("#777"), 3), desc_area), 3) << "the description in #777";
    EXPECT_EQ(count_pixels(plain_image, near_to(pal.color(QPalette::Highlight), 0)), 0);

    auto current = mode_row(true);
    const QImage current_image = grab_png(*current, "mode_row_current");
    const QColor highlight = pal.color(QPalette::Highlight);
    const QColor on_highlight = pal.color(QPalette::HighlightedText);
    // If the theme used one colour for both, the counts below could not tell text from background.
    ASSERT_NE(highlight, on_highlight);
    EXPECT_GT(count_pixels(current_image, near_to(highlight, 0)), current_image.width() * current_image.height() / 2);
    EXPECT_GT(count_pixels(current_image, near_to(on_highlight, 3)), 10) << "the name in the highlighted text colour";
    // The description at alpha 190 over the highlight.
    QColor faded = on_highlight;
    // 190/255 is 0.745, so the expected ink is about three quarters text colour and one quarter
    // highlight. The blend is opaque, as the grabbed pixels are.
    faded.setAlpha(190);
    EXPECT_GT(count_pixels(current_image, near_to(blend(faded, highlight), 4), desc_area), 3);
    // The current mark outranks hover: the two images have to be equal pixel for pixel.
    current->set_hover(true);
    EXPECT_EQ(grab_png(*current, "mode_row_current_hovered"), current_image) << "the pointer on the current row";

    // A hovered row is told apart from the current one: a light tint of the highlight, the name in
    // the text colour and the description in #666.
    auto hovered = mode_row(false);
    hovered->set_hover(true);
    const QImage hovered_image = grab_png(*hovered, "mode_row_hovered");
    EXPECT_NE(hovered_image, current_image);
    // A single pixel of the full highlight would mean that the hovered row was filled as the
    // current one.
    EXPECT_EQ(count_pixels(hovered_image, near_to(highlight, 0)), 0);
    QColor tint = highlight;
    // The row's fill is this tint laid over the base colour, so the expected pixel is the blend of
    // both and not the tint itself.
    tint.setAlpha(35);
    EXPECT_GT(count_pixels(hovered_image, near_to(blend(tint, pal.color(QPalette::Base)), 2)),
              hovered_image.width() * hovered_image.height() / 2);
    EXPECT_GT(count_pixels(hovered_image, near_to(pal.color(QPalette::Text), 3)), 10) << "the name in the text colour";
    EXPECT_GT(count_pixels(hovered_image, near_to(QColor("#666"), 3), desc_area), 3);
}

TEST(AlgoRowWidget, ADisabledRowPaintsFromTheDisabledGroupAndTakesNoClick) {
    test_application();
    // The two groups get highlights that are far apart, so a row reading the wrong group shows at
    // once. The row is made current because the highlight is what fills it.
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::Disabled, QPalette::Highlight, QColor(200, 0, 200));
    pal.setColor(QPalette::Active, QPalette::Highlight, QColor(0, 120, 0));
    QWidget host;
    // The layout belongs to the host and hands the row to it as well, so the host's destructor
    // frees both.
    auto* layout = new QVBoxLayout(&host);
    auto* row = new AlgoRowWidget("Linear Cardioid", "A fixed beam.", true);
    row->setPalette(pal);
    row->setEnabled(false);
    layout->addWidget(row);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const QImage image = grab_png(*row, "mode_row_disabled");
    EXPECT_GT(count_pixels(image, near_to(QColor(200, 0, 200), 0)), image.width() * image.height() / 2);
    EXPECT_EQ(count_pixels(image, near_to(QColor(0, 120, 0), 0)), 0);
    QSignalSpy clicks(row, &SelectorRow::clicked);
    // The event goes straight to the row, whose disabled state must keep it from becoming a click.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    EXPECT_EQ(clicks.count(), 0);
}

// Three rows of one size are compared: with chip, without chip, and without a name. The first two
// differ by the chip alone, the last two by the name's ink, which gives both positions without
// asking the widget.
TEST(AlgoRowWidget, TheChipFollowsTheNameInItsColour) {
    test_application();
    for (bool is_current : {false, true}) {
        SCOPED_TRACE(is_current);
        auto plain = mode_row(is_current, false, "Kit");
        auto dev = mode_row(is_current, true, "Kit");
        // The development row's own hint may be wider because of the chip. Pixel comparison needs
        // equal sizes, so all three take the plain row's.
        dev->resize(plain->size());
        auto blank = mode_row(is_current, false, "");
        blank->resize(plain->size());
        const QImage with = grab_png(*dev, is_current ? "mode_row_dev_current" : "mode_row_dev");
        const QImage without = plain->grab().toImage();
        const QRect chip = difference(without, with);
        // The difference is cut to the name line, which starts 4 px down and is as high as the
        // name font.
        const QRect ink = difference(blank->grab().toImage(), without) &
                          QRect(0, 0, with.width(), 4 + QFontMetrics(name_font(dev->font())).height());
        // The edges of an empty rectangle mean nothing, so the test stops here if no chip was
        // drawn.
        ASSERT_FALSE(chip.isEmpty());
        // QRect::right() is the last column inside, so the first free column is one more. Ink
        // ending at column 30 puts the chip at 41, as 41 - 31 = 10.
        EXPECT_NEAR(chip.left() - (ink.right() + 1), 10, 1) << "10 px after the name's ink";
        const QColor name_colour = dev->palette().color(is_current ? QPalette::HighlightedText : QPalette::Text);
        // The two leftmost columns of the chip hold its outline, so its colour can be checked
        // apart from the chip's text.
        EXPECT_GT(count_pixels(with, near_to(name_colour, 8), QRect(chip.left(), chip.top(), 2, chip.height())), 3)
            << "its outline in the name's colour";
        // Centred on the name's line box.
        const int line_box_centre = 4 + QFontMetrics(name_font(dev->font())).height() / 2;
        EXPECT_NEAR(chip.center().y(), line_box_centre, 1);
    }
}

TEST(SelectorRow, SetHoverRepaintsOnlyOnAChange) {
    test_application();
    for (bool kit : {false, true}) {
        SCOPED_TRACE(kit ? "kit row" : "mode row");
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        // The cast gives both branches of the conditional a common type, since neither row class
        // converts to the other.
        SelectorRow* row =
            kit ? static_cast<SelectorRow*>(new KitRowWidget("Kit", "")) : new AlgoRowWidget("Mode", "desc", false);
        layout->addWidget(row);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // The paints caused by showing the window have to be over before counting starts, or they
        // would be taken for hover repaints.
        settle();
        PaintCounter counter;
        row->installEventFilter(&counter);
        row->set_hover(false);
        settle();
        EXPECT_EQ(counter.paints, 0) << "unhovered already";
        row->set_hover(true);
        row->set_hover(true);
        // Waits for the repaint instead of assuming when it comes; the settle after it gives a
        // surplus one time to arrive before the exact count is checked.
        ASSERT_TRUE(pump_until([&] { return counter.paints >= 1; }));
        settle();
        EXPECT_EQ(counter.paints, 1);
        EXPECT_TRUE(row->hover());
    }
}

// ---- the kit row ----

QLabel* name_label(QWidget& row, const QString& name) {
    // The search covers nested children and wants the exact text. It returns the first match or
    // nullptr, so it also serves to show that a label is absent.
    for (QLabel* label : row.findChildren<QLabel*>())
        if (label->text() == name) return label;
    return nullptr;
}

// A name starts at 8 + 18 + 8 = 34 px whether or not the row has a photo: the glyph's column stays
// reserved even when no button is there.
TEST(KitRowWidget, NamesLineUpWithOrWithoutAPhotoAndHeadersShowTheChevron) {
    test_application();
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    // A photo path that is not empty is enough for the glyph button; the picture itself is not
    // needed, as nothing enters the glyph in this test.
    auto* with_photo = new KitRowWidget("Grellis", "/some/photo.png");
    auto* without = new KitRowWidget("Tolkar", "");
    auto* header = new KitRowWidget("Family", "", nullptr, {.submenu = true});
    for (QWidget* row :
         {static_cast<QWidget*>(with_photo), static_cast<QWidget*>(without), static_cast<QWidget*>(header)})
        layout->addWidget(row);
    // Label positions are read from geometry(), which holds its final values once the layout has
    // run for the shown window.
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(name_label(*with_photo, "Grellis")->geometry().left(), 8 + 18 + 8);
    EXPECT_EQ(name_label(*without, "Tolkar")->geometry().left(), 8 + 18 + 8);
    EXPECT_NE(with_photo->findChild<QToolButton*>(), nullptr);
    EXPECT_EQ(without->findChild<QToolButton*>(), nullptr);

    // The chevron is a text label of its own, so the lookup by text finds it too.
    QLabel* chevron = name_label(*header, QStringLiteral("\u25B8"));
    ASSERT_NE(chevron, nullptr);
    EXPECT_EQ(name_label(*without, QStringLiteral("\u25B8")), nullptr) << "a leaf row has none";
    EXPECT_GT(chevron->geometry().left(), name_label(*header, "Family")->geometry().left());
    header->set_hover(true);
    const QImage image = grab_png(host, "kit_rows");
    // The label's geometry is relative to the header row while the image covers the host, so it is
    // shifted by the row's position.
    const QRect chevron_area = chevron->geometry().translated(header->pos());
    EXPECT_GT(count_pixels(image, near_to(header->palette().color(QPalette::Mid), 30), chevron_area), 3)
        << "in the mid colour, hovered or not";
}

// The label's colour travels in its style sheet, so the tests compare that string. Only the
// current mark selects the highlighted text colour here; hover changes nothing in either state.
TEST(KitRowWidget, TheNameFollowsTheCurrentAndHoverMarksAndShowsMarkupAsWritten) {
    test_application();
    KitRowWidget row("<b>Kit</b>", "");
    const QPalette pal = row.palette();
    QLabel* label = name_label(row, "<b>Kit</b>");
    ASSERT_NE(label, nullptr);
    // With automatic format detection QLabel would take the tags for rich text and show a bold
    // "Kit".
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    const QString plain_sheet = "color: " + pal.color(QPalette::Text).name() + ";";
    const QString active_sheet = "color: " + pal.color(QPalette::HighlightedText).name() + ";";
    EXPECT_EQ(label->styleSheet(), plain_sheet);
    row.set_is_current(true);
    EXPECT_TRUE(row.is_current());
    EXPECT_EQ(label->styleSheet(), active_sheet) << "current, while not hovered";
    row.set_hover(true);
    EXPECT_EQ(label->styleSheet(), active_sheet) << "current and hovered";
    row.set_is_current(false);
    EXPECT_EQ(label->styleSheet(), plain_sheet) << "hovered only: on the light tint";
    row.set_hover(false);
    EXPECT_EQ(label->styleSheet(), plain_sheet);
    // Disabling must rebuild the sheet by itself, without a call to set_hover or set_is_current.
    // The expected colour comes from the Disabled group.
    row.setEnabled(false);
    EXPECT_EQ(label->styleSheet(), "color: " + row.palette().color(QPalette::Disabled, QPalette::Text).name() + ";");
}

TEST(KitRowWidget, ADevRowIsWiderByTheChipAndItsRoomAndDrawsIt) {
    test_application();
    KitRowWidget plain("Grellis", "");
    KitRowWidget dev("Grellis", "", nullptr, {.dev_only = true});
    // The chip costs a gap of 10 plus its own width and leaves the height as it was.
    EXPECT_EQ(dev.sizeHint(), plain.sizeHint() + QSize(10 + dev_badge_size(dev.font()).width(), 0));
    // The plain row is stretched to the development row's size, so that the two images line up and
    // differ by the chip alone.
    plain.resize(dev.sizeHint());
    dev.resize(dev.sizeHint());
    const QRect chip = difference(plain.grab().toImage(), grab_png(dev, "kit_row_dev"));
    ASSERT_FALSE(chip.isEmpty());
    EXPECT_NEAR(chip.width(), dev_badge_size(dev.font()).width(), 1);
}

TEST(SelectorRow, OnlyALeftReleaseInsideTheRowClicks) {
    test_application();
    struct Case {
        const char* name;
        Qt::MouseButton button;
        bool on_glyph;
        bool release_outside;
        int clicks;
    };
    // Each case varies one condition of a click: the button, the place of the press or the place
    // of the release. A press on the glyph goes to the tool button and does not count as a click
    // on the row.
    for (const Case& row :
         {Case{"left on the name", Qt::LeftButton, false, false, 1}, Case{"right", Qt::RightButton, false, false, 0},
          Case{"middle", Qt::MiddleButton, false, false, 0},
          Case{"left released outside", Qt::LeftButton, false, true, 0},
          Case{"left on the glyph", Qt::LeftButton, true, false, 0}}) {
        SCOPED_TRACE(row.name);
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* kit = new KitRowWidget("Grellis", "/no/photo.png");
        layout->addWidget(kit);
        // A release at right() + 5 falls into this margin, which is outside the row but still
        // inside the window.
        layout->setContentsMargins(0, 0, 30, 0);  // room right of the row to release in
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        QSignalSpy clicks(kit, &SelectorRow::clicked);
        // Through the window, as the window system delivers them: the widget under the pointer
        // gets the press (the glyph, or the row through its name label) and keeps the release.
        QWidget* target =
            row.on_glyph ? static_cast<QWidget*>(kit->findChild<QToolButton*>()) : name_label(*kit, "Grellis");
        const QPoint at = target->mapTo(&host, target->rect().center());
        // windowHandle() is null until the widget has a native window, so the host must be shown
        // before this call. The position is in window coordinates.
        QTest::mousePress(host.windowHandle(), row.button, {}, at);
        QTest::mouseRelease(host.windowHandle(), row.button, {},
                            row.release_outside ? QPoint(kit->geometry().right() + 5, at.y()) : at);
        EXPECT_EQ(clicks.count(), row.clicks);
    }
}

// ---- the photo popup ----

std::filesystem::path write_photo(const tarkel::testing::TempDir& dir, const std::string& name, QSize size,
                                  QColor colour) {
    // The format has no alpha and PNG is lossless, so the colour read back is exactly the one
    // filled in. An existing file of that name is replaced, which the corrupt-photo test relies
    // on.
    QImage photo(size, QImage::Format_RGB32);
    photo.fill(colour);
    const auto path = dir / name;
    // GoogleTest's fatal assertions need a function returning void, so a failed save is reported
    // here and the path is returned all the same.
    EXPECT_TRUE(photo.save(QString::fromStdString(path.string()), "PNG"));
    return path;
}

// sendEvent delivers at once, so the effect can be checked on the next line. Enter needs the
// QEnterEvent class, with its local, scene and global positions; the other types carry no data.
void send(QObject* to, QEvent::Type type) {
    if (type == QEvent::Enter) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(to, &enter);
    } else {
        QEvent leave(type);
        QApplication::sendEvent(to, &leave);
    }
}

struct PhotoRow {
    // The window is moved before it is shown, so that the popup has a defined place to be measured
    // from. The glyph stays nullptr if the row made no button.
    explicit PhotoRow(const std::filesystem::path& photo) {
        auto* layout = new QVBoxLayout(&host);
        row = new KitRowWidget("Grellis", QString::fromStdString(photo.string()));
        layout->addWidget(row);
        host.move(100, 80);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        glyph = row->findChild<QToolButton*>();
    }
    // Searches on each call, so it gives nullptr until a popup exists. A popup is a window of its
    // own but still a QObject child of the row, which is why this finds it.
    [[nodiscard]] ImagePopup* popup() const { return row->findChild<ImagePopup*>(); }
    // Counts 12 px from the row's last column, level with its top. A row 200 px wide at global x
    // 100 puts the popup at 100 + 199 + 12 = 311.
    [[nodiscard]] QPoint expected_place() const {
        return row->mapToGlobal(QPoint(row->width() - 1, 0)) + QPoint(12, 0);
    }

    // The host owns the row and the row's glyph; the two pointers below are valid as long as it
    // lives.
    QWidget host;
    KitRowWidget* row;
    QToolButton* glyph;
};

TEST(KitRowPhoto, IsScaledTo240PixelsHighAndPlacedBesideTheRow) {
    test_application();
    tarkel::testing::TempDir dir;
    struct Case {
        const char* name;
        QSize photo;
        QSize shown;
    };
    // The width follows the height's factor: 240 / 120 = 2 turns 90 into 180, and 240 / 1000 =
    // 0.24 turns 500 into 120.
    for (const Case& c : {Case{"120 px high, scaled up", {90, 120}, {180, 240}},
                          Case{"1000 px high, scaled down", {500, 1000}, {120, 240}}}) {
        SCOPED_TRACE(c.name);
        PhotoRow row(write_photo(dir, std::string(c.name) + ".png", c.photo, QColor(220, 30, 30)));
        ASSERT_NE(row.glyph, nullptr);
        EXPECT_EQ(row.popup(), nullptr) << "nothing is loaded before the first hover";
        send(row.glyph, QEvent::Enter);
        ImagePopup* popup = row.popup();
        ASSERT_NE(popup, nullptr);
        EXPECT_TRUE(popup->isVisible());
        EXPECT_EQ(popup->pixmap().size(), c.shown);
        // The popup is exactly as large as its picture, without frame or margin.
        EXPECT_EQ(popup->size(), c.shown);
        EXPECT_EQ(popup->pos(), row.expected_place());
        EXPECT_TRUE(popup->windowFlags().testFlag(Qt::ToolTip));
        EXPECT_TRUE(popup->windowFlags().testFlag(Qt::FramelessWindowHint));
        // A popup that took mouse events could pull the pointer off the glyph and so cause the
        // leave that hides it. The next attribute keeps the keyboard focus where it was.
        EXPECT_TRUE(popup->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_TRUE(popup->testAttribute(Qt::WA_ShowWithoutActivating));
    }
}

TEST(KitRowPhoto, LeaveHidesItTheNextEnterReusesItWhereTheRowIsNow) {
    test_application();
    tarkel::testing::TempDir dir;
    PhotoRow row(write_photo(dir, "kit.png", {120, 120}, QColor(30, 30, 220)));
    send(row.glyph, QEvent::Enter);
    ImagePopup* popup = row.popup();
    ASSERT_NE(popup, nullptr);
    send(row.glyph, QEvent::Leave);
    EXPECT_FALSE(popup->isVisible());
    row.host.move(300, 200);
    // The window system may carry out a move later, so the test waits until the new position is
    // reported before it enters the glyph again.
    ASSERT_TRUE(pump_until([&] { return row.host.pos() == QPoint(300, 200); }));
    send(row.glyph, QEvent::Enter);
    // The same pointer shows that the popup was kept and not built anew; its place, however, is
    // worked out again on each enter.
    EXPECT_EQ(row.popup(), popup);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->pos(), row.expected_place());
    // Hiding the row hides its photo.
    row.row->hide();
    EXPECT_FALSE(popup->isVisible());
}

TEST(KitRowPhoto, ACorruptPhotoGivesNoPopupUntilItIsReplaced) {
    test_application();
    tarkel::testing::TempDir dir;
    // The text begins like a PNG file but holds no picture, so the file exists and is readable
    // while decoding it fails.
    const auto path = dir.write("kit.png", "\x89PNG not really a picture");
    PhotoRow row(path);
    send(row.glyph, QEvent::Enter);
    // A failed load leaves no popup object behind, and the failure is not remembered: the next
    // enter reads the file again.
    EXPECT_EQ(row.popup(), nullptr);
    send(row.glyph, QEvent::Leave);
    write_photo(dir, "kit.png", {60, 60}, QColor(30, 180, 30));
    send(row.glyph, QEvent::Enter);
    ASSERT_NE(row.popup(), nullptr);
    EXPECT_TRUE(row.popup()->isVisible());
}

TEST(KitRowPhoto, KeepsItsFullColourOnADisabledRow) {
    test_application();
    tarkel::testing::TempDir dir;
    const QColor red(220, 30, 30);
    PhotoRow row(write_photo(dir, "kit.png", {100, 100}, red));
    row.row->setEnabled(false);
    row.row->_show_image_popup();  // a disabled glyph gets no hover; the scrolling list may still show it
    ASSERT_NE(row.popup(), nullptr);
    const QImage shown = grab_png(*row.popup(), "kit_photo_on_disabled_row");
    // Every pixel has to match exactly. A greyed rendering, such as Qt gives a disabled label's
    // pixmap, would match nowhere. The one-colour photo stays one colour when it is scaled up to
    // 240 by 240.
    EXPECT_EQ(count_pixels(shown, near_to(red, 0)), shown.width() * shown.height());
}

TEST(RowHoverFilter, EnterAndLeaveSwitchARowsHoverAndPassEverything) {
    test_application();
    // Declared before the widgets, so it is destroyed after them.
    RowHoverFilter filter;
    AlgoRowWidget mode("Mode", "", false);
    KitRowWidget kit("Kit", "");
    QLabel other("not a row");
    for (QWidget* w : {static_cast<QWidget*>(&mode), static_cast<QWidget*>(&kit), static_cast<QWidget*>(&other)})
        w->installEventFilter(&filter);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QEvent leave(QEvent::Leave);
    // Called directly to see the return value; false means that the event goes on to its widget.
    // The plain label must come through the same way although it has no hover to switch.
    EXPECT_FALSE(filter.eventFilter(&mode, &enter));
    EXPECT_TRUE(mode.hover());
    EXPECT_FALSE(filter.eventFilter(&kit, &enter));
    EXPECT_TRUE(kit.hover());
    EXPECT_FALSE(filter.eventFilter(&other, &enter));
    EXPECT_FALSE(filter.eventFilter(&mode, &leave));
    EXPECT_FALSE(mode.hover());
    EXPECT_TRUE(kit.hover()) << "only the row the event is for";
}

// ---- the description delegate ----

struct DelegateRows {
    DelegateRows() {
        // The model takes ownership of the items. Just the second one gets a description, so the
        // other two cover rows whose role holds no value.
        for (const char* name : {"Omni", "Linear Cardioid", "Adaptive"}) model.appendRow(new QStandardItem(name));
        model.item(1)->setData("A fixed beam toward\nthe mouth.", DescriptionRole);
    }
    // Fills in what a view would pass to the delegate. The enabled flag is added to each state, so
    // callers name just the hover or selection flags they test.
    static QStyleOptionViewItem option(QStyle::State state, QRect rect = QRect(0, 0, 220, 60)) {
        QStyleOptionViewItem opt;
        opt.rect = rect;
        opt.font = QApplication::font();
        opt.palette = QApplication::palette();
        opt.state = state | QStyle::State_Enabled;
        return opt;
    }
    QImage paint(const QStyledItemDelegate& delegate, int row, QStyle::State state, QRect rect = QRect(0, 0, 220, 60),
                 QSize canvas = QSize(220, 60)) const {
        // A canvas larger than the row rectangle shows what is drawn outside it, and the black
        // ground tells untouched pixels from painted background.
        QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        // An unusual pen is set first, so that a delegate leaving its own pen behind is noticed.
        painter.setPen(Qt::green);
        const QPen before = painter.pen();
        delegate.paint(&painter, option(state, rect), model.index(row, 0));
        EXPECT_EQ(painter.pen(), before) << "the painter's state is restored";
        // The painter has to let go of the image before the image is returned.
        painter.end();
        return image;
    }
    QStandardItemModel model;
};

TEST(DescItemDelegate, SizesLikeTheModeRowWithoutAChip) {
    test_application();
    DelegateRows rows;
    DescItemDelegate delegate;
    const QFont base = QApplication::font();
    const QFontMetrics nm(name_font(base)), dm(desc_font(base));
    // The formula is the mode row's: widest line plus 16, and 8 plus the name line, with gap and
    // description lines where there is a description.
    EXPECT_EQ(delegate.sizeHint(DelegateRows::option({}), rows.model.index(0, 0)),
              QSize(nm.horizontalAdvance("Omni") + 16, 8 + nm.height()));
    EXPECT_EQ(delegate.sizeHint(DelegateRows::option({}), rows.model.index(1, 0)),
              QSize(std::max(nm.horizontalAdvance("Linear Cardioid"), dm.horizontalAdvance("A fixed beam toward")) + 16,
                    8 + nm.height() + 2 + 2 * dm.height()));
    // A trailing line feed makes two pieces here as well, so popup rows and mode rows keep the
    // same height for the same text.
    rows.model.item(0)->setData("trailing\n", DescriptionRole);
    EXPECT_EQ(delegate.sizeHint(DelegateRows::option({}), rows.model.index(0, 0)).height(),
              8 + nm.height() + 2 + 2 * dm.height());
    rows.model.item(2)->setText("");
    EXPECT_EQ(delegate.sizeHint(DelegateRows::option({}), rows.model.index(2, 0)), QSize(16, 8 + nm.height()))
        << "no text still takes the name line";
}

TEST(DescItemDelegate, HighlightsTheCombosCurrentRowAndTintsAHoveredOther) {
    test_application();
    DelegateRows rows;
    // The combo does not own the model and is declared after it, so it goes first. The delegate, a
    // child of the combo, is in turn destroyed before its parent and is not deleted twice.
    QComboBox combo;
    combo.setModel(&rows.model);
    combo.setCurrentIndex(1);
    DescItemDelegate delegate(&combo);
    const QPalette pal = QApplication::palette();
    const QColor base = pal.color(QPalette::Base), highlight = pal.color(QPalette::Highlight);
    QColor tint = highlight;
    tint.setAlpha(35);
    const QColor tinted = blend(tint, base);
    const int area = 220 * 60;

    // No state flag is passed: the highlight comes from the combo's current index, not from what
    // the view says about the row.
    const QImage current = rows.paint(delegate, 1, {});
    EXPECT_GT(count_pixels(current, near_to(highlight, 0)), area / 2);
    EXPECT_EQ(rows.paint(delegate, 1, QStyle::State_MouseOver), current) << "current and hovered is drawn as current";

    // Selected is the flag a view sets for its own selected row. It is drawn like hover, so that
    // moving through the list does not look like a change of the current row.
    for (QStyle::State state : {QStyle::State(QStyle::State_MouseOver), QStyle::State(QStyle::State_Selected)}) {
        SCOPED_TRACE(int(state));
        const QImage other = rows.paint(delegate, 2, state);
        EXPECT_GT(count_pixels(other, near_to(tinted, 2)), area / 2);
        EXPECT_EQ(count_pixels(other, near_to(highlight, 0)), 0);
    }
    // A tinted row with a description draws it in #666.
    combo.setCurrentIndex(0);
    const QImage described = rows.paint(delegate, 1, QStyle::State_MouseOver);
    // The area begins at 25 px to look at the description below the name line.
    EXPECT_GT(count_pixels(described, near_to(QColor("#666"), 3), QRect(0, 25, 220, 35)), 3);
    const QImage plain = rows.paint(delegate, 2, {});
    EXPECT_GT(count_pixels(plain, near_to(base, 0)), area / 2);
}

// The delegate finds the current row through its parent. With no parent, or one that is not a
// combo, it must still paint, and no row may get the highlight.
TEST(DescItemDelegate, WithoutAComboNoRowIsCurrentAndLongLinesAreNotClipped) {
    test_application();
    DelegateRows rows;
    DescItemDelegate orphan;
    QWidget not_a_combo;
    DescItemDelegate foster(&not_a_combo);
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    for (const QStyledItemDelegate* delegate :
         {static_cast<QStyledItemDelegate*>(&orphan), static_cast<QStyledItemDelegate*>(&foster)})
        for (int row : {0, 1, 2}) EXPECT_EQ(count_pixels(rows.paint(*delegate, row, {}), near_to(highlight, 0)), 0);

    rows.model.item(1)->setData("a description line far wider than the narrow row it is drawn in", DescriptionRole);
    // The row is 60 px wide on a canvas of 400, so text running on to the right has room to show.
    const QImage image = rows.paint(orphan, 1, {}, QRect(0, 0, 60, 60), QSize(400, 60));
    const QColor base = QApplication::palette().color(QPalette::Base);
    // Ink is whatever is neither canvas black nor row background. The search starts at 70, 10 px
    // past the row's edge, and runs to the canvas's end at 400.
    const int ink_past_the_row = count_pixels(
        image, [&](QColor c) { return c != Qt::black && c != base; }, QRect(70, 0, 330, 60));
    EXPECT_GT(ink_past_the_row, 20);
}

}  // namespace
}  // namespace tarkel::views
