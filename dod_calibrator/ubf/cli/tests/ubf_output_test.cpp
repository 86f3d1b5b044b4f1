// The output file of the real `ubf` program, started as a shell starts it: a write past the
// file-size limit or a kill during the write keeps the file already there and leaves no temporary
// sibling for good, and an output that is the input is refused before the recording is read.
#include "audio/sound_file.h"
#include "dod_calibrator/ubf/process.h"
#include "dod_calibrator/ubf/product/presets.h"
#include "foundation/file_io.h"
#include "foundation/tests/program_child.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
// ubf with every array from a few kilobytes on in a scratch file, as a long take holds them.
const std::string SMALL_SCRATCH = std::string(TARKEL_TEST_BIN_DIR) + "/tarkel_ubf_small_scratch";
constexpr const char* FROM_BYTES = "4096";

// `channels` columns of low-level noise at 48 kHz, `seconds` long, in float or 16-bit samples.
fs::path noise_take(const fs::path& path, std::size_t seconds, std::size_t channels = 2, bool pcm16 = false) {
    std::vector<float> samples(seconds * 48000 * channels);
    std::uint32_t state = 12345;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 0.02f - 0.01f;
    }
    const signal::AudioView view = signal::AudioView::matrix(samples.data(), samples.size() / channels, channels);
    if (pcm16)
        audio::write_pcm16_wav(path, view, 48000);
    else
        audio::write_float_sound_file(path, view, 48000);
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

// A calibration that cannot be written is named as the file it would be (".npz" added), never by
// its temporary sibling, with the system's reason; the output is not written then.
TEST(UbfOutput, ACalibrationThatCannotBeWrittenIsNamedAsItsFile) {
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
        EXPECT_EQ(refused.err, "ubf: could not write " + cal + ".npz: " + reason + "\n");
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

// The recording is read a stretch at a time, never whole: from 50 to 110 seconds of eight capsules
// the program grows by less than three quarters of the 92 MB the longer recording takes in single
// precision more (its arrays are in scratch files here, as a long take's are; on two threads, whose
// rows grow with the take by a few megabytes; from 50 seconds on the resynthesis holds its most
// frames at once). It grows by about 25 MB; on a loaded machine the scratch pages a stage has read
// are let go later, and it has grown by 45.
// The sanitizer's quarantine is off: it would keep every block the run frees resident.
TEST(UbfOutput, ALongerRecordingIsNotHeldWhole) {
    const TempDir dir;
    std::uint64_t peak[2] = {0, 0};
    for (const std::size_t seconds : {50u, 110u}) {
        const fs::path take = noise_take(dir / "take.wav", seconds, 8, true);
        const fs::path peak_file = dir / "peak";
        const ProgramRun ran = tarkel::testing::run_program(
            SMALL_SCRATCH, {FROM_BYTES, take.string(), (dir / "out.wav").string(), "--quiet"},
            {"TARKEL_UBF_THREADS=2", "TARKEL_TEST_PEAK_FILE=" + peak_file.string(),
             tarkel::testing::asan_options_with("quarantine_size_mb=0")},
            dir.path());
        ASSERT_EQ(ran.exit_code, 0) << ran.err;
        peak[seconds == 110] = std::stoull(foundation::read_file(peak_file)) * 1024;
    }
    const std::uint64_t grown_by = peak[1] > peak[0] ? peak[1] - peak[0] : 0;
    EXPECT_LT(grown_by, std::uint64_t{60} * 48000 * 8 * sizeof(float) * 3 / 4)
        << peak[0] / 1048576 << " MiB at 50 s, " << peak[1] / 1048576 << " MiB at 110 s";
}

// A small file system of its own for the scratch files of two runs side by side, mounted in a mount
// namespace of this script's (which needs root, as CI has). The first run holds its whole room from
// its start; once it does, the second starts: with room for one run only it is refused at its own
// start with its whole need, and the first finishes; with room for both both finish.
TEST(UbfOutput, TwoRunsInOneScratchFolderBothFinishOrTheSecondIsRefusedAtItsStart) {
    const TempDir dir;
    const fs::path take = noise_take(dir / "take.wav", 20, 4, true);
    const fs::path small = dir / "small";
    fs::create_directories(small);
    const auto shell = [&](const std::string& script) {
        return tarkel::testing::run_program(
            "/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/sh", "-c", script}, {}, dir.path());
    };
    if (shell("mount -t tmpfs -o size=1m none " + small.string()).exit_code != 0)
        GTEST_SKIP() << "mounting a small file system in a mount namespace of its own needs root";

    PresetRecord kw = preset("full");
    lay_over(kw, {{"calib_blind", true}, {"ref_eq", false}});
    ProcessOptions options{.return_summary = true};
    options.scratch.from_bytes = std::stoull(FROM_BYTES);
    const std::size_t need = scratch_need(20 * 48000, 4, 0, make_config(kw), options);
    const auto mb = [](double bytes) { return std::to_string(static_cast<long long>(std::ceil(bytes / 1e6))) + " MB"; };
    for (const bool room_for_both : {false, true}) {
        SCOPED_TRACE(room_for_both ? "room for both" : "room for one");
        const std::size_t size = room_for_both ? need * 5 / 2 : need * 3 / 2;
        const std::string run = "TMPDIR=" + small.string() + " " + SMALL_SCRATCH + " " + FROM_BYTES + " " +
                                take.string() + " " + (dir / "out").string();
        // Until the first run holds its room, for half a minute at most.
        const std::string held = "[ \"$(df -B1 --output=used " + small.string() + " | tail -n 1)\" -ge " +
                                 std::to_string(need * 9 / 10) + " ]";
        const std::string script =
            "mount -t tmpfs -o size=" + std::to_string(size / 1024 + 1) + "k none " + small.string() + " || exit 97\n" +
            run + "1.wav --quiet >" + (dir / "e1").string() + " 2>&1 & first=$!\n" +
            // Seen once is enough: asking again after the loop failed a first run that had finished
            // in between.
            "i=0\nseen=0\nuntil [ $seen = 1 ] || [ $i -ge 20000 ]; do " + held + " && seen=1; i=$((i + 1)); done\n" +
            "[ $seen = 1 ] || exit 98\n" + run + "2.wav --quiet >" + (dir / "e2").string() +
            " 2>&1; second=$?\nwait $first; echo $? $second\n";
        const ProgramRun ran = shell(script);
        ASSERT_NE(ran.exit_code, 98) << "the first run ended before it was seen holding its room: "
                                     << foundation::read_file(dir / "e1");
        ASSERT_EQ(ran.exit_code, 0) << ran.err;
        const std::string first_err = foundation::read_file(dir / "e1"), second_err = foundation::read_file(dir / "e2");
        if (room_for_both) {
            EXPECT_EQ(ran.out, "0 0\n") << first_err << second_err;
            EXPECT_TRUE(fs::exists(dir / "out2.wav"));
        } else {
            EXPECT_EQ(ran.out, "0 1\n") << first_err << second_err;
            const std::string refusal =
                "ubf needs " + mb(static_cast<double>(need)) + " of scratch space in " + small.string() + ", ";
            EXPECT_EQ(second_err.rfind(refusal, 0), 0u) << second_err;
            EXPECT_TRUE(second_err.ends_with(" MB free\n")) << second_err;
            EXPECT_FALSE(fs::exists(dir / "out2.wav"));
        }
        EXPECT_EQ(first_err, "");
        EXPECT_TRUE(fs::exists(dir / "out1.wav"));
        fs::remove(dir / "out1.wav");
        fs::remove(dir / "out2.wav");
    }
}

}  // namespace
}  // namespace tarkel::ubf
