/*
 * Runs whisper_engine() on tiny model files that the tests write themselves, then checks what the
 * models decode, what they report about their vocabulary and how loading fails. Text comparisons
 * go through two helpers: decode_all gathers the segments a decode hands to its callback, and
 * joined flattens them into one string. The EngineProbe tests load no model; one of them swaps the
 * installed engine, which is shared state, and has to put it back.
 */
#include "transcription/speech_engine.h"

#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"
#include "foundation/thread_launcher.h"
#include "transcription/tests/tiny_whisper_model.h"
#include "transcription/transcription.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace tarkel::transcription {
namespace {

using testing::TinyModelOptions;
using testing::tiny_model_token;
using testing::write_tiny_whisper_model;

struct Segment {
    std::string text;
    double end_s;
};

// The product of a fast and a slow sine, scaled to stay within 0.3 of zero. Nothing here is
// random, so equal lengths give equal samples, which the repeated decodes rely on. A fractional
// sample count is cut down to a whole one.
std::vector<float> speech_like(double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * WHISPER_SR));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * static_cast<float>(std::sin(0.05 * i) * std::sin(0.0003 * i));
    return samples;
}

// Ids of the tokens that the suppression test masks. Besides the single digits these are longer
// texts with a digit inside, " 42" and "x1", and a two-byte text outside ASCII.
std::vector<int> digit_ids() {
    std::vector<int> ids;
    for (const char* text : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", " 42", "x1", "\xd9\xa3"})
        ids.push_back(tiny_model_token(text));
    return ids;
}

std::vector<Segment> decode_all(const SpeechModel& model, const std::vector<float>& samples,
                                DecodeOptions options = {}) {
    std::vector<Segment> segments;
    // Returning true asks for the next segment. The text arrives as a view, so it is copied to
    // outlast the callback.
    model.decode(samples, options, [&](std::string_view text, double end_s) {
        segments.push_back({std::string(text), end_s});
        return true;
    });
    return segments;
}

std::string joined(const std::vector<Segment>& segments) {
    std::string text;
    for (const auto& segment : segments) text += segment.text;
    return text;
}

class WhisperEngineTest : public ::testing::Test {
protected:
    // Numbers each file (model-0.bin, model-1.bin), so a test can make several models without
    // overwriting an earlier one's file.
    std::shared_ptr<const SpeechModel> model(const TinyModelOptions& options = {}) {
        const auto path = dir_ / ("model-" + std::to_string(count_++) + ".bin");
        write_tiny_whisper_model(path, options);
        return whisper_engine()->create_model(path.string(), "cpu", "auto");
    }

    // GoogleTest builds a new fixture for each test, so the directory object and the counter are
    // not shared between tests.
    tarkel::testing::TempDir dir_;
    int count_ = 0;
};

TEST_F(WhisperEngineTest, ADecodeGivesSegmentsWithTextAndEndTimesTheSameEachTimeAndOnTwoThreads) {
    const auto tiny = model();
    const auto clip = speech_like(5.0);
    const std::vector<Segment> first = decode_all(*tiny, clip);
    ASSERT_FALSE(first.empty());
    EXPECT_FALSE(foundation::strip(first.front().text).empty()) << first.front().text;
    EXPECT_GT(first.front().end_s, 0.0);

    EXPECT_EQ(joined(decode_all(*tiny, clip)), joined(first)) << "the same audio decoded again";

    std::string on_thread[2];
    {
        // Both strings are read right after this block, so the threads must have finished once
        // workers goes out of scope. Each lambda refers to its own array element, so the threads
        // share only the const model and the clip.
        std::vector<foundation::WorkerThread> workers;
        for (std::string& text : on_thread)
            workers.push_back(foundation::start_thread("decode", [&] { text = joined(decode_all(*tiny, clip)); }));
    }
    EXPECT_EQ(on_thread[0], joined(first));
    EXPECT_EQ(on_thread[1], joined(first));
}

TEST_F(WhisperEngineTest, TheVocabularySizeDecidesTheEndOfTextAndTheLanguages) {
    struct Row {
        int n_vocab;
        int token_end;
        bool english, french, cantonese;
    };
    // Going from 51864 to 51865 moves the end of text up by one and brings in the other languages;
    // 51866 adds Cantonese ("yue") and leaves the end of text where it was.
    const std::vector<Row> rows = {
        {51864, 50256, true, false, false},  // English only
        {51865, 50257, true, true, false},   // 99 languages
        {51866, 50257, true, true, true},    // 100 languages
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.n_vocab);
        const auto tiny = model({.n_vocab = row.n_vocab, .say = std::nullopt});
        EXPECT_EQ(tiny->token_end(), row.token_end);
        EXPECT_EQ(tiny->knows_language("en"), row.english);
        EXPECT_EQ(tiny->knows_language("fr"), row.french);
        EXPECT_EQ(tiny->knows_language("yue"), row.cantonese);
        EXPECT_FALSE(tiny->knows_language("xx"));
        EXPECT_EQ(tiny->token_text(tiny_model_token(" 42")), " 42");
    }
}

TEST_F(WhisperEngineTest, SuppressedIdsAreNeverEmitted) {
    const auto says_seven = model({.n_vocab = 51865, .say = tiny_model_token("7")});
    const auto clip = speech_like(3.0);
    // The unmasked run shows that this model does emit sevens when free to, so their absence below
    // comes from the suppressed ids.
    const std::string free_text = joined(decode_all(*says_seven, clip));
    EXPECT_TRUE(free_text.starts_with("777")) << free_text;

    DecodeOptions options;
    options.suppressed = {-1};
    for (const int id : digit_ids()) options.suppressed.push_back(id);
    const std::string masked = joined(decode_all(*says_seven, clip, options));
    // An empty result would pass both digit checks below without proving anything.
    EXPECT_FALSE(foundation::strip(masked).empty());
    // This loop sees ASCII digits only, so the two-byte text needs the separate search after it.
    for (const char c : masked) EXPECT_FALSE(c >= '0' && c <= '9') << masked;
    EXPECT_EQ(masked.find("\xd9\xa3"), std::string::npos) << masked;
}

