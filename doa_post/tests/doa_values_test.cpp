/*
 * Pins down the exact text of the direction-of-arrival values export, comparing whole output or
 * single tab-separated rows as strings. Two entry points are exercised: one returns the text with
 * its row count, the other puts that text at a path and returns the count. The tests draw their
 * options from one helper with a frozen clock, so the generated line is reproducible. File tests
 * work inside a temporary directory and read the result back.
 */
#include "doa_post/doa_values.h"

#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "signal/invalid_argument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace tarkel::doa_post {
namespace {
namespace fs = std::filesystem;
using doa::DoaTimeline;
using tarkel::testing::TempDir;

// Nine lines that close the header whether or not settings are printed. The column names come
// last, so data rows follow directly.
constexpr const char* FIXED_BLOCK =
    "#\n"
    "# Direction is a vector in the microphone array's frame:\n"
    "#   +x right, +y up, +z straight ahead (camera perspective).\n"
    "# It is SCALED BY CONFIDENCE, so its length equals the energy\n"
    "# column (0..1); normalise it if you want a pure direction.\n"
    "# azimuth_deg is positive to the right, elevation_deg positive up,\n"
    "# and both are unaffected by the scaling.\n"
    "#\n"
    "time_s\ttrack\tx\ty\tz\tenergy\tazimuth_deg\televation_deg\n";

ValuesOptions fixed(std::optional<SettingsBlock> settings = std::nullopt) {
    return {.sample_rate = 48000, .source_name = "take.wav", .settings = std::move(settings), .now = [] {
                return std::string("2026-03-04T05:06:07");
            }};
}

// Because getline yields no extra empty entry after a final newline, the size equals the number of
// newline-terminated lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(DoaValues, WritesTheHeaderSettingsAndRowsOfTheWorkedExample) {
    TempDir dir;
    SettingsBlock settings;
    settings.set("kit", "Tolkar 8");
    settings.set("input_cols", SettingValue(std::vector<std::int64_t>{0, 1, 2, 3}));
    settings.set("vad", SettingValue(true));
    settings.set("grid_points", SettingValue());
    settings.set("input_gain", SettingValue(1.0));
    settings.set("search_grid", "2D -- azimuth + elevation (half-sphere)");
    // Sample 72000 at 48000 Hz gives 1.5000 s. The second direction has zero energy and is left
    // out by default, hence a count of 1.
    const DoaTimeline timeline{{72000, {{0.5f, 0.0f, 0.5f, 0.70710678f}, {0.0f, 0.0f, 0.0f, 0.0f}}}};
    const fs::path out = dir / "take_doa.txt";
    EXPECT_EQ(write_doa_values(out, timeline, fixed(settings)), 1);
    // Setting names are padded to the longest one, here 11 characters, so the colons line up.
    EXPECT_EQ(foundation::read_file(out),
              std::string("# Velmora Tarkel Interface \xE2\x80\x94 direction-of-arrival values\n"
                          "# source: take.wav\n"
                          "# generated: 2026-03-04T05:06:07\n"
                          "# sample_rate: 48000 Hz\n"
                          "#\n"
                          "# --- settings this run used ---\n"
                          "# kit         : Tolkar 8\n"
                          "# input_cols  : [0, 1, 2, 3]\n"
                          "# vad         : True\n"
                          "# grid_points : None\n"
                          "# input_gain  : 1.0\n"
                          "# search_grid : 2D -- azimuth + elevation (half-sphere)\n") +
                  FIXED_BLOCK + "1.5000\t0\t+0.5000\t+0.0000\t+0.5000\t0.70711\t+45.00\t+0.00\n");
}

TEST(DoaValues, HeaderHasThirteenLinesWithoutSettingsAndFifteenPlusNWith) {
    for (const int n : {0, 1, 3}) {
        SettingsBlock settings;
        for (int i = 0; i < n; ++i) settings.set("k" + std::to_string(i), i);
        const auto [text, rows] = doa_values_text({}, fixed(settings), "x_doa.txt");
        EXPECT_EQ(rows, 0);
        // Four opening lines plus the nine fixed ones make 13. Settings add a blank comment line,
        // a heading and one line per entry, so n = 3 gives 18; an empty block adds nothing, not
        // even the heading.
        EXPECT_EQ(lines_of(text).size(), n == 0 ? 13u : 15u + n) << n;
        EXPECT_TRUE(text.ends_with(FIXED_BLOCK));
    }
}

