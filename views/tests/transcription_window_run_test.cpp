// The transcription window's runs: what a worker posts, what the drain makes of it, cancelling,
// closing, and runs on real threads with the scripted engine, a generated model and a download.
#include "foundation/https_download.h"
#include "foundation/parked_workers.h"
#include "foundation/tests/https_test_server.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"
#include "transcription/tests/scripted_engine.h"
#include "transcription/tests/tiny_whisper_model.h"
#include "views/tests/transcription_fixture.h"
#include "views/transcription_window.h"

#include <QtWidgets/QApplication>

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace tarkel::views {
namespace {

namespace msg = run_message;
using namespace std::chrono_literals;
using testing::audio_track;
using testing::count_pixels;
using testing::pump_until;
using testing::TranscriptionWindowProbe;

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// One message as a line: its run id, its kind and its fields.
std::string line(const RunMessage& message) {
    const std::string body = std::visit(
        Overloaded{
            [](const msg::Loading&) { return std::string("loading"); },
            [](const msg::Download& d) {
                return "download " + std::to_string(d.bytes) + " " + (d.total ? std::to_string(*d.total) : "?");
            },
            [](const msg::Fail& f) { return "fail " + f.message; },
            [](const msg::Progress& p) {
                return "progress " + std::to_string(p.index) + " " + std::to_string(p.n) + " " +
                       std::to_string(p.count) + " " + p.label;
            },
            [](const msg::Within& w) {
                return "within " + foundation::repr_real(w.done_s) + " " + foundation::repr_real(w.total_s);
            },
            [](const msg::Text& t) { return "text " + std::to_string(t.index) + " " + t.transcript; },
            [](const msg::Note& n) { return "note " + std::to_string(n.index) + " " + n.message; },
            [](const msg::Done& d) { return std::string(d.cancelled ? "done cancelled" : "done"); },
        },
        message.event);
    return std::to_string(message.run_id) + " " + body;
}

std::vector<std::string> lines(const std::vector<RunMessage>& messages) {
    std::vector<std::string> out;
    for (const RunMessage& message : messages) out.push_back(line(message));
    return out;
}

// ---- the worker and the drain, with the scripted engine and bodies run by hand ----

class RunTest : public testing::TranscriptionWindowTest {
protected:
    void SetUp() override {
        TranscriptionWindowTest::SetUp();
        engine->segments = {{" Hello", 0.5}, {" world.", 1.5}};
        for (int i = 0; i < 6; ++i) tracks.push_back(audio_track("T" + std::to_string(i), "k" + std::to_string(i)));
    }
    // Puts taken messages back and drains them, as the timer would have.
    static void deliver(const TranscriptionWindowProbe& probe, const std::vector<RunMessage>& messages) {
        for (const RunMessage& message : messages) probe.post(message.run_id, message.event);
        probe.drain();
    }
    std::shared_ptr<transcription::testing::ScriptedEngine> engine =
        std::make_shared<transcription::testing::ScriptedEngine>();
    transcription::testing::ScriptedEngine::Installed installed{engine};
    tarkel::testing::CapturedStderr quiet;
    testing::FakeClock clock;
};

TEST_F(RunTest, AnUpdateDecodesOnlyThePendingTracksAndACachedModelIsNotLoadedAgain) {
    TranscriptionWindow& window = make({.clock = clock.clock()});
    TranscriptionWindowProbe probe(window);
    for (const int known : {1, 3, 4})
        probe.seed_known("small", "en", *tracks[static_cast<std::size_t>(known)].identity, "known");
    window.resync();

    probe.update_btn().click();
    EXPECT_EQ(probe.update_btn().text(), "Cancel");
    EXPECT_FALSE(probe.model_combo().isEnabled());
    EXPECT_FALSE(probe.language_combo().isEnabled());
    ASSERT_EQ(launcher->started(), std::vector<std::string>{"transcribe"});
    ASSERT_TRUE(launcher->run_next());
    const std::vector<RunMessage> first = probe.take_messages();
    EXPECT_EQ(lines(first),
              (std::vector<std::string>{"1 loading", "1 progress 0 1 3 T0", "1 within 0.5 1.0", "1 within 1.0 1.0",
                                        "1 text 0 Hello world.", "1 progress 2 2 3 T2", "1 within 0.5 1.0",
                                        "1 within 1.0 1.0", "1 text 2 Hello world.", "1 progress 5 3 3 T5",
                                        "1 within 0.5 1.0", "1 within 1.0 1.0", "1 text 5 Hello world.", "1 done"}));
    deliver(probe, first);
    EXPECT_FALSE(probe.run());
    EXPECT_EQ(probe.update_btn().text(), "Update");
    for (const int idx : {0, 2, 5}) EXPECT_EQ(probe.row(idx).text_label().text(), "Hello world.") << idx;
    EXPECT_EQ(probe.row(1).text_label().text(), "known");

    // Nothing pending: no run, the same run number.
    probe.update_btn().click();
    EXPECT_EQ(probe.run_seq(), 1);
    EXPECT_EQ(launcher->pending(), 0u);

    tracks[2] = audio_track("T2", "k2 rendered anew");
    probe.update_btn().click();
    ASSERT_TRUE(launcher->run_next());
    EXPECT_EQ(lines(probe.take_messages()),
              (std::vector<std::string>{"2 progress 2 1 1 T2", "2 within 0.5 1.0", "2 within 1.0 1.0",
                                        "2 text 2 Hello world.", "2 done"}))
        << "the model is cached: no loading";
}

TEST_F(RunTest, AModelThatFailsToLoadPostsLoadingFailAndDoneAndShowsTheReason) {
    engine->create_failures = {{"cuda", "no CUDA device"}, {"cpu", "the file is damaged"}};
    TranscriptionWindow& window = make({.clock = clock.clock()});
    TranscriptionWindowProbe probe(window);
    probe.update_btn().click();
    ASSERT_TRUE(launcher->run_next());
    const std::vector<RunMessage> messages = probe.take_messages();
    EXPECT_EQ(lines(messages),
              (std::vector<std::string>{
                  "1 loading", "1 fail Could not load the small speech model: the file is damaged", "1 done"}));
    tarkel::testing::CapturedStderr err;
    deliver(probe, messages);
    EXPECT_FALSE(probe.status_label().isHidden());
    EXPECT_EQ(probe.status_label().text(), "Could not load the small speech model: the file is damaged");
    EXPECT_EQ(err.text(), "[transcribe] Could not load the small speech model: the file is damaged\n");
    EXPECT_EQ(probe.progress_label().full_text(), "");
    EXPECT_EQ(probe.update_btn().text(), "Update");
    EXPECT_EQ(probe.row(0).text_label().text(), "press Update to transcribe");

    probe.update_btn().click();
    EXPECT_TRUE(probe.status_label().isHidden()) << "the next Update clears it";
}

TEST_F(RunTest, ATrackThatFailsIsMutedWithItsReasonAndTheRunGoesOn) {
    tracks = {audio_track("T0", "k0"), audio_track("T1", "k1")};
    tracks[0].audio = signal::AudioBuffer::vector(0);
    TranscriptionWindow& window = make({.clock = clock.clock()});
    TranscriptionWindowProbe probe(window);
    probe.update_btn().click();
    ASSERT_TRUE(launcher->run_next());
    const std::vector<RunMessage> messages = probe.take_messages();
    EXPECT_EQ(lines(messages)[2], "1 note 0 nothing to transcribe (empty buffer)");
    EXPECT_EQ(lines(messages).back(), "1 done");
    deliver(probe, messages);
    EXPECT_EQ(probe.row(0).text_label().text(), "nothing to transcribe (empty buffer)");
    EXPECT_TRUE(probe.row(0).muted());
    EXPECT_EQ(probe.row(1).text_label().text(), "Hello world.");
    EXPECT_TRUE(probe.status_label().isHidden()) << "a track's failure is no failure of the window";
    EXPECT_EQ(probe.pending(tracks), std::vector<int>{0});
}

TEST_F(RunTest, ACancelInTheMiddleOfADecodePostsNothingForThatTrackThenDoneCancelled) {
    TranscriptionWindow& window = make({.clock = clock.clock()});
    TranscriptionWindowProbe probe(window);
    probe.update_btn().click();
    bool pressed = false;
    probe.queue().on_post = [&](const RunMessage& message) {
        // Cancel pressed while the first track's first segment is in: this body runs on the GUI
        // thread here, so the press may touch the window.
        if (!pressed && std::holds_alternative<msg::Within>(message.event)) {
            pressed = true;
            probe.update_btn().click();
        }
    };
    ASSERT_TRUE(launcher->run_next());
    EXPECT_EQ(lines(probe.take_messages()),
              (std::vector<std::string>{"1 loading", "1 progress 0 1 6 T0", "1 within 0.5 1.0", "1 done cancelled"}));
    EXPECT_EQ(probe.update_btn().text(), "Update");
    EXPECT_TRUE(probe.model_combo().isEnabled());
    EXPECT_TRUE(probe.language_combo().isEnabled());
    EXPECT_EQ(probe.row(0).text_label().text(), "press Update to transcribe");
    EXPECT_TRUE(probe.status_label().isHidden()) << "a cancel is no failure";
}

TEST_F(RunTest, RunsCancelledBeforeTheirPredecessorEndedPostOnlyDoneWhichTheDrainDrops) {
    TranscriptionWindow& window = make({.clock = clock.clock()});
    TranscriptionWindowProbe probe(window);
    probe.update_btn().click();  // run 1, kept
    probe.update_btn().click();  // cancelled
    probe.update_btn().click();  // run 2, which waits for run 1's worker
    probe.update_btn().click();  // cancelled
    EXPECT_EQ(probe.run_seq(), 2);
    ASSERT_EQ(launcher->run_all(), 2u);
    const std::vector<RunMessage> messages = probe.take_messages();
    EXPECT_EQ(lines(messages), (std::vector<std::string>{"1 done cancelled", "2 done cancelled"}));
    EXPECT_TRUE(engine->calls().empty()) << "nothing was loaded or decoded";
    deliver(probe, messages);
    EXPECT_FALSE(probe.run());
    EXPECT_EQ(probe.row(0).text_label().text(), "press Update to transcribe");
}

TEST_F(RunTest, TheDrainAppliesOnlyTheCurrentRunsMessagesAndShowsItsProgress) {
    TranscriptionWindow& window = make({.reference_text = "hello world", .clock = clock.clock()});
    TranscriptionWindowProbe probe(window);
    probe.seed_known("small", "en", *tracks[4].identity, "hello world");
    window.resync();
    probe.update_btn().click();  // run 1
    probe.update_btn().click();  // cancelled
    probe.update_btn().click();  // run 2
    ASSERT_EQ(probe.run()->id, 2);
    probe.drain();
    EXPECT_EQ(probe.progress_label().full_text(), "starting…   0 s elapsed");

    probe.post(1, msg::Text{0, tracks[0].identity, "stale"});
    probe.post(1, msg::Done{false});
    probe.drain();
    EXPECT_EQ(probe.row(0).text_label().text(), "press Update to transcribe");
    EXPECT_EQ(probe.run()->id, 2) << "an old run's done is dropped too";

    probe.post(2, msg::Loading{});
    probe.drain();
    EXPECT_EQ(probe.progress_label().full_text(), "loading the speech model…") << "at once, without the elapsed part";
    probe.post(2, msg::Progress{5, 2, 3, "T5"});
    probe.post(2, msg::Within{12.5, 40.0});
    probe.drain();
    EXPECT_EQ(probe.progress_label().full_text(), "transcribing 2/3: T5") << "the prefix alone until the next second";
    EXPECT_EQ(probe.row(5).text_label().text(), "transcribing…");
    EXPECT_TRUE(probe.row(5).muted());
    clock.advance(1.25);
    probe.drain();
    EXPECT_EQ(probe.progress_label().full_text(), "transcribing 2/3: T5   12 s of 40 s   1 s elapsed");
    probe.post(2, msg::Within{13.5, 40.0});
    probe.drain();
    EXPECT_EQ(probe.progress_label().full_text(), "transcribing 2/3: T5   12 s of 40 s   1 s elapsed");
    clock.advance(0.8);
    probe.drain();
    EXPECT_EQ(probe.progress_label().full_text(), "transcribing 2/3: T5   14 s of 40 s   2 s elapsed");

    // An empty transcript is no transcript: muted, not kept, still pending; the rows are scored
    // anew, against the reference typed meanwhile.
    probe.ref_edit().setPlainText("hello there");
    probe.post(2, msg::Text{5, tracks[5].identity, ""});
    probe.drain();
    EXPECT_EQ(probe.row(5).text_label().text(), "(no speech recognised)");
    EXPECT_EQ(probe.known_count(), 1u);
    EXPECT_EQ(probe.row(4).score_label().text(), "WER 50.0 %");

    // A transcript without identity is shown and scored, never kept.
    probe.post(2, msg::Text{0, std::nullopt, "hello there"});
    probe.post(2, msg::Note{9, "no row of that index"});
    probe.drain();
    EXPECT_EQ(probe.row(0).text_label().text(), "hello there");
    EXPECT_EQ(probe.known_count(), 1u);
    EXPECT_EQ(probe.pending(tracks), (std::vector<int>{1, 2, 3, 5}));

    probe.post(2, msg::Fail{"Could not load the small speech model: gone"});
    probe.post(2, msg::Done{false});
    probe.drain();
    EXPECT_EQ(probe.status_label().text(), "Could not load the small speech model: gone");
    EXPECT_EQ(probe.progress_label().full_text(), "");
    EXPECT_EQ(probe.update_btn().text(), "Update");
    clock.advance(5);
    probe.drain();
    EXPECT_EQ(probe.progress_label().full_text(), "") << "an idle window paints no counter";
}

TEST_F(RunTest, ADownloadShowsTheBarFilledToItsShare) {
    TranscriptionWindow& window = make({.clock = clock.clock()});
    TranscriptionWindowProbe probe(window);
    window.show();
    probe.update_btn().click();
    EXPECT_TRUE(probe.download_bar().isHidden());
    probe.post(1, msg::Download{40 * 1024 * 1024, 100 * 1024 * 1024});
    probe.drain();
    ASSERT_FALSE(probe.download_bar().isHidden());
    EXPECT_EQ(probe.download_bar().maximum(), 100 * 1024);
    EXPECT_EQ(probe.download_bar().text(), "40 %");
    probe.download_bar().setFixedWidth(200);
    testing::pump_for(20ms);

    // The columns that show the fill's colour, across the groove.
    const QImage bar = testing::grab_png(probe.download_bar(), "transcription_download_bar");
    const QColor fill = probe.download_bar().palette().color(QPalette::Highlight);
    int filled = 0;
    for (int x = 0; x < bar.width(); ++x) {
        bool any = false;
        for (int y = 0; y < bar.height() && !any; ++y) {
            const QColor c = bar.pixelColor(x, y);
            any = std::abs(c.red() - fill.red()) < 40 && std::abs(c.green() - fill.green()) < 40 &&
                  std::abs(c.blue() - fill.blue()) < 40;
        }
        filled += any ? 1 : 0;
    }
    EXPECT_NEAR(static_cast<double>(filled) / bar.width(), 0.4, 0.06) << filled << " of " << bar.width();

    probe.post(1, msg::Done{false});
    probe.drain();
    EXPECT_TRUE(probe.download_bar().isHidden()) << "until the run's end";
}

TEST_F(RunTest, ARunningWindowKeepsItsWidthAndElidesALongProgressLine) {
    TranscriptionWindow& window = make({.clock = clock.clock()});
    TranscriptionWindowProbe probe(window);
    window.show();
    testing::pump_for(20ms);
    const int width = window.width();
    probe.update_btn().click();
    probe.post(1, msg::Download{40 * 1024 * 1024, 100 * 1024 * 1024});
    probe.post(1, msg::Progress{0, 12, 12, "Generalized Beamformer · Tarkel Quad · Calibrated Beam 30°"});
    probe.post(1, msg::Within{1234.0, 3600.0});
    clock.advance(65);
    probe.drain();
    testing::pump_for(20ms);
    EXPECT_EQ(window.width(), width);
    const QString shown = probe.progress_label().text();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_EQ(probe.progress_label().toolTip(), probe.progress_label().full_text()) << "the whole line on hover";
}

// ---- real threads ----

class ThreadedRun : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        tracks = {audio_track("T0", "k0")};
    }
    // Waits, pumping the GUI thread's events, until the window is idle again.
    static bool idle(const TranscriptionWindowProbe& probe) {
        return pump_until([&] { return !probe.run(); }, 30s);
    }
    std::shared_ptr<foundation::ThreadLauncher> threads = std::make_shared<foundation::ThreadLauncher>();
};

