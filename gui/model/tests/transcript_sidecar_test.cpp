/*
 * Tests how timed rows stored in a text file beside a recording become source spans in samples and
 * the talkers' spoken text. The cases write tab-separated rows of start seconds, end seconds and
 * label into a temporary folder, then pass the recording's path to `_load_source_spans` or
 * `_transcript_text`. The recording itself is never created, because its path serves only to find
 * the sidecar. The sample rate passed in turns seconds into sample indices, and an optional
 * SampleSpan narrows the text.
 */
#include "gui/model/transcript_sidecar.h"

#include "foundation/file_io.h"
#include "foundation/platform.h"
#include "foundation/tests/test_support.h"
#include "gui/model/label_sidecar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using testing::message_of;
using testing::TempDir;

// A recording "take_dut.wav" whose transcript sidecar holds `rows`.
class TranscriptSidecar : public ::testing::Test {
protected:
    // A later call writes the same file name again, so a path returned earlier then leads to the
    // newer rows. The `_dut` ending of the recording has no counterpart in the sidecar's name, so
    // these tests also rely on the lookup dropping it.
    std::filesystem::path take(const std::string& rows) {
        dir_.write("take_transcript.txt", rows);
        return dir_ / "take_dut.wav";
    }
    // GoogleTest builds a new fixture for each test, so no test sees the files of another.
    TempDir dir_;
};

