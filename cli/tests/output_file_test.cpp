// The processing run's output file, through the real program started as a shell starts it: a
// write past the file-size limit or a kill during the write keeps the file already there and
// leaves no temporary sibling for good, and an output that is the input is refused before the
// recording is read.
#include "audio/sound_file.h"
#include "cli_test_support.h"
#include "foundation/file_io.h"
#include "foundation/tests/program_child.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::cli {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string PROGRAM = std::string(TARKEL_TEST_BIN_DIR) + "/TarkelStudioCli";

// A mono float recording of `frames` samples at 48 kHz.
fs::path recording(const fs::path& path, std::size_t frames) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<float>(i % 200) / 400.0f;
    audio::write_float_sound_file(path, signal::AudioView::vector(samples), 48000);
    return path;
}

std::vector<std::string> run_args(const fs::path& input, const fs::path& output) {
    return {"--input", input.string(), "--tarkel", "External", "--mode", "Channel 0", "--output", output.string()};
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string head_lines(const fs::path& input, std::size_t frames) {
    return "cli: input=" + input.string() + " (" + std::to_string(frames) +
           " samples, 1 ch, 48000 Hz)\n"
           "     tarkel='External' mode='Channel 0' params={}\n"
           "     wav rate 48000 Hz -> algorithm rate 48000 Hz (no resampling)\n";
}

// Under ulimit -f the signal would end the run mid-write, its sibling left behind and no line
// said: the write fails as on a full disk instead.
TEST(OutputFile, AWritePastTheFileSizeLimitIsOneLineAndKeepsTheOldFile) {
    const TempDir dir;
    const fs::path input = recording(dir / "take.wav", 16000);  // a 64 KB output
    const fs::path out = dir / "out" / "kept.wav";
    testing::write_file(out, "the output of an earlier run");
    tarkel::testing::ProgramChild run(PROGRAM, run_args(input, out), dir.path(), 16 << 10);
    const tarkel::testing::ProgramRun ended = run.wait();
    EXPECT_EQ(ended.signal, 0) << ended.err;
    EXPECT_EQ(ended.exit_code, 1);
    EXPECT_EQ(ended.err, head_lines(input, 16000) + "cli: could not write " + out.string() + ": File too large\n");
    EXPECT_EQ(ended.out, "");
    EXPECT_EQ(foundation::read_file(out), "the output of an earlier run");
    EXPECT_EQ(names_in(out.parent_path()), std::vector<std::string>{"kept.wav"});
}

// SIGKILL skips every way out, so the sibling of a killed write stays; it names its writer, and
// the next write into the folder, by another run, removes it.
TEST(OutputFile, AKilledWriteKeepsTheOldFileAndItsSiblingGoesWithTheNextWrite) {
    const TempDir dir;
    const fs::path input = recording(dir / "take.wav", 4'000'000);  // a 16 MB output
    const fs::path folder = dir / "out";
    const fs::path out = folder / "kept.wav";
    testing::write_file(out, "the output of an earlier run");
    std::optional<std::string> left;
    // A write that ends before the watch stops it is tried again: the kill must land mid-write.
    for (int attempt = 0; attempt < 5 && !left; ++attempt) {
        const tarkel::testing::SiblingWatch watch(folder);
        tarkel::testing::ProgramChild run(PROGRAM, run_args(input, out), dir.path());
        left = watch.kill_while_writing(run);
        const tarkel::testing::ProgramRun ended = run.wait();
        if (left) {
            EXPECT_EQ(ended.signal, SIGKILL) << ended.err;
        } else {
            testing::write_file(out, "the output of an earlier run");
        }
    }
    ASSERT_TRUE(left) << "no kill landed during the write";
    EXPECT_TRUE(left->starts_with("kept.wav.")) << *left;
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"kept.wav", *left}));
    EXPECT_EQ(foundation::read_file(out), "the output of an earlier run");

    const fs::path small = recording(dir / "short.wav", 480);
    const tarkel::testing::ProgramRun next =
        tarkel::testing::run_program(PROGRAM, run_args(small, folder / "next.wav"), {}, dir.path());
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"kept.wav", "next.wav"}));
    EXPECT_EQ(foundation::read_file(out), "the output of an earlier run");
}