TEST_F(ThreadedRun, AnUpdateDuringARunCancelsItAndTheNextRunWaitsForItsWorkerAndDropsItsLateText) {
    engine->hold_at = 2;  // both segments in, the decode not yet returned
    TranscriptionWindow& window = make({.launcher = threads});
    TranscriptionWindowProbe probe(window);
    probe.update_btn().click();
    ASSERT_TRUE(engine->wait_until_held());
    probe.update_btn().click();
    EXPECT_EQ(probe.update_btn().text(), "Update") << "idle at once";
    probe.update_btn().click();
    ASSERT_EQ(probe.run_seq(), 2);
    testing::pump_for(100ms);
    EXPECT_EQ(probe.progress_label().full_text(), "starting…   0 s elapsed") << "run 2 waits for run 1's worker";
    EXPECT_EQ(probe.row(0).text_label().text(), "press Update to transcribe");

    // Run 2's decode fails, so a text on the row could only be run 1's late one.
    engine->hold_at.reset();
    engine->decode_failure = "the decoder broke";
    engine->release();
    ASSERT_TRUE(idle(probe));
    EXPECT_EQ(probe.row(0).text_label().text(), "transcription failed: the decoder broke");
    EXPECT_EQ(probe.known_count(), 0u);
    EXPECT_TRUE(probe.transcripts().empty());
    EXPECT_TRUE(foundation::wait_for_parked_workers(10s));
}

