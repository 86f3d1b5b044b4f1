// The transcription window as a user meets it: its rows before anything is transcribed, its
// scores and word diffs against a recording's own transcript, and a run in progress. Transcripts
// are seeded and a run's reports handed over by hand, so no model is loaded and nothing is decoded.
#include "tools/gui_screenshots/scenes.h"
#include "transcription/transcription.h"
#include "views/tests/qt_test_support.h"
#include "views/tests/transcription_window_probe.h"
#include "views/transcription_window.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::tools {
namespace {

using transcription::TrackAudio;
using views::testing::TranscriptionWindowProbe;

TrackAudio rendered(std::string label, std::string settings, std::string key) {
    TrackAudio track;
    track.label = std::move(label);
    track.settings = std::move(settings);
    track.audio = signal::AudioBuffer::vector(48000);
    track.sample_rate = 48000;
    track.identity = transcription::TrackIdentity::of(std::move(key), 48000);
    return track;
}

TrackAudio without_mode() {
    TrackAudio track;
    track.label = "(no algorithm selected)";
    track.note = "no algorithm selected";
    return track;
}

// The window over `tracks`, its bodies kept by a launcher nobody runs but for the read of
// `reference`, the recording's own transcript when there is one, and its clock at `clock`.
std::unique_ptr<TranscriptionWindow> window_over(std::vector<TrackAudio> tracks,
                                                 std::optional<std::string> reference = std::nullopt,
                                                 std::function<double()> clock = {}) {
    auto launcher = std::make_shared<views::testing::ManualLauncher>();
    std::function<views::ReferenceRead()> provider;
    if (reference) provider = [reference] { return views::ReferenceRead([reference] { return reference; }); };
    auto window = std::make_unique<TranscriptionWindow>(
        TranscriptionWindowArgs{.file_label = "quad_take.wav",
                                .tracks_provider = [tracks = std::move(tracks)] { return tracks; },
                                .reference_provider = std::move(provider),
                                .launcher = launcher,
                                .clock = std::move(clock)});
    if (reference) (void)TranscriptionWindowProbe(*window).read_reference(*launcher);
    return window;
}

QImage shown(TranscriptionWindow& window) {
    window.move(0, 0);
    window.show();
    views::testing::pump_for(std::chrono::milliseconds(60));
    return window.grab().toImage();
}

// Three tracks before an Update: one transcribed earlier (its text known), one pending, one
// without a mode.
QImage rows() {
    std::vector<TrackAudio> tracks = {rendered("Delay and Sum", "Window Hann · Steer Azimuth 30°", "ds"),
                                      rendered("MVDR", "", "mvdr"), without_mode()};
    const auto known = *tracks[0].identity;
    auto window = window_over(std::move(tracks));
    TranscriptionWindowProbe probe(*window);
    probe.seed_known(probe.model(), probe.effective_language(), known,
                     "The quick brown fox jumps over the lazy dog, then naps in the warm afternoon sun.");
    window->resync();
    return shown(*window);
}

// Three tracks scored against the recording's own transcript: two with marks, the better in
// bold, one without a mode; the legend under the box.
QImage scored() {
    std::vector<TrackAudio> tracks = {rendered("Delay and Sum", "Window Hann", "ds"),
                                      rendered("MVDR", "Diagonal Loading 0.01", "mvdr"), without_mode()};
    auto window =
        window_over(std::move(tracks), "The quick brown fox jumps over the lazy dog, then naps in the warm sun.");
    TranscriptionWindowProbe probe(*window);
    probe.enter_transcript(0, "The quick brown fox jumps over the lazy dog, then naps in the warm sun.");
    probe.enter_transcript(1, "The quack brown fox jumped over lazy dog then naps in a warm sun.");
    return shown(*window);
}

// A transcript heard in other words: one run of marks longer than a row shows at once, coloured
// in several spans so that it reaches the row in pieces, each under the one before.
QImage other_words() {
    std::string reference, heard;
    for (int k = 0; k < 12; ++k) {
        reference += "The quick brown fox jumps over the lazy dog, then naps in the warm sun. ";
        heard += "Der schnelle braune Fuchs springt ueber den faulen Hund und schlaeft dann. ";
    }
    auto window = window_over({rendered("Delay and Sum", "Window Hann", "ds")}, reference);
    TranscriptionWindowProbe probe(*window);
    probe.enter_transcript(0, heard);
    return shown(*window);
}

// Update clicked, then the run's reports of its track twelve seconds into forty, 7.3 s after the start.
void run_twelve_seconds_in(TranscriptionWindow& window, TranscriptionWindowProbe& probe,
                           views::testing::FakeClock& clock) {
    window.resync();
    probe.update_btn().click();
    probe.report(views::run_stage::TRACK, 0, 1);
    probe.report(views::run_stage::SEGMENT, views::segment_units(12.4), views::segment_units(40.0));
    clock.advance(7.3);
    probe.drain();
}

// A run decoding the second of two tracks, twelve seconds into its forty, seven since Update.
QImage running() {
    std::vector<TrackAudio> tracks = {rendered("Delay and Sum", "Window Hann", "ds"), rendered("MVDR", "", "mvdr")};
    const auto known = *tracks[0].identity;
    auto clock = std::make_shared<views::testing::FakeClock>();
    auto window = window_over(std::move(tracks), std::nullopt, [clock] { return clock->now(); });
    TranscriptionWindowProbe probe(*window);
    probe.seed_known(probe.model(), probe.effective_language(), known,
                     "The quick brown fox jumps over the lazy dog, then naps in the warm sun.");
    run_twelve_seconds_in(*window, probe, *clock);
    return shown(*window);
}

// A run decoding a track whose name is longer than the row has room for: the name cut to "…",
// the counts after it ("12 s of 40 s", "7 s elapsed") whole.
QImage running_long_name() {
    auto clock = std::make_shared<views::testing::FakeClock>();
    auto window = window_over({rendered("Generalized Beamformer · Tarkel Quad · Calibrated Beam 30°", "", "gb")},
                              std::nullopt, [clock] { return clock->now(); });
    TranscriptionWindowProbe probe(*window);
    run_twelve_seconds_in(*window, probe, *clock);
    return shown(*window);
}

// An Update on a machine without an internet connection: the model's first-use download failed,
// and the red line says where the model's file goes.
QImage model_offline() {
    auto window = window_over({rendered("Delay and Sum", "Window Hann", "ds"), rendered("MVDR", "", "mvdr")});
    TranscriptionWindowProbe probe(*window);
    window->resync();
    probe.update_btn().click();
    probe.report(views::run_stage::LOADING, 0, 0);
    probe.end_run("Could not load the small speech model: Could not resolve host: huggingface.co",
                  "/home/ana/.local/share/TarkelStudio/models/ggml-small.bin");
    return shown(*window);
}

}  // namespace

std::vector<PictureScene> transcription_scenes() {
    return {{"transcription_window_rows", rows},
            {"transcription_window", scored},
            {"transcription_window_other_words", other_words},
            {"transcription_window_running", running},
            {"transcription_window_running_long_name", running_long_name},
            {"transcription_window_model_offline", model_offline}};
}

}  // namespace tarkel::tools
