/*
 * Exercises model loading, caching, the fall from CUDA to the CPU, and transcription, through the
 * public calls. Most tests install a ScriptedEngine that records each create and decode as a line
 * of text and fails on request, so the order of attempts can be read back from calls(). The last
 * group runs the real engine on a tiny generated model file. The model cache and the switch to the
 * CPU belong to the process, so the fixtures reset them around each test.
 */
#include "transcription/speech_model.h"

#include "foundation/digest.h"
#include "foundation/tests/test_support.h"
#include "foundation/thread_launcher.h"
#include "transcription/model_catalogue.h"
#include "transcription/tests/scripted_engine.h"
#include "transcription/tests/tiny_whisper_model.h"
#include "transcription/transcription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tarkel::transcription {
namespace {

using testing::ScriptedEngine;
using tarkel::testing::message_of;

// Matching by prefix lets one helper count at two levels: "create " counts all load attempts, and
// "create " plus a path counts those for one model on any device.
std::size_t count_of(const std::vector<std::string>& calls, std::string_view start) {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& call) { return call.starts_with(start); }));
}

// A control that keeps each segment report as (seconds decoded, seconds in all).
foundation::JobControl seconds_to(std::vector<std::pair<double, double>>& progress) {
    // The default stop token can never ask for a stop, so this control only observes. The callback
    // holds a reference, so the vector must outlive the control.
    return foundation::JobControl(std::stop_token(),
                                  [&progress](std::string_view stage, std::int64_t done, std::int64_t total) {
                                      EXPECT_EQ(stage, SEGMENT_STAGE);
                                      progress.emplace_back(segment_seconds(done), segment_seconds(total));
                                  });
}

// Two seconds at 16 kHz, which is why progress totals in the tests are 2.0.
const std::vector<float> clip(16000 * 2, 0.1f);

// Every test starts from a fresh process's model state, a per-user folder of its own and a model
// file given by absolute path (the user's own file: no catalogue, no download).
class LoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the reset, a model cached by an earlier test, or its switch to the CPU, would
        // change which attempts this one sees.
        _reset_model_state();
        model_ = dir_.write("own-model.bin", "weights").string();
    }
    void TearDown() override { _reset_model_state(); }

    // Declared before the guards and set up first, because the data folder's path is built from
    // it.
    tarkel::testing::TempDir dir_;
    tarkel::testing::EnvGuard data_home_{"XDG_DATA_HOME", (dir_ / "data").string()};
    tarkel::testing::EnvGuard local_{"LOCALAPPDATA", std::nullopt};
    std::string model_;
};

// The engine is installed while the fixture is constructed, before SetUp() and the test body run.
// engine_ must stay declared ahead of installed_, which is initialised from it.
class ScriptedLoadTest : public LoadTest {
protected:
    std::shared_ptr<ScriptedEngine> engine_ = std::make_shared<ScriptedEngine>();
    ScriptedEngine::Installed installed_{engine_};
};

TEST_F(ScriptedLoadTest, ACudaRungThatFailsFallsToTheCpuAndTheModelIsCachedUnderItsName) {
    engine_->create_failures["cuda"] = "no CUDA device";
    tarkel::testing::CapturedStderr err;
    const auto first = load_model(model_);
    EXPECT_EQ(err.text(), "[transcribe] model " + model_ +
                              " on cuda unavailable: no CUDA device\n[transcribe] loaded model=" + model_ +
                              " device=cpu compute_type=auto\n");
    EXPECT_TRUE(model_is_loaded(model_));
    EXPECT_EQ(load_model(model_), first);
    // The two creates are the failed CUDA attempt and the CPU one, both from the first load.
    EXPECT_EQ(count_of(engine_->calls(), "create "), 2u) << "the second load is a cache hit";
    EXPECT_FALSE(std::filesystem::exists(models_dir())) << "a source that is a file needs no models folder";
}

TEST_F(ScriptedLoadTest, WhenEveryRungFailsTheCpuErrorIsReportedAndNothingCached) {
    // The two rungs fail with different texts, so the message shows which error was kept: the
    // CPU's, from the last attempt.
    engine_->create_failures = {{"cuda", "no CUDA device"}, {"cpu", "not a model file"}};
    tarkel::testing::CapturedStderr err;
    EXPECT_EQ(message_of<TranscriptionError>([&] { (void)load_model(model_); }),
              "Could not load the " + model_ + " speech model: not a model file");
    EXPECT_EQ(message_of<TranscriptionError>([&] { (void)transcribe(clip, model_); }),
              "transcription failed: Could not load the " + model_ + " speech model: not a model file");
    EXPECT_FALSE(model_is_loaded(model_));
}