TEST_F(ThreadedRun, CloseProgrammaticallyReturnsWhileTheWorkerIsHeldAndTheWorkerEndsLaterOnItsOwn) {
    engine->hold_at = 1;
    TranscriptionWindow& window = make({.launcher = threads});
    TranscriptionWindowProbe probe(window);
    window.show();
    probe.update_btn().click();
    ASSERT_TRUE(engine->wait_until_held());
    window.close_programmatically();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(probe.run());
    EXPECT_FALSE(probe.worker_ended()) << "still held in its decode";
    destroy(window);

    engine->release();
    EXPECT_TRUE(foundation::wait_for_parked_workers(10s)) << "the parked worker ended and was joined";
}

TEST_F(ThreadedRun, CloseProgrammaticallyWithoutAWorkerClosesAtOnce) {
    TranscriptionWindow& window = make({.launcher = threads});
    window.show();
    window.close_programmatically();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(TranscriptionWindowProbe(window).drain_timer().isActive());
}

// The real engine on generated models in the models folder, as catalogue entries.
class GeneratedModels : public ::testing::Test {
protected:
    void SetUp() override {
        testing::test_application();
        transcription::_reset_model_state();
        std::vector<transcription::CatalogueRow> rows;
        for (const auto& [name, seed] : {std::pair{"tiny-test", 1u}, std::pair{"tiny-other", 2u}}) {
            const std::string file = std::string("ggml-") + name + ".bin";
            std::filesystem::create_directories(transcription::models_dir());
            transcription::testing::write_tiny_whisper_model(transcription::models_dir() / file,
                                                             {.n_vocab = 51865, .say = std::nullopt, .seed = seed});
            foundation::Digest sha1(foundation::DigestAlgorithm::sha1);
            sha1.update(foundation::read_file(transcription::models_dir() / file));
            rows.push_back({name, file, file, sha1.hex()});
        }
        previous_ = transcription::install_model_catalogue(rows);
    }
    void TearDown() override {
        window_.reset();
        EXPECT_TRUE(foundation::wait_for_parked_workers(10s));
        transcription::install_model_catalogue(previous_);
        transcription::_reset_model_state();
        std::filesystem::remove_all(transcription::models_dir());
    }
    TranscriptionWindow& make() {
        window_ =
            std::make_unique<TranscriptionWindow>(TranscriptionWindowArgs{.file_label = "take.wav",
                                                                          .tracks_provider = [this] { return tracks_; },
                                                                          .reference_text = "hello world",
                                                                          .model_name = "tiny-test"});
        return *window_;
    }
    static bool idle(const TranscriptionWindowProbe& probe) {
        return pump_until([&] { return !probe.run(); }, 60s);
    }