TEST_F(WhisperEngineTest, StoppingAfterTheFirstSegmentOrAbortingEndsTheDecodeWithoutAFailure) {
    const auto tiny = model();
    const auto clip = speech_like(35.0);  // two decode windows, so two segments
    // With a single segment, the count of 1 below would hold even if the callback's false were
    // ignored.
    ASSERT_GE(decode_all(*tiny, clip).size(), 2u);

    int seen = 0;
    tiny->decode(clip, {}, [&](std::string_view, double) {
        ++seen;
        return false;
    });
    EXPECT_EQ(seen, 1);

    DecodeOptions aborted;
    std::stop_source stopped;
    // Stopped before the decode begins, so not even the first segment may arrive. An exception
    // would fail the test as well, since nothing here catches it.
    stopped.request_stop();
    aborted.stop = stopped.get_token();
    EXPECT_TRUE(decode_all(*tiny, clip, aborted).empty());
}

TEST_F(WhisperEngineTest, BrokenModelFilesFailWithTheEnginesOneLine) {
    const auto whole = dir_ / "whole.bin";
    write_tiny_whisper_model(whole);
    const std::string bytes = foundation::read_file(whole);
    std::string random(4096, '\0');
    // Repeatable noise: the index times a large odd constant, keeping bits 13 to 20 of the
    // product. Index 0 gives 0 and index 1 gives 0xBB, the same on every run.
    for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);

    struct Row {
        const char* name;
        std::optional<std::string> bytes;  // none: no file
        std::string expected;              // the message, or its start when it ends in "..."
    };
    // The cut files stop at different depths: half the bytes still hold some tensors, 8 bytes hold
    // barely the start, and the header row ends 20 bytes before the first tensor name searched
    // for, so no tensor can load.
    const std::vector<Row> rows = {
        {"missing", std::nullopt, "failed to open '" + (dir_ / "missing").string() + "'"},
        {"empty", "", "invalid model data (bad magic)"},
        {"random bytes", random, "invalid model data (bad magic)"},
        {"truncated", bytes.substr(0, bytes.size() / 2),
         "not all tensors loaded from model file - expected 50, got ..."},
        {"magic only", bytes.substr(0, 8), "..."},
        {"header only", bytes.substr(0, bytes.find("encoder.positional_embedding") - 20),
         "no tensors loaded from model file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = dir_ / row.name;
        // The "missing" row writes nothing, so its path names a file that does not exist.
        if (row.bytes) dir_.write(row.name, *row.bytes);
        const std::string message = tarkel::testing::message_of<SpeechEngineError>(
            [&] { (void)whisper_engine()->create_model(path.string(), "cpu", "auto"); });
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        // Needed for the "magic only" row, whose empty prefix would accept this text too.
        EXPECT_NE(message, "(no error)");
        EXPECT_FALSE(message.empty());
        // Drops the three dots and compares the rest as a prefix. "got ..." becomes "got ", which
        // leaves the number of loaded tensors open, while "..." alone becomes empty and matches
        // any message.
        if (row.expected.ends_with("...")) {
            EXPECT_TRUE(message.starts_with(row.expected.substr(0, row.expected.size() - 3))) << message;
        } else {
            EXPECT_EQ(message, row.expected);
        }
    }
}

TEST_F(WhisperEngineTest, ThisBuildHasNoCudaDevice) {
    EXPECT_TRUE(whisper_engine()->has_device("cpu"));
    EXPECT_FALSE(whisper_engine()->has_device("cuda"));
    const auto path = dir_ / "model.bin";
    // The file is a complete model, so the failure expected below comes from the device and not
    // from the data.
    write_tiny_whisper_model(path);
    EXPECT_EQ(tarkel::testing::message_of<SpeechEngineError>(
                  [&] { (void)whisper_engine()->create_model(path.string(), "cuda", "auto"); }),
              "this build of the speech engine has no CUDA support");
}

TEST(EngineProbe, TheInstalledEngineDecidesAndTheHintNamesNoCudaMarker) {
    EXPECT_TRUE(engine_available());
    // Installing returns the engine that was in place, kept here to be restored. The check in
    // between is an EXPECT, which carries on after a failure; an ASSERT would return early and
    // leave later tests without an engine.
    const auto linked = install_speech_engine(nullptr);
    EXPECT_FALSE(engine_available());
    install_speech_engine(linked);
    EXPECT_TRUE(engine_available());

    const std::string hint = missing_dependency_hint();
    EXPECT_NE(hint.find("speech engine"), std::string::npos) << hint;
    EXPECT_EQ(hint.find('\n'), std::string::npos) << hint;
    // Lowered so that a marker written in capitals is found too; this works only for markers that
    // are themselves lower case.
    const std::string lowered = foundation::ascii_lower(hint);
    for (const std::string_view marker : _CUDA_MARKERS) EXPECT_EQ(lowered.find(marker), std::string::npos) << marker;
}

TEST(EngineProbe, DiagnosticLinesCarryTheTagAndEndTheLine) {
    tarkel::testing::CapturedStderr err;
    _vlog("loaded model=x");
    // An empty message still prints the tag, its trailing space and the newline.
    _vlog("");
    EXPECT_EQ(err.text(), "[transcribe] loaded model=x\n[transcribe] \n");
}

}  // namespace
}  // namespace tarkel::transcription
