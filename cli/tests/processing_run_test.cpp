// The processing run: label forms, kit and mode resolution, the run through the real program on
// the shipped module (and the native build of the same kits), its refusals, and the cost profile.
#include "cli/processing_run.h"

#include "audio/sound_file.h"
#include "audio/tests/hostile_waves.h"
#include "audio/tests/length_fixtures.h"
#include "calibration/eq_design.h"
#include "cli/command_line.h"
#include "cli/profile_report.h"
#include "cli_test_support.h"
#include "foundation/file_io.h"
#include "foundation/stack_trace.h"
#include "kits/kit_registry.h"
#include "kits/processors.h"
#include "kits/tests/bundled_modes.h"
#include "tarkel_test_paths.h"
#include "transcription/tests/tiny_whisper_model.h"
#include "transcription/transcription.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarkel::cli {
namespace {

using testing::run_program;
using testing::sh;
using testing::TempDir;

const std::string NATIVE_KIT = BUNDLED_KIT_NATIVE;

// A deterministic multichannel recording: a different tone on each column.
signal::AudioBuffer tones(std::size_t frames, std::size_t channels, double sr) {
    std::vector<float> samples(frames * channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c)
            samples[f * channels + c] = static_cast<float>(
                0.3 * std::sin(2.0 * M_PI * (300.0 + 170.0 * static_cast<double>(c)) * static_cast<double>(f) / sr));
    return signal::AudioBuffer(signal::AudioView::matrix(samples.data(), frames, channels));
}

std::filesystem::path write_tones(const TempDir& dir, const std::string& name, std::size_t frames, std::size_t channels,
                                  int sr) {
    const auto path = dir / name;
    audio::write_float_sound_file(path, tones(frames, channels, sr), sr);
    return path;
}

class ProcessingRun : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("VMR_UPDATE_CHANNEL", "stable", 1); }
    TempDir dir;
};

TEST(LabelForms, SeparatorsReadAsOneLevelBreakAndHyphenInsideANameStays) {
    struct Case {
        const char* typed;
        const char* canonical;
        const char* display;
    };
    const Case cases[] = {
        {"A/B", "A · B", "A / B"},
        {"A | B", "A · B", "A / B"},
        {"A - B", "A · B", "A / B"},
        {"A·B", "A · B", "A / B"},
        {"  A  ·  B  ", "A · B", "A / B"},
        {"A\t/\tB / C", "A · B · C", "A / B / C"},
        {"A-B", "A-B", "A-B"},
        {"A -B", "A -B", "A -B"},
        {"a · b", "a · b", "a / b"},
        {"Tarkel  Quad", "Tarkel  Quad", "Tarkel  Quad"},
        {"A//B", "A ·  · B", "A /  / B"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_normalize_mode(c.typed), c.canonical) << c.typed;
        EXPECT_EQ(_display_mode(c.typed), c.display) << c.typed;
    }
    EXPECT_NE(_normalize_mode("a · b"), _normalize_mode("A · B"));
}

TEST(LabelForms, BeamKeyDropsTheVariantOnlyForMultiVariantRows) {
    EXPECT_EQ(_beam_key("VMQ2200 · Delay and Sum", std::string("VMQ2200")), "Delay and Sum");
    EXPECT_EQ(_beam_key("VMQ2200 · Delay and Sum", std::nullopt), "VMQ2200 · Delay and Sum");
    EXPECT_EQ(_beam_key("Delay and Sum", std::string("VMQ2200")), "Delay and Sum");
    EXPECT_EQ(_beam_key("A · B · C", std::string("A")), "B · C");
}

TEST(ParamsText, EmptyIsBracesAndValuesKeepTheirType) {
    EXPECT_EQ(params_text(std::nullopt), "{}");
    EXPECT_EQ(params_text(TrackConfig{}), "{}");
    const TrackConfig config{{"Steer Azimuth", 30.0}, {"Window", std::int64_t{1}}, {"it's", 0.25}};
    EXPECT_EQ(params_text(config), "{'Steer Azimuth': 30.0, 'Window': 1, \"it's\": 0.25}");
}

TEST(Resolution, ExternalOffersOneRawRowPerColumn) {
    ::setenv("VMR_UPDATE_CHANNEL", "stable", 1);
    const Resolution r = _resolve_factory(kits::kit_registry(), "External", "Channel 1", 4, 16000);
    EXPECT_FALSE(r.hw_id.has_value());
    EXPECT_EQ(r.beam, "Channel 1");
    const auto input = tones(8, 4, 16000);
    const kits::DriveResult out = kits::drive_factory(input, 16000, r.factory);
    ASSERT_EQ(out.output.frames(), 8u);
    for (std::size_t f = 0; f < 8; ++f) EXPECT_EQ(out.output.view()(f, 0), input.view()(f, 1));
}

TEST(Resolution, MissesAndRejectionsCarryTheirListsAndCounts) {
    const kits::KitRegistry& registry = kits::kit_registry();
    try {
        (void)_resolve_factory(registry, "tarkel quad", "Delay and Sum", 4, 16000);
        FAIL() << "a case-different kit label matched";
    } catch (const ExitRequest& e) {
        ASSERT_TRUE(e.message);
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.message->rfind("cli: unknown --tarkel 'tarkel quad'. Valid options:\n  External\n  ", 0), 0u)
            << *e.message;
        EXPECT_EQ(e.message->find("\xC2\xB7"), std::string::npos) << "levels are shown with ' / '";
    }
    try {
        (void)_resolve_factory(registry, "Tarkel Quad", "Nothing", 2, 16000);
        FAIL();
    } catch (const ExitRequest& e) {
        EXPECT_EQ(*e.message,
                  "cli: tarkel 'Tarkel Quad' rejected the input file (2 channels at 16000 Hz) -- the kit needs a "
                  "different channel count / sample rate (higher-rate input is downsampled; lower-rate is never "
                  "upsampled). It takes 4 channels at 16000 Hz or more.");
    }
    try {
        (void)_resolve_factory(registry, "Tarkel Quad", "Delay-and-Sum", 4, 16000);
        FAIL();
    } catch (const ExitRequest& e) {
        EXPECT_EQ(e.message->rfind("cli: unknown --mode 'Delay-and-Sum' for tarkel 'Tarkel Quad'. Valid options:\n"
                                   "  Delay and Sum\n  Beam and Omni\n  Passthrough",
                                   0),
                  0u)
            << *e.message;
    }
}

// The program in a folder of its own, its shipped kit module missing or damaged: a built-in kit's
// run names the module, not the input, which any kit of it would have taken.
TEST(Resolution, ABuiltInKitWithoutItsShippedModuleSaysTheModuleIsMissingOrDamaged) {
    const TempDir dir;
    const std::filesystem::path program = dir / "program";
    std::filesystem::create_directories(program);
    for (const char* name : {"TarkelStudioCli", "libtarkel_wasm_compiler.so", "tarkel_config.json"})
        std::filesystem::copy_file(std::filesystem::path(TARKEL_TEST_BIN_DIR) / name, program / name);
    const std::filesystem::path input = write_tones(dir, "quad.wav", 1600, 4, 16000);
    const std::vector<std::string> args{"--input",  input.string(), "--output", (dir / "out.wav").string(),
                                        "--tarkel", "Tarkel Quad",  "--mode",   "Delay and Sum"};
    const std::string program_path = (program / "TarkelStudioCli").string();

    const tarkel::testing::ProgramRun missing = tarkel::testing::run_program(program_path, args, {}, dir.path());
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err,
              "[plugin] bundled kit module not loaded: vmblock_tarkels.vmp2 not found\n"
              "cli: tarkel 'Tarkel Quad' cannot run: its modes are in the shipped kit module "
              "vmblock_tarkels.vmp2, which is missing from " +
                  program.string() + "; reinstall the program\n");

    testing::write_file(program / "vmblock_tarkels.vmp2", "not a module");
    const tarkel::testing::ProgramRun damaged = tarkel::testing::run_program(program_path, args, {}, dir.path());
    EXPECT_EQ(damaged.exit_code, 1);
    EXPECT_EQ(
        damaged.err.rfind("[plugin] bundled kit module not loaded: vmblock_tarkels.vmp2: not a valid wasm module", 0),
        0u)
        << damaged.err;
    EXPECT_NE(damaged.err.find("\ncli: tarkel 'Tarkel Quad' cannot run: its modes are in the shipped kit module " +
                               (program / "vmblock_tarkels.vmp2").string() +
                               ", which is damaged: it could not be loaded (the line above says why)\n"),
              std::string::npos)
        << damaged.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}

TEST(StreamForRun, AKitRefusingItsInputEndsWithTheAlgorithmInputError) {
    struct Refusing : kits::SourceStream {
        signal::AudioBuffer chunk(signal::AudioView, double) override { throw signal::AlgoInputError("needs 4 mics"); }
    };
    kits::SourceFactory factory{[] { return std::make_unique<Refusing>(); }, std::nullopt, std::nullopt};
    const auto input = tones(16, 1, 16000);
    const kits::BlockInput blocks{16, 1,
                                  [&](std::size_t start, std::size_t n) { return input.view().slice(start, n); }};
    const kits::OutputSink ignore = [](signal::AudioView) {};
    try {
        (void)stream_for_run(blocks, 16000, factory, ignore, std::nullopt, nullptr, "Kit", "Mode");
        FAIL();
    } catch (const ExitRequest& e) {
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(*e.message, "cli: algorithm input error: needs 4 mics");
    }
    // A raw channel takes no parameters.
    try {
        (void)stream_for_run(blocks, 16000, kits::_channel_factory(0), ignore, TrackConfig{{"Gain", 1.0}}, nullptr,
                             "Kit", "Mode");
        FAIL();
    } catch (const ExitRequest& e) {
        EXPECT_EQ(*e.message, "cli: this source takes no parameter config (--param is not applicable to it).");
    }
}