    std::vector<transcription::TrackAudio> tracks_ = [] {
        std::vector<transcription::TrackAudio> tracks = {audio_track("T0", "k0"), audio_track("T1", "k1")};
        for (auto& track : tracks) track.audio = signal::AudioBuffer::vector(std::vector<float>(2 * 16000, 0.05f));
        return tracks;
    }();
    tarkel::testing::CapturedStderr quiet_;

private:
    std::vector<transcription::CatalogueRow> previous_;
    std::unique_ptr<TranscriptionWindow> window_;
};

TEST_F(GeneratedModels, UpdateFillsAndScoresEveryRowAndSwitchingModelsBackDecodesNothing) {
    TranscriptionWindow& window = make();
    TranscriptionWindowProbe probe(window);
    probe.update_btn().click();
    ASSERT_TRUE(idle(probe));
    std::vector<QString> first;
    for (const int idx : {0, 1}) {
        SCOPED_TRACE(idx);
        EXPECT_FALSE(probe.row(idx).muted()) << probe.row(idx).text_label().text().toStdString();
        EXPECT_TRUE(probe.row(idx).score_label().text().contains("WER "))
            << probe.row(idx).score_label().text().toStdString();
        first.push_back(probe.row(idx).text_label().text());
    }
    EXPECT_EQ(probe.progress_label().full_text(), "");

    probe.update_btn().click();
    EXPECT_EQ(probe.run_seq(), 1) << "nothing left to decode";

    probe.model_combo().setCurrentIndex(probe.model_combo().findData("tiny-other"));
    probe.update_btn().click();
    EXPECT_EQ(probe.run_seq(), 2);
    ASSERT_TRUE(idle(probe));
    probe.model_combo().setCurrentIndex(probe.model_combo().findData("tiny-test"));
    probe.update_btn().click();
    EXPECT_EQ(probe.run_seq(), 2) << "model A's texts came back without a decode";
    EXPECT_EQ(probe.row(0).text_label().text(), first[0]);
    EXPECT_EQ(probe.row(1).text_label().text(), first[1]);
}

