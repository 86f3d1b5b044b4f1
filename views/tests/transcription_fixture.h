#pragma once
#include "foundation/digest.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "transcription/model_catalogue.h"
#include "transcription/speech_model.h"
#include "transcription/transcription.h"
#include "views/tests/qt_test_support.h"
#include "views/tests/transcription_window_probe.h"
#include "views/transcription_window.h"

#include <gtest/gtest.h>
#include <QtCore/QStringList>
#include <QtWidgets/QLabel>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::views::testing {

/// The row's whole transcript once the event loop has shown every piece of it: the pieces' texts
/// joined by the spaces they were cut at.
inline QString whole_transcript(const TranscriptRow& row) {
    (void)pump_until([&] { return !row.transcript_pending(); }, std::chrono::seconds(10));
    QStringList texts;
    for (const QLabel* label : row.transcript_labels()) texts << label->text();
    return texts.join(u' ');
}

/// A track with a second of silence at 16 kHz and the identity (`key`, 16000 frames); none for
/// `key` none.
inline transcription::TrackAudio audio_track(std::string label, std::optional<std::string> key,
                                             std::string settings = {}) {
    transcription::TrackAudio track;
    track.label = std::move(label);
    track.audio = signal::AudioBuffer::vector(16000);
    if (key) track.identity = transcription::TrackIdentity::of(*key, 16000);
    track.settings = std::move(settings);
    return track;
}

/// A track without audio, with `note` saying why.
inline transcription::TrackAudio silent_track(std::string label, std::string note = {}) {
    transcription::TrackAudio track;
    track.label = std::move(label);
    track.note = std::move(note);
    return track;
}

/// The window's world in a test: a catalogue of three models ("small", the English-only
/// "tiny.en", "base"), of which "small" lies in the models folder; a tracks provider over
/// `tracks` (or failing with `provider_error`); the callbacks' calls recorded; a launcher that
/// keeps the workers' bodies for the test to run.
class TranscriptionWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_application();
        transcription::_reset_model_state();
        std::filesystem::create_directories(transcription::models_dir());
        const std::string weights = "scripted weights";
        foundation::write_file_atomically(transcription::models_dir() / "ggml-small.bin", weights);
        foundation::Digest sha1(foundation::DigestAlgorithm::sha1);
        sha1.update(weights);
        previous_catalogue_ = transcription::install_model_catalogue(
            {{"small", "ggml-small.bin", "ggml-small.bin", sha1.hex()},
             {"tiny.en", "ggml-tiny.en.bin", "ggml-tiny.en.bin", std::string(40, 'a')},
             {"base", "ggml-base.bin", "ggml-base.bin", std::string(40, 'b')}});
    }
    void TearDown() override {
        windows_.clear();
        transcription::install_model_catalogue(previous_catalogue_);
        transcription::_reset_model_state();
    }

    /// A window over this fixture's provider, callbacks and launcher, unless `args` names its own.
    TranscriptionWindow& make(TranscriptionWindowArgs args = {}) {
        if (args.file_label.empty()) args.file_label = "take.wav";
        if (!args.tracks_provider)
            args.tracks_provider = [this] {
                if (provider_error) throw Error(*provider_error);
                return tracks;
            };
        if (!args.on_reference_change)
            args.on_reference_change = [this](const std::string& text) { stored_references.push_back(text); };
        if (!args.on_model_change)
            args.on_model_change = [this](const std::string& name) { stored_models.push_back(name); };
        if (!args.on_language_change)
            args.on_language_change = [this](const std::string& code) { stored_languages.push_back(code); };
        if (!args.on_metric_change)
            args.on_metric_change = [this](const std::string& key) { stored_metrics.push_back(key); };
        if (!args.launcher) args.launcher = launcher;
        windows_.push_back(std::make_unique<TranscriptionWindow>(std::move(args)));
        return *windows_.back();
    }

    /// Destroys a window made by make() now.
    void destroy(TranscriptionWindow& window) {
        std::erase_if(windows_, [&](const auto& made) { return made.get() == &window; });
    }

    std::vector<transcription::TrackAudio> tracks;
    std::optional<std::string> provider_error;
    std::vector<std::string> stored_references;
    std::vector<std::string> stored_models;
    std::vector<std::string> stored_languages;
    std::vector<std::string> stored_metrics;
    std::shared_ptr<ManualLauncher> launcher = std::make_shared<ManualLauncher>();

private:
    // The models folder the tests fill, and the settings they write, are in a data folder of the
    // fixture's own, which goes with everything in it.
    const tarkel::testing::OwnDataFolder data_;
    std::vector<transcription::CatalogueRow> previous_catalogue_;
    std::vector<std::unique_ptr<TranscriptionWindow>> windows_;
};

}  // namespace tarkel::views::testing
