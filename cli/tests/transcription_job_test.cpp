/*
 * Runs the command line's transcription job from argument list to printed output and compares what
 * comes out on both streams. The earlier tests call cli_main inside this process with real
 * transcription jobs and a scripted engine, so the recognised words are fixed and whole reports
 * can be compared after steady() has blanked the timings. The download tests add a local HTTPS
 * server and a one-row model catalogue on top of the same fixture. The last tests start the
 * program itself on a small generated model. Model state is process-wide, so the in-process
 * fixture resets it before and after a test.
 */
#include "cli/transcription_job.h"

#include "audio/sound_file.h"
#include "audio/tests/length_fixtures.h"
#include "cli/cli_main.h"
#include "cli/processing_run.h"
#include "cli/tests/cli_test_support.h"
#include "foundation/digest.h"
#include "foundation/https_download.h"
#include "foundation/json_writer.h"
#include "foundation/tests/https_test_server.h"
#include "foundation/text.h"
#include "foundation/version.h"
#include "tarkel_test_paths.h"
#include "transcription/model_catalogue.h"
#include "transcription/scoring.h"
#include "transcription/speech_input.h"
#include "transcription/speech_model.h"
#include "transcription/tests/failing_model_hosts.h"
#include "transcription/tests/scripted_engine.h"
#include "transcription/tests/tiny_whisper_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::cli {
namespace {

using testing::ConsoleCapture;
using testing::run_program;
using testing::sh;
using testing::TempDir;
using transcription::testing::ScriptedEngine;

// Channel c is a sine that advances 0.03 * (c + 1) radians a frame at amplitude 0.2, so the second
// channel has twice the frequency of the first. Because the channels differ, a mixdown that
// dropped or swapped material would give other samples than the expected ones.
signal::AudioBuffer tone(std::size_t frames, std::size_t channels) {
    signal::AudioBuffer buffer = signal::AudioBuffer::matrix(frames, channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c)
            buffer(f, c) =
                0.2f * static_cast<float>(std::sin(0.03 * static_cast<double>(f) * static_cast<double>(c + 1)));
    return buffer;
}

// Each number after `label` in `text` replaced by W.
std::string blank_numbers_after(std::string text, const std::string& label, const std::string& digits) {
    // The search goes on one character past the label just handled, not at its start, so it moves
    // forward through the text and ends even though the text changes length under it.
    for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
        const std::size_t from = at + label.size();
        // For `"wall_seconds": 0.0123,` the run of digits stops at the comma and the result is
        // `"wall_seconds": W,`. A number that runs to the end of the text gives npos here, which
        // the next line turns into the remaining length.
        const std::size_t to = text.find_first_not_of(digits, from);
        if (to != from) text.replace(from, (to == std::string::npos ? text.size() : to) - from, "W");
    }
    return text;
}

// The run-to-run values replaced, so the rest compares whole.
std::string steady(std::string text) {
    // The JSON number may carry an exponent, so e, + and - count as part of it and 1.2e-05 becomes
    // a single W. The text report prints fixed decimals, for which digits and the point are
    // enough.
    text = blank_numbers_after(std::move(text), "\"wall_seconds\": ", "0123456789.e+-");
    return blank_numbers_after(std::move(text), "decode time          : ", "0123456789.");
}

// What a caller of the program would see: the exit status and the two output streams, kept apart.
struct Outcome {
    int status = 0;
    std::string out, err;
};

// Transcribing and processing go to the real functions. The other two jobs are stubs that do
// nothing, so arguments that reach them would show success without any work behind it.
Jobs real_jobs() {
    Jobs jobs;
    jobs.transcribe_file = [](const std::string& input, bool as_json, const TranscriptionRequest& request) {
        return transcribe_file(input, as_json, request);
    };
    jobs.run = [](const Arguments& args, const std::optional<TranscriptionRequest>& request) {
        return run(args, request);
    };
    jobs.dump_vmp = [](const std::string&, bool) { return 0; };
    jobs.enable_fuel_metering = [] {};
    return jobs;
}