// A catalogue model fetched from a loopback server standing for the model host on its first use.
class FirstUseDownload : public ::testing::Test {
protected:
    void SetUp() override {
        testing::test_application();
        if (const auto why = tarkel::testing::start_https_test_server(server_)) GTEST_SKIP() << *why;
        transcription::_reset_model_state();
        transcription::testing::write_tiny_whisper_model(server_->root() / "ggml-tiny-test.bin");
        bytes_ = foundation::read_file(server_->root() / "ggml-tiny-test.bin");
        foundation::Digest sha1(foundation::DigestAlgorithm::sha1);
        sha1.update(bytes_);
        previous_ = transcription::install_model_catalogue(
            {{"tiny-test", "ggml-tiny-test.bin", "ggml-tiny-test.bin", sha1.hex()}});
        settings_ = transcription::models_dir().parent_path() / "settings.ini";
        std::filesystem::create_directories(settings_.parent_path());
        foundation::write_file_atomically(settings_, "[General]\nspeech_model_host=" + server_->base_url() + "\n");
        trust_.emplace(foundation::EXTRA_CA_VARIABLE, server_->ca_file().string());
        window_ = std::make_unique<TranscriptionWindow>(TranscriptionWindowArgs{
            .file_label = "take.wav",
            .tracks_provider = [] { return std::vector<transcription::TrackAudio>{audio_track("T0", "k0")}; },
            .model_name = "tiny-test",
            .launcher = launcher_});
    }
    void TearDown() override {
        if (!server_) return;
        window_.reset();
        transcription::install_model_catalogue(previous_);
        transcription::_reset_model_state();
        std::filesystem::remove_all(transcription::models_dir());
        std::filesystem::remove(settings_);
    }
    [[nodiscard]] bool has_glyph() const {
        const QComboBox& models = TranscriptionWindowProbe(*window_).model_combo();
        return !models.itemIcon(models.findData("tiny-test")).isNull();
    }

