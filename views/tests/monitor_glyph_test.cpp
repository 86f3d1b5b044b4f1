/*
 * Feeds the choice of the monitor button's face with a fake set of fonts and checks both the
 * outcome and the exact order in which families were asked. The decision is kept in a MicGlyphScan
 * that the caller passes in, so a new scan decides afresh and a used one must answer without
 * touching the probe.
 */
#include "views/monitor_glyph.h"

#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace tarkel::views {
namespace {

// Outside the basic plane, so the QString holds two UTF-16 units for one character; the probe is
// handed the whole code point instead.
const QString MIC = QString::fromUtf8("\U0001F3A4");

// Installed fonts as a test lays them out: the families in the database's order and those that
// draw the microphone; records what the decision asked.
struct FakeFonts {
    FakeFonts(QStringList installed_families, QStringList drawing_families)
        : installed(std::move(installed_families)), drawing(std::move(drawing_families)) {}

    QStringList installed;
    QStringList drawing;
    int listings = 0;
    QStringList asked;

    // The callbacks point back at this object, which must outlive them. They read the lists when
    // called, so a font added between two decisions would be seen if anything asked again.
    [[nodiscard]] FontProbe probe() {
        return {[this] {
                    ++listings;
                    return installed;
                },
                [this](const QString& family, char32_t code) {
                    EXPECT_EQ(code, U'\U0001F3A4');
                    asked << family;
                    return drawing.contains(family);
                }};
    }
};

TEST(MonitorButtonText, TriesTheInstalledEmojiFamiliesFirstThenEveryFamily) {
    struct Case {
        const char* name;
        QStringList installed;
        QStringList drawing;
        QString face;
        QStringList asked;
    };
    // Known emoji families are asked by preference, not in installed order: Noto Color Emoji comes
    // before Symbola though listed after it. If none draws the glyph, the full list is walked from
    // its start without leaving out those already tried, which is why Symbola appears twice when
    // no family draws it.
    const std::vector<Case> cases = {
        {"an emoji family draws it: no full scan",
         {"DejaVu Sans", "Symbola", "Noto Color Emoji"},
         {"Noto Color Emoji", "DejaVu Sans"},
         MIC,
         {"Noto Color Emoji"}},
        {"only another family draws it", {"DejaVu Sans", "Unifont"}, {"Unifont"}, MIC, {"DejaVu Sans", "Unifont"}},
        {"an emoji family without it does not stop the search",
         {"Unifont", "Symbola", "Noto Emoji"},
         {"Noto Emoji"},
         MIC,
         {"Noto Emoji"}},
        {"an emoji family without it, then every family",
         {"Unifont", "Symbola"},
         {"Unifont"},
         MIC,
         {"Symbola", "Unifont"}},
        {"names match exactly",
         {"noto color emoji", "Liberation Sans"},
         {},
         "L",
         {"noto color emoji", "Liberation Sans"}},
        {"no family draws it", {"DejaVu Sans", "Symbola"}, {}, "L", {"Symbola", "DejaVu Sans", "Symbola"}},
        {"no fonts at all", {}, {}, "L", {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FakeFonts fonts{row.installed, row.drawing};
        MicGlyphScan scan;
        EXPECT_EQ(monitor_button_text(scan, fonts.probe()), row.face);
        EXPECT_EQ(scan.available, row.face == MIC);
        // The search stops at the first family that draws the glyph, so the last one asked is the
        // one found. The condition also keeps back() from running on an empty list in the row with
        // no fonts.
        EXPECT_EQ(scan.family, row.face == MIC ? row.asked.back() : QString()) << "the family that drew it";
        EXPECT_EQ(fonts.asked, row.asked);
    }
}

// The remembered answer is the failed one: "L" must stick just as the glyph would. The second call
// gets a working probe, and the single listing proves it was not used.
TEST(MonitorButtonText, DecidesOnceAndNeverScansAgain) {
    FakeFonts fonts{{"DejaVu Sans"}, {}};
    MicGlyphScan scan;
    EXPECT_EQ(monitor_button_text(scan, fonts.probe()), "L");
    fonts.installed << "Noto Color Emoji";
    fonts.drawing << "Noto Color Emoji";
    EXPECT_EQ(monitor_button_text(scan, fonts.probe()), "L") << "a font installed later goes unnoticed";
    EXPECT_EQ(fonts.listings, 1);
    EXPECT_EQ(fonts.asked, QStringList{"DejaVu Sans"});
}

// Which face appears depends on the fonts of the machine, so either is accepted; the second call
// must agree with the first.
TEST(MonitorButtonText, TheRunsFaceIsTheGlyphOrTheLetter) {
    testing::test_application();
    const QString face = monitor_button_text();
    EXPECT_TRUE(face == MIC || face == "L") << face.toStdString();
    EXPECT_EQ(monitor_button_text(), face);
}

}  // namespace
}  // namespace tarkel::views
