#include "gui/model/recorder_take.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

TEST(RecorderTake, TheDefaultKitIsTheRememberedOneThenGrellisThenTheFirstSelectable) {
    struct Case {
        const char* name;
        std::vector<std::string> selectable;
        std::string saved;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"remembered and selectable", {"Tarkel Quad", "Grellis", "Pellow"}, "Pellow", "Pellow"},
        {"remembered but greyed for the device", {"Tarkel Quad", "Grellis"}, "Pellow", "Grellis"},
        {"nothing remembered", {"Tarkel Quad", "Grellis"}, "", "Grellis"},
        {"no Grellis", {"Tarkel Quad", "Pellow"}, "Gone Kit", "Tarkel Quad"},
        {"nothing selectable", {}, "Pellow", ""},
        {"a remembered text differing in case is another label", {"Tarkel Quad", "Grellis"}, "grellis", "Grellis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(default_recorder_kit(c.selectable, c.saved), c.expected);
    }
}

TEST(RecorderTake, TheSlugKeepsLettersAndDigitsAndStripsOuterUnderscoresOnly) {
    struct Case {
        const char* kit;
        const char* slug;
    };
    const std::vector<Case> cases{
        {"Desk Array (4 mic) · Beam", "Desk_Array__4_mic____Beam"},
        {"  (x)  ", "x"},
        {"", "Recording"},
        {"(·)", "Recording"},
        {"___", "Recording"},
        {"Müller Ærø 2", "Müller_Ærø_2"},
        {"会議室", "会議室"},
        {"a\xff"
         "b",
         "a_b"},
        {"Tarkel_Quad", "Tarkel_Quad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kit);
        EXPECT_EQ(_slug_inline(c.kit), c.slug);
    }
}

TEST(RecorderTake, ATakeIsNamedByItsKitAndTheSecondItStarted) {
    std::tm at{};
    at.tm_year = 2026 - 1900;
    at.tm_mon = 2;
    at.tm_mday = 4;
    at.tm_hour = 9;
    at.tm_min = 15;
    at.tm_sec = 2;
    EXPECT_EQ(take_name("Desk Array (4 mic) · Beam", at), "Desk_Array__4_mic____Beam_2026-03-04_091502");
    EXPECT_EQ(take_name("  (x)  ", at), "x_2026-03-04_091502");
    EXPECT_EQ(take_name("", at), "Recording_2026-03-04_091502");
    at.tm_hour = 21;
    EXPECT_EQ(take_name("(·)", at), "Recording_2026-03-04_211502") << "a 24-hour clock";
}

}  // namespace
}  // namespace tarkel::gui
