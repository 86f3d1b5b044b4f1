#include "dod_calibrator/ubf/cli/ubf_main.h"

#include "audio/sound_file.h"
#include "audio/tests/constant_flac.h"
#include "audio/tests/length_fixtures.h"
#include "dod_calibrator/ubf/calfile.h"
#include "dod_calibrator/ubf/product/presets.h"
#include "foundation/file_io.h"
#include "foundation/npz.h"
#include "foundation/process_memory.h"
#include "foundation/subprocess.h"
#include "foundation/tests/archive_writer.h"
#include "foundation/tests/test_support.h"
#include "signal/resampler.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::ubf {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = fs::path(TARKEL_TEST_SOURCE_DIR) / "dod_calibrator/ubf/cli/tests/fixtures";

struct Outcome {
    int status = -1;
    std::string out, err;
};

Outcome run(std::vector<std::string> argv, const UbfSeams& seams = {}) {
    foundation::CommandLineOutput output;
    output.columns = 80;
    Outcome outcome;
    outcome.status = ubf_main(argv, output, seams);
    outcome.out = output.out;
    outcome.err = output.err;
    return outcome;
}

// A recording of `channels` columns of a low sine, a little different on each column.
fs::path recording(const fs::path& path, std::size_t channels, std::size_t frames, int rate) {
    std::vector<float> samples(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels; ++c)
            samples[i * channels + c] = static_cast<float>(0.1 * std::sin(0.01 * static_cast<double>(i * (c + 1))));
    audio::write_float_sound_file(path, signal::AudioView::matrix(samples.data(), frames, channels), rate);
    return path;
}

// The enhancer as the tests script it: it reads the recording through, as the enhancer does, then
// records what it was asked and returns `y` (zeros, the first sample `first`; in single precision
// where asked) with the summary given.
struct FakeEnhancer {
    std::size_t ref = 0;
    std::vector<std::size_t> dropped{};
    std::optional<std::vector<double>> wind{};
    double first = 0.0;
    mutable std::optional<ProcessOptions> seen{};
    mutable std::optional<UBFConfig> cfg{};
    mutable std::size_t frames = 0;

    UbfSeams seams() const {
        UbfSeams seams;
        seams.process = [this](CaptureSource& x, std::int64_t, const UBFConfig& config, const ProcessOptions& options) {
            std::vector<double> rows(1000 * x.columns());
            while (x.read(rows) > 0) {
            }
            seen = options;
            cfg = config;
            frames = x.frames();
            ProcessResult result;
            if (options.single_precision_output) {
                result.y_single = NdArray<float>(Shape{x.frames()});
                if (!result.y_single.empty()) result.y_single[0] = static_cast<float>(first);
            } else {
                result.y = NdArray<double>(Shape{x.frames()});
                if (!result.y.empty()) result.y[0] = first;
            }
            if (options.return_cal) {
                CalFile cal;
                cal.w = NdArray<cd>(Shape{513, 2});
                cal.channels = {0, 1};
                result.cal = cal;
            }
            // Only what was asked for: the command line reads the summary alone.
            if (options.return_summary) {
                result.summary = RunSummary{.ref = ref, .dropped = dropped, .wind = std::nullopt};
                if (wind) result.summary->wind = NdArray<double>::vector(*wind);
            }
            return result;
        };
        return seams;
    }
};

std::string fixture(const std::string& name) { return foundation::read_file(FIXTURES / ("argparse_" + name + ".txt")); }

TEST(UbfCommandLine, MatchesArgparseOnTheSameTable) {
    struct Row {
        std::string fixture;
        std::vector<std::string> argv;
    };
    const std::vector<Row> rows = {
        {"help", {"--help"}},
        {"bad_choice", {"in.wav", "out.wav", "--preset", "bogus"}},
        {"bad_float", {"in.wav", "out.wav", "--ai", "x"}},
        {"missing_value", {"in.wav", "out.wav", "--kit"}},
        {"unknown_option", {"in.wav", "out.wav", "--bogus"}},
        {"missing_files", {"in.wav"}},
        {"ambiguous", {"in.wav", "out.wav", "--no"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fixture);
        const Outcome outcome = run(row.argv);
        const std::string expected = fixture(row.fixture);
        const std::size_t line_end = expected.find('\n');
        EXPECT_EQ(outcome.status, std::stoi(expected.substr(0, line_end)));
        EXPECT_EQ(row.fixture == "help" ? outcome.out : outcome.err, expected.substr(line_end + 1));
        EXPECT_TRUE((row.fixture == "help" ? outcome.err : outcome.out).empty());
    }
}

// A neural stage strength outside the help's "0..1", NaN and the infinities included, is a wrong
// command line as an unreadable one is: the usage and one line, status 2, before any file is read.
TEST(UbfCommandLine, RefusesANeuralStageStrengthOutsideZeroToOne) {
    const std::string bad_float = fixture("bad_float");
    const std::string usage = bad_float.substr(2, bad_float.find("ubf: error:") - 2);
    for (const char* strength : {"1.5", "nan", "-0.1", "inf", "-inf", "1.0000001"}) {
        SCOPED_TRACE(strength);
        FakeEnhancer fake;
        const Outcome outcome = run({"in.wav", "out.wav", "--ai", strength}, fake.seams());
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err,
                  usage + "ubf: error: argument --ai: strength must be within 0..1, not '" + strength + "'\n");
        EXPECT_TRUE(outcome.out.empty());
        EXPECT_FALSE(fake.seen);
    }
}