// Through the shipped WebAssembly module (kit rates 16000, 32000 and 48000 Hz): 44100 Hz input runs at 32000 Hz, output equal to a direct
// drive of the same row, twice the same bytes, folders created for the output.
TEST_F(ProcessingRun, ShippedModuleOutputEqualsADirectDriveAndRepeatsByteForByte) {
    const std::size_t frames = 4410;
    const auto input = write_tones(dir, "in.wav", frames, 4, 44100);
    const std::string common = "--input " + sh(input.string()) + " --tarkel 'Tarkel Quad' --mode 'Delay and Sum' ";
    const auto first = dir / "a.wav";
    const auto second = dir / "new" / "deeper" / "b.wav";
    const auto r1 = run_program(common + "--output " + sh(first.string()), dir);
    const auto r2 = run_program(common + "--output " + sh(second.string()), dir);
    ASSERT_EQ(r1.status, 0) << r1.err;
    ASSERT_EQ(r2.status, 0) << r2.err;
    EXPECT_EQ(r1.out, "");
    // At most ceil(4410 * 32000 / 44100) = 3200 frames.
    EXPECT_EQ(r1.err, "cli: input=" + input.string() +
                          " (4410 samples, 4 ch, 44100 Hz)\n"
                          "     tarkel='Tarkel Quad' mode='Delay and Sum' params={}\n"
                          "     wav rate 44100 Hz -> algorithm rate 32000 Hz (input downsampled)\n"
                          "cli: wrote " +
                          first.string() + " (3200 samples, 32000 Hz)\n");
    const std::string bytes = foundation::read_file(first);
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == foundation::read_file(second)) << "two runs differ";

    int sr = 0;
    const signal::AudioBuffer recording = audio::read_sound_file(input, &sr);
    std::vector<std::string> labels{"Channel 0", "Channel 1", "Channel 2", "Channel 3"};
    const auto rows = kits::build_options_for_family(labels, "Tarkel Quad", {.sample_rate = 44100});
    const kits::FamilyOption* row = nullptr;
    for (const auto& candidate : rows)
        if (candidate.display_label == "Delay and Sum") row = &candidate;
    ASSERT_NE(row, nullptr);
    const kits::DriveResult direct = kits::drive_factory(recording, 44100, row->factory);
    EXPECT_EQ(direct.out_sr, 32000);
    const auto direct_path = dir / "direct.wav";
    audio::write_float_sound_file(direct_path, direct.output, 32000);
    EXPECT_TRUE(bytes == foundation::read_file(direct_path)) << "the program's output differs from a direct drive";
}

// The shipped demo through the two-output mode: both outputs in one file, read back by libsndfile
// itself. The Pellow kit answers to the ABI group name its kit drop-down shows.
TEST_F(ProcessingRun, BeamAndOmniWritesBothOutputsAndPellowAnswersToItsGroupName) {
    const auto demo = std::filesystem::path(TARKEL_TEST_BIN_DIR) / "assets" / "demo" / "tarkel_quad_demo.wav";
    const std::string in = "--input " + sh(demo.string()) + " --tarkel 'Tarkel Quad' ";
    const auto both_path = dir / "both.wav";
    const auto beam_path = dir / "beam.wav";
    const auto both_run = run_program(in + "--mode 'Beam and Omni' --output " + sh(both_path.string()), dir);
    ASSERT_EQ(both_run.status, 0) << both_run.err;
    ASSERT_EQ(run_program(in + "--mode 'Delay and Sum' --output " + sh(beam_path.string()), dir).status, 0);

    auto read = [](const std::filesystem::path& path) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
        if (file) {
            EXPECT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
            sf_close(file);
        }
        return std::pair{info, samples};
    };
    const auto [both_info, both] = read(both_path);
    const auto [beam_info, beam] = read(beam_path);
    const auto [demo_info, capsules] = read(demo);
    ASSERT_EQ(both_info.channels, 2);
    ASSERT_EQ(beam_info.channels, 1);
    ASSERT_EQ(both_info.frames, beam_info.frames);
    ASSERT_EQ(both_info.frames, demo_info.frames) << "the demo runs at its own rate";
    constexpr std::int64_t LATENCY = 15;  // the beam's bulk delay in frames, whole samples
    for (std::int64_t n = 0; n < both_info.frames; ++n) {
        ASSERT_EQ(both[2 * n], beam[n]) << n;
        const float capsule_2 = n >= LATENCY ? capsules[4 * (n - LATENCY) + 1] : 0.0f;
        ASSERT_EQ(both[2 * n + 1], capsule_2) << n;
    }

    const auto pellow = run_program("--input " + sh(demo.string()) +
                                        " --tarkel 'XYZ + Omni Tarkel (Pellow)' --mode B-Format --output " +
                                        sh((dir / "b.wav").string()),
                                    dir);
    EXPECT_EQ(pellow.status, 0) << pellow.err;
    EXPECT_EQ(read(dir / "b.wav").first.channels, 4);
}

TEST_F(ProcessingRun, NativeKitWithParamsEqualsADirectDriveWithTheSameConfig) {
    const auto input = write_tones(dir, "in.wav", 3200, 4, 16000);
    const auto out = dir / "n.wav";
    const auto r = run_program("--plugin " + sh(NATIVE_KIT) + " --input " + sh(input.string()) +
                                   " --tarkel 'Tarkel Quad (tarkels-ref-1.0.0)' --mode 'Delay and Sum'"
                                   " --param 'Steer Azimuth=30' --param Window=Hann --output " +
                                   sh(out.string()),
                               dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("params={'Steer Azimuth': 30.0, 'Window': 1}\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(no resampling)\n"), std::string::npos);

    int sr = 0;
    const signal::AudioBuffer recording = audio::read_sound_file(input, &sr);
    const kits::KitInterfacePtr iface = kits::kit_registry().config_iface_for_kit("Tarkel Quad", "Delay and Sum");
    ASSERT_NE(iface, nullptr);
    // The native build of the same kits computes the same mode; drive the shipped row with the
    // same config for the reference: both must agree with what the program wrote.
    std::vector<std::string> labels{"Channel 0", "Channel 1", "Channel 2", "Channel 3"};
    const auto rows = kits::build_options_for_family(labels, "Tarkel Quad", {.sample_rate = 16000});
    ASSERT_FALSE(rows.empty());
    const kits::ParamConfig config{{"Steer Azimuth", 30.0}, {"Window", std::int64_t{1}}};
    const kits::DriveResult direct = kits::drive_factory(recording, 16000, rows.front().factory, config);
    const signal::AudioBuffer written = audio::read_sound_file(out, &sr);
    EXPECT_EQ(sr, 16000);
    ASSERT_EQ(written.frames(), direct.output.frames());
    const kits::DriveResult unsteered = kits::drive_factory(recording, 16000, rows.front().factory);
    double max_diff = 0.0, steer_effect = 0.0;
    for (std::size_t i = 0; i < written.frames(); ++i) {
        max_diff = std::max(max_diff, std::fabs(double(written.view()(i, 0)) - direct.output.view()(i, 0)));
        steer_effect =
            std::max(steer_effect, std::fabs(double(unsteered.output.view()(i, 0)) - direct.output.view()(i, 0)));
    }
    // Native and WebAssembly builds may round differently in the last bits of float maths.
    EXPECT_LT(max_diff, 1e-5);
    EXPECT_GT(steer_effect, 1e-3) << "the parameters must have reached the kit";
}

// An output EQ given with --param reaches the kit: a steady tone changes level by what the EQ
// design predicts at its frequency, and the profile shows the EQ's text.
TEST_F(ProcessingRun, OutputEqChangesAToneByItsDesignedResponse) {
    const int sr = 16000;
    const std::size_t frames = 16000;
    std::vector<float> samples(frames * 4);
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < 4; ++c)
            samples[f * 4 + c] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 1000.0 * double(f) / sr));
    const auto input = dir / "tone.wav";
    audio::write_float_sound_file(input, signal::AudioView::matrix(samples.data(), frames, 4), sr);
    const std::string spec = "peaking:1000:6:1.4";
    const std::string common = "--input " + sh(input.string()) + " --tarkel 'Tarkel Quad' --mode 'Delay and Sum' ";
    const auto flat_out = dir / "flat.wav";
    const auto eq_out = dir / "eq.wav";
    ASSERT_EQ(run_program(common + "--output " + sh(flat_out.string()), dir).status, 0);
    const auto eq_run =
        run_program(common + "--profile --param " + sh("Output EQ=" + spec) + " --output " + sh(eq_out.string()), dir);
    ASSERT_EQ(eq_run.status, 0) << eq_run.err;
    const std::string eq_text = calibration::format_spec(calibration::parse_spec(spec));
    EXPECT_NE(eq_run.out.find("Output EQ = " + eq_text + " (set on the command line)\n"), std::string::npos)
        << eq_run.out;

    auto rms_tail = [](const std::filesystem::path& path) {
        int rate = 0;
        const signal::AudioBuffer out = audio::read_sound_file(path, &rate);
        double sum = 0.0;
        std::size_t n = 0;
        for (std::size_t f = out.frames() / 2; f < out.frames(); ++f, ++n)
            sum += double(out.view()(f, 0)) * out.view()(f, 0);
        return std::sqrt(sum / double(n));
    };
    const double measured_db = 20.0 * std::log10(rms_tail(eq_out) / rms_tail(flat_out));
    const double freq = 1000.0;
    const double predicted_db = calibration::parse_spec(spec).response_db(std::span<const double>(&freq, 1), sr)[0];
    // The second half of a 1 s tone is steady; float32 filtering keeps the level within 0.05 dB.
    EXPECT_NEAR(measured_db, predicted_db, 0.05);
    EXPECT_GT(measured_db, 5.0);
}