TEST_F(ScriptedLoadTest, ForcingTheCpuTriesNoCuda) {
    tarkel::testing::CapturedStderr err;
    (void)load_model(model_, true);
    EXPECT_EQ(engine_->calls(), std::vector<std::string>{"create " + model_ + " cpu auto"});
    EXPECT_EQ(err.text().find("cuda"), std::string::npos) << err.text();
}

TEST_F(ScriptedLoadTest, ADeviceTheEngineLacksIsNeverTriedNorLogged) {
    // Unlike a scripted create failure, an absent device leaves neither a create call nor an
    // "unavailable" line.
    engine_->absent_devices = {"cuda"};
    tarkel::testing::CapturedStderr err;
    (void)load_model(model_);
    EXPECT_EQ(engine_->calls(), std::vector<std::string>{"create " + model_ + " cpu auto"});
    EXPECT_EQ(err.text(), "[transcribe] loaded model=" + model_ + " device=cpu compute_type=auto\n");
}

TEST_F(ScriptedLoadTest, TwoThreadsAskingForOneUncachedModelLoadItOnce) {
    // Holding the first creation open keeps the load lock taken while the main thread checks it
    // and the other worker may arrive.
    engine_->hold_creation = true;
    std::shared_ptr<const ModelEntry> loaded[2];
    {
        tarkel::testing::CapturedStderr err;
        // The workers live in this inner scope so that they are finished before the results are
        // read below. The captured stderr is declared earlier and therefore outlives them.
        std::vector<foundation::WorkerThread> workers;
        for (auto& entry : loaded)
            workers.push_back(foundation::start_thread("load", [&] { entry = load_model(model_); }));
        ASSERT_TRUE(engine_->wait_until_held());
        // The call has to return false at once instead of waiting: the release comes after it on
        // this same thread, so a blocking call would never end.
        EXPECT_FALSE(clear_model_cache()) << "a load holds the lock";
        engine_->release();
    }
    EXPECT_EQ(loaded[0], loaded[1]);
    EXPECT_EQ(count_of(engine_->calls(), "create "), 1u);
    EXPECT_TRUE(clear_model_cache());
    EXPECT_FALSE(model_is_loaded(model_));
}

TEST_F(ScriptedLoadTest, ADecodeFailureNamingCudaSwitchesTheProcessToTheCpu) {
    engine_->segments = {{" Hello", 1.0}, {" there.", 2.0}};
    engine_->decode_failure = "CuDNN_STATUS_EXECUTION_FAILED";
    // Limiting the failure to CUDA lets the CPU attempt succeed. The error text counts as a CUDA
    // failure through its "CuDNN" part, matched without regard to case.
    engine_->failing_device = "cuda";
    tarkel::testing::CapturedStderr err;
    EXPECT_EQ(transcribe(clip, model_), "Hello there.");
    EXPECT_NE(err.text().find("[transcribe] CUDA decode failed, retrying on CPU: CuDNN_STATUS_EXECUTION_FAILED\n"),
              std::string::npos)
        << err.text();
    EXPECT_TRUE(model_is_loaded(model_));
    const std::size_t creates = count_of(engine_->calls(), "create ");
    (void)load_model(model_);
    EXPECT_EQ(count_of(engine_->calls(), "create "), creates) << "(name, true) is the cached CPU model";

    // A second file is needed here, since the first model is already cached and would start no
    // create at all.
    const std::string other = dir_.write("other.bin", "w").string();
    (void)load_model(other);
    EXPECT_EQ(engine_->calls().back(), "create " + other + " cpu auto") << "no later load tries CUDA";
    EXPECT_EQ(count_of(engine_->calls(), "create " + other), 1u);
}

TEST_F(ScriptedLoadTest, AFailureWithoutAMarkerIsNotRetriedAndTheModelStays) {
    engine_->segments = {{" Hello", 1.0}};
    // The text speaks of a GPU but holds no marker, so one decode is all that happens and the
    // cached model is kept.
    engine_->decode_failure = "GPU out of memory";
    EXPECT_EQ(message_of<TranscriptionError>([&] { (void)transcribe(clip, model_); }),
              "transcription failed: GPU out of memory");
    EXPECT_EQ(count_of(engine_->calls(), "decode "), 1u);
    EXPECT_TRUE(model_is_loaded(model_));
}

