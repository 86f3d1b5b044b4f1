/*
 * Checks the runs of the external denoising engines, their cache, their readiness check, their
 * settings and the per-bin gain measured from their output. The fixture starts a fake engine in
 * place of both programs, steers it through environment variables and reads back the command lines
 * it logged. A test therefore sets the mode before a run and judges the run by its result, by the
 * log and by what is left in the cache and temporary folders. The last two tests need no engine:
 * one reads settings from the environment, the other compares gains with values worked out by
 * hand.
 */
#include "dod_calibrator/ubf/ai.h"

#include "dod_calibrator/ubf/tests/fixture.h"
#include "foundation/npz.h"
#include "foundation/subprocess.h"
#include "foundation/tests/child_process.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::ubf {
namespace {

namespace fs = std::filesystem;
using testing::expect_error;

const fs::path FAKE_ENGINE = fs::path(TARKEL_TEST_BIN_DIR) / "tarkel_fake_engine";

// A missing folder counts as 0, so a check for no entries holds whether the folder was never
// created or is empty. Only direct children are counted.
std::size_t entries(const fs::path& dir) {
    if (!fs::exists(dir)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// A take of n samples: a few tones at a level of its own.
NdArray<double> take(std::size_t n, double level) {
    // The tones are 220 Hz at the full level and 1330 Hz at half of it, so no sample exceeds 1.5
    // times the level.
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        x[i] = level * (std::sin(2.0 * std::numbers::pi * 220.0 * t) +
                        0.5 * std::sin(2.0 * std::numbers::pi * 1330.0 * t + 1.0));
    }
    return NdArray<double>::vector(std::move(x));
}

// Every run gets a private temporary folder (TMPDIR), cache and models folder, and the fake
// engine as both programs.
class AiEngines : public ::testing::Test {
protected:
    void SetUp() override {
        // The folders must exist before a run, but the cache folder is deliberately not made here:
        // several tests check that it is still absent at their end.
        fs::create_directories(tmp_);
        fs::create_directories(models_);
        // The file name is the model name "mini" plus "_48k.bin". It is the only model present, so
        // any other name must be reported as not found.
        std::ofstream(models_ / "mini_48k.bin") << "weights";
        ::setenv("TMPDIR", tmp_.c_str(), 1);
        ::setenv("FAKE_ENGINE_LOG", log_.c_str(), 1);
        ::setenv("FAKE_ENGINE_HELPER_PID", (dir_ / "helper.pid").c_str(), 1);
        mode("gain");
        // In order: the DFN3 program, the rnnoise program, the models folder, the cache folder and
        // the timeout in seconds.
        settings_ = {FAKE_ENGINE, FAKE_ENGINE, models_, dir_ / "cache" / "ubf_ai", 30.0};
    }
    void TearDown() override {
        ::unsetenv("TMPDIR");
        // This runs after each test of the fixture, so the exchange folder has to be gone after
        // failed and timed-out runs as well as good ones.
        EXPECT_EQ(entries(tmp_), 0u) << "an exchange folder was left behind";
    }
    // The variable belongs to this process and is inherited by the engine, so a mode applies to
    // every run started after the call until another is set.
    static void mode(const char* m) { ::setenv("FAKE_ENGINE_MODE", m, 1); }
    // The command lines the engine was started with, one per run.
    [[nodiscard]] std::vector<std::string> runs() const {
        // With no log file the stream fails to open and the list stays empty, which is how the
        // tests recognise that no engine was started.
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // folder_ has to stay first: members are initialised in order of declaration, and the paths
    // below are built from it.
    tarkel::testing::TempDir folder_;
    fs::path dir_ = folder_.path(), tmp_ = dir_ / "tmp", models_ = dir_ / "models", log_ = dir_ / "engine.log";
    AiSettings settings_;
};

TEST_F(AiEngines, CommandLinesAndTheOutputsLength) {
    // At level 0.03 the peak is at most 0.045. That bound, divided by the normalised peak 0.7079
    // and by 32768, gives the tolerance below, about 1.9e-6.
    const NdArray<double> x = take(4800, 0.03);
    // One 16-bit step of the engine's input, at the caller's level.
    const double step = 0.03 * 1.5 / 0.7079457843841379 / 32768.0;
    // A case sets the engine's mode, the call to make, the command line expected and how many
    // samples at the end must be padding.
    struct Case {
        const char* what;
        const char* mode;
        std::function<NdArray<double>()> run;
        std::string argv;  // with IN, OUT for the exchange files
        std::size_t zeros_at_end;
    };
    const std::string exe = FAKE_ENGINE.string(), model = (models_ / "mini_48k.bin").string();
    const Case cases[] = {
        {"DFN3, 8 bits", "gain", [&] { return run_dfn3(settings_, x, 48000, 8, false); }, exe + " | IN | -o | OUT", 0},
        {"DFN3, 16 bits", "gain", [&] { return run_dfn3(settings_, x, 48000, 16, false); },
         exe + " | IN | -o | OUT | -b | 16", 0},
        {"rnnoise", "gain", [&] { return run_rnnoise(settings_, x, 48000, "mini", false); },
         exe + " | IN | OUT | " + model, 0},
        {"a shorter output is padded", "shorter", [&] { return run_dfn3(settings_, x, 48000, 8, false); },
         exe + " | IN | -o | OUT", 100},
        {"a longer output is cut", "longer", [&] { return run_dfn3(settings_, x, 48000, 8, false); },
         exe + " | IN | -o | OUT", 0},
        {"two channels give the first", "stereo", [&] { return run_rnnoise(settings_, x, 48000, "mini", false); },
         exe + " | IN | OUT | " + model, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is removed before each case so that the single line expected afterwards can only
        // come from this one.
        fs::remove(log_);
        mode(c.mode);
        const NdArray<double> y = c.run();
        ASSERT_EQ(y.shape(), x.shape());
        for (std::size_t i = 0; i < x.size(); ++i) {
            // The engine halves the signal. In the padded case the last 100 of 4800 samples must
            // be zero, so the halved signal is expected up to i = 4699 and 0 from i = 4700.
            const double want = i + c.zeros_at_end >= x.size() ? 0.0 : 0.5 * x(i);
            ASSERT_NEAR(y(i), want, step) << i;
        }
        const std::vector<std::string> lines = runs();
        ASSERT_EQ(lines.size(), 1u);
        // The exchange files sit in a fresh folder of the engine's prefix in TMPDIR.
        std::string line = lines.front();
        const std::string prefix = (tmp_ / (c.argv.find("-o") != std::string::npos ? "dfn3_" : "rnn_")).string();
        for (const char* name : {"in.wav", "out.wav"}) {
            // The input path comes first on the line. Once it has been replaced by IN, the same
            // search for the prefix finds the output path.
            const std::size_t at = line.find(prefix);
            ASSERT_NE(at, std::string::npos) << line;
            const std::size_t end = line.find(std::string("/") + name, at);
            // Exactly six characters must stand between the prefix and the slash, the part that
            // makes the folder's name unique, as in dfn3_ plus six characters plus /in.wav.
            ASSERT_EQ(end, at + prefix.size() + 6) << line;
            line.replace(at, end + 1 + std::string(name).size() - at, name == std::string("in.wav") ? "IN" : "OUT");
        }
        EXPECT_EQ(line, c.argv);
    }
    EXPECT_FALSE(fs::exists(settings_.CACHE)) << "no cache folder without the cache";
}

TEST_F(AiEngines, FailuresCarryTheEnginesLastWordsAndCacheNothing) {
    const NdArray<double> x = take(2400, 0.5);
    // Both texts are 2000 characters of a repeating alphabet, so a tail cut one character off
    // would not match. The DFN3 message keeps the last 500 of each, the rnnoise message the last
    // 400.
    std::string out, err;
    for (int i = 0; i < 2000; ++i) {
        out += static_cast<char>('A' + i % 26);
        err += static_cast<char>('a' + i % 26);
    }
    mode("chatty");
    expect_error<AiEngineError>([&] { (void)run_dfn3(settings_, x, 48000); },
                                "DFN3 failed: " + out.substr(1500) + " " + err.substr(1500));
    expect_error<AiEngineError>([&] { (void)run_rnnoise(settings_, x, 48000); },
                                "rnnoise failed: " + out.substr(1600) + " " + err.substr(1600));
    // An engine that writes its output and then fails is a failure all the same.
    mode("exit3");
    // The two spaces at the end are the format itself: one follows the colon, the other joins an
    // output tail and an error tail that are both empty.
    expect_error<AiEngineError>([&] { (void)run_dfn3(settings_, x, 48000); }, "DFN3 failed:  ");
    EXPECT_EQ(entries(settings_.CACHE), 0u);

    mode("sleep");
    // The short limit serves this one run and is put back afterwards, so that the helper run below
    // is not cut off by it.
    settings_.timeout_s = 0.3;
    expect_error<foundation::SubprocessTimeout>([&] { (void)run_dfn3(settings_, x, 48000); },
                                                FAKE_ENGINE.string() + " did not finish within 0.3 s");
    settings_.timeout_s = 30.0;

    // A helper the engine leaves running ends with it.
    mode("helper");
    (void)run_dfn3(settings_, x, 48000, 8, false);
    // Starting from 0 makes a missing or unreadable pid file fail the check below, instead of
    // passing a meaningless pid to process_ended.
    pid_t helper = 0;
    std::ifstream(dir_ / "helper.pid") >> helper;
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(tarkel::testing::process_ended(helper));

    settings_.DFN3_EXE = "/nonexistent/dfn3";
    expect_error<foundation::SubprocessStartError>([&] { (void)run_dfn3(settings_, x, 48000); },
                                                   "cannot start /nonexistent/dfn3: No such file or directory");
    // The rnnoise program is still set here and the result is false, while the next line is true
    // with the DFN3 program alone: a usable rnnoise does not make up for a missing DFN3.
    EXPECT_FALSE(available(settings_));
    EXPECT_TRUE(available(AiSettings{FAKE_ENGINE, {}, {}, {}, 1.0}));
}

TEST_F(AiEngines, BadRequestsAreRefusedBeforeAnyWork) {
    const NdArray<double> x = take(480, 0.5);
    expect_error([&] { (void)run_dfn3(settings_, x, 44100); }, "DFN3 build expects 48 kHz");
    expect_error([&] { (void)run_rnnoise(settings_, x, 44100); }, "rnnoise_heavy build expects 48 kHz");
    expect_error<AiEngineError>([&] { (void)run_dfn3(AiSettings{}, x, 48000); },
                                "DFN3 engine not available: no TARKEL_DFN3_EXE program is configured");
    expect_error<AiEngineError>([&] { (void)run_rnnoise(AiSettings{}, x, 48000); },
                                "rnnoise engine not available: no TARKEL_RNN_EXE program is configured");
    AiSettings no_models = settings_;
    // Program and models folder are checked separately: here the rnnoise program is configured, so
    // the message has to name the folder.
    no_models.RNN_MODELS.clear();
    expect_error<AiEngineError>([&] { (void)run_rnnoise(no_models, x, 48000); },
                                "rnnoise engine not available: no TARKEL_RNN_MODELS folder is configured");
    // "mini_dereverb" begins with the name of the model that does exist, which shows that the
    // whole name has to match.
    for (const char* name : {"tiny", "small", "big", "mini_dereverb"})
        expect_error<AiEngineError>(
            [&] { (void)run_rnnoise(settings_, x, 48000, name); },
            "rnnoise model not found: " + (models_ / (std::string(name) + "_48k.bin")).string());
    // Each pair is a name and its quoted form in the message. The last name needs its explicit
    // length, since a plain literal would end at the zero byte and become "a". That byte is shown
    // as a backslash and a 0, while a backslash in a name is shown as it is.
    const std::pair<std::string, std::string> bad_names[] = {{"", "\"\""},
                                                             {".hidden", "\".hidden\""},
                                                             {"../x", "\"../x\""},
                                                             {"a\\b", "\"a\\b\""},
                                                             {std::string("a\0b", 3), "\"a\\0b\""}};
    for (const auto& [name, shown] : bad_names)
        expect_error([&] { (void)run_rnnoise(settings_, x, 48000, name); }, "invalid rnnoise model name " + shown);
    EXPECT_TRUE(runs().empty()) << "no engine was started";
    EXPECT_FALSE(fs::exists(settings_.CACHE)) << "the cache was not touched";
}

// What a run that needs an engine is refused with before its stages: the line its engine's run
// would end it with, a program that cannot be started included (which the run told only at the
// engine's start, after every stage before it).
TEST_F(AiEngines, AnEngineThatCannotRunIsToldBeforeTheRunAsItsRunWouldTellIt) {
    const fs::path missing = dir_ / "no_engine";
    // The model file exists but was written without execute permission, so starting it fails with
    // "Permission denied" where the missing path gives "No such file or directory".
    const fs::path not_a_program = dir_ / "models" / "mini_48k.bin";
    AiSettings gone = settings_, plain = settings_, no_models = settings_, missing_rnn = settings_;
    gone.DFN3_EXE = missing;
    plain.DFN3_EXE = not_a_program;
    no_models.RNN_MODELS.clear();
    missing_rnn.RNN_EXE = missing;
    // dfn3 says whether that engine is needed, and rnnoise names its model or is empty when that
    // engine is not. Settings of an engine that is not needed must not cause a refusal, as the row
    // with empty settings and neither engine shows.
    struct Row {
        const char* what;
        AiSettings settings;
        std::int64_t sr;
        bool dfn3;
        std::optional<std::string> rnnoise;
        std::string refusal;  // empty: ready
    };
    const Row rows[] = {
        {"both ready", settings_, 48000, true, "mini", ""},
        {"no DFN3 configured", AiSettings{}, 48000, true, std::nullopt,
         "DFN3 engine not available: no TARKEL_DFN3_EXE program is configured"},
        {"DFN3 not there", gone, 48000, true, std::nullopt,
         "cannot start " + missing.string() + ": No such file or directory"},
        {"DFN3 no program", plain, 48000, true, std::nullopt,
         "cannot start " + not_a_program.string() + ": Permission denied"},
        {"DFN3 not needed", AiSettings{}, 48000, false, std::nullopt, ""},
        {"DFN3 at 44.1 kHz", settings_, 44100, true, std::nullopt, "DFN3 build expects 48 kHz"},
        {"no rnnoise configured", AiSettings{}, 48000, false, "mini",
         "rnnoise engine not available: no TARKEL_RNN_EXE program is configured"},
        {"no models folder", no_models, 48000, false, "mini",
         "rnnoise engine not available: no TARKEL_RNN_MODELS folder is configured"},
        {"no such model", settings_, 48000, false, "big",
         "rnnoise model not found: " + (models_ / "big_48k.bin").string()},
        {"rnnoise not there", missing_rnn, 48000, false, "mini",
         "cannot start " + missing.string() + ": No such file or directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto check = [&] { require_engines(row.settings, row.sr, row.dfn3, row.rnnoise); };
        if (row.refusal.empty())
            EXPECT_NO_THROW(check());
        else
            expect_error<tarkel::Error>(check, row.refusal);
    }
    // The same line the engine's run gives.
    expect_error<tarkel::Error>([&] { (void)run_dfn3(gone, take(480, 0.5), 48000, 8, false); },
                                "cannot start " + missing.string() + ": No such file or directory");
    EXPECT_TRUE(runs().empty()) << "no engine was started by a check";
    EXPECT_FALSE(fs::exists(settings_.CACHE)) << "the cache was not touched";
}

TEST_F(AiEngines, TheCacheIsKeyedByTheSignalTheEngineSees) {
    // A take of few distinct values: the 1e-12 added to the peak does not scale with the level, so
    // the normalised samples of a quieter copy differ in their last bits, and one that lies on a
    // float32 rounding boundary would change the key.
    std::vector<double> levels(4800);
    // The samples repeat 0.25, 0.125, -0.0625 and -0.25, so the peak is 0.25 and only four
    // normalised values have to survive the change of level.
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = 0.25 * std::array{1.0, 0.5, -0.25, -1.0}[i % 4];
    const NdArray<double> x = NdArray<double>::vector(levels);
    const NdArray<double> first = run_dfn3(settings_, x, 48000);
    ASSERT_EQ(runs().size(), 1u);

    // The same take again, and ten times quieter: both hits, the second at its own level.
    EXPECT_EQ(run_dfn3(settings_, x, 48000), first);
    // At a peak of 0.025 the added 1e-12 shifts the normalised samples by about 4e-11 of their
    // value, against 4e-12 at 0.25. Both are far below a float32 step, about 1e-7, so the key
    // stays the same.
    NdArray<double> quiet = x;
    for (double& v : quiet.values()) v *= 0.1;
    const NdArray<double> quiet_out = run_dfn3(settings_, quiet, 48000);
    EXPECT_EQ(runs().size(), 1u);
    // The entry was stored by the louder run, so this also shows that a hit is scaled to the level
    // of the take that asks for it.
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(quiet_out(i), 0.1 * first(i), 1e-12) << i;
    // 16 bits is an entry of its own.
    (void)run_dfn3(settings_, x, 48000, 16);
    EXPECT_EQ(runs().size(), 2u);

    // The key: the first 16 digits of coreutils' SHA-1 of the normalised take as float32 bytes.
    std::vector<float> xn(x.size());
    double peak = 0.0;
    for (const double v : x.values()) peak = std::max(peak, std::abs(v));
    // This repeats the normalisation in double and rounds to float32 only at the end; rounding
    // earlier could change a last bit and with it the whole digest. A sample of 0.25 becomes about
    // 0.708, one of 0.125 about 0.354.
    for (std::size_t i = 0; i < x.size(); ++i) xn[i] = static_cast<float>(x(i) / (peak + 1e-12) * 0.7079457843841379);
    const fs::path bytes = dir_ / "xn.f32";
    // The stream is a temporary and closes at the end of the statement, so all bytes are in the
    // file before sha1sum reads it.
    std::ofstream(bytes, std::ios::binary)
        .write(reinterpret_cast<const char*>(xn.data()), static_cast<std::streamsize>(xn.size() * sizeof(float)));
    const std::string key = foundation::run_process({"/usr/bin/sha1sum", bytes.string()}, std::chrono::seconds(30))
                                .stdout_tail.substr(0, 16);
    // The suffix carries the bit depth, and the runs that gave none are stored under b8. The same
    // take at 16 bits shares the digest and differs only in the suffix.
    const fs::path entry = settings_.CACHE / (key + "_b8.npy");
    ASSERT_TRUE(fs::exists(entry)) << entry;
    EXPECT_TRUE(fs::exists(settings_.CACHE / (key + "_b16.npy")));
    // Exactly two entries also means that the quieter copy added none and that no partly written
    // file stayed behind.
    EXPECT_EQ(entries(settings_.CACHE), 2u);

    // A damaged entry fails with its file named; there is no quiet fresh run.
    const fs::path damaged = settings_.CACHE / (key + "_b16.npy");
    // Truncating leaves only the six bytes that open every .npy file, so the entry looks like the
    // right format but has no version, header or data.
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << "\x93NUMPY";
    try {
        (void)run_dfn3(settings_, x, 48000, 16);
        ADD_FAILURE() << "no error";
    } catch (const foundation::NpzError& e) {
        EXPECT_NE(std::string(e.what()).find(damaged.string()), std::string::npos) << e.what();
    }
    // The count is unchanged, so the failed read did not start the engine again.
    EXPECT_EQ(runs().size(), 2u);

    // Another tool reads the entry as what it is.
    if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0) {
        // The skip comes after every check that does not need numpy, so those have already run on
        // a machine without it.
        GTEST_SKIP() << "Debian's python3 with numpy is not installed; the cache entry was not read by numpy";
    }
    const foundation::ProcessOutcome numpy = foundation::run_process(
        {"/usr/bin/python3", "-c", "import numpy, sys; a = numpy.load(sys.argv[1]); print(a.dtype, a.ndim, a.shape[0])",
         entry.string()},
        std::chrono::seconds(60));
    EXPECT_EQ(numpy.stdout_tail, "float64 1 4800\n") << numpy.stderr_tail;
}

TEST(AiSettingsFromEnvironment, ReadsTheFourVariables) {
    ::setenv("TARKEL_DFN3_EXE", "/opt/dfn3/deep-filter", 1);
    ::setenv("TARKEL_RNN_EXE", "/opt/rnn/rnnoise_heavy", 1);
    ::setenv("TARKEL_RNN_MODELS", "/opt/rnn/models", 1);
    ::setenv("TARKEL_UBF_AI_CACHE", "/var/cache/ubf", 1);
    // All four variables are set here, so each field must come from its own. The timeout has no
    // variable and keeps its default of 1800 seconds.
    AiSettings s = ai_settings_from_environment();
    EXPECT_EQ(s.DFN3_EXE, "/opt/dfn3/deep-filter");
    EXPECT_EQ(s.RNN_EXE, "/opt/rnn/rnnoise_heavy");
    EXPECT_EQ(s.RNN_MODELS, "/opt/rnn/models");
    EXPECT_EQ(s.CACHE, "/var/cache/ubf");
    EXPECT_EQ(s.timeout_s, 1800.0);
    for (const char* name : {"TARKEL_DFN3_EXE", "TARKEL_RNN_EXE", "TARKEL_RNN_MODELS", "TARKEL_UBF_AI_CACHE"})
        ::unsetenv(name);
    ::setenv("XDG_CACHE_HOME", "/tmp/cache-home", 1);
    // With the variables gone, programs and models stay empty, meaning not configured, while the
    // cache still gets a folder below XDG_CACHE_HOME.
    s = ai_settings_from_environment();
    EXPECT_TRUE(s.DFN3_EXE.empty() && s.RNN_EXE.empty() && s.RNN_MODELS.empty());
    EXPECT_EQ(s.CACHE, "/tmp/cache-home/TarkelStudio/ubf_ai");
}

TEST(AiGain, MeasuresTheEnginesGainPerBin) {
    const std::size_t n = 4096;
    const NdArray<double> x = take(n, 0.3), silent(Shape{n});
    // A 512-point transform of a real signal has 512 / 2 + 1 = 257 bins.
    const std::size_t F = 257;
    struct Case {
        const char* what;
        const NdArray<double>& dry;
        const NdArray<double>& wet;
        std::int64_t smooth_f;
        double inside, edge;
    };
    // Smoothing over three bins counts the missing neighbour of an edge bin as 0: with a gain of 1
    // everywhere, bin 0 gets (0 + 1 + 1) / 3 = 2/3. Widths 1 and 0 leave the edges equal to the
    // inside.
    const Case cases[] = {
        {"identical: 1, the edge bins 2/3", x, x, 3, 1.0, 2.0 / 3.0},
        {"a silent dry bin: clipped to 1", silent, x, 3, 1.0, 2.0 / 3.0},
        {"a removed bin: gmin", x, silent, 1, 0.001, 0.001},
        {"smooth_f 0: no smoothing", x, x, 0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NdArray<double> G = ai_gain(c.dry, c.wet, 512, 128, c.smooth_f);
        ASSERT_EQ(G.dim(0), F);
        // The last frame lies past the signals' end, where both are silent.
        for (std::size_t t = 0; t + 1 < G.dim(1); ++t) {
            // Only the first and last bins lack a neighbour, so they are checked apart from bins 1
            // to 255.
            EXPECT_NEAR(G(0, t), c.edge, 1e-12);
            EXPECT_NEAR(G(F - 1, t), c.edge, 1e-12);
            for (std::size_t k = 1; k + 1 < F; ++k) ASSERT_NEAR(G(k, t), c.inside, 1e-12) << k << " " << t;
        }
    }
    // The frames both signals have: 1 + (2048 + 512 - 128) / 128 of the shorter.
    EXPECT_EQ(ai_gain(x, take(n / 2, 0.3), 512, 128).dim(1), 20u);
    // The shorter signal is now the dry one: the frame count must be 1 + 2432 / 128 = 20 whichever
    // side is short.
    EXPECT_EQ(ai_gain(take(n / 2, 0.3), x, 512, 128).dim(1), 20u);
}

}  // namespace
}  // namespace tarkel::ubf