// Runs writing one --output at the same time never share a half-written file: each succeeds (or
// says why not), and what is left is exactly one run's whole output.
TEST_F(ProcessingRun, ConcurrentRunsOnOneOutputLeaveOneWholeRunsFile) {
    constexpr int runs = 8;
    const auto shared = dir / "shared.wav";
    std::vector<std::string> expected(runs);
    std::vector<testing::ProgramResult> results(runs);
    std::vector<std::string> arguments(runs);
    for (int i = 0; i < runs; ++i) {
        // A different length per run tells the runs' files apart.
        const auto input =
            write_tones(dir, "in" + std::to_string(i) + ".wav", 1600 + 160 * static_cast<std::size_t>(i), 4, 16000);
        arguments[i] = "--input " + sh(input.string()) + " --tarkel 'Tarkel Quad' --mode 'Delay and Sum' ";
        const auto alone = dir / ("alone" + std::to_string(i) + ".wav");
        ASSERT_EQ(run_program(arguments[i] + "--output " + sh(alone.string()), dir).status, 0);
        expected[i] = foundation::read_file(alone);
    }
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < runs; ++i)
            threads.emplace_back([&, i] {
                results[i] = run_program(arguments[i] + "--output " + sh(shared.string()), dir,
                                         "stderr" + std::to_string(i) + ".txt");
            });
        for (auto& thread : threads) thread.join();
    }
    for (int i = 0; i < runs; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].status, 0) << results[i].err;
        EXPECT_NE(results[i].err.find("cli: wrote " + shared.string()), std::string::npos) << results[i].err;
        EXPECT_EQ(results[i].err.find("Success"), std::string::npos) << results[i].err;
    }
    const std::string left = foundation::read_file(shared);
    EXPECT_NE(std::find(expected.begin(), expected.end(), left), expected.end()) << "the file is no one run's output";
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("shared.wav.")) << entry.path() << " was left";
}