TEST_F(ScriptedLoadTest, ACancelInTheSecondAttemptPassesUnwrapped) {
    engine_->segments = {{" Hello", 1.0}};
    engine_->decode_failure = "cuda error";
    engine_->failing_device = "cuda";
    // The CUDA attempt fails before it looks at the stop; the CPU attempt is the one that sees it.
    std::stop_source stopped;
    stopped.request_stop();
    tarkel::testing::CapturedStderr err;
    EXPECT_THROW((void)transcribe(clip, model_, std::nullopt, foundation::JobControl(stopped.get_token())), Cancelled);
    // Two decodes prove that the retry had begun, so the Cancelled above came out of the CPU
    // attempt without being turned into a TranscriptionError.
    EXPECT_EQ(count_of(engine_->calls(), "decode "), 2u);
}

TEST_F(ScriptedLoadTest, TheDecodeGetsTheSettingsAndSegmentsAsTheyCome) {
    // The blank second segment adds nothing to the text but still reports progress. The third ends
    // at 9.0 s in a 2 s clip, so its report is held to 2.0.
    engine_->segments = {{" Bonjour", 1.5}, {"  ", 1.8}, {" tout le monde.", 9.0}};
    std::vector<std::pair<double, double>> progress;
    tarkel::testing::CapturedStderr err;
    EXPECT_EQ(transcribe(clip, model_, "fr", seconds_to(progress)), "Bonjour tout le monde.");
    const DecodeOptions options = engine_->last_options();
    EXPECT_EQ(options.language, "fr");
    EXPECT_EQ(options.temperature, 0.0f);
    EXPECT_EQ(options.beam_size, 5);
    EXPECT_FALSE(options.prompt.has_value());
    EXPECT_EQ(options.suppressed, (std::vector<int>{-1, 1, 2, 4})) << "the non-speech set, then the digit tokens";
    EXPECT_EQ(progress, (std::vector<std::pair<double, double>>{{1.5, 2.0}, {1.8, 2.0}, {2.0, 2.0}}));

    // The scripted engine must first list the language, or the request would be refused before any
    // decode. This language brings an initial prompt, where "fr" above had none.
    engine_->languages.push_back("zh");
    (void)transcribe(clip, model_, "zh");
    EXPECT_EQ(engine_->last_options().prompt, std::string(INITIAL_PROMPTS[0].second));
}

TEST_F(ScriptedLoadTest, ALanguageTheModelLacksStartsNoDecode) {
    tarkel::testing::CapturedStderr err;
    EXPECT_EQ(message_of<TranscriptionError>([&] { (void)transcribe(clip, model_, "yue"); }),
              "transcription failed: the " + model_ + " model has no language 'yue'");
    EXPECT_EQ(count_of(engine_->calls(), "decode "), 0u);
    EXPECT_EQ(transcribe(clip, model_ + "", "fr"), "") << "no segments: the empty text";
}

TEST_F(ScriptedLoadTest, AnEmptyNameIsCachedUnderTheEmptyNameAndLoadsTheDefaultModel) {
    // The catalogue entry and the weights below are made for "small", so another default would
    // look for a model this test does not provide.
    if (DEFAULT_MODEL() != "small") GTEST_SKIP() << "TARKEL_WHISPER_MODEL is set";
    const std::string weights = "default weights";
    foundation::Digest sha1(foundation::DigestAlgorithm::sha1);
    sha1.update(weights);
    // The digest is computed from the very bytes written below, so the file already in the models
    // folder matches its catalogue entry.
    const auto previous = install_model_catalogue({{"small", "ggml-small.bin", "ggml-small.bin", sha1.hex()}});
    dir_.write("data/TarkelStudio/models/ggml-small.bin", weights);
    tarkel::testing::CapturedStderr err;
    (void)load_model("");
    EXPECT_TRUE(model_is_loaded(""));
    // The cache key is the name as it was asked for, not the model it resolves to, so "" and
    // "small" are separate entries.
    EXPECT_FALSE(model_is_loaded("small"));
    EXPECT_EQ(engine_->calls().front(), "create " + (models_dir() / "ggml-small.bin").string() + " cuda auto");
    // The catalogue is shared by the process, so the earlier one is put back for later tests.
    install_model_catalogue(previous);
}