// Runs one command line in this process. A refusal arrives as an ExitRequest exception, and it is
// turned here into a status and a line on standard error, which lets the tests compare refusals
// and successes the same way.
Outcome cli(const std::vector<std::string>& argv) {
    ConsoleCapture console;
    ParserOutput output;
    Outcome outcome;
    try {
        outcome.status = cli_main(argv, real_jobs(), output);
    } catch (const ExitRequest& request) {
        outcome.status = request.status;
        // The message carries no line break of its own, so one is added; this is why the expected
        // refusals below end in "\n". It is written while the capture is still active and so lands
        // in outcome.err.
        if (request.message) foundation::write_err(*request.message + "\n");
    }
    outcome.out = console.out();
    outcome.err = console.err();
    return outcome;
}

// Members are initialised in the order they are declared: dir_ has to come before the environment
// guards and input_, which build paths from it, and engine_ before installed_, which takes it.
// Moving a declaration can therefore break the fixture.
class TranscribeJob : public ::testing::Test {
protected:
    void SetUp() override {
        transcription::_reset_model_state();
        // 32000 frames at 16000 Hz are the "2.0 s" that the reports below state. The input already
        // has the model's rate, so its frame count is also the number of samples the engine gets.
        audio::write_float_sound_file(input_, tone(32000, 2), 16000);
        // The file's content is no model at all. It has to exist under an absolute path for the
        // job to accept it as a local model; the words come from the scripted engine.
        model_ = dir_.write("models/own.bin", "weights").string();
        engine_->segments = {{" Hello,", 1.0}, {" w\u00f6rld.", 2.5}};
    }
    void TearDown() override { transcription::_reset_model_state(); }

    TempDir dir_;
    // Points the data folder into the temporary directory, so models and settings are looked up
    // under data/TarkelStudio there and not in the folder of whoever runs the tests.
    tarkel::testing::EnvGuard data_home_{"XDG_DATA_HOME", (dir_ / "data").string()};
    tarkel::testing::EnvGuard local_{"LOCALAPPDATA", std::nullopt};
    std::filesystem::path input_ = dir_ / "speech.wav";
    std::string model_;
    std::shared_ptr<ScriptedEngine> engine_ = std::make_shared<ScriptedEngine>();
    ScriptedEngine::Installed installed_{engine_};
};