    std::optional<tarkel::testing::HttpsTestServer> server_;
    std::optional<tarkel::testing::EnvGuard> trust_;
    std::string bytes_;
    std::filesystem::path settings_;
    std::vector<transcription::CatalogueRow> previous_;
    std::shared_ptr<testing::ManualLauncher> launcher_ = std::make_shared<testing::ManualLauncher>();
    std::unique_ptr<TranscriptionWindow> window_;
    tarkel::testing::CapturedStderr quiet_;
};

TEST_F(FirstUseDownload, TheBarFollowsTheDownloadToTheFullAndTheGlyphGoesWithTheRunsEnd) {
    TranscriptionWindowProbe probe(*window_);
    ASSERT_TRUE(has_glyph());
    probe.update_btn().click();
    ASSERT_TRUE(launcher_->run_next());
    // The run's messages applied one by one, as the drain would over several ticks.
    int downloads = 0;
    bool shown = false;
    for (const RunMessage& message : probe.take_messages()) {
        if (std::holds_alternative<msg::Download>(message.event)) ++downloads;
        if (std::holds_alternative<msg::Done>(message.event)) {
            EXPECT_EQ(probe.download_bar().text(), "100 %") << "just before the run's end";
            EXPECT_EQ(probe.download_bar().value(), probe.download_bar().maximum());
        }
        probe.post(message.run_id, message.event);
        ASSERT_TRUE(probe.apply_next());
        shown = shown || !probe.download_bar().isHidden();
    }
    EXPECT_GT(downloads, 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(probe.download_bar().maximum(), static_cast<int>(bytes_.size() / 1024));
    EXPECT_TRUE(probe.download_bar().isHidden());
    EXPECT_FALSE(probe.run());
    EXPECT_FALSE(has_glyph()) << "the model is on this machine now";
    EXPECT_FALSE(probe.row(0).muted()) << probe.row(0).text_label().text().toStdString();
}

TEST_F(FirstUseDownload, ACancelMidDownloadLeavesNoModelFileAndTheGlyph) {
    TranscriptionWindowProbe probe(*window_);
    probe.update_btn().click();
    const std::shared_ptr<const TranscriptionRun> run = probe.run();
    probe.queue().on_post = [&](const RunMessage& message) {
        if (std::holds_alternative<msg::Download>(message.event)) run->cancel = true;
    };
    ASSERT_TRUE(launcher_->run_next());
    const std::vector<RunMessage> messages = probe.take_messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(line(messages.front()), "1 loading");
    EXPECT_EQ(line(messages.back()), "1 done cancelled") << "a cancelled download is no failure";
    for (const RunMessage& message : messages)
        EXPECT_FALSE(std::holds_alternative<msg::Fail>(message.event)) << line(message);

    for (const RunMessage& message : messages) probe.post(message.run_id, message.event);
    probe.drain();
    EXPECT_FALSE(probe.run());
    EXPECT_TRUE(probe.status_label().isHidden());
    EXPECT_TRUE(has_glyph());
    EXPECT_TRUE(std::filesystem::is_empty(transcription::models_dir())) << "not even a partial file";
}

}  // namespace
}  // namespace tarkel::views