// A kit that traps while the run streams: the kit, the mode and the trap in one "cli: " line,
// then the trace, status 1, and no output file.
TEST_F(ProcessingRun, AKitTrappingWhileStreamingIsNamedBeforeTheTrace) {
    const auto input = write_tones(dir, "mono.wav", 1600, 1, 16000);
    const auto out = dir / "out.wav";
    for (const char* engine : {"interpreter", "compiler"}) {
        SCOPED_TRACE(engine);
        tarkel::testing::EnvGuard choice("TARKEL_WASM_ENGINE", std::string_view(engine) == "compiler"
                                                                   ? std::nullopt
                                                                   : std::optional<std::string>(engine));
        const auto r = run_program("--plugin " + sh(CLI_TRAP_KIT) + " --input " + sh(input.string()) +
                                       " --tarkel 'Hostile Kit (hostile-1)' --mode Trap --output " + sh(out.string()),
                                   dir);
        EXPECT_EQ(r.status, 1) << r.err;
        const std::string line =
            "cli: tarkel 'Hostile Kit (hostile-1)' mode 'Trap' failed while streaming: unreachable executed\n";
        const auto at = r.err.find(line);
        ASSERT_NE(at, std::string::npos) << r.err;
        EXPECT_GT(r.err.size(), at + line.size() + 40) << "the trace follows:\n" << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// A kit built with WebAssembly SIMD runs end to end on either engine, and the two write the same
// file: the compiler's vector code against the interpreter's.
TEST_F(ProcessingRun, AKitUsingSimdGivesTheSameOutputOnBothEngines) {
    const auto input = write_tones(dir, "quad.wav", 4800, 4, 48000);
    std::vector<std::string> outputs;
    for (const char* engine : {"interpreter", "compiler"}) {
        SCOPED_TRACE(engine);
        tarkel::testing::EnvGuard choice("TARKEL_WASM_ENGINE", std::string_view(engine) == "compiler"
                                                                   ? std::nullopt
                                                                   : std::optional<std::string>(engine));
        const auto out = dir / (std::string(engine) + ".wav");
        const auto r = run_program("--plugin " + sh(CLI_SIMD_KIT) + " --input " + sh(input.string()) +
                                       " --tarkel 'SIMD Kit (simd-1.0)' --mode Lanes --output " + sh(out.string()),
                                   dir);
        ASSERT_EQ(r.status, 0) << r.err;
        outputs.push_back(foundation::read_file(out));
    }
    EXPECT_GT(outputs[0].size(), 4800u * 4 * 4);
    EXPECT_TRUE(outputs[0] == outputs[1]) << "the engines' outputs differ";
}

// Every call into a kit runs under the call bound (shortened here): a block that never returns
// ends the run like a trap, named before the trace; a destroy that never returns is named after
// the complete output is written, and the run still fails. The bound covers every call of the
// process, the modules' own set-up among them, so it is one no set-up call reaches on a busy
// machine.
TEST_F(ProcessingRun, AKitLoopingInItsBlockOrItsDestroyIsStoppedAndNamed) {
    const auto input = write_tones(dir, "mono.wav", 1600, 1, 16000);
    tarkel::testing::EnvGuard bound("TARKEL_WASM_CALL_BOUND_MS", "2000");
    for (const char* engine : {"interpreter", "compiler"}) {
        SCOPED_TRACE(engine);
        tarkel::testing::EnvGuard choice("TARKEL_WASM_ENGINE", std::string_view(engine) == "compiler"
                                                                   ? std::nullopt
                                                                   : std::optional<std::string>(engine));
        const auto run = [&](const char* mode, const std::filesystem::path& out) {
            return run_program("--plugin " + sh(CLI_RUNAWAY_KIT) + " --input " + sh(input.string()) +
                                   " --tarkel 'Hostile Kit (hostile-1)' --mode " + mode + " --output " +
                                   sh(out.string()),
                               dir);
        };
        const auto spun = dir / "spin.wav";
        const auto spin = run("Spin", spun);
        EXPECT_EQ(spin.status, 1) << spin.err;
        const std::string spin_line =
            "cli: tarkel 'Hostile Kit (hostile-1)' mode 'Spin' failed while streaming: "
            "'hostile-1' (runaway_kit.vmp2): process_block() did not return within 2 s "
            "and was stopped\n";
        EXPECT_NE(spin.err.find(spin_line), std::string::npos) << spin.err;
        EXPECT_NE(spin.err.find(foundation::TRACEBACK_HEADER), std::string::npos) << spin.err;
        EXPECT_FALSE(std::filesystem::exists(spun));

        const auto kept = dir / "stuck.wav";
        const auto stuck = run("Stuck", kept);
        EXPECT_EQ(stuck.status, 1) << stuck.err;
        const std::string stuck_line =
            "cli: tarkel 'Hostile Kit (hostile-1)' mode 'Stuck' failed while closing: "
            "'hostile-1' (runaway_kit.vmp2): destroy() did not return within 2 s and "
            "was stopped\n";
        const auto named = stuck.err.find(stuck_line);
        ASSERT_NE(named, std::string::npos) << stuck.err;
        EXPECT_LT(stuck.err.find("cli: wrote " + kept.string()), named) << stuck.err;
        int rate = 0;
        const auto written = audio::read_sound_file(kept, &rate);
        const auto fed = audio::read_sound_file(input, &rate);
        ASSERT_EQ(written.frames(), fed.frames());
        EXPECT_TRUE(std::equal(fed.data(), fed.data() + fed.frames(), written.data())) << "the kit copies its input";
    }
}

// A kit whose block spends its time in fd_write calls of as many vectors as one takes is stopped
// at the bound like one that spins, on either engine and metered, where the request waited for the
// end of a host call's work (32 M empty vectors in one call took 20 to 28 s); one call of more
// vectors than the system's IOV_MAX is answered EINVAL (28) at once and the kit goes on.
TEST_F(ProcessingRun, AKitSpendingItsBlockInHostCallsIsStoppedAndOneOfTooManyVectorsRefused) {
    const auto input = write_tones(dir, "mono.wav", 1600, 1, 16000);
    tarkel::testing::EnvGuard bound("TARKEL_WASM_CALL_BOUND_MS", "2000");
    const auto out = dir / "out.wav";
    struct Run {
        const char* engine;
        const char* options;
    };
    for (const Run& r : {Run{"interpreter", ""}, Run{"compiler", ""}, Run{"compiler", " --profile"}}) {
        SCOPED_TRACE(std::string(r.engine) + r.options);
        tarkel::testing::EnvGuard choice("TARKEL_WASM_ENGINE", std::string_view(r.engine) == "compiler"
                                                                   ? std::nullopt
                                                                   : std::optional<std::string>(r.engine));
        const auto run = [&](const char* mode) {
            return run_program("--plugin " + sh(CLI_CHATTY_KIT) + r.options + " --input " + sh(input.string()) +
                                   " --tarkel 'Hostile Kit (hostile-1)' --mode " + mode + " --output " +
                                   sh(out.string()),
                               dir);
        };
        const auto chatter = run("Chatter");
        EXPECT_EQ(chatter.status, 1) << chatter.err;
        EXPECT_NE(chatter.err.find("cli: tarkel 'Hostile Kit (hostile-1)' mode 'Chatter' failed while streaming: "
                                   "'hostile-1' (chatty_kit.vmp2): process_block() did not return within 2 s "
                                   "and was stopped\n"),
                  std::string::npos)
            << chatter.err;
        EXPECT_FALSE(std::filesystem::exists(out));

        const auto vectors = run("Vectors");
        ASSERT_EQ(vectors.status, 0) << vectors.err;
        int rate = 0;
        const auto answers = audio::read_sound_file(out, &rate);
        ASSERT_EQ(answers.frames(), 1600u);
        EXPECT_EQ(std::vector<float>(answers.data(), answers.data() + 4), (std::vector<float>{28, 0, 28, 0}));
        std::filesystem::remove(out);
    }
}

// The process's own peak resident set, of a run of the real program with `args`.
tarkel::testing::ProgramRun measured_run(const std::vector<std::string>& args, const TempDir& dir,
                                         const std::vector<std::string>& env = {}) {
    return tarkel::testing::run_program(std::string(TARKEL_TEST_BIN_DIR) + "/TarkelStudioCli", args, env, dir.path());
}

// A kit whose blocks recurse through frames of 0.8 MB (50,000 locals, vectors but the parameter): on
// compiled code, which the default engine's stream moves to before its first block and --profile
// runs from the first call, the recursion once wrote past the thread's stack and the run ended in
// a segmentation fault. It ends "call stack exhausted" in the run's one line, as on the
// interpreter. A constructor recursing through frames of 50,000 locals, which the default engine
// runs on the interpreter, ends the same way at the interpreter's cap (its slots, 64 MiB, in a
// vector that doubles as it grows, the sanitizer keeping the blocks freed on the way) where it once
// took a gigabyte.
TEST_F(ProcessingRun, AKitRecursingThroughWideFramesEndsCallStackExhaustedInItsLine) {
    const auto input = write_tones(dir, "mono.wav", 1600, 1, 16000);
    const auto out = dir / "out.wav";
    const std::string line =
        "cli: tarkel 'Hostile Kit (hostile-1)' mode 'Wide' failed while streaming: call stack exhausted\n";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> env;
    };
    const Case cases[] = {
        {"default engine", {}, {}},
        {"--profile", {"--profile"}, {}},
        {"interpreter", {}, {"TARKEL_WASM_ENGINE=interpreter"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--plugin", CLI_WIDE_KIT, "--input", input.string(), "--tarkel",
                                 "Hostile Kit (hostile-1)", "--mode", "Wide", "--output", out.string()});
        const auto r = measured_run(args, dir, c.env);
        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    const auto traps = [&](const char* kit) {
        return measured_run({"--plugin", kit, "--input", input.string(), "--tarkel", "Hostile Kit (hostile-1)",
                             "--mode", "Trap", "--output", out.string()},
                            dir);
    };
    const auto plain = traps(CLI_TRAP_KIT);
    ASSERT_EQ(plain.exit_code, 1) << plain.err;
    const auto r = traps(CLI_WIDE_INIT_KIT);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(r.err.ends_with("wasm_rt::Trap: call stack exhausted\n\n")) << r.err;
    constexpr std::uint64_t CAP = std::uint64_t{64} << 20;
    EXPECT_LT(r.peak_rss_bytes, plain.peak_rss_bytes + 4 * CAP + (std::uint64_t{64} << 20))
        << r.peak_rss_bytes / 1048576 << " MiB against " << plain.peak_rss_bytes / 1048576 << " MiB";
}

// A kit whose code holds more operators than the compiler takes in a module (the single test kit
// with 2,000,000 more, which it never calls) runs on the interpreter, the line saying so before
// the run, and writes what the single kit writes, on the default engine as with --profile.
TEST_F(ProcessingRun, AKitPastTheCodeTheCompilerTakesRunsOnTheInterpreterWithOneLine) {
    const auto input = write_tones(dir, "stereo.wav", 3200, 2, 16000);
    const auto run = [&](const char* kit, bool profile) {
        std::vector<std::string> args;
        if (profile) args.push_back("--profile");
        const auto out =
            dir / (std::string(profile ? "profiled_" : "") + std::filesystem::path(kit).stem().string() + ".wav");
        args.insert(args.end(), {"--plugin", kit, "--input", input.string(), "--tarkel", "Test (single-1.0)", "--mode",
                                 "Single / mixed", "--output", out.string()});
        const auto r = measured_run(args, dir);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return std::pair{r.err, foundation::read_file(out)};
    };
    const std::string single = run(CLI_SINGLE_KIT, false).second;
    for (const bool profile : {false, true}) {
        SCOPED_TRACE(profile ? "--profile" : "default engine");
        const auto [err, written] = run(CLI_BULK_KIT, profile);
        const std::string opening = "[plugin] wasm_bulk_kit.vmp2: its functions hold ";
        ASSERT_TRUE(err.starts_with(opening)) << err;
        const std::string line = err.substr(0, err.find('\n') + 1);
        EXPECT_TRUE(
            line.ends_with(" operators, more than the 2000000 the compiler takes in a module; it runs on the "
                           "interpreter\n"))
            << line;
        EXPECT_EQ(err.find("[plugin]", line.size()), std::string::npos) << "said once:\n" << err;
        EXPECT_TRUE(written == single) << "the output differs from the single kit's";
    }
}

// A native kit's call cannot be stopped and its fault is the process's own: a crash is named
// before the fault dump, a block that never returns ends the run at the bound (shortened here), a
// kit allocating without end meets the memory cap and crashes on the null it then trusts. Each
// ends with status 1, writes nothing and leaves no temporary file.
TEST_F(ProcessingRun, ANativeKitThatCrashesHangsOrExhaustsMemoryEndsTheRunInItsLine) {
    const auto input = write_tones(dir, "mono.wav", 1600, 1, 16000);
    const auto out = dir / "out.wav";
    // The sanitizers' allocator answers a refused mapping with null, as the C library's does.
    const std::string asan = tarkel::testing::asan_options_with("allocator_may_return_null=1");
    const auto run = [&](const char* mode, std::vector<std::string> env) {
        env.push_back(asan);
        return measured_run({"--plugin", CLI_NATIVE_HOSTILE_KIT, "--input", input.string(), "--tarkel",
                             "Native Hostile Kit (hostile-n1)", "--mode", mode, "--output", out.string()},
                            dir, env);
    };
    const auto plain = run("Echo", {});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    std::filesystem::remove(out);

    const std::string kit = "'hostile-n1' (native_hostile_kit.vmp): ";
    const std::string crashed = kit + "the native module crashed (SIGSEGV)\n";
    struct Case {
        const char* mode;
        std::vector<std::string> env;
        std::string line;
    };
    const Case cases[] = {
        {"Crash", {}, crashed},
        {"Spin",
         {"TARKEL_NATIVE_CALL_BOUND_MS=2000"},
         kit + "process_block() did not return within 2 s; a native module cannot be stopped, exiting\n"},
        {"Bomb", {"TARKEL_CLI_MEMORY_LIMIT_MB=256"}, crashed},
    };
    constexpr std::uint64_t CAP = std::uint64_t{256} << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto r = run(c.mode, c.env);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        const auto at = r.err.find(c.line);
        ASSERT_NE(at, std::string::npos) << r.err;
        if (c.line == crashed) {
            const auto dump = r.err.find("Fatal signal SIGSEGV (Segmentation fault)\n\nCurrent thread", at);
            EXPECT_NE(dump, std::string::npos) << "the fault dump follows:\n" << r.err;
        } else {
            EXPECT_EQ(r.err.find("Fatal signal"), std::string::npos) << r.err;
        }
        EXPECT_FALSE(std::filesystem::exists(out));
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
        // The cap and the program, with room for the sanitizers' bookkeeping of the pages.
        EXPECT_LT(r.peak_rss_bytes, plain.peak_rss_bytes + CAP + (std::uint64_t{64} << 20))
            << r.peak_rss_bytes / 1048576 << " MiB against " << plain.peak_rss_bytes / 1048576 << " MiB";
    }
}

// A rate with nothing in common with the kit's would take a filter of tens of millions of taps
// (half a minute and most of a gigabyte at 1,000,003 Hz; at 2^31 - 1 Hz no memory would do): the
// design is refused in one line before it is made. The bound is a plain run's own peak: that run
// also fills the compiled-code cache, so what is measured never includes compiling the kit.
TEST_F(ProcessingRun, AResamplingDesignPastItsBudgetIsRefusedInOneLineBeforeAnythingIsAllocated) {
    const auto plain_input = write_tones(dir, "plain.wav", 4800, 4, 48000);
    const auto plain = measured_run({"--input", plain_input.string(), "--tarkel", "Tarkel Quad", "--mode",
                                     "Delay and Sum", "--output", (dir / "plain_out.wav").string()},
                                    dir);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    struct Case {
        int rate;
        std::size_t frames;
        std::string line;
    };
    const Case cases[] = {
        {1000003, 100000,
         "cli: tarkel 'Tarkel Quad' mode 'Delay and Sum' failed while streaming: resampling 1000003 Hz to 48000 Hz "
         "needs a filter of 6.274e+07 taps, more than the 1048576 a design may have\n"},
        {2147483647, 64,
         "cli: tarkel 'Tarkel Quad' mode 'Delay and Sum' failed while streaming: resampling 2147483647 Hz to 48000 "
         "Hz needs a filter of 1.347e+11 taps, more than the 1048576 a design may have\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const auto input = write_tones(dir, "odd.wav", c.frames, 4, c.rate);
        const auto out = dir / "out.wav";
        const auto r = measured_run(
            {"--input", input.string(), "--tarkel", "Tarkel Quad", "--mode", "Delay and Sum", "--output", out.string()},
            dir);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        ASSERT_GE(r.err.size(), c.line.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - c.line.size()), c.line) << r.err;
        EXPECT_EQ(r.err.find(foundation::TRACEBACK_HEADER), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
        // The smallest refused design (6.3e7 taps) would take a quarter of a gigabyte.
        EXPECT_LT(r.peak_rss_bytes, plain.peak_rss_bytes + (std::uint64_t{64} << 20))
            << r.peak_rss_bytes / 1048576 << " MiB against " << plain.peak_rss_bytes / 1048576 << " MiB";
    }
}

// The private copies of native kits live in a folder named after the process that made them. An
// end that skips the exit handlers (SIGKILL, the native-call watchdog's exit, the crash handler's)
// leaves the folder behind, and the next start of the program removes it; the folder of a run
// still going stays.
TEST_F(ProcessingRun, APrivateCopyLeftByAnAbnormalEndGoesAtTheNextStart) {
    const auto input = write_tones(dir, "mono.wav", 1600, 1, 16000);
    const auto temp = dir / "tmp";
    std::filesystem::create_directories(temp);
    const auto folders = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(temp))
            if (entry.path().filename().string().starts_with("tarkel-plugins-")) found.push_back(entry.path());
        return found;
    };
    const auto copy_in = [](const std::vector<std::filesystem::path>& found) {
        return found.size() == 1 && !std::filesystem::is_empty(found.front());
    };
    const auto run_with = [&](const char* mode) {
        return std::vector<std::string>{"--plugin", CLI_NATIVE_HOSTILE_KIT,
                                        "--input",  input.string(),
                                        "--tarkel", "Native Hostile Kit (hostile-n1)",
                                        "--mode",   mode,
                                        "--output", (dir / "out.wav").string()};
    };
    const std::string tmpdir = "TMPDIR=" + temp.string();
    const auto next_start = [&] { EXPECT_EQ(measured_run({"--help"}, dir, {tmpdir}).exit_code, 0); };

    {
        // A run stuck in its kit, its copy made, in the background.
        const tarkel::testing::EnvGuard in_temp("TMPDIR", temp.string());
        const tarkel::testing::EnvGuard unbounded("TARKEL_NATIVE_CALL_BOUND_MS", "3600000");
        std::vector<std::string> words{std::string(TARKEL_TEST_BIN_DIR) + "/TarkelStudioCli"};
        for (const std::string& arg : run_with("Spin")) words.push_back(arg);
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        pid_t stuck = 0;
        ASSERT_EQ(posix_spawn(&stuck, argv[0], &quiet, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&quiet);
        (void)tarkel::testing::eventually([&] { return copy_in(folders()) || ::waitpid(stuck, nullptr, WNOHANG) != 0; },
                                          std::chrono::seconds(30),
                                          [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
        const auto live = folders();
        if (!copy_in(live)) {
            ::kill(stuck, SIGKILL);
            ::waitpid(stuck, nullptr, 0);
        }
        ASSERT_TRUE(copy_in(live)) << "no copy of the stuck run was seen while it ran";
        next_start();
        EXPECT_EQ(folders(), live) << "the folder of a running process is kept";
        ::kill(stuck, SIGKILL);
        ::waitpid(stuck, nullptr, 0);
        EXPECT_EQ(folders(), live) << "SIGKILL skips every exit handler";
    }
    next_start();
    EXPECT_TRUE(folders().empty());

    // The watchdog's exit and the crash handler's leave theirs as well, until the next start.
    for (const auto& [mode, env] : {std::pair<const char*, std::string>{"Spin", "TARKEL_NATIVE_CALL_BOUND_MS=2000"},
                                    {"Crash", "TARKEL_NATIVE_CALL_BOUND_MS=20000"}}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(measured_run(run_with(mode), dir, {tmpdir, env}).exit_code, 1);
        EXPECT_TRUE(copy_in(folders()));
        next_start();
        EXPECT_TRUE(folders().empty());
    }
}

// A kit growing its memory without end gets -1 at the stream's memory limit and goes on; what the
// process then holds is that memory and the program, on either engine (the interpreter commits
// every page it grows to), and on the compiler after a cold start too, whose kit grows its memory
// on the interpreter and then moves to compiled code with it: each run has an empty code cache.
TEST_F(ProcessingRun, AKitGrowingItsMemoryStopsAtTheLimitAndTheProcessStaysWithinIt) {
    const auto input = write_tones(dir, "mono.wav", 320, 1, 16000);
    const auto out = dir / "out.wav";
    const std::vector<std::string> args = {
        "--plugin", CLI_GREEDY_KIT, "--input",  input.string(), "--tarkel", "Hostile Kit (hostile-1)",
        "--mode",   "Greedy",       "--output", out.string()};
    // The sanitizers' quarantine would keep the interpreter's outgrown buffers resident.
    const std::string asan = tarkel::testing::asan_options_with("quarantine_size_mb=0");
    for (const char* engine : {"interpreter", "compiler"}) {
        SCOPED_TRACE(engine);
        const std::string choice =
            std::string("TARKEL_WASM_ENGINE=") + (std::string_view(engine) == "compiler" ? "" : engine);
        const auto cold = [&](const std::string& name) {
            return "XDG_CACHE_HOME=" + (dir.path() / (std::string(engine) + "_" + name)).string();
        };
        const auto small = measured_run(args, dir, {choice, asan, cold("small"), "TARKEL_WASM_MEMORY_LIMIT_MB=16"});
        ASSERT_EQ(small.exit_code, 0) << small.err;
        const auto large = measured_run(args, dir, {choice, asan, cold("large"), "TARKEL_WASM_MEMORY_LIMIT_MB=256"});
        ASSERT_EQ(large.exit_code, 0) << large.err;
        int rate = 0;
        const auto pages = audio::read_sound_file(out, &rate);
        ASSERT_GT(pages.frames(), 0u);
        EXPECT_EQ(pages.data()[0], 4096.0f) << "256 MiB are 4096 pages";
        // The limit and the program, with room for the sanitizers' own bookkeeping of the pages.
        EXPECT_LT(large.peak_rss_bytes, small.peak_rss_bytes + (std::uint64_t{256 + 32 + 48} << 20))
            << large.peak_rss_bytes / 1048576 << " MiB against " << small.peak_rss_bytes / 1048576 << " MiB";
    }
}

// A kit archive whose mic array file nests 100,000 lists (240 KB): the file is refused in its
// line, the kit loads audio-only, and the unpacked archive goes with the process.
TEST_F(ProcessingRun, ADeeplyNestedSidecarIsRefusedAndTheUnpackedArchiveStillGoes) {
    const auto input = write_tones(dir, "mono.wav", 320, 1, 16000);
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    testing::write_archive(
        dir / "kit.zip", true,
        {{"pkg/trap_kit.vmp2", foundation::read_file(CLI_TRAP_KIT)}, {"pkg/doa_mic_array.json", deep}});
    const auto temp = dir / "tmp";
    std::filesystem::create_directories(temp);
    const auto r = measured_run({"--plugin", (dir / "kit.zip").string(), "--input", input.string(), "--tarkel",
                                 "Hostile Kit (hostile-1)", "--mode", "Trap", "--output", (dir / "out.wav").string()},
                                dir, {"TMPDIR=" + temp.string()});
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;  // the kit traps, as it does without the file
    EXPECT_NE(r.err.find("JSON nested deeper than 512 levels"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("failed while streaming: unreachable executed"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(temp)) << "an unpacked archive was left behind";
}

// A copy of a kit module with a doa_mic_array.json padded to 1.8 MB once cost the run 12 s and
// 485 MB: the file was read for each of the module's groups and copied into each of its kits.
// Past 1 MiB it is refused unread in one line naming it, and one padded up to the cap keeps only
// what the readers of the DoA block take, so neither costs the run 50 MB over the same module
// without the file.
TEST_F(ProcessingRun, APaddedKitSidecarCostsTheRunLittleWhetherRefusedOrRead) {
    const auto input = write_tones(dir, "quad.wav", 3200, 4, 16000);
    const auto kit = dir / "kit";
    std::filesystem::create_directories(kit);
    std::filesystem::copy_file(NATIVE_KIT, kit / "vmblock_tarkels.vmp");
    const auto sidecar = kit / "doa_mic_array.json";
    const auto padded = [](int members) {
        std::string text = R"({"mics": [{"pos_mm": [-24, -24, 0]}, {"pos_mm": [-24, 24, 0]}, {"pos_mm": [24, 24, 0]},
            {"pos_mm": [24, -24, 0]}], "input_columns": [1, 3, 5, 7])";
        for (int i = 0; i < members; ++i) text += ",\"extra" + std::to_string(1'000'000 + i) + "\":0";
        return text + "}";
    };
    // The sanitizer's quarantine is off: it would keep each block the reader frees resident.
    const auto run = [&] {
        return measured_run({"--plugin", kit.string(), "--input", input.string(), "--tarkel", "Tarkel Quad", "--mode",
                             "Delay and Sum", "--output", (dir / "out.wav").string()},
                            dir, {tarkel::testing::asan_options_with("quarantine_size_mb=0")});
    };
    const auto plain = run();
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    struct Case {
        const char* name;
        int members;
        bool refused;
    };
    const Case cases[] = {{"1.8 MB", 110'000, true}, {"just under the cap", 60'000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(sidecar, padded(c.members));
        ASSERT_EQ(std::filesystem::file_size(sidecar) > foundation::KIT_SIDECAR_MAX_BYTES, c.refused);
        const auto r = run();
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::string line = "[plugin] ignoring " + sidecar.string() + ": larger than 1 MiB\n";
        EXPECT_EQ(r.err.find(line) != std::string::npos, c.refused) << r.err;
        EXPECT_EQ(r.err.find(line), r.err.rfind(line)) << "one line for the file";
        EXPECT_LT(r.peak_rss_bytes, plain.peak_rss_bytes + (std::uint64_t{50} << 20))
            << r.peak_rss_bytes / 1048576 << " MiB against " << plain.peak_rss_bytes / 1048576 << " MiB";
    }
}

TEST_F(ProcessingRun, RefusalsPrintOneLineAndLeaveNothing) {
    const auto quad = write_tones(dir, "quad.wav", 160, 4, 16000);
    const auto stereo = write_tones(dir, "stereo.wav", 160, 2, 16000);
    testing::write_file(dir / "notes.wav", "not a sound file\n");
    std::filesystem::create_directories(dir / "folder.wav");
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
    // A LIST sub-chunk of nearly 4 GiB, on which the sound-file library's open never returned.
    testing::write_file(dir / "circle.wav", tarkel::testing::circle_wav(0xFFFFFFF7));
    const auto out = dir / "sub" / "out.wav";
    struct Case {
        std::string arguments;
        std::string message_start;
    };
    const Case cases[] = {
        {"--input " + sh((dir / "missing.wav").string()) + " --tarkel 'Tarkel Quad' --mode 'Delay and Sum'",
         "cli: --input not found: " + (dir / "missing.wav").string() + "\n"},
        {"--input " + sh((dir / "folder.wav").string()) + " --tarkel 'Tarkel Quad' --mode 'Delay and Sum'",
         "cli: failed to read " + (dir / "folder.wav").string() + ": Is a directory\n"},
        {"--input " + sh((dir / "fifo.wav").string()) + " --tarkel 'Tarkel Quad' --mode 'Delay and Sum'",
         "cli: failed to read " + (dir / "fifo.wav").string() + ": not a regular file\n"},
        {"--input " + sh((dir / "notes.wav").string()) + " --tarkel 'Tarkel Quad' --mode 'Delay and Sum'",
         "cli: failed to read " + (dir / "notes.wav").string() + ": Format not recognised.\n"},
        {"--input " + sh((dir / "circle.wav").string()) + " --tarkel 'Tarkel Quad' --mode 'Delay and Sum'",
         "cli: failed to read " + (dir / "circle.wav").string() +
             ": its LIST chunk at byte 36 holds a sub-chunk 'ABCD' of 4294967287 bytes, which runs past the end of "
             "the LIST chunk\n"},
        {"--input " + sh(quad.string()) + " --tarkel Nope --mode 'Delay and Sum'",
         "cli: unknown --tarkel 'Nope'. Valid options:\n  External\n"},
        {"--input " + sh(stereo.string()) + " --tarkel 'Tarkel Quad' --mode 'Delay and Sum'",
         "cli: tarkel 'Tarkel Quad' rejected the input file (2 channels at 16000 Hz) -- the kit needs a different "
         "channel count / sample rate (higher-rate input is downsampled; lower-rate is never upsampled). It takes 4 "
         "channels at 16000 Hz or more.\n"},
        {"--input " + sh(quad.string()) + " --tarkel 'Tarkel Quad' --mode 'Delay and Sum' --plugin " +
             sh((dir / "notes.wav").string()),
         "cli: --plugin " + (dir / "notes.wav").string() + ": not a .vmp plugin\n"},
        {"--input " + sh(quad.string()) + " --tarkel 'Tarkel Quad' --mode 'Delay'",
         "cli: unknown --mode 'Delay' for tarkel 'Tarkel Quad'. Valid options:\n  Delay and Sum\n"},
        {"--input " + sh(quad.string()) + " --tarkel 'Tarkel Quad' --mode 'Delay and Sum' --param Nope=1", "cli: "},
    };
    for (const Case& c : cases) {
        const auto r = run_program(c.arguments + " --output " + sh(out.string()) + " --profile", dir);
        EXPECT_EQ(r.status, 1) << c.arguments << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.arguments;
        EXPECT_EQ(r.err.rfind(c.message_start, 0), 0u) << c.arguments << "\n" << r.err;
        EXPECT_EQ(r.err.find("cli: input="), std::string::npos) << "no summary before a refusal";
        EXPECT_FALSE(std::filesystem::exists(dir / "sub")) << c.arguments;
    }
}

// A WAV file cut short: its data chunk still declares the whole take. The run goes on with the
// frames there are and says so in one line naming both counts.
TEST_F(ProcessingRun, ACutWavFileIsProcessedWithOneWarningLine) {
    const auto input = write_tones(dir, "cut.wav", 1600, 4, 16000);
    std::string bytes = foundation::read_file(input);
    const std::size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    const std::size_t frame_bytes = 4 * sizeof(float);
    bytes.resize(data + 8 + 100 * frame_bytes + 5);  // 100 whole frames and a piece of the next
    testing::write_file(input, bytes);
    const auto r = run_program("--input " + sh(input.string()) +
                                   " --tarkel 'Tarkel Quad' --mode 'Delay and Sum' "
                                   "--output " +
                                   sh((dir / "out.wav").string()),
                               dir);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string warning = "cli: warning: " + input.string() +
                                " declares 1600 frames in its data chunk but holds 100; reading the 100 frames there "
                                "are\n";
    EXPECT_EQ(r.err.rfind(warning, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("warning", warning.size()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cli: input=" + input.string() + " (100 samples, 4 ch, 16000 Hz)"), std::string::npos)
        << r.err;

    // A whole file gives no warning.
    const auto whole = write_tones(dir, "whole.wav", 1600, 4, 16000);
    const auto fine = run_program("--input " + sh(whole.string()) +
                                      " --tarkel 'Tarkel Quad' --mode 'Delay and Sum' "
                                      "--output " +
                                      sh((dir / "out2.wav").string()),
                                  dir);
    EXPECT_EQ(fine.status, 0) << fine.err;
    EXPECT_EQ(fine.err.find("warning"), std::string::npos) << fine.err;
}

// The committed recordings whose headers claim other than they hold (audio/tests/length_fixtures.h):
// each run processes the frames the file holds, counted before the summary where the
// header cannot say them, with the one line of the length rule first where the claim differs.
TEST_F(ProcessingRun, ARecordingIsProcessedForWhatItHoldsWhateverItsHeaderClaims) {
    for (const tarkel::testing::LengthFixture& row : tarkel::testing::length_fixtures()) {
        SCOPED_TRACE(row.path.filename().string());
        const std::filesystem::path out = dir / (row.path.filename().string() + ".out.wav");
        const auto r = run_program(
            "--input " + sh(row.path.string()) + " --tarkel External --mode 'Channel 0' --output " + sh(out.string()),
            dir);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string warning = row.note.empty() ? "" : "cli: warning: " + row.line() + "\n";
        EXPECT_TRUE(r.err.starts_with(warning + "cli: input=" + row.path.string() + " (" + std::to_string(row.frames) +
                                      " samples, 2 ch, 16000 Hz)\n"))
            << r.err;
        EXPECT_EQ(r.err.find("warning", warning.size()), std::string::npos) << "one line: " << r.err;
        EXPECT_EQ(audio::sound_file_info(out).frames, row.frames);
    }
}

TEST_F(ProcessingRun, TranscribingAMissingInputSaysSo) {
    const auto missing = run_program("--transcribe --input nowhere.wav", dir);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "cli: --input not found: nowhere.wav\n");
}

TEST_F(ProcessingRun, TheOutputExtensionChoosesTheFloatContainer) {
    const auto input = write_tones(dir, "quad.wav", 1600, 4, 16000);
    const std::string common = "--input " + sh(input.string()) + " --tarkel 'Tarkel Quad' --mode 'Delay and Sum' ";
    const std::vector<std::pair<std::string, int>> written = {
        {"out.wav", SF_FORMAT_WAV}, {"out.w64", SF_FORMAT_W64}, {"out.caf", SF_FORMAT_CAF}};
    for (const auto& [name, major] : written) {
        SCOPED_TRACE(name);
        const auto out = dir / name;
        const auto r = run_program(common + "--output " + sh(out.string()), dir);
        ASSERT_EQ(r.status, 0) << r.err;
        SF_INFO info{};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        sf_close(file);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, major);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
        EXPECT_EQ(info.frames, 1600);
    }

    // Refused before anything is read or processed: no summary, no folder, no file.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"sub/out.flac", "FLAC (Free Lossless Audio Codec) files cannot hold 32-bit float samples; "},
        {"sub/out.txt", "libsndfile knows no audio container for the extension '.txt'; "},
    };
    for (const auto& [name, reason] : refused) {
        SCOPED_TRACE(name);
        const auto out = dir / name;
        const auto r = run_program(common + "--output " + sh(out.string()), dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("cli: --output " + out.string() + ": " + reason + "32-bit float files can be ", 0), 0u)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
    }
}

// A float WAV file (or a 16-bit one) of `data_bytes` of samples: one second of tones, then zeros
// up to the size its header states, as a sparse file whose zeros cost no disk.
std::filesystem::path long_float_wav(const TempDir& dir, const std::string& name, std::size_t channels, int sr,
                                     std::uint64_t data_bytes, bool pcm16 = false) {
    const auto path = dir / name;
    if (pcm16)
        audio::write_pcm16_wav(path, tones(static_cast<std::size_t>(sr), channels, sr), sr);
    else
        audio::write_float_sound_file(path, tones(static_cast<std::size_t>(sr), channels, sr), sr);
    std::string bytes = foundation::read_file(path);
    const std::size_t data = bytes.find("data");
    EXPECT_NE(data, std::string::npos);
    const auto put32 = [&bytes](std::size_t at, std::uint64_t value) {
        for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    put32(4, data + data_bytes);  // the RIFF size: all after its own field
    put32(data + 4, data_bytes);
    testing::write_file(path, bytes);
    std::filesystem::resize_file(path, data + 8 + data_bytes);
    return path;
}

// A float WAV file is read where it lies, any other file into memory: the same samples as a float
// WAV and as a CAF file (never mapped) give the same bytes out of every bundled mode.
TEST_F(ProcessingRun, AMappedFloatInputGivesTheCopiedInputsOutputInEveryBundledMode) {
    ::setenv("VMR_UPDATE_CHANNEL", "development", 1);  // every mode shows there
    std::vector<kits::testing::BundledMode> modes(std::begin(kits::testing::BUNDLED_MODES),
                                                  std::end(kits::testing::BUNDLED_MODES));
    modes.push_back({"External", "Channel 1", 3});
    for (const kits::testing::BundledMode& mode : modes) {
        SCOPED_TRACE(std::string(mode.tarkel) + " / " + mode.mode);
        const std::string name = "in" + std::to_string(mode.channels);
        const signal::AudioBuffer samples = tones(24000, mode.channels, 48000);
        audio::write_float_sound_file(dir / (name + ".wav"), samples, 48000);
        audio::write_float_sound_file(dir / (name + ".caf"), samples, 48000);
        std::string outputs[2];
        for (int copied = 0; copied < 2; ++copied) {
            const auto input = dir / (name + (copied ? ".caf" : ".wav"));
            const auto out = dir / (copied ? "copied.wav" : "mapped.wav");
            const auto r = run_program("--input " + sh(input.string()) + " --tarkel " + sh(mode.tarkel) + " --mode " +
                                           sh(mode.mode) + " --output " + sh(out.string()),
                                       dir);
            ASSERT_EQ(r.status, 0) << r.err;
            outputs[copied] = foundation::read_file(out);
        }
        ASSERT_FALSE(outputs[0].empty());
        EXPECT_TRUE(outputs[0] == outputs[1]) << "the mapped input's output differs";
    }
}

// A 1 GB float input of 16 channels (a sparse file: its pages cost no disk) through the raw row:
// the run holds far less than the input, since the input is read in place and given back as it is
// passed. Copying it into memory would hold all of it.
TEST_F(ProcessingRun, AGigabyteFloatInputRunsInLessMemoryThanItsSize) {
    constexpr std::size_t channels = 16;
    constexpr std::uint64_t input_bytes = std::uint64_t{1} << 30;
    const auto input = long_float_wav(dir, "large.wav", channels, 48000, input_bytes);
    const auto out = dir / "out.wav";
    const auto r = measured_run(
        {"--input", input.string(), "--tarkel", "External", "--mode", "Channel 0", "--output", out.string()}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::uint64_t frames = input_bytes / (channels * sizeof(float));
    EXPECT_NE(r.err.find("cli: wrote " + out.string() + " (" + std::to_string(frames) + " samples, 48000 Hz)"),
              std::string::npos)
        << r.err;
    EXPECT_LT(r.peak_rss_bytes, input_bytes / 2) << r.peak_rss_bytes / 1048576 << " MiB";
    int rate = 0;
    const signal::AudioBuffer head = audio::read_sound_file(out, &rate);
    const signal::AudioBuffer fed = tones(48000, channels, 48000);
    for (std::size_t f = 0; f < 48000; f += 4799) EXPECT_EQ(head(f, 0), fed(f, 0)) << f;
    EXPECT_EQ(head(48000, 0), 0.0f);
}

// A 16-bit input is read a chunk at a time: a minute of 12 channels runs in the memory of a few
// seconds (held whole as floats, the minute alone is 132 MiB more), and its output is the bytes of
// the whole recording read into memory, driven through the same row and written in one go.
TEST_F(ProcessingRun, ALongPcm16InputRunsInTheMemoryOfAShortOneWithTheWholeReadsOutput) {
    constexpr std::size_t channels = 12;
    constexpr int sr = 48000;
    const Resolution row = _resolve_factory(kits::kit_registry(), "External", "Channel 3", channels, sr);
    std::uint64_t peak[2] = {};
    for (const int seconds : {4, 60}) {
        SCOPED_TRACE(seconds);
        const std::uint64_t data_bytes = std::uint64_t{2} * channels * sr * static_cast<std::uint64_t>(seconds);
        const auto input = long_float_wav(dir, "long.wav", channels, sr, data_bytes, true);
        const auto out = dir / "out.wav";
        const auto r = measured_run(
            {"--input", input.string(), "--tarkel", "External", "--mode", "Channel 3", "--output", out.string()}, dir);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::size_t frames = static_cast<std::size_t>(sr) * static_cast<std::size_t>(seconds);
        EXPECT_NE(r.err.find("cli: wrote " + out.string() + " (" + std::to_string(frames) + " samples, 48000 Hz)\n"),
                  std::string::npos)
            << r.err;
        peak[seconds == 60] = r.peak_rss_bytes;

        int rate = 0;
        const kits::DriveResult whole = kits::drive_factory(audio::read_sound_file(input, &rate), sr, row.factory);
        const auto expected = dir / "expected.wav";
        audio::write_float_sound_file(expected, whole.output, static_cast<int>(whole.out_sr));
        EXPECT_TRUE(foundation::read_file(out) == foundation::read_file(expected)) << "the output differs";
    }
    EXPECT_LT(peak[1], peak[0] + (std::uint64_t{50} << 20))
        << peak[1] / 1048576 << " MiB against " << peak[0] / 1048576 << " MiB";
}

// With --transcribe the audio is gathered as the model's input in a scratch file, not held: two
// minutes of a run's two-channel output at 48 kHz (44 MiB as floats, and as much again mixed
// down) and of twelve channels of 16-bit audio transcribed as they are (264 MiB as floats) run in
// the memory of a few seconds plus what the engine itself takes of the 16 kHz input (a copy and
// its spectrogram, 11 MiB). The sanitizer's quarantine is off: it would keep each freed block.
TEST_F(ProcessingRun, TranscribingALongInputRunsInTheMemoryOfAShortOne) {
    const auto model = dir / "tiny.bin";
    transcription::testing::write_tiny_whisper_model(model);
    const std::string asan = tarkel::testing::asan_options_with("quarantine_size_mb=0");
    struct Case {
        const char* what;
        std::size_t channels;
        std::vector<std::string> mode;
    };
    const Case cases[] = {{"a run's output", 4, {"--tarkel", "Tarkel Quad", "--mode", "Beam and Omni"}},
                          {"the input as it is", 12, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint64_t peak[2] = {};
        for (const int seconds : {4, 120}) {
            const auto input =
                long_float_wav(dir, "long.wav", c.channels, 48000,
                               std::uint64_t{2} * c.channels * 48000 * static_cast<std::uint64_t>(seconds), true);
            std::vector<std::string> args = {"--input", input.string(), "--transcribe", "--model", model.string()};
            args.insert(args.end(), c.mode.begin(), c.mode.end());
            const auto r = measured_run(args, dir, {asan});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_NE(r.err.find("cli: transcribing " + std::to_string(seconds) + ".0 s"), std::string::npos) << r.err;
            peak[seconds == 120] = r.peak_rss_bytes;
        }
        EXPECT_LT(peak[1], peak[0] + (std::uint64_t{40} << 20))
            << peak[1] / 1048576 << " MiB against " << peak[0] / 1048576 << " MiB";
    }
}

// An input cut short by another program while the run reads it: the pages past its new end read
// as zeros instead of ending the process with a bus error, and the run is refused in one line.
TEST_F(ProcessingRun, AnInputTruncatedWhileItIsReadEndsTheRunInOneLine) {
    // Four minutes at 44.1 kHz: the resampling mode takes long enough to be cut under way.
    const auto input = long_float_wav(dir, "cut.wav", 4, 44100, std::uint64_t{44100} * 240 * 4 * sizeof(float));
    const auto out = dir / "out.wav";
    const std::string command = "cd " + sh(dir.path().string()) + " && " +
                                sh(std::string(TARKEL_TEST_BIN_DIR) + "/TarkelStudioCli") + " --input " +
                                sh(input.string()) + " --tarkel 'Tarkel Quad' --mode 'Delay and Sum' --output " +
                                sh(out.string()) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    std::array<char, 4096> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), pipe)) {
        text += line.data();
        // The summary's last line comes as the stream starts.
        if (std::string_view(line.data()).find("wav rate") != std::string_view::npos)
            std::filesystem::resize_file(input, 4096);
    }
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    const std::string expected = input.string() + ": the input file changed while it was read\n";
    ASSERT_GE(text.size(), expected.size()) << text;
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << text;
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(ProcessingRun, ProfileReportsOfTheShippedModuleNativeBuildAndRawRow) {
    const auto input = write_tones(dir, "quad.wav", 1600, 4, 16000);
    const std::string in = " --input " + sh(input.string()) + " --profile ";

    const auto wasm = run_program(in + "--tarkel 'Tarkel Quad' --mode 'Delay and Sum'", dir);
    ASSERT_EQ(wasm.status, 0) << wasm.err;
    EXPECT_EQ(wasm.out.rfind("profile\n  app version          : ", 0), 0u) << wasm.out;
    EXPECT_NE(wasm.out.find("\n  output               : (not written)\n"), std::string::npos);
    EXPECT_NE(
        wasm.out.find("\n  input                : " + input.string() + " (1600 samples, 4 ch, 16000 Hz, 0.100 s)\n"),
        std::string::npos);
    EXPECT_NE(wasm.out.find("vmblock_tarkels.vmp2 (wasm)\n"), std::string::npos) << wasm.out;
    EXPECT_NE(wasm.out.find("\n  block size           : "), std::string::npos);
    EXPECT_EQ(wasm.out.find("(unavailable)"), std::string::npos) << "metering is on with --profile";
    EXPECT_EQ(wasm.out.find("note"), std::string::npos);
    EXPECT_EQ(wasm.err.find("cli: wrote"), std::string::npos);

    const auto native = run_program(
        "--plugin " + sh(NATIVE_KIT) + in + "--json --tarkel 'Tarkel Quad (tarkels-ref-1.0.0)' --mode 'Delay and Sum'",
        dir);
    ASSERT_EQ(native.status, 0) << native.err;
    EXPECT_EQ(native.out.rfind("{\n  \"schema\": 1,\n  \"app_version\": ", 0), 0u) << native.out;
    EXPECT_NE(native.out.find("\"runtime\": \"native\""), std::string::npos);
    EXPECT_NE(native.out.find("\"instructions\": null,\n    \"setup_instructions\": null,\n"
                              "    \"minsns_per_audio_second\": null,\n    \"audio_seconds\": 0.1,\n"),
              std::string::npos)
        << native.out;
    EXPECT_NE(native.out.find("\"note\": \"native (.vmp/.dll) plugin: instruction counting is only available for "
                              "wasm (.vmp2) plugins\"\n  }\n}\n"),
              std::string::npos);

    const auto raw = run_program(in + "--tarkel External --mode 'Channel 2'", dir);
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_NE(raw.out.find("\n  settings             : (this mode exposes no parameters)\n"
                           "  plugin               : (none -- not a plugin-backed mode)\n"
                           "  wasm instructions    : (unavailable)\n"
                           "  Minsns / audio-second: (unavailable)\n  wall time            : "),
              std::string::npos)
        << raw.out;
    EXPECT_NE(raw.out.find("  note                 : this mode is not plugin-backed; instruction counting needs a "
                           "wasm tarkel interface\n"),
              std::string::npos);
}

// The report's computation on a measured profile handed in: precedence, labels, ratios.
TEST(ProfileReportBuild, PrecedenceLabelsAndRatios) {
    ::setenv("VMR_UPDATE_CHANNEL", "stable", 1);
    const Resolution r = _resolve_factory(kits::kit_registry(), "Tarkel Quad", "Delay and Sum", 4, 16000);
    kits::DriveProfile stats;
    stats.instructions = 1234567;
    stats.setup_instructions = 890;
    stats.wall_seconds = 0.5;
    stats.block_size = 128;
    stats.creation_config = kits::ParamConfig{{"Window", std::int64_t{1}}};
    ProfileInputs in;
    in.input_path = "in.wav";
    in.n_samples = 4000;
    in.n_channels = 4;
    in.sr = 16000;
    in.out_samples = 4000;
    in.out_sr = 16000;
    in.tarkel = "Tarkel Quad";
    in.mode = "Delay and Sum";
    in.params = TrackConfig{{"Steer Azimuth", 12.5}, {"Window", std::int64_t{0}}};
    in.hw_id = r.hw_id;
    in.beam = r.beam;
    const ProfileReport report = _profile_report(stats, in, kits::kit_registry());
    ASSERT_TRUE(report.plugin);
    EXPECT_EQ(report.plugin->runtime, "wasm");
    EXPECT_EQ(report.plugin->group_name, "Tarkel Quad");
    EXPECT_EQ(report.profile.audio_seconds, 0.25);
    ASSERT_TRUE(report.profile.minsns_per_audio_second);
    EXPECT_DOUBLE_EQ(*report.profile.minsns_per_audio_second, 1234567 / 0.25 / 1e6);
    EXPECT_DOUBLE_EQ(report.profile.realtime_factor.value_or(-1), 2.0);
    EXPECT_FALSE(report.profile.note);
    ASSERT_EQ(report.params.size(), 3u);
    EXPECT_EQ(report.params[0].name, "Steer Azimuth");
    EXPECT_EQ(report.params[0].origin, "cli");
    EXPECT_EQ(std::get<double>(report.params[0].value), 12.5);
    EXPECT_EQ(report.params[1].origin, "mode") << "the row's creation value wins over --param";
    EXPECT_EQ(report.params[1].label, "Hann");
    EXPECT_EQ(report.params[2].kind, "blob");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(report.params[2].default_value));

    const std::string text = profile_text(report);
    EXPECT_NE(text.find("  output               : (not written)\n"), std::string::npos);
    EXPECT_NE(text.find("  settings             : Steer Azimuth = 12.5 [-90.0..90.0] (set on the command line)\n"
                        "                         Window = Hann (fixed by --mode)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  wasm instructions    : 1,234,567 processing + 890 setup\n"
                        "  Minsns / audio-second: 4.94\n"
                        "  wall time            : 0.500 s (real-time factor 2.0000)\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("note"), std::string::npos);
    const std::string json = profile_json(report);
    EXPECT_NE(json.find("\"minsns_per_audio_second\": 4.938268,\n"), std::string::npos) << json;
    EXPECT_NE(json.find("\"origin\": \"mode\",\n        \"default\": 0,\n        \"label\": \"Hann\",\n"
                        "        \"options\": [\n          \"Uniform\",\n          \"Hann\"\n        ]\n"),
              std::string::npos)
        << json;

    // An input of zero frames: no per-second figures, the wall time still shown.
    in.n_samples = 0;
    kits::DriveProfile empty;
    empty.wall_seconds = 0.001;
    const ProfileReport zero = _profile_report(empty, in, kits::kit_registry());
    EXPECT_EQ(zero.profile.audio_seconds, 0.0);
    EXPECT_FALSE(zero.profile.minsns_per_audio_second);
    EXPECT_FALSE(zero.profile.realtime_factor);
    EXPECT_FALSE(zero.plugin->block_size);
}

// Every member in its place, for a hand-made report of a native interface.
TEST(ProfileReportText, WholeDocumentInBothForms) {
    ProfileReport r;
    r.app_version = "1.2.3";
    r.input = {"in.wav", 32000, 2, 16000, 2.0};
    r.output = ProfileReport::Output{"out/o.wav", 32000, 16000};
    r.tarkel = "Kit";
    r.mode = "A / B";
    r.ai = "Off";
    EffectiveParam ai;
    ai.name = "AI";
    ai.kind = "enum";
    ai.value = std::int64_t{7};
    ai.origin = "default";
    ai.default_value = std::int64_t{0};
    ai.label = std::nullopt;
    ai.options = {"Off", "On"};
    EffectiveParam gain;
    gain.name = "Gain";
    gain.kind = "int";
    gain.value = std::int64_t{3};
    gain.origin = "cli";
    gain.default_value = std::int64_t{0};
    gain.min = std::int64_t{-10};
    gain.max = std::int64_t{10};
    r.params = {ai, gain};
    r.plugin = ProfileReport::Plugin{"/k/kit.vmp", "native", "G / H", "B", "v1", 2, 64, 16000};
    r.profile.audio_seconds = 2.0;
    r.profile.wall_seconds = 0.25;
    r.profile.realtime_factor = 0.125;
    r.profile.note = "a note";
    EXPECT_EQ(profile_json(r), R"({
  "schema": 1,
  "app_version": "1.2.3",
  "wasmtime_version": null,
  "input": {
    "path": "in.wav",
    "samples": 32000,
    "channels": 2,
    "sample_rate": 16000,
    "seconds": 2.0
  },
  "output": {
    "path": "out/o.wav",
    "samples": 32000,
    "sample_rate": 16000
  },
  "tarkel": "Kit",
  "mode": "A / B",
  "settings": {
    "ai": "Off",
    "params": {
      "AI": {
        "kind": "enum",
        "value": 7,
        "origin": "default",
        "default": 0,
        "label": null,
        "options": [
          "Off",
          "On"
        ]
      },
      "Gain": {
        "kind": "int",
        "value": 3,
        "origin": "cli",
        "default": 0,
        "label": null,
        "min": -10,
        "max": 10
      }
    }
  },
  "plugin": {
    "path": "/k/kit.vmp",
    "runtime": "native",
    "group_name": "G / H",
    "name": "B",
    "version": "v1",
    "abi_version": 2,
    "block_size": 64,
    "sample_rate": 16000
  },
  "profile": {
    "instructions": null,
    "setup_instructions": null,
    "minsns_per_audio_second": null,
    "audio_seconds": 2.0,
    "wall_seconds": 0.25,
    "realtime_factor": 0.125,
    "note": "a note"
  }
}
)");
    EXPECT_EQ(profile_text(r),
              "profile\n"
              "  app version          : 1.2.3\n"
              "  wasmtime             : (unknown)\n"
              "  input                : in.wav (32000 samples, 2 ch, 16000 Hz, 2.000 s)\n"
              "  output               : out/o.wav (32000 samples, 16000 Hz)\n"
              "  tarkel               : Kit\n"
              "  mode                 : A / B\n"
              "  settings             : AI = 7 (default)\n"
              "                         Gain = 3 [-10..10] (set on the command line)\n"
              "  plugin               : /k/kit.vmp (native)\n"
              "  plugin interface     : G / H / B\n"
              "  plugin version       : v1\n"
              "  abi version          : 2\n"
              "  block size           : 64 samples @ 16000 Hz\n"
              "  wasm instructions    : (unavailable)\n"
              "  Minsns / audio-second: (unavailable)\n"
              "  wall time            : 0.250 s (real-time factor 0.1250)\n"
              "  note                 : a note\n");
}

}  // namespace
}  // namespace tarkel::cli
