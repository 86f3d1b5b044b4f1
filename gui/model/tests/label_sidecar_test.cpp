/*
 * Checks the way from a recording to its list of sections: finding the label sidecar beside it,
 * reading the rows, merging neighbours that share a name prefix, turning seconds into samples and
 * sorting the result. The earlier tests call these steps one at a time with tables of inputs,
 * while the LabelSections tests run them together through _load_audacity_sections on files in a
 * temporary folder. Constants and two small helpers are all the tests share, so none depends on
 * another having run. Messages are compared as exact text, so rewording one in the reader breaks
 * tests here.
 */
#include "gui/model/label_sidecar.h"

#include "foundation/platform.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using testing::message_of;
using testing::TempDir;

// Two different tokens of the accepted length, 64 characters. Because they differ, a test can tell
// a token found in the folder from one merely copied out of the recording's name. U.substr(1), at
// 63 characters, serves as the malformed one.
const std::string T(64, '7');
const std::string U = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Drops the times, so that a grouping test can compare merging and order alone.
std::vector<std::string> names_of(const std::vector<AudacitySection>& sections) {
    std::vector<std::string> names;
    for (const auto& section : sections) names.push_back(section.name);
    return names;
}

// Rows one second apart, each a second long, in the order given.
std::vector<LabelRow> rows_named(const std::vector<std::string>& names) {
    std::vector<LabelRow> rows;
    // The third row, for example, runs from 4 to 5 s. The line number, the fourth field of
    // LabelRow, keeps its default.
    for (std::size_t i = 0; i < names.size(); ++i) rows.push_back({2.0 * i, 2.0 * i + 1.0, names[i]});
    return rows;
}

