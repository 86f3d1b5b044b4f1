// The output file of the real `ubf` program, started as a shell starts it: a write past the
// file-size limit or a kill during the write keeps the file already there and leaves no temporary
// sibling for good, and an output that is the input is refused before the recording is read.
#include "audio/sound_file.h"
#include "foundation/file_io.h"
#include "foundation/tests/program_child.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::ubf {
namespace {

namespace fs = std::filesystem;
using tarkel::testing::ProgramChild;
using tarkel::testing::ProgramRun;
using tarkel::testing::TempDir;

const std::string PROGRAM = std::string(TARKEL_TEST_BIN_DIR) + "/ubf";

// Two columns of low-level noise at 48 kHz, `seconds` long.
fs::path noise_take(const fs::path& path, std::size_t seconds) {
    std::vector<float> samples(seconds * 48000 * 2);
    std::uint32_t state = 12345;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 0.02f - 0.01f;
    }
    audio::write_float_sound_file(path, signal::AudioView::matrix(samples.data(), samples.size() / 2, 2), 48000);
    return path;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Under ulimit -f the signal would end the run mid-write, its sibling left behind and no line
// said: the write fails as on a full disk instead.
TEST(UbfOutput, AWritePastTheFileSizeLimitIsOneLineAndKeepsTheOldFile) {
    const TempDir dir;
    const fs::path take = noise_take(dir / "take.wav", 1);  // a 96 KB output
    const fs::path out = dir / "out" / "kept.wav";
    dir.write("out/kept.wav", "the output of an earlier run");
    ProgramChild run(PROGRAM, {take.string(), out.string()}, dir.path(), 16 << 10);
    const ProgramRun ended = run.wait();
    EXPECT_EQ(ended.signal, 0) << ended.err;
    EXPECT_EQ(ended.exit_code, 1);
    EXPECT_EQ(ended.err, "ubf: could not write " + out.string() + ": File too large\n");
    EXPECT_EQ(ended.out, "");
    EXPECT_EQ(foundation::read_file(out), "the output of an earlier run");
    EXPECT_EQ(names_in(out.parent_path()), std::vector<std::string>{"kept.wav"});
}

// A calibration that cannot be written is named as typed, never by its temporary sibling, with
// the system's reason; the output is not written then.
TEST(UbfOutput, ACalibrationThatCannotBeWrittenIsNamedAsTyped) {
    const TempDir dir;
    const fs::path take = noise_take(dir / "take.wav", 1);
    (void)dir.write("file", "a file, not a folder");
    // Folders as deep as a path may be, with room for the file's name but not its sibling's.
    std::string deep = (dir / "deep").string();
    while (deep.size() < 4080) deep += "/" + std::string(std::min<std::size_t>(200, 4080 - deep.size()), 'd');
    fs::create_directories(deep);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {(dir / "file" / "cal").string(), "Not a directory"},
        {deep + "/cal", "File name too long"},
    };
    for (const auto& [cal, reason] : rows) {
        SCOPED_TRACE(reason);
        const fs::path out = dir / "out.wav";
        const ProgramRun refused =
            tarkel::testing::run_program(PROGRAM, {take.string(), out.string(), "--save-cal", cal}, {}, dir.path());
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_EQ(refused.err, "ubf: could not write " + cal + ": " + reason + "\n");
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_TRUE(fs::is_empty(deep));
}

// SIGKILL skips every way out, so the sibling of a killed write stays; it names its writer, and
// the next write into the folder, by another run, removes it.
TEST(UbfOutput, AKilledWriteKeepsTheOldFileAndItsSiblingGoesWithTheNextWrite) {
    const TempDir dir;
    const fs::path take = noise_take(dir / "take.wav", 60);  // a 5.8 MB output
    const fs::path folder = dir / "out";
    const fs::path out = folder / "kept.wav";
    dir.write("out/kept.wav", "the output of an earlier run");
    std::optional<std::string> left;
    // A write that ends before the watch stops it is tried again: the kill must land mid-write.
    for (int attempt = 0; attempt < 5 && !left; ++attempt) {
        const tarkel::testing::SiblingWatch watch(folder);
        ProgramChild run(PROGRAM, {take.string(), out.string(), "--quiet"}, dir.path());
        left = watch.kill_while_writing(run);
        const ProgramRun ended = run.wait();
        if (left) {
            EXPECT_EQ(ended.signal, SIGKILL) << ended.err;
        } else {
            dir.write("out/kept.wav", "the output of an earlier run");
        }
    }
    ASSERT_TRUE(left) << "no kill landed during the write";
    EXPECT_TRUE(left->starts_with("kept.wav.")) << *left;
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"kept.wav", *left}));
    EXPECT_EQ(foundation::read_file(out), "the output of an earlier run");

    const fs::path short_take = noise_take(dir / "short.wav", 1);
    const ProgramRun next = tarkel::testing::run_program(
        PROGRAM, {short_take.string(), (folder / "next.wav").string(), "--quiet"}, {}, dir.path());
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"kept.wav", "next.wav"}));
    EXPECT_EQ(foundation::read_file(out), "the output of an earlier run");
}

// Written over, the multichannel take would be lost to its own enhanced mono: refused by any path
// or link that leads to the recording, before the recording is read.
TEST(UbfOutput, AnOutputThatIsTheInputIsRefusedAndTheRecordingKept) {
    const TempDir dir;
    const fs::path take = noise_take(dir / "take.wav", 1);
    const std::string bytes = foundation::read_file(take);
    fs::create_symlink(take, dir / "link.wav");
    fs::create_hard_link(take, dir / "hard.wav");
    const std::vector<std::pair<std::string, std::string>> runs = {
        {take.string(), take.string()},
        {take.string(), (dir / "." / "take.wav").string()},
        {take.string(), (dir / "link.wav").string()},
        {take.string(), (dir / "hard.wav").string()},
        {(dir / "link.wav").string(), take.string()},
    };
    for (const auto& [input, output] : runs) {
        SCOPED_TRACE(input + " -> " + output);
        const ProgramRun refused = tarkel::testing::run_program(PROGRAM, {input, output}, {}, dir.path());
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_EQ(refused.err, "ubf: the output " + output + " is the input recording; give another path\n");
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(foundation::read_file(take), bytes);
    }
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"hard.wav", "link.wav", "program.err", "program.out", "take.wav"}));
}

}  // namespace
}  // namespace tarkel::ubf