TEST_F(ScriptedLoadTest, AModelsFolderThatCannotBeMadeStopsTheLoadBeforeAnyRung) {
    // A regular file stands where a folder is needed, so no directory can be created beneath it.
    // The guard below overrides the fixture's data folder until this test ends.
    dir_.write("blocked", "a file where the data folder would be");
    tarkel::testing::EnvGuard blocked("XDG_DATA_HOME", (dir_ / "blocked").string());
    const std::string folder = (dir_ / "blocked" / "TarkelStudio" / "models").string();
    const std::string message = message_of<TranscriptionError>([&] { (void)load_model("small"); });
    // Only the start is compared, because the rest is the system's own reason and differs between
    // platforms.
    EXPECT_TRUE(message.starts_with("Could not create the models folder " + folder + ": ")) << message;
    EXPECT_TRUE(engine_->calls().empty());
}

TEST_F(LoadTest, WithoutAnEngineTheLoadGivesTheHint) {
    ScriptedEngine::Installed none(nullptr);
    EXPECT_EQ(message_of<TranscriptionError>([&] { (void)load_model(model_); }), missing_dependency_hint());
}

TEST(CudaFailure, IsRecognisedByAMarkerInAnyCase) {
    // One marker anywhere in the text is enough, even inside a library's file name. "cud a" below
    // shows that the letters must be contiguous.
    for (const char* text : {"CUDA out of memory", "cannot open libcudnn_ops.so.9", "LIBCUBLAS failed", "cuBLAS error"})
        EXPECT_TRUE(_looks_like_cuda_failure(text)) << text;
    for (const char* text : {"GPU out of memory", "", "cud a"}) EXPECT_FALSE(_looks_like_cuda_failure(text)) << text;
}

// ---- the real engine on generated models ----

class RealEngineTest : public LoadTest {
protected:
    void SetUp() override {
        // The base runs first because it resets the model state and sets model_ to the scripted
        // tests' dummy file, which the next line replaces.
        LoadTest::SetUp();
        model_ = (dir_ / "tiny.bin").string();
        testing::write_tiny_whisper_model(model_);
    }
    tarkel::testing::CapturedStderr quiet_;
};

TEST_F(RealEngineTest, TheDigitTokensAreThoseOfTheVocabularyThatHoldADigit) {
    // The list is in id order, as digit_ids must be: the vocabulary opens with three texts without
    // digits, so "0" has id 3 and the last entry id 15. That last one is a digit outside ASCII,
    // and the filler words hold letters only.
    std::vector<int> expected;
    for (const char* text : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", " 42", "x1", "\xd9\xa3"})
        expected.push_back(testing::tiny_model_token(text));
    EXPECT_EQ(load_model(model_)->digit_ids, expected);
}

TEST_F(RealEngineTest, ProgressFollowsTheSegmentsAndNeverPassesTheBuffersEnd) {
    const std::vector<float> five_seconds(5 * WHISPER_SR, 0.05f);
    std::vector<std::pair<double, double>> progress;
    const std::string text = transcribe(five_seconds, model_, std::nullopt, seconds_to(progress));
    EXPECT_FALSE(text.empty());
    ASSERT_FALSE(progress.empty());
    // The buffer is 5 * 16000 samples, so a segment that runs past it must be reported as ending
    // at 5.0, not later.
    EXPECT_EQ(progress.back(), std::make_pair(5.0, 5.0)) << "a segment ending past the buffer";
    for (const auto& [done, total] : progress) EXPECT_LE(done, total);
}

TEST_F(RealEngineTest, AnEmptyBufferLoadsNothingAndACancelFromTheStartStillCachesTheModel) {
    // The empty buffer is refused before the model is touched, which the check on the cache below
    // confirms.
    EXPECT_EQ(message_of<TranscriptionError>([&] { (void)transcribe({}, model_); }),
              "nothing to transcribe (empty buffer)");
    EXPECT_FALSE(model_is_loaded(model_));

    bool progressed = false;
    std::stop_source stopped;
    // The stop is set before the call, yet loading does not heed it: the model is loaded and
    // cached, and the cancel takes effect before any segment is reported.
    stopped.request_stop();
    EXPECT_THROW(
        (void)transcribe(clip, model_, std::nullopt,
                         foundation::JobControl(stopped.get_token(), [&](std::string_view, std::int64_t,
                                                                         std::int64_t) { progressed = true; })),
        Cancelled);
    EXPECT_TRUE(model_is_loaded(model_));
    EXPECT_FALSE(progressed);
}

}  // namespace
}  // namespace tarkel::transcription