TEST(UbfCommandLine, TheProgramEndsWithTheParsersStatuses) {
    const tarkel::testing::TempDir temp;
    const std::string program = std::string(TARKEL_TEST_BIN_DIR) + "/ubf";
    const auto refused =
        tarkel::testing::run_program(program, {"--preset", "bogus", "a", "b"}, {"COLUMNS=80"}, temp.path());
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, fixture("bad_choice").substr(2));
    const auto help = tarkel::testing::run_program(program, {"-h"}, {"COLUMNS=80"}, temp.path());
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out, fixture("help").substr(2));
    const auto listing = tarkel::testing::run_program(program, {"--list-kits"}, {}, temp.path());
    EXPECT_EQ(listing.exit_code, 0);
    const auto missing =
        tarkel::testing::run_program(program, {(temp / "none.wav").string(), "o.wav"}, {}, temp.path());
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err.rfind("ubf: ", 0), 0u) << missing.err;
    EXPECT_NE(missing.err.find("none.wav"), std::string::npos) << missing.err;
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
}

TEST(UbfCommandLine, ListsTheKitsBesideAnyOtherOption) {
    for (const auto& argv : std::vector<std::vector<std::string>>{
             {"--list-kits"}, {"--list-kits", "--show-cal", "missing.npz", "in.wav", "--preset", "linear"}}) {
        const Outcome outcome = run(argv);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(outcome.err.empty());
        EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 18);
        EXPECT_EQ(outcome.out.rfind("  auto                 use every channel the file has\n", 0), 0u) << outcome.out;
        EXPECT_NE(outcome.out.find("\n  grellis_long_boom    long boom W/Y pair\n"), std::string::npos);
        EXPECT_NE(outcome.out.find("\n  wadrel               sound tracking, 4 cardioid pairs\n"), std::string::npos);
    }
}

TEST(UbfCommandLine, ShowsACalibrationOrOneLineWhyNot) {
    const tarkel::testing::TempDir temp;
    CalFile cal;
    cal.w = NdArray<cd>(Shape{513, 2});
    cal.channels = {0, 5};
    cal.meta.set("device", "Bench");
    (void)cal.save(temp / "cal");
    const Outcome shown = run({"--show-cal", (temp / "cal.npz").string()});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out.rfind("2 mics [0, 5], ref ch0, 1024/512 @ 48000 Hz, dereverb none, EQ none, dynamic stages "
                              "none, device=Bench, created=",
                              0),
              0u)
        << shown.out;
    EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), 1);

    const fs::path junk = temp.write("junk.npz", "not an archive");
    const Outcome refused = run({"--show-cal", junk.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.rfind("ubf: ", 0), 0u);
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;

    // A file of 242 bytes whose 'meta' declares a billion texts of width 0 once ended in bad_alloc;
    // one of 65 KB whose 'meta' inflates to 2^26 texts of a byte took 2.1 GB; a FIFO was read for
    // ever; one of a million empty members took 9.9 s and 326 MB before its first member was read
    // (here one past the bound of members).
    const fs::path zero_width = FIXTURES / "cal_zero_width_meta.npz";
    const fs::path many_texts = FIXTURES / "cal_meta_2e26_texts.npz";
    const fs::path fifo = temp / "fifo.npz";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path members = temp / "members.npz";
    tarkel::testing::write_archive(members, true, tarkel::testing::empty_members(foundation::MAX_MEMBERS + 1));
    const std::vector<std::pair<fs::path, std::string>> hostile = {
        {zero_width, zero_width.string() + ": entry 'meta' is damaged (1000000000 elements of width 0 in 128 bytes)"},
        {many_texts, many_texts.string() + ": entry 'meta' holds 67108864 texts, not one"},
        {fifo, fifo.string() + ": not a regular file"},
        {members, members.string() + ": more than 4096 members; refused"},
    };
    for (const auto& [path, line] : hostile) {
        SCOPED_TRACE(path.string());
        const Outcome outcome = run({"--show-cal", path.string()});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "ubf: " + line + "\n");
    }
}

// Calibrations whose members inflate to far more than their files: the 65 KB one whose 'meta' is
// 2^26 one-byte texts, the 262 KB one whose 'gate_thr' is 256 MiB of floats. Both options that read
// a calibration refuse each from the member's header, so the program grows by no more than it does
// showing a good one (with room for the sanitizers' bookkeeping).
TEST(UbfCommandLine, RefusesHostileCalibrationsWithoutInflatingThem) {
    const tarkel::testing::TempDir temp;
    const std::string program = std::string(TARKEL_TEST_BIN_DIR) + "/ubf";
    CalFile cal;
    cal.w = NdArray<cd>(Shape{513, 2});
    cal.channels = {0, 1};
    const std::string good = cal.save(temp / "good").string();
    const auto plain = tarkel::testing::run_program(program, {"--show-cal", good}, {}, temp.path());
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    const std::string take = recording(temp / "take.wav", 2, 4800, 48000).string();
    const std::string out = (temp / "out.wav").string();
    const std::string texts = (FIXTURES / "cal_meta_2e26_texts.npz").string();
    const std::string gates = (FIXTURES / "cal_gate_thr_256MiB_deflate.npz").string();
    for (const auto& [hostile, line] :
         {std::pair{texts, texts + ": entry 'meta' holds 67108864 texts, not one"},
          std::pair{gates, gates + ": entry 'gate_thr' has shape 67108864, not one value for each of at most 64 "
                                   "gate bands"}}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--show-cal", hostile}, std::vector<std::string>{take, out, "--cal", hostile}}) {
            SCOPED_TRACE(args.front() + " " + hostile);
            const auto refused = tarkel::testing::run_program(program, args, {}, temp.path());
            EXPECT_EQ(refused.exit_code, 1);
            EXPECT_EQ(refused.err, "ubf: " + line + "\n");
            EXPECT_EQ(refused.out, "");
            EXPECT_FALSE(fs::exists(out));
            EXPECT_LT(refused.peak_rss_bytes, plain.peak_rss_bytes + (std::uint64_t{64} << 20))
                << refused.peak_rss_bytes / 1048576 << " MiB against " << plain.peak_rss_bytes / 1048576 << " MiB";
        }
    }
}