// A file of another build under a catalogue model's name is the model's last word, said once: its
// path and what to do, and no line saying a transcription started.
TEST_F(TranscribeJob, ALocalModelFileOfAnotherDigestIsNamedBeforeAnyTranscribing) {
    // The catalogue's file name for 'tiny' in the data folder, but with other content, so the file
    // is found locally and then fails the digest comparison.
    const auto own = dir_.write("data/TarkelStudio/models/ggml-tiny.bin", "weights of my own");
    const Outcome r = cli({"--transcribe", "--input", input_.string(), "--model", "tiny"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Standard error is compared whole, which also proves that neither a "downloading" nor a
    // "transcribing" line was written.
    EXPECT_EQ(r.err, "cli: input=" + input_.string() +
                         " (32000 samples, 2 ch, 16000 Hz), transcribed as is\n"
                         "cli: Could not load the tiny speech model: " +
                         own.string() +
                         " is not the published 'tiny' (SHA-1 differs); remove it or give it with --model "
                         "/abs/path\n");
    EXPECT_TRUE(engine_->calls().empty());
}

// The unprocessed input is read by the processing run's rule: a FLAC whose STREAMINFO calls its
// length unknown or claims other than it holds, or that holds bytes past its last frame or is cut
// inside it, is counted before its summary line and transcribed for the frames it holds, the claim
// said in one line first.
TEST_F(TranscribeJob, AFlacIsTranscribedForTheFramesItHolds) {
    for (const tarkel::testing::LengthFixture& flac : tarkel::testing::flac_length_fixtures()) {
        SCOPED_TRACE(flac.path.filename().string());
        const std::string input = flac.path.string();
        const Outcome r = cli({"--transcribe", "--input", input, "--model", model_});
        EXPECT_EQ(r.status, 0) << r.err;
        // A fixture with an empty note expects the input line first. The others expect their
        // warning line ahead of it, and the summary already shows the counted frames, not the
        // claimed ones.
        EXPECT_TRUE(r.err.starts_with((flac.note.empty() ? "" : "cli: warning: " + flac.line() + "\n") +
                                      "cli: input=" + input + " (" + std::to_string(flac.frames) +
                                      " samples, 2 ch, 16000 Hz), transcribed as is\n"))
            << r.err;
        EXPECT_EQ(engine_->last_samples().size(), static_cast<std::size_t>(flac.frames)) << "16 kHz mono";
    }
}

// The same input is reported three ways: with no reference, with a reference that differs in some
// words, and with a reference when the engine hears nothing.
TEST_F(TranscribeJob, TheTextFormWithoutAndWithAReference) {
    const Outcome plain = cli({"--transcribe", "--input", input_.string(), "--model", model_});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(steady(plain.out),
              "transcription\n"
              "  model                : " +
                  model_ +
                  " (en)\n"
                  "  decode time          : W s for 2.0 s of audio\n"
                  "\ndetected text\nHello, w\u00f6rld.\n");
    EXPECT_EQ(plain.err.find("cli: downloading"), std::string::npos) << "the model is local";
    // The line that says it transcribes follows the model's load.
    EXPECT_TRUE(plain.err.starts_with(
        "cli: input=" + input_.string() +
        " (32000 samples, 2 ch, 16000 Hz), transcribed as is\n[transcribe] loaded model=" + model_ + " device="))
        << plain.err;
    EXPECT_TRUE(plain.err.ends_with(" compute_type=auto\ncli: transcribing 2.0 s with model '" + model_ + "'\n"))
        << plain.err;

    const auto reference = dir_.write("reference.txt", "  hello there\nworld\n");
    const transcription::TranscriptionScore s = transcription::score("  hello there\nworld\n", "Hello, w\u00f6rld.");
    ASSERT_EQ(s.characters.substitutions, 1);
    ASSERT_EQ(s.characters.deletions, 5);
    const Outcome scored =
        cli({"--transcribe", "--input", input_.string(), "--model", model_, "--reference-file", reference.string()});
    EXPECT_EQ(scored.status, 0);
    EXPECT_EQ(steady(scored.out),
              "transcription\n"
              "  model                : " +
                  model_ +
                  " (en)\n"
                  "  decode time          : W s for 2.0 s of audio\n"
                  "  WER                  : 66.67 % (1 hits, 1 sub, 1 del, 0 ins; 3 reference words)\n"
                  "  CER                  : 40.00 % (1 sub, 5 del, 0 ins; 15 reference characters)\n"
                  "\noriginal text\nhello there\nworld\n"
                  "\ndetected text\nHello, w\u00f6rld.\n"
                  "\ndiff  {+heard, not in the original+} [-in the original, not heard-]\n"
                  "Hello, {+w\u00f6rld.+}[-there-] [-world-]\n");

    // With no segments the transcript is empty. The one reference word is then a deletion, 1 / 1
    // or 100.00 %, and the report prints a placeholder in place of the missing text.
    engine_->segments.clear();
    const Outcome nothing =
        cli({"--transcribe", "--input", input_.string(), "--model", model_, "--reference", "hello"});
    EXPECT_NE(nothing.out.find("  WER                  : 100.00 % (0 hits, 0 sub, 1 del, 0 ins; 1 reference words)\n"),
              std::string::npos)
        << nothing.out;
    EXPECT_NE(nothing.out.find("\ndetected text\n(nothing recognised)\n"), std::string::npos) << nothing.out;
}

// The model gets exactly what to_16k makes of the whole audio, though the audio reaches it block
// by block through a scratch file: a run's output of several chunks (two channels at 48 kHz, mixed
// down and resampled) and a 16-bit recording of twelve channels at 44.1 kHz transcribed as it is.
TEST_F(TranscribeJob, TheModelHearsTheWholeAudioAsOneBufferGivesIt) {
    // Copies the samples into a vector so that they can be compared exactly with what the engine
    // got. No tolerance is allowed: a block border that changed even one sample would fail the
    // test.
    const auto values = [](const signal::AudioBuffer& buffer) {
        return std::vector<float>(buffer.samples().begin(), buffer.samples().end());
    };
    const auto quad = dir_ / "quad.wav";
    audio::write_pcm16_wav(quad, tone(48000 * 25, 4), 48000);
    const auto out = dir_ / "out.wav";
    // A processing run with --transcribe feeds the model the run's output, not its input, so the
    // four-channel file is heard as the processed two-channel result.
    const Outcome run = cli({"--input", quad.string(), "--tarkel", "Tarkel Quad", "--mode", "Beam and Omni", "--output",
                             out.string(), "--transcribe", "--model", model_});
    ASSERT_EQ(run.status, 0) << run.err;
    int rate = 0;
    // The expectation is built from the output file as written. The channel count and rate are
    // asserted first, since with one channel at 16 kHz neither the mixdown nor the resampling
    // would be exercised.
    const signal::AudioBuffer written = audio::read_sound_file(out, &rate);
    ASSERT_EQ(written.channels(), 2u);
    ASSERT_EQ(rate, 48000);
    EXPECT_TRUE(engine_->last_samples() == values(transcription::to_16k(written, rate)));

    const auto twelve = dir_ / "twelve.wav";
    audio::write_pcm16_wav(twelve, tone(44100 * 25, 12), 44100);
    const Outcome as_is = cli({"--transcribe", "--input", twelve.string(), "--model", model_});
    ASSERT_EQ(as_is.status, 0) << as_is.err;
    // The file is read back, so the 16-bit rounding is in both sides of the comparison. The rate
    // is given as 44100 because read_sound_file fills `rate` within this same argument list, and
    // the order in which arguments are evaluated is not specified.
    EXPECT_TRUE(engine_->last_samples() == values(transcription::to_16k(audio::read_sound_file(twelve, &rate), 44100)));
}

// The whole report is compared, so a member that is renamed, moved or newly added fails here.
// "French" is reported as "fr", and the reference keeps its line break because it is written as
// given, not as scored.
TEST_F(TranscribeJob, TheJsonReportComparesWhole) {
    const auto reference = dir_.write("reference.txt", "Hello world\n");
    const Outcome r = cli({"--transcribe", "--json", "--input", input_.string(), "--model", model_, "--reference-file",
                           reference.string(), "--language", "French"});
    ASSERT_EQ(r.status, 0) << r.err;
    // One of two words is right and one substituted: wer and mer are 1 / 2, wip is 1/2 * 1/2 = 25
    // and wil its complement, 75. One of ten characters differs, which makes cer 10. Output,
    // tarkel and mode are null because no processing took place.
    EXPECT_EQ(steady(r.out),
              "{\n"
              "  \"schema\": 1,\n"
              "  \"app_version\": \"" +
                  std::string(foundation::VERSION) +
                  "\",\n"
                  "  \"input\": {\n"
                  "    \"path\": \"" +
                  input_.string() +
                  "\",\n"
                  "    \"samples\": 32000,\n    \"channels\": 2,\n    \"sample_rate\": 16000,\n    \"seconds\": 2.0\n"
                  "  },\n"
                  "  \"output\": null,\n  \"tarkel\": null,\n  \"mode\": null,\n"
                  "  \"transcription\": {\n"
                  "    \"model\": \"" +
                  model_ +
                  "\",\n"
                  "    \"language\": \"fr\",\n"
                  "    \"audio_seconds\": 2.0,\n"
                  "    \"wall_seconds\": W,\n"
                  "    \"transcript\": \"Hello, w\\u00f6rld.\",\n"
                  "    \"reference\": \"Hello world\\n\",\n"
                  "    \"diff\": \"Hello, {+w\\u00f6rld.+}[-world-]\",\n"
                  "    \"score\": {\n"
                  "      \"wer\": 50.0,\n      \"mer\": 50.0,\n      \"wil\": 75.0,\n      \"wip\": 25.0,\n"
                  "      \"hits\": 1,\n      \"substitutions\": 1,\n      \"deletions\": 0,\n      \"insertions\": 0,\n"
                  "      \"reference_words\": 2,\n      \"hypothesis_words\": 2,\n"
                  "      \"cer\": 10.0,\n"
                  "      \"characters\": {\n"
                  "        \"hits\": 9,\n        \"substitutions\": 1,\n        \"deletions\": 0,\n"
                  "        \"insertions\": 0,\n        \"reference_characters\": 10,\n"
                  "        \"hypothesis_characters\": 10\n"
                  "      }\n"
                  "    }\n"
                  "  }\n"
                  "}\n");
}

// The language asked for gives way to the model's own: with a model named own.en, "fr" is reported
// as "en" and the engine is given "en" as well.
TEST_F(TranscribeJob, AnEnglishOnlyModelReportsEnglishAndAWordlessReferenceIsRefusedFirst) {
    const std::string english = dir_.write("models/own.en", "weights").string();
    const Outcome r = cli({"--transcribe", "--input", input_.string(), "--model", english, "--language", "fr"});
    EXPECT_NE(r.out.find("  model                : " + english + " (en)\n"), std::string::npos) << r.out;
    EXPECT_EQ(engine_->last_options().language, "en");

    // 'small' has no file in this data folder and would need a download. The refusal follows the
    // input line directly, so the reference was checked before a download was announced.
    const Outcome refused =
        cli({"--transcribe", "--input", input_.string(), "--model", "small", "--reference", " ?! -- "});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(refused.err.ends_with("transcribed as is\ncli: the reference text has no words to score against\n"))
        << refused.err;
}

// The first use of a catalogue model downloads it, from a loopback server standing for the host.
class FirstUseDownload : public TranscribeJob {
protected:
    // The base fixture is set up first because the steps here write into its dir_. If the server
    // cannot start, the test is skipped with the reason, and the catalogue has not been touched by
    // then.
    void SetUp() override {
        TranscribeJob::SetUp();
        if (const auto why = tarkel::testing::start_https_test_server(server_)) GTEST_SKIP() << *why;
        transcription::testing::write_tiny_whisper_model(server_->root() / "ggml-tiny-test.bin");
        // The catalogue row gets the digest of the very file the server hands out, so an
        // undisturbed download passes the digest check.
        foundation::Digest sha1(foundation::DigestAlgorithm::sha1);
        sha1.update(foundation::read_file(server_->root() / "ggml-tiny-test.bin"));
        previous_ = transcription::install_model_catalogue(
            {{"tiny-test", "ggml-tiny-test.bin", "ggml-tiny-test.bin", sha1.hex()}});
        // The settings file sends model downloads to the test server, and the guard below names
        // the server's own certificate authority, without which its certificate would have no
        // trusted issuer.
        dir_.write("data/TarkelStudio/settings.ini", "[General]\nspeech_model_host=" + server_->base_url() + "\n");
        trust_.emplace(foundation::EXTRA_CA_VARIABLE, server_->ca_file().string());
    }
    void TearDown() override {
        // TearDown also runs after a skip. Without a server the catalogue was never replaced and
        // previous_ is empty, so installing it then would wipe the real catalogue for later tests.
        if (server_) transcription::install_model_catalogue(previous_);
        TranscribeJob::TearDown();
    }
    std::optional<tarkel::testing::HttpsTestServer> server_;
    // Optional because the variable's value, the path of the server's certificate file, exists
    // only once the server has started.
    std::optional<tarkel::testing::EnvGuard> trust_;
    std::vector<transcription::CatalogueRow> previous_;
};

TEST_F(FirstUseDownload, IsAnnouncedOnceBeforeTheDecode) {
    const std::string line = "cli: downloading speech model 'tiny-test' into " +
                             (dir_ / "data" / "TarkelStudio" / "models").string() + " (first use only)\n";
    const Outcome first = cli({"--transcribe", "--input", input_.string(), "--model", "tiny-test"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::size_t at = first.err.find(line);
    EXPECT_NE(at, std::string::npos) << first.err;
    // The announcement has to come before the decode line, and the next check searches on from one
    // character later to prove that it is not repeated.
    EXPECT_LT(at, first.err.find("cli: transcribing")) << first.err;
    EXPECT_EQ(first.err.find(line, at + 1), std::string::npos);

    // Forgets the loaded model, so the second run has to find the downloaded file on disk and not
    // a model still held in memory.
    transcription::_reset_model_state();
    const Outcome second = cli({"--transcribe", "--input", input_.string(), "--model", "tiny-test"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err.find("cli: downloading"), std::string::npos) << second.err;
}

TEST_F(FirstUseDownload, WithTheHostUnreachableTheFailureNamesItAndLeavesNothing) {
    // The catalogue and settings still point at the server's address, so the download is tried and
    // finds nothing listening.
    server_->stop();
    const Outcome r = cli({"--transcribe", "--input", input_.string(), "--model", "tiny-test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string start =
        "cli: could not download the speech model 'tiny-test' -- the first use of a model needs an "
        "internet connection (127.0.0.1). Details: Could not load the tiny-test speech model: ";
    // Only the beginning of the message is fixed. What follows it is the transport's own wording,
    // which is not compared.
    EXPECT_NE(r.err.find(start), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cli: transcribing"), std::string::npos) << "nothing was transcribed: " << r.err;
    const auto models = dir_ / "data" / "TarkelStudio" / "models";
    EXPECT_FALSE(std::filesystem::exists(models)) << "a failed first download leaves no empty models folder";
}

// Each way a reachable host fails a first use names it: a host that serves another file, which
// no connection would mend, as a digest that differs; a trickle under the sample download's floor
// and an answer libcurl refuses for its header's length as a download that could not be had.
TEST_F(FirstUseDownload, EachFailureOfAReachableHostSaysWhatHappened) {
    const std::string bytes = foundation::read_file(server_->root() / "ggml-tiny-test.bin");
    foundation::Digest served(foundation::DigestAlgorithm::sha1);
    served.update(bytes);
    // Held in a variable so that the lowered speed limit, computed from the model's size, stays in
    // force for the whole loop.
    const transcription::testing::ModelSpeedFloor trickle_fails(transcription::testing::trickle_floor(bytes.size()));
    for (const transcription::testing::FailingHost& host : transcription::testing::failing_hosts(bytes.size())) {
        SCOPED_TRACE(host.name);
        transcription::testing::use_host(host, server_->base_url(), served.hex());
        // Each host starts from a clean model state, so a failure or a model remembered from the
        // host before cannot answer for this one.
        transcription::_reset_model_state();
        const Outcome r = cli({"--transcribe", "--input", input_.string(), "--model", "tiny-test"});
        EXPECT_EQ(r.status, 1);
        const std::string failure = "Could not load the tiny-test speech model: " + host.failure + "\n";
        // Hosts with pinned_sha1 set serve a file of another digest and expect the bare failure.
        // The others expect the same failure behind the sentence about the internet connection.
        // The job chooses between the two by the type of the exception.
        EXPECT_TRUE(r.err.ends_with(host.pinned_sha1 ? "cli: " + failure
                                                     : "cli: could not download the speech model 'tiny-test' -- the "
                                                       "first use of a model needs an internet connection "
                                                       "(127.0.0.1). Details: " +
                                                           failure))
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir_ / "data" / "TarkelStudio" / "models"));
    }
}

// A model that is neither a catalogue name nor a file is refused before any download is announced.
TEST_F(FirstUseDownload, AnUnknownModelIsRefusedBeforeAnyDownload) {
    // The name looks like a file but is neither an absolute path nor a catalogue name. The list in
    // the message holds just 'tiny-test' because the fixture's catalogue has that one row.
    const Outcome r = cli({"--transcribe", "--input", input_.string(), "--model", "tiny.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(
        r.err.ends_with("transcribed as is\ncli: unknown speech model 'tiny.bin': not a model file (give its "
                        "absolute path) and not one of tiny-test\n"))
        << r.err;
    EXPECT_EQ(r.err.find("downloading"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "data" / "TarkelStudio" / "models"));
}

// ---- the real program on a generated model given by absolute path ----

class RealProgram : public ::testing::Test {
protected:
    void SetUp() override { transcription::testing::write_tiny_whisper_model(model_); }
    TempDir dir_;
    // The space in the file name is deliberate in effect: these commands go through a shell, and a
    // path passed without sh() would be split in two.
    std::filesystem::path model_ = dir_ / "tiny model.bin";
};

TEST_F(RealProgram, TranscribesAStereoInputAndScoresWhatItPrinted) {
    const auto input = dir_ / "stereo48k.wav";
    const signal::AudioBuffer audio = tone(48000 * 2, 2);
    audio::write_float_sound_file(input, audio, 48000);
    const auto r = run_program("--transcribe --json --input " + sh(input.string()) + " --model " + sh(model_.string()) +
                                   " --reference 'the quick brown fox'",
                               dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto report = dir_.write("report.json", r.out);
    // An independent parser has to accept the report, which catches broken JSON that the text
    // searches below would miss.
    EXPECT_EQ(std::system(("/usr/bin/python3 -m json.tool '" + report.string() + "' >/dev/null").c_str()), 0) << r.out;
    EXPECT_NE(r.err.find("[transcribe] loaded model=" + model_.string() + " device=cpu compute_type=auto\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("cuda"), std::string::npos) << "a build without CUDA tries no CUDA rung: " << r.err;

    // The report gives the length of what the model heard, so the expected value is counted from
    // the resampled samples and not from the input's 2 * 48000 frames.
    const double audio_seconds = static_cast<double>(transcription::to_16k(audio, 48000).frames()) / 16000.0;
    EXPECT_NE(r.out.find("\"audio_seconds\": " + foundation::repr_real(audio_seconds) + ","), std::string::npos)
        << r.out;
    const std::string member = "\"transcript\": \"";
    const std::size_t from = r.out.find(member);
    ASSERT_NE(from, std::string::npos) << r.out;
    const std::size_t to = r.out.find('"', from + member.size());
    ASSERT_NE(to, std::string::npos) << r.out;
    // What a generated model recognises is not fixed in the test. The score is computed again from
    // the transcript the program printed, so the report is checked against its own words.
    foundation::JsonWriter json;
    transcription::score("the quick brown fox", r.out.substr(from + member.size(), to - from - member.size()))
        .write_json(json);
    std::string expected;
    const std::string score = json.finish();
    // As a member: indented two levels deeper, no final line break.
    for (std::size_t i = 0; i + 1 < score.size(); ++i)
        expected += score[i] == '\n' ? std::string("\n    ") : std::string(1, score[i]);
    EXPECT_NE(r.out.find("\"score\": " + expected + "\n"), std::string::npos) << r.out;
}

// Follows the transcription through the forms a processing run can print: JSON, text after a
// profile, and JSON with a profile. It ends with a model that fails to load after the output was
// written.
TEST_F(RealProgram, AProcessingRunTranscribesItsOutputIntoEachReport) {
    const auto input = dir_ / "quad.wav";
    audio::write_float_sound_file(input, tone(16000, 4), 16000);
    const std::string common = "--input " + sh(input.string()) +
                               " --tarkel 'Tarkel Quad' --mode 'Delay and Sum' --transcribe --model " +
                               sh(model_.string());
    const auto json = run_program(common + " --json", dir_);
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("  \"output\": null,\n  \"tarkel\": \"Tarkel Quad\",\n  \"mode\": \"Delay and Sum\",\n"
                            "  \"transcription\": {\n"),
              std::string::npos)
        << json.out;

    const auto text = run_program(common + " --profile", dir_);
    ASSERT_EQ(text.status, 0) << text.err;
    // In text form the profile comes first, then a blank line, then the transcription; the model
    // row is looked for from that point on.
    const std::size_t split = text.out.find("\n\ntranscription\n");
    ASSERT_NE(split, std::string::npos) << text.out;
    EXPECT_TRUE(text.out.starts_with("profile\n"));
    EXPECT_NE(text.out.find("  model                : " + model_.string() + " (en)\n", split), std::string::npos);

    const auto profiled = run_program(common + " --profile --json", dir_);
    ASSERT_EQ(profiled.status, 0) << profiled.err;
    const std::size_t profile = profiled.out.find("\n  \"profile\": {");
    const std::size_t transcription_member = profiled.out.find("\n  },\n  \"transcription\": {\n");
    EXPECT_NE(profile, std::string::npos);
    EXPECT_GT(transcription_member, profile) << "the eleventh member, after profile";

    // The transcription fails only after the processing has written its file. The run then reports
    // status 1 and prints nothing on standard output, but it does not take the finished sound file
    // back.
    const auto broken = dir_.write("broken.bin", "not a model");
    const auto out = dir_ / "kept.wav";
    const auto failed = run_program("--input " + sh(input.string()) +
                                        " --tarkel 'Tarkel Quad' --mode 'Delay and Sum'"
                                        " --transcribe --model " +
                                        sh(broken.string()) + " --output " + sh(out.string()),
                                    dir_);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_TRUE(failed.err.ends_with("\ncli: Could not load the " + broken.string() +
                                     " speech model: invalid model data (bad magic)\n"))
        << failed.err;
    EXPECT_TRUE(std::filesystem::exists(out)) << "the written output stays";
}

}  // namespace
}  // namespace tarkel::cli