// The sidecar name is the recording's name without its final extension, token and lower-case
// "_dut", plus the suffix. That exact name wins if it exists, then a file with the same name and
// some token; with neither, the plain name is returned although nothing lies there.
TEST(LabelSidecarPath, PairsARecordingWithItsSidecarName) {
    struct Row {
        const char* name;
        std::vector<std::string> files;  // what lies in the folder beside the recording
        std::string recording;
        std::string expected;
    };
    const Row rows[] = {
        {"case kept", {}, "Run7_DUT.wav", "Run7_DUT_labels.txt"},
        {"_dut dropped", {}, "run7_dut.flac", "run7_labels.txt"},
        {"final extension only", {}, "a.b.wav", "a.b_labels.txt"},
        {"flac", {}, "Kit.flac", "Kit_labels.txt"},
        {"leading point is no extension", {}, ".wav", ".wav_labels.txt"},
        {"trailing point is no extension", {}, "take.", "take._labels.txt"},
        {"token of the clip removed", {}, "Kit." + T + ".flac", "Kit_labels.txt"},
        {"exact name first", {"Kit_labels." + U + ".txt", "Kit_labels.txt"}, "Kit.flac", "Kit_labels.txt"},
        {"stamped clip, sidecar with another token",
         {"Kit_labels." + U + ".txt"},
         "Kit." + T + ".flac",
         "Kit_labels." + U + ".txt"},
        {"unstamped clip, stamped sidecar", {"Kit_labels." + U + ".txt"}, "Kit.flac", "Kit_labels." + U + ".txt"},
        {"token search is case-sensitive", {"kit_labels." + U + ".txt"}, "Kit.flac", "Kit_labels.txt"},
        {"a malformed token is no token", {"Kit_labels." + U.substr(1) + ".txt"}, "Kit.flac", "Kit_labels.txt"},
        {"take with stamped sidecar", {"take_labels." + T + ".txt"}, "take_dut.wav", "take_labels." + T + ".txt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, since a sidecar left by an earlier row could be found by a
        // later one.
        TempDir dir;
        for (const auto& file : row.files) dir.write(file, "0\t1\tx\n");
        EXPECT_EQ(_audacity_labels_path_for(dir / row.recording), dir / row.expected);
    }
}

TEST(LabelSidecarPath, TakesTheSuffixAndSurvivesAFolderThatCannotBeListed) {
    TempDir dir;
    // The sidecar carries T and the recording U: the two tokens need not agree.
    dir.write("Kit_transcript." + T + ".txt", "");
    EXPECT_EQ(_audacity_labels_path_for(dir / ("Kit." + U + ".wav"), "_transcript.txt"),
              dir / ("Kit_transcript." + T + ".txt"));
    // With no folder to search for a stamped sidecar, the answer falls back to the plain name
    // instead of throwing.
    EXPECT_EQ(_audacity_labels_path_for(dir / "missing" / "Kit.wav"), dir / "missing" / "Kit_labels.txt");
}

TEST(LabelSidecarRows, ReadsAnAudacityLabelExport) {
    // Audacity's label export: start TAB end TAB name, six decimals; a label with a frequency
    // selection is followed by a "\" TAB low TAB high line. Here with every line ending and the
    // damage a hand edit brings.
    TempDir dir;
    // Each line ends in its own way or has its own damage. The first is lost because the byte
    // order mark stays glued to its number, and the lines with a comma, a hex number, no name or a
    // name of blanks are skipped too. Underscores between digits, blanks around a number and
    // non-ASCII decimal digits are accepted, so "-1_0.5" reads as -10.5.
    const auto path = dir.write("take_labels.txt",
                                "\ufeff0.500000\t1.500000\tBOM row\n"
                                "1.000000\t2.000000\tStandard 3Quest (SNR=26dB)\r\n"
                                "\\\t100.000000\t3000.000000\r\n"
                                "3.500000\t3.500000\tPoint\r"
                                "0.250000\t0.750000\tEarlier row\r"
                                " +4e0 \t 5.5\xc2\xa0\tSpaced\tfourth field\n"
                                "6,5\t7\tComma\n"
                                "0x10\t17\tHex\n"
                                "8\t9\n"
                                "10\t11\t \xe3\x80\x80 \n"
                                "\n"
                                "   \t \n"
                                "-1_0.5\t1e-3\tUnderscore\n"
                                "\xd9\xa1\xd9\xa2\t13\tArabic-Indic\n"
                                "14\t15\t  Trim me \xc2\xa0");
    const std::vector<LabelRow> expected = {
        {1.0, 2.0, "Standard 3Quest (SNR=26dB)", 2},
        {3.5, 3.5, "Point", 4},
        {0.25, 0.75, "Earlier row", 5},
        {4.0, 5.5, "Spaced", 6},
        {-10.5, 0.001, "Underscore", 13},
        {12.0, 13.0, "Arabic-Indic", 14},
        {14.0, 15.0, "Trim me", 15},
    };
    EXPECT_EQ(_parse_audacity_label_file(path), expected);
}

TEST(LabelSidecarRows, FileSystemErrorsGiveNoRowsSilentlyAndBadUtf8Fails) {
    TempDir dir;
    std::filesystem::create_directories(dir / "folder_labels.txt");
    // The empty path has to behave like a missing file.
    std::vector<std::filesystem::path> unreadable = {dir / "folder_labels.txt", dir / "missing_labels.txt", ""};
    // Opens, then the read fails with EIO.
    if (foundation::LINUX) {
        std::filesystem::create_symlink("/proc/self/mem", dir / "io_labels.txt");
        unreadable.push_back(dir / "io_labels.txt");
    }
    // Root reads a file without read permission anyway, so only other users build this one.
    if (::geteuid() != 0) {
        unreadable.push_back(dir.write("locked_labels.txt", "1\t2\tSecret\n"));
        std::filesystem::permissions(unreadable.back(), std::filesystem::perms::none);
    }
    {
        // Captures both streams over the whole loop, so a message about any one of the paths fails
        // the check below.
        const testing::ConsoleCapture console;
        for (const auto& path : unreadable) {
            SCOPED_TRACE(path.string());
            EXPECT_TRUE(_parse_audacity_label_file(path).empty());
        }
        EXPECT_EQ(console.out() + console.err(), "") << "no sidecar is no message";
    }

    // Offsets count from 0: the first line takes bytes 0 to 6 and "3 TAB 4 TAB bad" bytes 7 to 13,
    // which leaves the stray byte at 14.
    const auto bad = dir.write("bad_labels.txt", "1\t2\tok\n3\t4\tbad\xff\n");
    EXPECT_EQ(message_of<SidecarDecodeError>([&] { (void)_parse_audacity_label_file(bad); }),
              "invalid UTF-8 at byte 14 of " + bad.string());
    // Counted over the whole file, however many blocks it is read in.
    const std::string long_row = "1\t2\t" + std::string(70'000, 'x') + "\n";
    // The 15 added below is 8 bytes for the second line, its CR included, and 7 for what precedes
    // the stray byte. Counting after line ends are normalised, or afresh for each block, would
    // give another number.
    const auto far = dir.write("far_labels.txt", long_row + "3\t4\tok\r\n5\t6\tbad\xff\n");
    EXPECT_EQ(message_of<SidecarDecodeError>([&] { (void)_parse_audacity_label_file(far); }),
              "invalid UTF-8 at byte " + std::to_string(long_row.size() + 15) + " of " + far.string());
    // An encoded surrogate is no UTF-8 either.
    const auto surrogate = dir.write("surrogate_labels.txt", "1\t2\t\xed\xa0\x80\n");
    // The offset is that of the first byte of the bad sequence, right after the four bytes "1 TAB
    // 2 TAB".
    EXPECT_EQ(message_of<SidecarDecodeError>([&] { (void)_parse_audacity_label_file(surrogate); }),
              "invalid UTF-8 at byte 4 of " + surrogate.string());
}

// Rows merge on a common prefix, which must neither split a character nor cut a word or number in
// two. The first function finds the prefix and the second judges where it ends.
TEST(LabelPrefixes, CountCodePointsAndEndAtTokenBoundaries) {
    EXPECT_EQ(_longest_common_prefix("A\xc3\xb1o A", "A\xc3\xb1o B"), "A\xc3\xb1o ");
    // A comparison by bytes would return half a character here, which is not valid UTF-8.
    EXPECT_EQ(_longest_common_prefix("\xc3\xa9t\xc3\xa9", "\xc3\xa8t\xc3\xa9"), "");  // é, è share a byte
    EXPECT_EQ(_longest_common_prefix("Speech", "Speech2"), "Speech");
    EXPECT_EQ(_longest_common_prefix("Speech2", "Speech"), "Speech");
    EXPECT_EQ(_longest_common_prefix("", "x"), "");

    struct Row {
        const char* lcp;
        const char* full_a;
        const char* full_b;
        bool expected;
    };
    // A prefix passes when it is empty, is the whole of either name, or ends in something other
    // than a letter or number. "3Quest (SNR=3" fails because it stops inside 38 and 32, whereas
    // "3Quest (SNR=" stops before the number and passes.
    const Row rows[] = {
        {"", "Gap", "Map", true},
        {"Speech", "Speech", "Speech2", true},
        {"Speech", "Speech2", "Speech", true},
        {"Speech", "Speech1", "Speech2", false},
        {"3Quest (SNR=3", "3Quest (SNR=38dB)", "3Quest (SNR=32dB)", false},
        {"3Quest (SNR=", "3Quest (SNR=5dB)", "3Quest (SNR=10dB)", true},
        {"A\xc3\xb1", "A\xc3\xb1o A", "A\xc3\xb1o B", false},  // ñ is a letter
        {"x\xc2\xb2", "x\u00b2a", "x\u00b2b", false},          // ² is a number
        {"Caf\xc3\xa9", "Caf\xc3\xa9", "Caf\xc3\xa9s", true},  // whole of a, in code points
        {"a\xe2\x80\x94", "a\u2014b", "a\u2014c", true},       // em dash
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lcp);
        EXPECT_EQ(_lcp_at_token_boundary(row.lcp, row.full_a, row.full_b), row.expected);
    }
}

// A row joins the group before it when their common prefix has at least five code points and ends
// at a token boundary. "Car " has four, so the Car rows stay apart, while "Cars " has five and
// merges. Identical names follow the same rule: "Silence" merges, "Gap" does not.
TEST(LabelGrouping, MergesTheWorkedExamples) {
    struct Row {
        std::vector<std::string> names;
        std::vector<std::string> sections;
    };
    // Joining is decided from row to row in file order, and sorting comes afterwards. With levels
    // 72, 77 and 82, the first two share "AGC/THD (7", which ends inside a number, so 72 stays
    // alone; 77 and 82 share "AGC/THD (" and merge. The merged section is then listed first,
    // because its cleaned name "AGC/THD" sorts before the longer one.
    const Row rows[] = {
        {{"3Quest (SNR=38dB)", "3Quest (SNR=32dB)"}, {"3Quest (SNR=38dB)", "3Quest (SNR=32dB)"}},
        {{"3Quest (SNR=5dB)", "3Quest (SNR=10dB)"}, {"3Quest (SNR="}},
        {{"AGC/THD (77 dB SPL)", "AGC/THD (82 dB SPL)", "AGC/THD (87 dB SPL)"}, {"AGC/THD"}},
        {{"AGC/THD (72 dB SPL)", "AGC/THD (77 dB SPL)", "AGC/THD (82 dB SPL)"}, {"AGC/THD", "AGC/THD (72 dB SPL)"}},
        {{"Speech", "Speech2", "Speech3"}, {"Speech"}},
        {{"Speech1", "Speech2"}, {"Speech1", "Speech2"}},
        {{"Talker 1", "Talker 2"}, {"Talker"}},
        {{"Car A", "Car B"}, {"Car A", "Car B"}},
        {{"Cars A", "Cars B"}, {"Cars"}},
        {{"Silence", "Silence"}, {"Silence"}},
        {{"Gap", "Gap"}, {"Gap", "Gap"}},
        {{"A\xc3\xb1o A", "A\xc3\xb1o B"}, {"A\xc3\xb1o A", "A\xc3\xb1o B"}},  // 4 code points, 5 bytes
        {{"Noise A", "Noise B", "Noise Bed"}, {"Noise"}},
        {{"THD Test (77 dB SPL)", "THD Test (87 dB SPL)", "Standard 3Quest (SNR=26dB)", "Low SNR 3Quest (SNR=18dB)",
          "Very Low SNR 3Quest (SNR=10dB)", "360 Distractor Test", "3Quest (SNR=38dB)", "3Quest (SNR=32dB)",
          "AGC/THD (77 dB SPL)", "AGC/THD (82 dB SPL)"},
         {"3Quest (SNR=38dB)", "3Quest (SNR=32dB)", "Standard 3Quest (SNR=26dB)", "Low SNR 3Quest (SNR=18dB)",
          "Very Low SNR 3Quest (SNR=10dB)", "360 Distractor Test", "THD Test", "AGC/THD"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.names.front() + " ... " + row.names.back());
        EXPECT_EQ(names_of(_group_audacity_labels(rows_named(row.names), 1000)), row.sections);
    }
    // No rows give an empty list here, whereas _load_audacity_sections answers nullopt for a
    // sidecar without rows.
    EXPECT_TRUE(_group_audacity_labels({}, 1000).empty());
}

// A section takes its start from the first row of the group and its end from the last row in file
// order, not from the smallest and largest times. At a rate of 1000 the expected samples read as
// milliseconds.
TEST(LabelGrouping, SpansRunFromTheFirstStartToTheLastEnd) {
    struct Row {
        const char* name;
        std::vector<LabelRow> rows;
        std::vector<AudacitySection> expected;
    };
    // In the second case the end is 2000, from the last row, although the first row runs to 9 s.
    // The two Gap rows have equal sort keys, so the sort must be stable to leave the one at 5 s in
    // front. The NaN is harmless because a joining row contributes its end and not its start.
    const Row rows[] = {
        {"three merged rows",
         {{0, 1, "AGC/THD (77 dB SPL)"}, {2, 3, "AGC/THD (82 dB SPL)"}, {4, 5, "AGC/THD (87 dB SPL)"}},
         {{"AGC/THD", 0, 5000}}},
        {"the last end even when an earlier row ends later",
         {{0, 9, "Noise A"}, {1, 2, "Noise B"}},
         {{"Noise", 0, 2000}}},
        {"out of time order: the end may precede the start",
         {{10, 11, "Noise A"}, {0, 1, "Noise B"}},
         {{"Noise", 10000, 1000}}},
        {"a point label", {{3.5, 3.5, "Marker"}}, {{"Marker", 3500, 3500}}},
        {"equal short names keep their file order",
         {{5, 6, "Gap"}, {1, 2, "Gap"}},
         {{"Gap", 5000, 6000}, {"Gap", 1000, 2000}}},
        {"a prefix of exactly five code points joins", {{0, 1, "Abcd 1"}, {2, 3, "Abcd 2"}}, {{"Abcd", 0, 3000}}},
        {"a NaN start of a joining row is never converted",
         {{0, 1, "Noise A"}, {std::nan(""), 2, "Noise B"}},
         {{"Noise", 0, 2000}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(_group_audacity_labels(row.rows, 1000), row.expected);
    }
}

// Called directly, the grouping throws for a time it has to convert; _load_audacity_sections drops
// such rows beforehand.
TEST(LabelGrouping, ANonFiniteStartOrEndOfASectionFails) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        std::vector<LabelRow> rows;
        const char* message;
    };
    // The message carries the merged and cleaned name, 'Noise', not that of the row with the bad
    // time. 1e300 is finite, but its product with the rate does not fit a 64-bit sample index.
    const Row rows[] = {
        {"NaN first start",
         {{std::nan(""), 1, "Noise A"}, {2, 3, "Noise B"}},
         "time nan s of 'Noise' has no sample index"},
        {"infinite last end", {{0, 1, "Noise A"}, {2, inf, "Noise B"}}, "time inf s of 'Noise' has no sample index"},
        {"past 64 bits", {{0, 1e300, "Big"}}, "time 1e+300 s of 'Big' has no sample index"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(message_of<SidecarValueError>([&] { (void)_group_audacity_labels(row.rows, 48000); }), row.message);
    }
}

TEST(SecondsToSample, RoundsTheDoubleProductHalfToEven) {
    struct Row {
        double seconds;
        std::int64_t rate;
        std::int64_t expected;
    };
    // Exact halves go to the even neighbour: 0.00003125 s at 16000 is 0.5 and gives 0, 0.00009375
    // s is 1.5 and gives 2. The fourth row would be 8000.5 on paper and round to 8000, but the
    // product in double lies just above the half, so 8001 is right. Exact decimal arithmetic would
    // therefore change results.
    const Row rows[] = {
        {0.00003125, 16000, 0},
        {0.00009375, 16000, 2},
        {0.0003125, 8000, 2},
        {1.0000625, 8000, 8001},  // 8000.500000000001 as a double product
        {2.5, 1, 2},
        {-1.5, 1, -2},
        {-0.25, 48000, -12000},
        {1.5, 48000, 72000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(seconds_to_sample(row.seconds, row.rate, "x"), row.expected);
    }
    // -1e19 lies below the smallest 64-bit integer, about -9.22e18. The apostrophe in the name
    // makes the message switch from single to double quotes.
    EXPECT_EQ(message_of<SidecarValueError>([] { (void)seconds_to_sample(-1e19, 1, "it's"); }),
              "time -1e+19 s of \"it's\" has no sample index");
}

// Merging leaves ends such as "AGC/THD (" behind. Blanks, including the no-break and ideographic
// space, and the characters : - _ / ( are taken off the end, however mixed.
TEST(SectionName, CleansOnlyTheEnd) {
    struct Row {
        const char* name;
        const char* expected;
    };
    // A name made up wholly of such characters comes back unchanged, because stripping it would
    // leave an empty name. Full stops, commas and "=" stay, which is why a merged "3Quest (SNR="
    // keeps its odd end.
    const Row rows[] = {
        {"AGC/THD (", "AGC/THD"},
        {"Music - part ", "Music - part"},
        {"Noise_", "Noise"},
        {"Standard 3Quest (SNR=26dB)", "Standard 3Quest (SNR=26dB)"},
        {"3Quest (SNR=", "3Quest (SNR="},
        {"((((((", "(((((("},
        {"A : -_/( \t", "A"},
        {"Talker\xc2\xa0\xe3\x80\x80", "Talker"},
        {"Level.", "Level."},
        {"Level,", "Level,"},
        {"   ", "   "},
        {"_Lead", "_Lead"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(_clean_section_name(row.name), row.expected);
    }
}

// The key is compared field by field: rank, negated SNR, then name. The fixed test names have
// ranks 3 to 7, other names containing 3Quest have rank 2, and the rest rank 8.
TEST(SectionSortKey, GivesTheBatteryOrder) {
    struct Row {
        const char* name;
        SectionSortKey expected;
    };
    // The SNR is negated so that an ascending sort puts the highest first: 38 dB gives -38, ahead
    // of -32. It is read from "SNR=", so the "snr 5" in one name is ignored, and a missing number
    // counts as 0. Matching ignores case, but just rank 8 stores its name in lower case.
    const Row rows[] = {
        {"  Standard 3Quest (SNR=26dB) ", {3, 0, "Standard 3Quest (SNR=26dB)"}},
        {"Low SNR 3Quest (SNR=18dB)", {4, 0, "Low SNR 3Quest (SNR=18dB)"}},
        {"Very Low SNR 3Quest (SNR=10dB)", {5, 0, "Very Low SNR 3Quest (SNR=10dB)"}},
        {"360 Distractor Test", {6, 0, "360 Distractor Test"}},
        {"THD TEST", {7, 0, "THD TEST"}},
        {"Zeta", {8, 0, "zeta"}},
        {"\xc4\xb0stanbul", {8, 0, "i\xcc\x87stanbul"}},
        {"3Quest (SNR=38dB)", {2, -38, "3Quest (SNR=38dB)"}},
        {"3Quest (SNR = 38 dB)", {2, -38, "3Quest (SNR = 38 dB)"}},
        {"3Quest (SNR=\xd9\xa3\xd9\xa8)", {2, -38, "3Quest (SNR=\xd9\xa3\xd9\xa8)"}},
        {"3Quest snr 5 (SNR=12)", {2, -12, "3Quest snr 5 (SNR=12)"}},
        {"3QUEST", {2, 0, "3QUEST"}},
        {"Alpha 3Quest (SNR=)", {2, 0, "Alpha 3Quest (SNR=)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(_3quest_sort_key(row.name), row.expected);
    }

    // Follows from those keys: 3QUEST, with SNR 0, comes after every positive SNR but still before
    // Standard. "Zeta 3Quest" precedes "alpha 3Quest" because rank 2 compares names with their
    // case, and capitals have the lower codes; at rank 8 case is folded, so alpha leads.
    const std::pair<const char*, const char*> before[] = {
        {"Low SNR 3Quest (SNR=18dB)", "Very Low SNR 3Quest (SNR=10dB)"},
        {"3Quest (SNR=5dB)", "Standard 3Quest (SNR=26dB)"},
        {"3Quest (SNR=5dB)", "3QUEST"},
        {"3QUEST", "Standard 3Quest (SNR=26dB)"},
        {"alpha", "Zeta"},
        {"Zeta 3Quest", "alpha 3Quest"},
    };
    for (const auto& [first, second] : before) {
        SCOPED_TRACE(std::string(first) + " < " + second);
        EXPECT_LT(_3quest_sort_key(first), _3quest_sort_key(second));
    }
}

// No sidecar, or one without rows, gives no sections and no line; one that cannot be read (a
// folder of its name, a file that fails to read, one the user may not read) gives none either, in
// one line naming it with why.
TEST(LabelSections, LoadsNoneOrANonEmptyList) {
    TempDir dir;
    // The file can be read but yields no rows: the first line has a decimal comma and the second
    // is a frequency selection. That counts as having no sections and is not reported.
    dir.write("skipped_labels.txt", "1,5\t2\tComma\n\\\t100\t200\n");
    std::filesystem::create_directories(dir / "folder_labels.txt");
    struct Row {
        std::filesystem::path recording;
        std::string reason;  // after "[sections] <sidecar>: "; empty: no line
    };
    std::vector<Row> without_sections = {
        {dir / "bare.wav", ""}, {"", ""}, {dir / "skipped.wav", ""}, {dir / "folder.wav", "Is a directory"}};
    if (foundation::LINUX) {
        std::filesystem::create_symlink("/proc/self/mem", dir / "io_labels.txt");
        without_sections.push_back({dir / "io.wav", "Input/output error"});
    }
    const bool root = ::geteuid() == 0;  // root reads and lists without permission anyway
    const std::filesystem::path locked_folder = dir / "locked";
    if (!root) {
        std::filesystem::permissions(dir.write("locked_labels.txt", "0\t1\tNoise\n"), std::filesystem::perms::none);
        without_sections.push_back({dir / "locked.wav", "Permission denied"});
        // The file must be written before the folder loses its permissions, as nothing can be
        // created in it afterwards.
        dir.write("locked/take_labels.txt", "0\t1\tNoise\n");
        std::filesystem::permissions(locked_folder, std::filesystem::perms::none);
        // No line is expected here, unlike for locked.wav: there the sidecar is seen but cannot be
        // opened, here its existence cannot be established.
        without_sections.push_back({locked_folder / "take.wav", ""});  // nothing beside it can be seen
    }
    for (const Row& row : without_sections) {
        SCOPED_TRACE(row.recording.string());
        const testing::ConsoleCapture console;
        EXPECT_EQ(_load_audacity_sections(row.recording, 48000), std::nullopt);
        // Built by hand instead of with _audacity_labels_path_for, which works because none of
        // these recordings has a token or "_dut" in its name.
        const std::filesystem::path sidecar =
            row.recording.parent_path() / (row.recording.stem().string() + "_labels.txt");
        EXPECT_EQ(console.out() + console.err(),
                  row.reason.empty() ? "" : "[sections] " + sidecar.string() + ": " + row.reason + "\n");
    }
    // Gives the permissions back once the loop is done; without them a user other than root could
    // not delete the folder's contents.
    if (!root) std::filesystem::permissions(locked_folder, std::filesystem::perms::owner_all);

    dir.write("one_labels.txt", "0.5\t1.25\t  Noise_ \n");
    // Reading trims the blanks and cleaning takes off the underscore. At 48000, 0.5 s becomes
    // 24000 and 1.25 s becomes 60000.
    EXPECT_EQ(_load_audacity_sections(dir / "one.wav", 48000), (std::vector<AudacitySection>{{"Noise", 24000, 60000}}));

    // Bad UTF-8 is not treated like an unreadable file: the exception passes through the loader,
    // even though the first row is sound.
    dir.write("bad_labels.txt", "0\t1\tfine\n0\t1\t\xc3(\n");
    EXPECT_THROW((void)_load_audacity_sections(dir / "bad.wav", 48000), SidecarDecodeError);
}

// A row with a time that has no sample index once cost the file every section, and then a line
// of its own: two million such rows wrote 125 MB of log a load. The rows go, one line says so.
TEST(LabelSections, RowsWithoutASampleIndexAreDroppedWithOneLineForTheFile) {
    struct Row {
        const char* name;
        std::string text;
        std::string line;  // after "[sections] <sidecar>: "
    };
    std::string many = "2\t3\tTalker\n";
    for (int i = 0; i < 200'000; ++i) many += i % 2 ? "1e300\t1e301\tNoise B\n" : "nan\t1\tNoise A\n";
    const Row rows[] = {
        {"one", "2\t3\tTalker\n\ninf\t4\tNoise\n",
         "1 row dropped, at line 3: time inf s of 'Noise' has no sample index"},
        {"two hundred thousand", many,
         "200,000 rows dropped, the first at line 2: time nan s of 'Noise A' has no sample index"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const auto labels = dir.write("take_labels.txt", row.text);
        const testing::ConsoleCapture console;
        EXPECT_EQ(_load_audacity_sections(dir / "take.wav", 48000),
                  (std::vector<AudacitySection>{{"Talker", 96000, 144000}}));
        EXPECT_EQ(console.err(), "[sections] " + labels.string() + ": " + row.line + "\n");
    }
}

// The Section drop-down lays out each name whole on the window's thread, so a name of megabytes
// froze the window: names are cut to 1,024 characters when the sidecar is read, with one line.
TEST(LabelSections, LongNamesAreCutWithOneLineForTheFile) {
    TempDir dir;
    const std::string huge(6 << 20, 'x');
    // Characters, not bytes: 1,500 of two bytes each.
    std::string umlauts, cut_umlauts;
    // 1,500 characters take 3,000 bytes. A limit applied to bytes would cut after 512 of them and
    // fail the comparison with cut_umlauts.
    for (int i = 0; i < 1500; ++i) umlauts += "\u00e4";
    for (int i = 0; i < 1024; ++i) cut_umlauts += "\u00e4";
    const auto labels = dir.write("take_labels.txt", "1\t2\t" + huge + "\n3\t4\tshort\n5\t6\t" + umlauts + "\n");
    const testing::ConsoleCapture console;
    // The ellipsis is added after the 1,024 characters and not counted among them. The names are
    // in sort order, s before x before ä, so the short row from the middle of the file comes
    // first.
    EXPECT_EQ(_load_audacity_sections(dir / "take.wav", 1000),
              (std::vector<AudacitySection>{
                  {"short", 3000, 4000}, {std::string(1024, 'x') + "…", 1000, 2000}, {cut_umlauts + "…", 5000, 6000}}));
    EXPECT_EQ(console.err(), "[sections] " + labels.string() + ": 2 names longer than 1,024 characters, cut there\n");
}

// A file of more sections than the drop-down takes keeps the first of them in battery order (not
// in file order), with one line.
TEST(LabelSections, PastTheMostSectionsTheFirstInBatteryOrderAreKeptWithOneLine) {
    TempDir dir;
    std::string text;
    const std::size_t total = MAX_SECTIONS + 5;
    // Room for "n", five digits and the terminating zero; the largest index, 10004, still has five
    // digits. Zero padding makes the order of the names that of the numbers.
    char name[16];
    // Written from the highest index down, so that file order is the reverse of battery order.
    // Keeping the first rows of the file would leave n00005 to n10004 and fail the checks on both
    // ends. Testing before the decrement lets the unsigned index reach 0 and stop.
    for (std::size_t i = total; i-- > 0;) {
        std::snprintf(name, sizeof name, "n%05zu", i);  // neighbours share "n0000", which ends inside a number
        text += std::to_string(i) + "\t" + std::to_string(i + 1) + "\t" + name + "\n";
    }
    const auto labels = dir.write("take_labels.txt", text);
    const testing::ConsoleCapture console;
    const auto sections = _load_audacity_sections(dir / "take.wav", 10);
    // Must come before the list is dereferenced; an assertion that fails ends the test at once.
    ASSERT_TRUE(sections);
    ASSERT_EQ(sections->size(), MAX_SECTIONS);
    EXPECT_EQ(sections->front(), (AudacitySection{"n00000", 0, 10}));
    EXPECT_EQ(sections->back(), (AudacitySection{"n09999", 99990, 100000}));
    EXPECT_EQ(console.err(), "[sections] " + labels.string() + ": more than 10000 sections; the first 10000 kept\n");
}

// A label file of a million rows once cost the window a quarter of a gigabyte although it made one
// section: the rows are merged as the file is read, never held.
TEST(LabelSections, AMillionRowsCostTheSectionsTheyMakeNotTheRows) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 1'000'000; ++i)
        text += std::to_string(i % 10) + ".0\t" + std::to_string(i % 10) + ".5\tQuiet\r\n";
    dir.write("take_labels.txt", text);
    // Lets go of the test's own copy of the text, so that it is not held while memory is measured.
    text = std::string();
    // This load checks the result and the next one is measured. The starts cycle from 0 to 9 s, so
    // the merged section begins with the first row at 0 and ends with the last row at 9.5 s,
    // sample 9500.
    EXPECT_EQ(_load_audacity_sections(dir / "take.wav", 1000), (std::vector<AudacitySection>{{"Quiet", 0, 9500}}));
    const std::optional<std::uint64_t> growth =
        tarkel::testing::peak_rss_growth([&] { (void)_load_audacity_sections(dir / "take.wav", 1000); });
    ASSERT_TRUE(growth);
    // The limit is 16 MiB. Raising it to let a change pass would give up the guarantee that memory
    // does not grow with the number of rows.
    EXPECT_LT(*growth, std::uint64_t{16} << 20) << *growth / 1048576 << " MiB for a file of 33 MB";
}

// Runs every step at once: the recording has "_dut" and one token, the sidecar another token, and
// both must still pair up.
TEST(LabelSections, ReadAMeasurementTakeInBatteryOrder) {
    TempDir dir;
    dir.write("take_labels." + U + ".txt",
              "0\t10\tTHD Test (77 dB SPL)\n"
              "10\t20\tTHD Test (87 dB SPL)\n"
              "20\t30\tStandard 3Quest (SNR=26dB)\n"
              "30\t40\tLow SNR 3Quest (SNR=18dB)\n"
              "40\t50\tVery Low SNR 3Quest (SNR=10dB)\n"
              "50\t60\t360 Distractor Test\n"
              "60\t70\t3Quest (SNR=38dB)\n"
              "70\t80\t3Quest (SNR=32dB)\n"
              "80\t90\tAGC/THD (77 dB SPL)\n"
              "90\t100\tAGC/THD (82 dB SPL)\n");
    // The 3Quest rows move to the front although they start at 60 s, that is 960000 samples at
    // 16000. They stay separate, as 38 and 32 share a digit, while the two THD Test rows merge
    // into 0 to 20 s.
    const std::vector<AudacitySection> expected = {
        {"3Quest (SNR=38dB)", 960000, 1120000},
        {"3Quest (SNR=32dB)", 1120000, 1280000},
        {"Standard 3Quest (SNR=26dB)", 320000, 480000},
        {"Low SNR 3Quest (SNR=18dB)", 480000, 640000},
        {"Very Low SNR 3Quest (SNR=10dB)", 640000, 800000},
        {"360 Distractor Test", 800000, 960000},
        {"THD Test", 0, 320000},
        {"AGC/THD", 1280000, 1600000},
    };
    EXPECT_EQ(_load_audacity_sections(dir / ("take_dut." + T + ".wav"), 16000), expected);
}

}  // namespace
}  // namespace tarkel::gui