// A calibration the program measured, with one value that is no finite number put into it: applied,
// it would silence the whole output, so showing and applying it both refuse it in one line naming
// the entry and the index, and nothing is written.
TEST(UbfRun, ACalibrationHoldingANonFiniteValueIsRefusedBeforeAnythingIsWritten) {
    const tarkel::testing::TempDir temp;
    const std::string take = recording(temp / "take.wav", 4, 48000, 48000).string();
    const std::string out = (temp / "out.wav").string();
    // Two capsules, which the run keeps whatever their coherence.
    ASSERT_EQ(run({take, out, "--save-cal", (temp / "measured").string(), "--channels", "0,1", "--quiet"}).status, 0);
    const CalFile measured = CalFile::load(temp / "measured.npz");
    ASSERT_TRUE(measured.w && measured.g_wpe) << measured.describe();
    ASSERT_EQ(measured.channels, (std::vector<std::int64_t>{0, 1}));
    fs::remove(out);

    struct Row {
        std::string name;
        std::function<void(CalFile&)> spoil;
        std::string what;  // after "<path>: "
    };
    const std::vector<Row> rows = {
        {"nan_w", [](CalFile& c) { (*c.w)(100, 1) = cd(std::numeric_limits<double>::quiet_NaN(), 0.0); },
         "entry 'w' holds a non-finite value at [100, 1]"},
        {"inf_g_wpe", [](CalFile& c) { (*c.g_wpe)(200, 5, 1) = cd(0.0, std::numeric_limits<double>::infinity()); },
         "entry 'g_wpe' holds a non-finite value at [200, 5, 1]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CalFile spoiled = measured;
        row.spoil(spoiled);
        const std::string path = spoiled.save(temp / row.name).string();
        for (const std::vector<std::string>& argv :
             {std::vector<std::string>{"--show-cal", path}, std::vector<std::string>{take, out, "--cal", path}}) {
            const Outcome refused = run(argv);
            EXPECT_EQ(refused.status, 1);
            EXPECT_EQ(refused.err, "ubf: " + path + ": " + row.what + "\n");
            EXPECT_EQ(refused.out, "");
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

TEST(UbfRun, ReportsWhatTheRunDid) {
    const tarkel::testing::TempDir temp;
    const std::string take = recording(temp / "take1.wav", 6, 4800, 48000).string();
    const std::string out = (temp / "out.wav").string();
    struct Row {
        std::string name;
        std::vector<std::string> extra;
        FakeEnhancer fake;
        std::string report;  // the line's middle, between "take1.wav: " and " -> out"
    };
    const std::string head =
        "6 ch -> mono, grellis_long_boom: long boom W/Y pair, channels [0, 1], preset=full, "
        "segments=blind, reference channel 0";
    const std::vector<Row> rows = {
        {"the worked example", {}, {}, head},
        {"dropped channels",
         {},
         {.ref = 3, .dropped = {2, 5}},
         "6 ch -> mono, grellis_long_boom: long boom W/Y pair, channels [0, 1], preset=full, segments=blind, "
         "reference channel 3, dropped [2, 5] (incoherent with the array)"},
        {"wind at the onset is no wind", {}, {.wind = std::vector<double>(10, 0.42)}, head},
        {"wind above it",
         {},
         {.dropped = {4}, .wind = std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 0.5, 1.0}},
         head + ", dropped [4] (incoherent with the array), wind fallback engaged (p90 evidence 0.55)"},
        {"a neural stage", {"--ai", "0.5"}, {}, head + ", neural stage 0.50"},
        {"the strongest neural stage", {"--ai", "1"}, {}, head + ", neural stage 1.00"},
        {"a neural stage off",
         {"--preset", "ai25", "--ai", "0"},
         {},
         "6 ch -> mono, grellis_long_boom: long boom W/Y pair, channels [0, 1], preset=ai25, segments=blind, "
         "reference channel 0"},
        {"the preset's own neural stage",
         {"--preset", "ai25"},
         {},
         "6 ch -> mono, grellis_long_boom: long boom W/Y pair, channels [0, 1], preset=ai25, segments=blind, "
         "reference channel 0, neural stage 0.25"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> argv{take, out, "--kit", "grellis_long_boom"};
        argv.insert(argv.end(), row.extra.begin(), row.extra.end());
        const Outcome outcome = run(argv, row.fake.seams());
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "take1.wav: " + row.report + " -> " + out + "\n");
        ASSERT_TRUE(row.fake.seen);
        EXPECT_EQ(row.fake.seen->channels, (std::vector<std::int64_t>{0, 1}));
        // The summary, never the debug record, whose frame-long arrays would be held to the end.
        EXPECT_TRUE(row.fake.seen->return_summary);
        EXPECT_FALSE(row.fake.seen->return_debug);
        EXPECT_TRUE(row.fake.cfg->calib_blind);
        EXPECT_FALSE(row.fake.cfg->ref_eq);
    }
}

// A calibration saved where the output goes, or onto the recording, would be lost to the output or
// would replace the take: refused by any path or link before the recording is read, nothing
// written and the enhancer never run. (Saved as "<name>.npz", it meets a file of that name.)
TEST(UbfRun, ACalibrationOntoTheOutputOrTheInputIsRefusedBeforeAnyWork) {
    const tarkel::testing::TempDir temp;
    const fs::path take = temp / "take.npz";  // a recording under a calibration's name
    fs::rename(recording(temp / "take.wav", 2, 4800, 48000), take);
    const std::string bytes = foundation::read_file(take);
    fs::create_symlink(take, temp / "link.npz");
    const std::string out = (temp / "out.npz").string();
    const std::string cal = (temp / "cal.npz").string();
    struct Row {
        std::vector<std::string> argv;
        std::string err;
    };
    const std::vector<Row> rows = {
        {{take.string(), (temp / "out.wav").string(), "--save-cal", (temp / "take").string()},
         "ubf: the calibration " + take.string() + " is the input recording; give another path\n"},
        {{take.string(), (temp / "out.wav").string(), "--save-cal", (temp / "link.npz").string()},
         "ubf: the calibration " + (temp / "link.npz").string() + " is the input recording; give another path\n"},
        {{take.string(), out, "--save-cal", out},
         "ubf: the calibration " + out + " is the output " + out + "; give another path\n"},
        {{take.string(), cal, "--save-cal", (temp / "sub" / ".." / "cal").string()},
         "ubf: the calibration " + (temp / "sub" / ".." / "cal.npz").string() + " is the output " + cal +
             "; give another path\n"},
    };
    fs::create_directory(temp / "sub");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.argv.back());
        FakeEnhancer fake;
        const Outcome refused = run(row.argv, fake.seams());
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, row.err);
        EXPECT_EQ(refused.out, "");
        EXPECT_FALSE(fake.seen) << "the enhancer ran";
    }
    EXPECT_EQ(foundation::read_file(take), bytes);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link.npz", "sub", "take.npz"}));
}