// Written over, the take would be lost to its own processed row: refused by any path or link that
// leads to the recording, before the recording is read.
TEST(OutputFile, AnOutputThatIsTheInputIsRefusedAndTheRecordingKept) {
    const TempDir dir;
    const fs::path input = recording(dir / "take.wav", 4800);
    const std::string bytes = foundation::read_file(input);
    fs::create_directory(dir / "sub");
    fs::create_symlink(input, dir / "link.wav");
    fs::create_hard_link(input, dir / "hard.wav");
    struct Row {
        std::string output;
        std::string shown;  // as the line names it: the path in its normal form
    };
    const std::vector<Row> rows = {
        {input.string(), input.string()},
        {(dir / "sub" / ".." / "take.wav").string(), (dir / "sub" / ".." / "take.wav").string()},
        {dir.path().string() + "//./take.wav", input.string()},
        {(dir / "link.wav").string(), (dir / "link.wav").string()},
        {(dir / "hard.wav").string(), (dir / "hard.wav").string()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.output);
        std::vector<std::string> args = run_args(input, "x");
        args.back() = row.output;
        const tarkel::testing::ProgramRun refused = tarkel::testing::run_program(PROGRAM, args, {}, dir.path());
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_EQ(refused.err, "cli: the output " + row.shown + " is the input recording; give another path\n");
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(foundation::read_file(input), bytes);
    }
    // The link as the input, the recording itself as the output: the same file.
    const tarkel::testing::ProgramRun linked =
        tarkel::testing::run_program(PROGRAM, run_args(dir / "link.wav", input), {}, dir.path());
    EXPECT_EQ(linked.exit_code, 1);
    EXPECT_EQ(linked.err, "cli: the output " + input.string() + " is the input recording; give another path\n");
    EXPECT_EQ(foundation::read_file(input), bytes);
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"hard.wav", "link.wav", "program.err", "program.out", "sub", "take.wav"}));
}

// A run that fails once its output is under way (its write past the file-size limit, in the first
// of its 10 s chunks) leaves no file and no folder it made; a folder that was there stays, and a
// run that completes keeps the folders it made.
TEST(OutputFile, ARunThatFailsMidStreamLeavesNoFolderItMade) {
    const TempDir dir;
    const fs::path input = recording(dir / "take.wav", 48000 * 25);
    fs::create_directory(dir / "kept");

    for (const fs::path& out : {dir / "fresh" / "x" / "out.wav", dir / "kept" / "new" / "out.wav"}) {
        SCOPED_TRACE(out.string());
        tarkel::testing::ProgramChild run(PROGRAM, run_args(input, out), dir.path(), 16 << 10);
        const tarkel::testing::ProgramRun failed = run.wait();
        EXPECT_EQ(failed.exit_code, 1);
        EXPECT_EQ(failed.err,
                  head_lines(input, 48000 * 25) + "cli: could not write " + out.string() + ": File too large\n");
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"kept", "program.err", "program.out", "take.wav"}));
    EXPECT_TRUE(fs::is_empty(dir / "kept"));

    const fs::path whole = recording(dir / "short.wav", 4800);
    const fs::path made = dir / "fresh" / "x" / "out.wav";
    const tarkel::testing::ProgramRun done =
        tarkel::testing::run_program(PROGRAM, run_args(whole, made), {}, dir.path());
    EXPECT_EQ(done.exit_code, 0) << done.err;
    EXPECT_EQ(names_in(made.parent_path()), std::vector<std::string>{"out.wav"});
}

}  // namespace
}  // namespace tarkel::cli