TEST(TranscriptLabel, SplitsAtTheFirstColon) {
    struct Row {
        const char* label;
        const char* source;
        const char* content;
    };
    // Without a colon the whole label is the source, and a leading colon leaves the source empty.
    // The fifth row carries U+00A0 and U+3000 as UTF-8 bytes, so both halves must be trimmed of
    // Unicode spaces, not just ASCII ones.
    const Row rows[] = {
        {"hats: Hello [breath] world", "hats", "Hello [breath] world"},
        {"front_left", "front_left", ""},
        {"talker: a: b", "talker", "a: b"},
        {": words", "", "words"},
        {" hats :\xc2\xa0 hi \xe3\x80\x80", "hats", "hi"},
        {"hats:", "hats", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(_transcript_label(row.label), std::make_pair(std::string(row.source), std::string(row.content)));
    }
}

TEST_F(TranscriptSidecar, SpansFollowTheFileAsWritten) {
    const auto wav = take(
        "1.5\t4.25\thats: Hello [breath] world\n"
        "0\t10\tnoise: pink\n"
        "2\t3\tfront_left\n"
        "5\t6\tHATS: hello\n"
        "7\t6\t: words\n"
        "2\t3\tfront_left\n");
    // File order, letter case, the duplicate row and the reversed row all survive. At 48000
    // samples per second, 1.5 s becomes 72000 and 4.25 s becomes 204000, while the row from 7 to 6
    // stays reversed as 336000 to 288000.
    const std::vector<ambisonics::SourceSpan> expected = {
        {"hats", 72000, 204000},  {"noise", 0, 480000}, {"front_left", 96000, 144000},
        {"HATS", 240000, 288000}, {"", 336000, 288000}, {"front_left", 96000, 144000},
    };
    EXPECT_EQ(_load_source_spans(wav, 48000), expected);
    // Only the `hats` row adds words here; `noise`, `HATS` and the empty source have content too,
    // but are not talkers.
    EXPECT_EQ(_transcript_text(wav, std::nullopt, 48000), "Hello world");
}

TEST_F(TranscriptSidecar, TalkerWordsLoseTheirTags) {
    struct Row {
        const char* content;
        std::optional<std::string> text;
    };
    // A tag runs from `[` to the first `]`, so `x [a [b] c] y` loses `[a [b]` and keeps the rest.
    // It leaves a gap behind, which splits `un[x]done` into two words, and an unclosed bracket
    // stays as text. Runs of whitespace, U+00A0 and U+2003 included, shrink to one space, and
    // content with nothing left gives no text at all.
    const Row rows[] = {
        {"Hello [breath] world", "Hello world"},
        {"un[x]done", "un done"},
        {"a [b c", "a [b c"},
        {"x [a [b] c] y", "x c] y"},
        {"[] empty [tag]", "empty"},
        {"  spread \x0b  out\xc2\xa0words\xe2\x80\x83 ", "spread out words"},  // no tab: it ends the name
        {"a: b", "a: b"},
        {"[noise] [laugh]", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.content);
        EXPECT_EQ(_transcript_text(take("0\t1\ttalker: " + std::string(row.content) + "\n"), std::nullopt, 1000),
                  row.text);
    }
}

TEST_F(TranscriptSidecar, OnlyTheTalkerSourcesSpeak) {
    struct Row {
        const char* name;
        std::string rows;
        std::optional<std::string> text;
    };
    // The last row shows the rule from both sides: `hats` and `talker` are joined with a space,
    // while `mouth` is left out although it has words.
    const Row rows[] = {
        {"source compared case-sensitively", "0\t1\tHATS: hello\n", std::nullopt},
        {"the empty source is no talker", "0\t1\t: words\n", std::nullopt},
        {"no colon, no words", "0\t1\tfront_left\n", std::nullopt},
        {"tag-only and empty content", "0\t1\thats: [noise] [laugh]\n2\t3\thats:\n", std::nullopt},
        {"both talkers", "0\t1\thats: one\n2\t3\ttalker: two\n4\t5\tmouth: three\n", "one two"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto wav = take(row.rows);
        EXPECT_EQ(_transcript_text(wav, std::nullopt, 1000), row.text);
        // Words or none, a span changes nothing about absence.
        if (!row.text) {
            // The span covers the first 100 seconds and so holds the middle of every row above.
            // Absence must still be nullopt, which differs from the empty string given when talker
            // words exist but lie outside the span.
            EXPECT_EQ(_transcript_text(wav, SampleSpan{0, 100000}, 1000), std::nullopt);
        }
    }
}

TEST_F(TranscriptSidecar, SentencesSortByStartEndAndText) {
    // Rows are out of order on purpose. Start decides first, then end, which puts `shorter` (3 to
    // 3.5) before the two rows ending at 4, then text, which puts `apple` before `zebra`. Rows
    // with a time that is not finite come last, so `endless` follows `later` even though it starts
    // at 0. Reading text accepts such times, whereas loading spans throws on an infinite one.
    const auto wav = take(
        "5\t6\thats: later\n"
        "1\t2\thats: earlier\n"
        "3\t4\thats: zebra\n"
        "3\t4\thats: apple\n"
        "3\t3.5\thats: shorter\n"
        "nan\t1\thats: untimed\n"
        "0\tinf\thats: endless\n");
    EXPECT_EQ(_transcript_text(wav, std::nullopt, 1000), "earlier shorter apple zebra later endless untimed");
}

TEST_F(TranscriptSidecar, ASpanTakesTheSentencesWhoseMiddleItHolds) {
    // At 1000 samples per second the middles lie at samples 10000 and 11500; the NaN row has no
    // middle, so no span takes it.
    const auto wav = take(
        "9\t11\thats: middle\n"
        "12\t11\thats: reversed\n"
        "nan\t1\thats: untimed\n");
    struct Row {
        const char* name;
        SampleSpan span;
        std::string text;
    };
    // The span is half-open: a middle at 10000 belongs to 10000..20000 but not to 0..10000. A span
    // that is empty or reversed holds nothing, and the result is then an empty string because the
    // file does have talker words.
    const Row rows[] = {
        {"midpoint at the span's start", {10000, 20000}, "middle reversed"},
        {"midpoint at the span's end", {0, 10000}, ""},
        {"midpoint of a reversed row", {11500, 11501}, "reversed"},
        {"start not below end", {20000, 10000}, ""},
        {"an empty span", {10000, 10000}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(_transcript_text(wav, row.span, 1000), row.text);
    }
}

TEST_F(TranscriptSidecar, SamplesRoundHalvesToEven) {
    // At 1000 samples per second these times are 0.5, 1.5 and 2.5 samples, which go to 0, 2 and 2.
    // Rounding halves upward would give 1, 2 and 3 instead.
    const auto wav = take("0.0005\t0.0005\ta\n0.0015\t0.0015\tb\n0.0025\t0.0025\tc\n");
    const std::vector<ambisonics::SourceSpan> expected = {{"a", 0, 0}, {"b", 2, 2}, {"c", 2, 2}};
    EXPECT_EQ(_load_source_spans(wav, 1000), expected);
}

TEST_F(TranscriptSidecar, NoSidecarGivesNothingSilentlyAndBrokenOnesFail) {
    // A directory under the sidecar's name must count as no transcript, just like a missing file
    // or an empty recording path.
    std::filesystem::create_directories(dir_ / "folder_transcript.txt");
    std::vector<std::filesystem::path> without_transcript = {dir_ / "bare.wav", "", dir_ / "folder.wav"};
    if (foundation::LINUX) {  // opens, then the read fails with EIO
        std::filesystem::create_symlink("/proc/self/mem", dir_ / "io_transcript.txt");
        without_transcript.push_back(dir_ / "io.wav");
    }
    if (::geteuid() != 0) {  // root reads it anyway
        std::filesystem::permissions(dir_.write("locked_transcript.txt", "0\t1\thats: secret\n"),
                                     std::filesystem::perms::none);
        without_transcript.push_back(dir_ / "locked.wav");
    }
    {
        // The block bounds the capture's lifetime, so it covers only the calls that must stay
        // silent.
        const testing::ConsoleCapture console;
        for (const auto& recording : without_transcript) {
            SCOPED_TRACE(recording.string());
            EXPECT_TRUE(_load_source_spans(recording, 48000).empty());
            EXPECT_EQ(_transcript_text(recording, std::nullopt, 48000), std::nullopt);
            EXPECT_EQ(_transcript_text(recording, SampleSpan{0, 1}, 48000), std::nullopt);
        }
        EXPECT_EQ(console.out() + console.err(), "") << "no transcript is no message";
    }

    // A stamped sidecar beside an unstamped recording is found like a label sidecar.
    dir_.write("kit_transcript." + std::string(64, 'a') + ".txt", "0\t1\thats: found\n");
    EXPECT_EQ(_transcript_text(dir_ / "kit.wav", std::nullopt, 48000), "found");

    // Byte 0xE9 opens a three-byte UTF-8 sequence, but a newline follows, so the row cannot be
    // decoded. Both readers must throw here rather than report an absent transcript.
    EXPECT_THROW((void)_load_source_spans(take("0\t1\thats: caf\xe9\n"), 48000), SidecarDecodeError);
    EXPECT_THROW((void)_transcript_text(take("0\t1\thats: caf\xe9\n"), std::nullopt, 48000), SidecarDecodeError);
    // One bad time fails the whole load, even though the row before it is good.
    EXPECT_EQ(message_of<SidecarValueError>(
                  [&] { (void)_load_source_spans(take("0\t1\thats: fine\ninf\t2\tnoise\n"), 48000); }),
              "time inf s of 'noise' has no sample index");
}

// Read after read, each call sees the sidecar as it is now: written again in place, as long and
// with a later time, or replaced by another file of the same size and times.
TEST_F(TranscriptSidecar, EveryCallSeesTheSidecarAsItIsNow) {
    const std::filesystem::path wav = take("0\t1\thats: one\n");
    const std::filesystem::path sidecar = dir_ / "take_transcript.txt";
    // The temporary stream closes at the end of the statement, so the new bytes are in the file
    // before a caller sets its time. Binary mode keeps the newline one byte long on every
    // platform.
    const auto rewrite = [](const std::filesystem::path& file, const std::string& words) {
        std::ofstream(file, std::ios::binary) << "0\t1\thats: " << words << "\n";
    };
    struct Row {
        const char* name;
        std::function<void()> change;
        std::optional<std::string> text;
    };
    // The changes run in order on the same sidecar, each building on the one before. `three`,
    // `seven` and `eight` have equal length, so size alone cannot reveal the later changes.
    const std::vector<Row> rows = {
        {"written again, longer", [&] { rewrite(sidecar, "three"); }, "three"},
        {"as long, a second later",
         [&] {
             const auto written = std::filesystem::last_write_time(sidecar);
             rewrite(sidecar, "seven");
             // Setting the time explicitly keeps the row independent of how finely the file system
             // records write times.
             std::filesystem::last_write_time(sidecar, written + std::chrono::seconds(1));
         },
         "seven"},
        {"another file of the same size and times",
         [&] {
             const auto written = std::filesystem::last_write_time(sidecar);
             rewrite(dir_ / "next.txt", "eight");
             std::filesystem::last_write_time(dir_ / "next.txt", written);
             // The rename puts a different file under the old name with matching size and write
             // time, so a check of those two alone would miss the change.
             std::filesystem::rename(dir_ / "next.txt", sidecar);
         },
         "eight"},
        {"removed", [&] { std::filesystem::remove(sidecar); }, std::nullopt},
    };
    EXPECT_EQ(_transcript_text(wav, std::nullopt, 48000), "one");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both forms are read just before the change, so a result kept from an earlier read would
        // show up as stale text afterwards. The span holds sample 24000, the middle of the 0 to 1
        // second row.
        EXPECT_EQ(_transcript_text(wav, SampleSpan{0, 48000}, 48000), _transcript_text(wav, std::nullopt, 48000));
        row.change();
        EXPECT_EQ(_transcript_text(wav, std::nullopt, 48000), row.text);
    }
}

// Past its cap a sidecar is refused unread, the refusal naming the file and the cap; at the cap it
// is read.
TEST_F(TranscriptSidecar, ASidecarPastItsCapIsRefusedUnread) {
    const std::filesystem::path wav = take("0\t1\thats: hello\n");
    const std::filesystem::path sidecar = dir_ / "take_transcript.txt";
    // Growing the file keeps its first row, and the zero-filled tail adds neither words nor a
    // span.
    std::filesystem::resize_file(sidecar, foundation::TRANSCRIPT_MAX_BYTES);  // zeros: one line without tabs
    EXPECT_EQ(_transcript_text(wav, std::nullopt, 48000), "hello");
    EXPECT_EQ(_load_source_spans(wav, 48000).size(), 1u);

    std::filesystem::resize_file(sidecar, foundation::TRANSCRIPT_MAX_BYTES + 1);
    const std::string refusal = sidecar.string() + ": larger than 4 MiB";
    EXPECT_EQ(message_of<foundation::FileRefusedError>([&] { (void)_transcript_text(wav, std::nullopt, 48000); }),
              refusal);
    EXPECT_EQ(message_of<foundation::FileRefusedError>([&] { (void)_load_source_spans(wav, 48000); }), refusal);
}

}  // namespace
}  // namespace tarkel::gui
