/*
 * Checks the preset table's own rules, then runs resolve over a list of kit, channel list and file
 * width combinations. Each row holds either the expected columns and note or the expected refusal
 * message, so the wording is tested as exactly as the choice of columns.
 */
#include "dod_calibrator/ubf/cli/kits.h"

#include "foundation/command_line_parser.h"

#include <gtest/gtest.h>

namespace tarkel::ubf::kits {
namespace {

using Channels = std::optional<std::vector<std::int64_t>>;

// Spelled out by hand, not built from KITS(), so a renamed, added or reordered preset shows up as
// a changed message.
const char* const KNOWN =
    "auto, dunt, earbuds, grellis, grellis_boomless, grellis_long_boom, grellis_short_boom, mirandel, pellow, tolkar, "
    "vosker, vosker_left, vosker_nose, vosker_nose_left, vosker_nose_right, vosker_right, vosker_temples, wadrel";

// The strict comparison of neighbours proves the names distinct as well as sorted; find_kit would
// never reach the second of two equal names.
TEST(Kits, EighteenPresetsInNameOrderEachListBelowItsWidth) {
    const auto& kits = KITS();
    // An assertion that ends the test, as the checks after it mean little on a table of the wrong
    // size.
    ASSERT_EQ(kits.size(), 18u);
    for (std::size_t i = 1; i < kits.size(); ++i) EXPECT_LT(kits[i - 1].name, kits[i].name);
    for (const auto& kit : kits) {
        // Presets without a list or without a width have nothing to compare.
        if (!kit.ch || !kit.n) continue;
        for (const int c : *kit.ch) EXPECT_LT(c, *kit.n) << kit.name;
    }
}

TEST(Resolve, FollowsTheRulesInOrder) {
    struct Row {
        std::optional<std::string> kit, list;
        std::int64_t n;
        Channels channels;
        std::string note;  // the explanation, or the refusal's message
        // Last and defaulted, so rows that succeed can leave it out.
        bool refused = false;
    };
    const std::optional<std::string> none;
    // The rows pin down which rule wins. An unknown kit beside the list "0,1" succeeds because the
    // kit is never looked up, whereas "vosker" beside an empty list falls through to the kit. For
    // a refused row the channels field is just a filler, since resolve throws before there is
    // anything to compare.
    const std::vector<Row> rows = {
        {none, none, 8, std::nullopt, "all 8 channels (auto-vetted)"},
        {"auto", none, 2, std::nullopt, "all 2 channels (auto-vetted)"},
        {"", "", 4, std::nullopt, "all 4 channels (auto-vetted)"},
        {"Auto", none, 2, std::nullopt, "Auto: use every channel the file has, all channels"},
        {"Grellis-Long Boom", none, 6, std::vector<std::int64_t>{0, 1},
         "Grellis-Long Boom: long boom W/Y pair, channels [0, 1]"},
        {"grellis", none, 6, std::nullopt, "grellis: boom headset, 3 x (omni+gradient); all 6 columns, all channels"},
        {"grellis", none, 12, std::nullopt, "grellis: boom headset, 3 x (omni+gradient); all 6 columns, all channels"},
        {"vosker_left", none, 12, std::vector<std::int64_t>{2, 4}, "vosker_left: left temple omni+Z, channels [2, 4]"},
        {"vosker", none, 6, std::nullopt, "kit 'vosker' expects 8 channels, the file has 6", true},
        {"foo", none, 8, std::nullopt, std::string("unknown kit 'foo'; known: ") + KNOWN, true},
        {"foo", "0,1", 8, std::vector<std::int64_t>{0, 1}, "channels [0, 1] (explicit)"},
        {none, "1, 7,9", 8, std::nullopt, "--channels asks for [9] but the file has 8", true},
        {none, "9,3,9", 8, std::nullopt, "--channels asks for [9, 9] but the file has 8", true},
        {none, "3,3,0", 4, std::vector<std::int64_t>{3, 3, 0}, "channels [3, 3, 0] (explicit)"},
        {none, "-1", 8, std::vector<std::int64_t>{-1}, "channels [-1] (explicit)"},
        {"vosker", "", 8, std::nullopt, "vosker: smart glasses, all 8 columns, all channels"},
        {none, "0,", 4, std::nullopt, "--channels item '' is not a whole number", true},
        {"grellis", "auto", 6, std::nullopt, "--channels item 'auto' is not a whole number", true},
        {"grellis_long_boom ", none, 6, std::nullopt, std::string("unknown kit 'grellis_long_boom '; known: ") + KNOWN,
         true},
        // The quoted kit text as Python writes a text holding a single quote.
        {"bob's kit", none, 8, std::nullopt, std::string("unknown kit \"bob's kit\"; known: ") + KNOWN, true},
        {none, " +2 , 1_0", 12, std::vector<std::int64_t>{2, 10}, "channels [2, 10] (explicit)"},
    };
    for (const auto& row : rows) {
        // Adds the row's expected text to a failure's output, as all rows share the same checks.
        SCOPED_TRACE(row.note);
        try {
            const auto [channels, note] = resolve(row.kit, row.list, row.n);
            // Reached only when resolve returns, so a row that should have been refused fails
            // here. The catch below holds the opposite check, and between them neither outcome can
            // pass unnoticed.
            EXPECT_FALSE(row.refused);
            EXPECT_EQ(channels, row.channels);
            EXPECT_EQ(note, row.note);
        } catch (const foundation::CommandLineExit& exit) {
            // These checks do not stop the test, so one wrong row leaves the later ones to run. An
            // exception of another type is not caught here and ends the loop as a failure.
            EXPECT_TRUE(row.refused);
            EXPECT_EQ(exit.status, 1);
            EXPECT_EQ(exit.message, row.note);
        }
    }
}

}  // namespace
}  // namespace tarkel::ubf::kits