TEST(DoaValues, RowsKeepTrackPositionsSignsAndTiesAsTheFormatSays) {
    const float nan = std::nanf("");
    // Covers rounding to negative zero, a silent direction between two active ones, negative and
    // NaN energy, and a time with no directions.
    const DoaTimeline timeline{
        {1, {{0.0f, -0.00004f, -1.0f, 1.0f}}},
        {48000, {{0.5f, 0.5f, 0.5f, 0.866f}, {0.3f, 0.0f, 0.4f, 0.0f}, {0.05f, 0.05f, 0.05f, 0.0866f}}},
        {96000, {{0.0f, 1.0f, 0.0f, -0.5f}, {0.0f, 1.0f, 0.0f, nan}}},
        {144000, {}},
    };
    const auto [text, rows] = doa_values_text(timeline, fixed(), "x_doa.txt");
    const auto lines = lines_of(text);
    // Of six directions, those with energy 0 and -0.5 are dropped, while NaN is kept. The
    // assertions stop the test before the indexing below could run past the end.
    ASSERT_EQ(rows, 4);
    ASSERT_EQ(lines.size(), 13u + 4u);
    // One sample is about 0.00002 s and prints as 0.0000. Facing straight back gives +180, and the
    // tiny negative y keeps its sign after rounding.
    EXPECT_EQ(lines[13], "0.0000\t0\t+0.0000\t-0.0000\t-1.0000\t1.00000\t+180.00\t-0.00");
    EXPECT_EQ(lines[14], "1.0000\t0\t+0.5000\t+0.5000\t+0.5000\t0.86600\t+45.00\t+35.26");
    // The track is the position within its time entry, so it stays 2 although track 1 was skipped.
    // Scaling by confidence leaves the angles equal to those of track 0.
    EXPECT_EQ(lines[15], "1.0000\t2\t+0.0500\t+0.0500\t+0.0500\t0.08660\t+45.00\t+35.26");
    EXPECT_EQ(lines[16], "2.0000\t1\t+0.0000\t+1.0000\t+0.0000\tnan\t+0.00\t+90.00");

    ValuesOptions every = fixed();
    // Turning the filter off brings back both dropped directions.
    every.only_locked = false;
    const auto all = doa_values_text(timeline, every, "x_doa.txt");
    EXPECT_EQ(all.second, 6);
    EXPECT_EQ(lines_of(all.first)[15], "1.0000\t1\t+0.3000\t+0.0000\t+0.4000\t0.00000\t+36.87\t+0.00");
}

TEST(DoaValues, TheSourceDefaultsToTheFilesStemAndASecondWriteReplacesTheFirst) {
    TempDir dir;
    const fs::path out = dir / "rec_doa.txt";
    ValuesOptions options = fixed();
    options.source_name.clear();
    EXPECT_EQ(write_doa_values(out, {{0, {{0.0f, 0.0f, 1.0f, 1.0f}}}}, options), 1);
    // An empty timeline still produces a file with the 13 header lines; the earlier row must be
    // gone, which rules out appending.
    EXPECT_EQ(write_doa_values(out, {}, options), 0);
    const auto lines = lines_of(foundation::read_file(out));
    EXPECT_EQ(lines[1], "# source: rec_doa");
    EXPECT_EQ(lines.size(), 13u);
}

TEST(DoaValues, AFailedWriteLeavesAnEarlierFileWhole) {
    TempDir dir;
    // A missing parent directory is an error and is not created.
    EXPECT_THROW(write_doa_values(dir / "missing" / "take_doa.txt", {}, fixed()), fs::filesystem_error);
    const fs::path out = dir / "take_doa.txt";
    dir.write("take_doa.txt", "earlier");
    ValuesOptions no_rate = fixed();
    no_rate.sample_rate = 0;
    // The zero sample rate must be rejected before the destination is touched, or the earlier
    // content would be lost.
    EXPECT_THROW(write_doa_values(out, {{0, {}}}, no_rate), signal::InvalidArgument);
    EXPECT_EQ(foundation::read_file(out), "earlier");
}

}  // namespace
}  // namespace tarkel::doa_post