TEST(UbfRun, CalibratesQuietlyOrAloudAndWritesTheOutput) {
    const tarkel::testing::TempDir temp;
    const std::string take = recording(temp / "take1.wav", 6, 4800, 48000).string();
    const std::string out = (temp / "out.wav").string();
    const std::string stored = (temp / "stored").string();
    FakeEnhancer dynamic_maker;
    ASSERT_EQ(run({take, out, "--save-cal", stored, "--preset", "dynamic", "--quiet"}, dynamic_maker.seams()).status,
              0);

    struct Row {
        std::string name;
        std::vector<std::string> argv;
        bool calibrates;
        std::string out;  // the whole standard output
    };
    const std::string cal_path = (temp / "new" / "cal").string();
    const std::vector<Row> rows = {
        {"quiet", {take, out, "--quiet"}, false, ""},
        {"an empty --save-cal is a plain run",
         {take, out, "--save-cal", ""},
         false,
         "take1.wav: 6 ch -> mono, all 6 channels (auto-vetted), preset=full, segments=blind, reference channel 0 -> " +
             out + "\n"},
        {"a new calibration beside a stored one",
         {take, out, "--save-cal", cal_path, "--cal", stored + ".npz", "--kit", "Grellis Long-Boom"},
         true,
         "  calibration written: " + cal_path +
             ".npz (2 mics [0, 1], ref ch0, 1024/512 @ 48000 Hz, dereverb none, EQ none, dynamic stages none, "
             "device=Grellis Long-Boom, preset=dynamic, source=take1.wav)\n"
             "take1.wav: 6 ch -> mono, Grellis Long-Boom: long boom W/Y pair, channels [0, 1], preset=dynamic, "
             "calibration=stored.npz, reference channel 0 -> " +
             out + "\n"},
        // A name that already ends in ".npz" is written and named as given.
        {"a calibration named with its extension",
         {take, out, "--save-cal", cal_path + "-again.npz"},
         true,
         "  calibration written: " + cal_path +
             "-again.npz (2 mics [0, 1], ref ch0, 1024/512 @ 48000 Hz, dereverb none, EQ none, dynamic stages none, "
             "preset=full, source=take1.wav)\n"
             "take1.wav: 6 ch -> mono, all 6 channels (auto-vetted), preset=full, segments=blind, reference channel "
             "0 -> " +
             out + "\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(out);
        FakeEnhancer fake;
        const Outcome outcome = run(row.argv, fake.seams());
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, row.out);
        EXPECT_TRUE(fs::exists(out));
        ASSERT_TRUE(fake.seen);
        EXPECT_EQ(fake.seen->return_cal, row.calibrates);
        EXPECT_FALSE(fake.seen->cal.has_value()) << "a calibrating run applies nothing stored";
    }
    EXPECT_TRUE(fs::exists(cal_path + "-again.npz"));
    EXPECT_FALSE(fs::exists(cal_path + "-again.npz.npz"));
    const CalFile written = CalFile::load(cal_path + ".npz");
    EXPECT_EQ(written.meta.find("device")->as_text(), "Grellis Long-Boom");
    EXPECT_EQ(written.meta.find("preset")->as_text(), "dynamic");
    EXPECT_EQ(written.meta.find("source")->as_text(), "take1.wav");
    EXPECT_TRUE(written.meta.contains("created"));

    // Applying the stored calibration: every column offered, the calibration handed on.
    FakeEnhancer runner;
    const Outcome applied = run({take, out, "--cal", stored + ".npz"}, runner.seams());
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(applied.out,
              "take1.wav: 6 ch -> mono, all 6 channels (auto-vetted), preset=dynamic, "
              "calibration=stored.npz, reference channel 0 -> " +
                  out + "\n");
    ASSERT_TRUE(runner.seen && runner.seen->cal);
    EXPECT_EQ(runner.seen->channels, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
}

TEST(UbfRun, WritesSixteenBitSamplesClippedAtFullScale) {
    const tarkel::testing::TempDir temp;
    const std::string take = recording(temp / "take.wav", 2, 480, 48000).string();
    FakeEnhancer loud{.first = 1.5};
    ASSERT_EQ(run({take, (temp / "out.wav").string(), "--quiet"}, loud.seams()).status, 0);
    audio::SoundFileReader reader(temp / "out.wav");
    EXPECT_EQ(reader.info().channels, 1);
    EXPECT_EQ(reader.info().sample_rate, 48000);
    std::vector<double> first(1);
    ASSERT_EQ(reader.read(first), 1);
    EXPECT_EQ(first[0] * 32768.0, 32767.0);
}

TEST(UbfRun, RefusesBadInputWithOneLine) {
    const tarkel::testing::TempDir temp;
    const std::string take = recording(temp / "take.wav", 6, 480, 48000).string();
    const std::string out = (temp / "out.wav").string();
    const fs::path junk = temp.write("cal.npz", "junk");
    const std::string twelve = recording(temp / "twelve.wav", 12, 480, 48000).string();
    // One NaN, at sample 123 of channel 2, in a float recording (which can carry one).
    std::vector<float> samples(480 * 4, 0.05f);
    samples[123 * 4 + 2] = std::numeric_limits<float>::quiet_NaN();
    const std::string nan_take = (temp / "nan.wav").string();
    audio::write_float_sound_file(nan_take, signal::AudioView::matrix(samples.data(), 480, 4), 48000);
    CalFile wrong_format;
    wrong_format.w = NdArray<cd>(Shape{513, 2});
    wrong_format.channels = {0, 1};
    struct Row {
        std::vector<std::string> argv;
        std::string err;
    };
    const std::vector<Row> rows = {
        {{take, out, "--channels", "9,9"}, "ubf: --channels asks for [9, 9] but the file has 6\n"},
        {{take, out, "--channels", "auto"}, "ubf: --channels item 'auto' is not a whole number\n"},
        {{take, out, "--kit", "vosker"}, "ubf: kit 'vosker' expects 8 channels, the file has 6\n"},
        {{take, out, "--kit", "nonsense"},
         "ubf: unknown kit 'nonsense'; known: auto, dunt, earbuds, grellis, grellis_boomless, grellis_long_boom, "
         "grellis_short_boom, mirandel, pellow, tolkar, vosker, vosker_left, vosker_nose, "
         "vosker_nose_left, vosker_nose_right, vosker_right, vosker_temples, wadrel\n"},
        {{take, out, "--session", "s1"}, "ubf: session harness not available in this build\n"},
        {{(temp / "none.wav").string(), out}, "ubf: " + (temp / "none.wav").string() + ": no such file\n"},
        {{twelve, out}, "ubf: the enhancer takes 1 to 8 channels, got 12\n"},
        {{take, out, "--cal", (temp / "missing.npz").string()},
         "ubf: " + (temp / "missing.npz").string() + ": No such file or directory\n"},
        {{twelve, out, "--kit", "wadrel"},
         "ubf: the enhancer takes 1 to 8 channels, got 12; kit 'wadrel' records 8 capsules, which --channels "
         "0,1,2,3,4,5,6,7 picks\n"},
        {{twelve, out, "--kit", "wadrel", "--channels", "0,1,2,3,4,5,6,7,8"},
         "ubf: the enhancer takes 1 to 8 channels, got 9\n"},
        {{twelve, out, "--channels", "0,1,2,3,4,5,6,7,8"}, "ubf: the enhancer takes 1 to 8 channels, got 9\n"},
        {{nan_take, out, "--preset", "full"},
         "ubf: " + nan_take + ": sample 123 of channel 2 is not a finite number\n"},
        {{nan_take, out, "--channels", "3,2"},
         "ubf: " + nan_take + ": sample 123 of channel 2 is not a finite number\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.argv.back());
        FakeEnhancer fake;
        const Outcome outcome = run(row.argv, fake.seams());
        EXPECT_EQ(outcome.status, 1);
        if (!row.err.empty()) {
            EXPECT_EQ(outcome.err, row.err);
        }
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_FALSE(fake.seen) << "refused before the enhancer ran";
        EXPECT_FALSE(fs::exists(out));
    }
    // A broken capsule left out by --channels is no reason to refuse the rest.
    for (const char* channels : {"0,1,3", "1"}) {
        SCOPED_TRACE(channels);
        FakeEnhancer fake;
        const Outcome outcome = run({nan_take, out, "--channels", channels}, fake.seams());
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        ASSERT_TRUE(fake.seen);
        fs::remove(out);
    }
    // The real enhancer refuses a calibration for columns the recording lacks, before any file.
    const std::string four = recording(temp / "four.wav", 4, 4800, 48000).string();
    CalFile far;
    far.w = NdArray<cd>(Shape{513, 2});
    far.channels = {0, 5};
    (void)far.save(temp / "far.npz");
    const Outcome needs = run({four, out, "--cal", (temp / "far.npz").string()});
    EXPECT_EQ(needs.status, 1);
    EXPECT_EQ(needs.err, "ubf: calibration needs channels [0, 5], this file offers [0, 1, 2, 3]\n");
    EXPECT_FALSE(fs::exists(out));

    const Outcome not_a_cal = run({take, out, "--cal", junk.string()});
    EXPECT_EQ(not_a_cal.status, 1);
    EXPECT_EQ(not_a_cal.err.rfind("ubf: ", 0), 0u);
    EXPECT_NE(not_a_cal.err.find("cal.npz"), std::string::npos) << not_a_cal.err;
}

// The real enhancer refusing a disk without room for its scratch files: its line alone with the
// whole run's need (the spectrum, the beam and its arrays, 3.12 MB; the take, converted to 48 kHz as
// it is read, takes none), before a sample is read; nothing written, nothing left in the scratch
// folder.
TEST(UbfRun, ADiskWithoutRoomForTheScratchFileIsRefusedBeforeAnythingIsWritten) {
    const tarkel::testing::TempDir temp;
    const tarkel::testing::TempDir scratch;
    const std::string take = recording(temp / "take.wav", 4, 44100, 44100).string();
    const fs::path out = temp / "out.wav";
    wait_for_scratch_released();  // the files of the tests before
    for (const auto& [free, shown] :
         {std::pair{std::uintmax_t{1000}, "0 MB"}, std::pair{std::uintmax_t{3'110'000}, "3 MB"}}) {
        UbfSeams seams;
        bool asked = false;
        seams.scratch =
            ScratchPlace{.parent = scratch.path(), .from_bytes = 0, .free_bytes = [&, free = free](const fs::path&) {
                             EXPECT_EQ(scratch_bytes_held(), 0u) << "no scratch file was made before the refusal";
                             asked = true;
                             return free;
                         }};
        const Outcome refused = run({take, out.string()}, seams);
        EXPECT_TRUE(asked);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err,
                  "ubf needs 4 MB of scratch space in " + scratch.path().string() + ", " + shown + " free\n");
        EXPECT_EQ(refused.out, "");
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(fs::is_empty(scratch.path()));
    }
    UbfSeams seams;
    seams.scratch = ScratchPlace{.parent = scratch.path(), .from_bytes = 0};

    // The system's temporary folder where the variable naming it names none: that, in words.
    {
        const fs::path gone = scratch / "gone";
        const tarkel::testing::EnvGuard tmpdir("TMPDIR", gone.string());
        UbfSeams in_tmpdir;
        in_tmpdir.scratch.from_bytes = 0;
        const Outcome nowhere = run({take, out.string()}, in_tmpdir);
        EXPECT_EQ(nowhere.status, 1);
        EXPECT_EQ(nowhere.err, "ubf: TMPDIR names " + gone.string() + " for scratch files, which does not exist\n");
        EXPECT_FALSE(fs::exists(out));
    }

    seams.scratch.free_bytes = [](const fs::path&) { return std::uintmax_t{1'000'000'000}; };
    const Outcome ran = run({take, out.string(), "--quiet"}, seams);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(fs::exists(out));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// A FLAC whose STREAMINFO calls its length unknown, claims more or fewer frames than it holds, or
// that holds bytes past its last frame or is cut inside it (audio/tests/length_fixtures.h): the
// recording is counted first, so the scratch check asks what a WAV of the same frames asks, not
// terabytes, and the claim is said in one line before the run's own; with room, the run enhances
// the second it holds.
TEST(UbfRun, AFlacIsSizedByTheFramesItHolds) {
    const tarkel::testing::TempDir temp;
    const tarkel::testing::TempDir scratch;
    const std::vector<tarkel::testing::LengthFixture> flacs = tarkel::testing::flac_length_fixtures();
    const fs::path out = temp / "out.wav";
    wait_for_scratch_released();
    UbfSeams short_of_room;
    short_of_room.scratch = ScratchPlace{
        .parent = scratch.path(), .from_bytes = 0, .free_bytes = [](const fs::path&) { return std::uintmax_t{1000}; }};
    for (const tarkel::testing::LengthFixture& flac : flacs) {
        SCOPED_TRACE(flac.path.filename().string());
        int rate = 0;
        const signal::AudioBuffer held = audio::read_sound_file(flac.path, &rate);
        const fs::path twin = temp / "twin.wav";
        audio::write_float_sound_file(twin, held, rate);
        const Outcome twin_refused = run({twin.string(), out.string()}, short_of_room);
        ASSERT_EQ(twin_refused.status, 1);
        ASSERT_TRUE(twin_refused.err.starts_with("ubf needs ")) << twin_refused.err;
        const Outcome refused = run({flac.path.string(), out.string()}, short_of_room);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, (flac.note.empty() ? "" : "ubf: warning: " + flac.line() + "\n") + twin_refused.err);
        EXPECT_FALSE(fs::exists(out));
    }
    const Outcome ran = run({flacs.back().path.string(), out.string(), "--quiet"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(audio::sound_file_info(out).frames, 48000) << "one second at the output rate";
}

// A Wave64 file with a chunk after its audio is enhanced for the 4,800 frames its data chunk holds,
// not the 5,830 the sound-file library reads on into that chunk, and a WAV whose data chunk claims no
// samples ahead of its audio for none; each says so in one line.
TEST(UbfRun, AWaveFileIsEnhancedForWhatItsDataChunkHolds) {
    const tarkel::testing::TempDir temp;
    for (const tarkel::testing::LengthFixture& wave : tarkel::testing::length_fixtures()) {
        if (wave.is_flac()) continue;
        SCOPED_TRACE(wave.path.filename().string());
        const FakeEnhancer fake;
        const Outcome ran = run({wave.path.string(), (temp / "out.wav").string(), "--quiet"}, fake.seams());
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.err, "ubf: warning: " + wave.line() + "\n");
        EXPECT_EQ(fake.frames, static_cast<std::size_t>(wave.frames * 3)) << "at 48 kHz";
    }
}

// A reference stimulus is read by the same rule: each committed file whose header claims other
// than it holds reaches the enhancer as the 16 kHz frames it holds, brought to 48 kHz, its claim
// said in the one line.
TEST(UbfRun, AReferenceIsReadForWhatItHolds) {
    const tarkel::testing::TempDir temp;
    const std::string take = recording(temp / "take.wav", 2, 4800, 48000).string();
    for (const tarkel::testing::LengthFixture& reference : tarkel::testing::length_fixtures()) {
        SCOPED_TRACE(reference.path.filename().string());
        const FakeEnhancer fake;
        const Outcome ran =
            run({take, (temp / "out.wav").string(), "--reference", reference.path.string(), "--quiet"}, fake.seams());
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.err, reference.note.empty() ? "" : "ubf: warning: " + reference.line() + "\n");
        ASSERT_TRUE(fake.seen && fake.seen->ref_sig);
        EXPECT_EQ(fake.seen->ref_sig->dim(0), static_cast<std::size_t>(reference.frames * 3));
    }
}

// A reference of constant frames, 2.3 MB decoding to a day of eight channels (132.8 GB as samples):
// its read stops growing where what is free ends and ubf says so in one line before the enhancer
// runs, under a stand-in figure and under a data limit alike, never with the allocator's
// "std::bad_alloc"; the resident set grows by about the limit and no more.
TEST(UbfRun, AReferenceThatDecodesPastWhatIsFreeIsRefusedInOneLine) {
    const tarkel::testing::TempDir temp;
    const std::string take = recording(temp / "take.wav", 2, 4800, 48000).string();
    const fs::path day = tarkel::testing::write_constant_flac(temp / "day.flac", tarkel::testing::DAY_OF_FRAMES, 8);
    constexpr std::uint64_t LIMIT = std::uint64_t{256} << 20;
    const auto refused = [&](const Outcome& ran) {
        return ran.status == 1 && ran.err.starts_with("ubf: not enough memory for day.flac: it needs more than ") &&
               ran.err.ends_with(" MB is free\n");
    };
    {
        const FakeEnhancer fake;
        const foundation::FreeMemoryStandIn tight(LIMIT);
        const Outcome ran = run({take, (temp / "out.wav").string(), "--reference", day.string()}, fake.seams());
        EXPECT_TRUE(refused(ran)) << ran.err;
        EXPECT_FALSE(fake.seen) << "the enhancer never ran";
        EXPECT_FALSE(fs::exists(temp / "out.wav"));
    }
    const std::optional<std::uint64_t> growth = tarkel::testing::fresh_rss_growth([&] {
        foundation::cap_data_growth(LIMIT);
        const FakeEnhancer fake;
        const Outcome ran = run({take, (temp / "out.wav").string(), "--reference", day.string()}, fake.seams());
        if (!refused(ran)) throw std::runtime_error(ran.err);
    });
    ASSERT_TRUE(growth) << "refused in one line under the data limit too";
    EXPECT_LT(*growth, LIMIT + (std::uint64_t{64} << 20));
}

// A preset whose neural engine cannot be run is refused before the recording is converted or any
// stage runs, with the line its run gave at the end: not configured, or a program not there.
TEST(UbfRun, APresetWhoseEngineIsMissingIsRefusedBeforeTheRun) {
    const tarkel::testing::TempDir temp;
    const tarkel::testing::TempDir scratch;
    const std::string take = recording(temp / "take.wav", 2, 44100, 44100).string();
    const fs::path out = temp / "out.wav";
    const fs::path missing = temp / "no_dfn3";
    UbfSeams seams;
    seams.scratch = ScratchPlace{.parent = scratch.path(), .from_bytes = 0, .free_bytes = [](const fs::path&) {
                                     ADD_FAILURE() << "the scratch was asked for before the engine";
                                     return std::uintmax_t{0};
                                 }};
    struct Row {
        std::optional<std::string> program;
        std::vector<std::string> args;
        std::string err;
    };
    for (const Row& row : {
             Row{std::nullopt,
                 {"--preset", "ai25"},
                 "ubf: DFN3 engine not available: no TARKEL_DFN3_EXE program is configured\n"},
             Row{missing.string(),
                 {"--preset", "ai50"},
                 "ubf: cannot start " + missing.string() + ": No such file or directory\n"},
             Row{std::nullopt,
                 {"--ai", "0.5"},
                 "ubf: DFN3 engine not available: no TARKEL_DFN3_EXE program is configured\n"},
         }) {
        SCOPED_TRACE(row.err);
        const tarkel::testing::EnvGuard program("TARKEL_DFN3_EXE", row.program);
        std::vector<std::string> args{take, out.string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const Outcome refused = run(args, seams);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, row.err);
        EXPECT_EQ(refused.out, "");
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(fs::is_empty(scratch.path()));
    }
}

// The output of the whole recording read first, converted to 48 kHz in one call and handed to the
// enhancer, as the program made it before it read its recording as it goes.
std::string output_of_the_whole_recording(const fs::path& take, const fs::path& out) {
    int rate = 0;
    NdArray<float> x = audio::read_sound_file_f32(take, &rate);
    if (rate != 48000) {
        const std::size_t frames = signal::oneshot_frames(x.dim(0), rate, 48000);
        NdArray<float> converted(Shape{frames, x.dim(1)});
        signal::resample_oneshot_into(signal::AudioView::matrix(x.data(), x.dim(0), x.dim(1)), rate, 48000,
                                      converted.values());
        x = std::move(converted);
    }
    PresetRecord kw = preset("full");
    lay_over(kw, {{"calib_blind", true}, {"ref_eq", false}});
    const ProcessResult r = process(std::move(x), 48000, make_config(kw), ProcessOptions{.return_summary = true});
    const std::vector<float> mono(r.y.values().begin(), r.y.values().end());
    audio::write_pcm16_sound_file(out, signal::AudioView::vector(mono), 48000);
    return foundation::read_file(out);
}

// Read a stretch at a time, converted as it comes, the recording gives the very bytes the whole
// recording read first gives: at another rate (16-bit samples at 16 kHz), at the output rate
// (float samples), on one thread and on several, with every array of the run in a scratch file so
// that the front end reads a few dozen frames at a time.
TEST(UbfRun, TheRecordingReadAsItGoesGivesTheBytesOfTheWholeRecordingReadFirst) {
    const tarkel::testing::TempDir temp;
    struct Row {
        const char* what;
        std::size_t channels;
        int rate;
        bool pcm16;
    };
    for (const Row& row :
         {Row{"4 capsules, 16-bit at 16 kHz", 4, 16000, true}, Row{"3 capsules, float at 48 kHz", 3, 48000, false}}) {
        SCOPED_TRACE(row.what);
        const std::size_t frames = static_cast<std::size_t>(row.rate) * 5 / 2;
        const fs::path take = temp / "take.wav";
        std::vector<float> samples(frames * row.channels);
        std::uint32_t state = 99;
        for (std::size_t i = 0; i < frames; ++i)
            for (std::size_t c = 0; c < row.channels; ++c) {
                state = state * 1664525u + 1013904223u;
                const double talk =
                    0.2 * std::sin(0.05 * static_cast<double>(i)) * (1.0 - 0.1 * static_cast<double>(c));
                samples[i * row.channels + c] =
                    static_cast<float>(talk + 0.01 * (static_cast<double>(state >> 8) / 8388608.0 - 1.0));
            }
        const signal::AudioView view = signal::AudioView::matrix(samples.data(), frames, row.channels);
        if (row.pcm16)
            audio::write_pcm16_wav(take, view, row.rate);
        else
            audio::write_float_sound_file(take, view, row.rate);
        const std::string whole = output_of_the_whole_recording(take, temp / "whole.wav");
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(threads);
            const tarkel::testing::EnvGuard count("TARKEL_UBF_THREADS", threads);
            UbfSeams seams;
            seams.scratch.from_bytes = 4096;
            const fs::path out = temp / "out.wav";
            const Outcome ran = run({take.string(), out.string(), "--quiet"}, seams);
            ASSERT_EQ(ran.status, 0) << ran.err;
            EXPECT_TRUE(foundation::read_file(out) == whole) << "the output's bytes differ";
            fs::remove(out);
        }
    }
}

// The real enhancer on a short four-channel recording at 44.1 kHz, its files read by Python.
TEST(UbfRun, TheRealPipelineWritesFilesOutsideReadersAccept) {
    if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "/usr/bin/python3 has no numpy (Debian's python3-numpy); the files were not read by Python";
    const tarkel::testing::TempDir temp;
    constexpr std::size_t N = 44100;
    const std::string take = recording(temp / "take.wav", 4, N, 44100).string();
    const std::string out = (temp / "out.wav").string();
    const std::string cal = (temp / "out" / "cal").string();
    const Outcome measured = run({take, out, "--save-cal", cal});
    ASSERT_EQ(measured.status, 0) << measured.err;
    EXPECT_EQ(measured.out.rfind("  calibration written: " + cal + ".npz (", 0), 0u) << measured.out;
    EXPECT_EQ(measured.out.find("created="), std::string::npos);

    const std::string script =
        "import sys, wave, json, numpy\n"
        "w = wave.open(sys.argv[1])\n"
        "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n"
        "z = numpy.load(sys.argv[2], allow_pickle=False)\n"
        "m = json.loads(str(z['meta']))\n"
        "print(m['format'], m['source'], m['preset'])\n";
    const fs::path script_path = temp.write("check.py", script);
    const foundation::ProcessOutcome python = foundation::run_process(
        {"/usr/bin/python3", script_path.string(), out, cal + ".npz"}, std::chrono::seconds(60));
    EXPECT_EQ(python.stdout_tail, "1 2 48000 " + std::to_string(N * 48000 / 44100) + "\nubfcal-2 take.wav full\n")
        << python.stderr_tail;

    // A reference at its own rate reaches the enhancer at the recording's new one.
    const std::string reference = recording(temp / "ref.wav", 2, N / 2, 44100).string();
    FakeEnhancer fake;
    UbfSeams seams = fake.seams();
    seams.session = [](const std::string&) {
        Session session;
        session.spans = Spans{};
        session.spans->set("prefix", Span{0.0, 0.2});
        return session;
    };
    ASSERT_EQ(run({take, out, "--session", "s", "--reference", reference, "--quiet"}, seams).status, 0);
    ASSERT_TRUE(fake.seen && fake.seen->ref_sig);
    EXPECT_EQ(fake.seen->ref_sig->rank(), 1u);
    EXPECT_EQ(fake.seen->ref_sig->dim(0), N / 2 * 48000 / 44100);
    EXPECT_EQ(fake.frames, N * 48000 / 44100);
    EXPECT_TRUE(fake.cfg->ref_eq);

    const Outcome applied = run({take, out, "--cal", cal + ".npz"});
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_NE(applied.out.find(", calibration=cal.npz, "), std::string::npos) << applied.out;
}

}  // namespace
}  // namespace tarkel::ubf
