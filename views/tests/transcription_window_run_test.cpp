// The transcription window's runs: what a run's job tells and hands back, what the window makes of
// it, cancelling, closing, and runs on real threads with the scripted engine, a generated model
// and a download.
#include "foundation/https_download.h"
#include "foundation/parked_workers.h"
#include "foundation/tests/https_test_server.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"
#include "transcription/tests/failing_model_hosts.h"
#include "transcription/tests/scripted_engine.h"
#include "transcription/tests/tiny_whisper_model.h"
#include "views/elided_label.h"
#include "views/tests/transcription_fixture.h"
#include "views/transcription_run.h"
#include "views/transcription_window.h"

#include <QtCore/QEvent>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace tarkel::views {
namespace {

using namespace std::chrono_literals;
using testing::audio_track;
using testing::count_pixels;
using testing::pump_until;
using testing::TranscriptionWindowProbe;

// A run's job on this thread, heard as lines: each report and result as the window reads them
// (a track's start with its index, position, count and label), then how the job ended. `on_line`
// sees each line as it is made, with the job's stop source, to act at a given point of a run.
struct HeardRun {
    std::vector<std::string> lines;
    std::function<void(const std::string&, std::stop_source&)> on_line;
    std::stop_source stop;

    // Runs the job's body on the calling thread. The result refers to this object's own list, so a
    // temporary HeardRun serves only until the end of the full expression. Lines add up when the
    // same object hears twice, and a stop once requested stays. The default `previous`, a future
    // without a state, means that there is no job to wait for.
    const std::vector<std::string>& hear(const TranscriptionRun& run, const std::shared_future<void>& previous = {}) {
        const foundation::JobControl control(
            stop.get_token(), [&](std::string_view stage, std::int64_t done, std::int64_t total) {
                if (stage == run_stage::LOADING) {
                    add("loading");
                } else if (stage == run_stage::DOWNLOAD) {
                    // A total of 0 is written as "?", so a download of unknown size can be told
                    // from one with a known size.
                    add("download " + std::to_string(done) + " " + (total ? std::to_string(total) : "?"));
                } else if (stage == run_stage::TRACK) {
                    const int index = run.todo.at(static_cast<std::size_t>(done));
                    add("progress " + std::to_string(index) + " " + std::to_string(done + 1) + " " +
                        std::to_string(total) + " " + run.tracks.at(static_cast<std::size_t>(index)).label);
                } else if (stage == run_stage::SEGMENT) {
                    // Segment reports travel as whole units; segment_seconds turns them back into
                    // the seconds written here.
                    add("within " + foundation::repr_real(segment_seconds(done)) + " " +
                        foundation::repr_real(segment_seconds(total)));
                } else {
                    // Recorded as a line of its own, so that a stage this listener does not know
                    // breaks the comparison with the expected lines instead of passing unnoticed.
                    add("unknown stage " + std::string(stage));
                }
            });
        try {
            (void)_run_worker(run, previous, control, [&](const TrackResult& result) {
                if (const auto* text = std::get_if<TrackText>(&result))
                    add("text " + std::to_string(text->index) + " " + text->transcript);
                else
                    add("note " + std::to_string(std::get<TrackNote>(result).index) + " " +
                        std::get<TrackNote>(result).message);
            });
            // Reached only when the worker returns without throwing. A stop and a model that
            // cannot load arrive as exceptions and get their own last line; an exception of
            // another type leaves hear() and fails the test.
            add("done");
        } catch (const Cancelled&) {
            add("done cancelled");
        } catch (const ModelLoadFailed& failure) {
            add(std::string("fail ") + failure.what());
        }
        return lines;
    }

private:
    // The line is stored before the hook sees it, and the hook runs inside the job's own callback.
    // A stop requested there is therefore already set when the job goes on, which makes the point
    // of the stop exact and repeatable.
    void add(std::string line) {
        lines.push_back(std::move(line));
        if (on_line) on_line(lines.back(), stop);
    }
};

// Delivers what the window's jobs posted to it.
void deliver() { QCoreApplication::sendPostedEvents(); }

// The window fixture with a scripted engine in place of the real one. Unless a test passes its own
// launcher, the job's body waits in the inherited one until the test runs it, and what the job
// posts reaches the window only when deliver() is called. That leaves each test in charge of the
// order of events.
class RunTest : public testing::TranscriptionWindowTest {
protected:
    void SetUp() override {
        TranscriptionWindowTest::SetUp();
        // The second segment ends at 1.5 s although the tracks last one second, so each decode
        // also exercises a segment end beyond the audio.
        engine->segments = {{" Hello", 0.5}, {" world.", 1.5}};
        // Each track gets its own identity key, because the window keeps texts by model, language
        // and identity; equal keys would share one text.
        for (int i = 0; i < 6; ++i) tracks.push_back(audio_track("T" + std::to_string(i), "k" + std::to_string(i)));
    }
    // Takes `tracks` as they stand at the call, so a test that changes them does so first.
    TranscriptionRun run_of(std::vector<int> todo, std::string model = "small") const {
        return TranscriptionRun(1, std::move(model), "en", tracks, std::move(todo));
    }
    std::shared_ptr<transcription::testing::ScriptedEngine> engine =
        std::make_shared<transcription::testing::ScriptedEngine>();
    // Declared after `engine`, from which it is initialised, and therefore destroyed before it.
    transcription::testing::ScriptedEngine::Installed installed{engine};
    tarkel::testing::CapturedStderr quiet;
    testing::FakeClock clock;
};

// ---- the run's job alone ----

TEST_F(RunTest, AJobLoadsAModelNotCachedOnceAndDecodesEachTrackOfItsRunInOrder) {
    // Each decode reports twice. The second segment's end of 1.5 s is heard as 1.0, since 16000
    // frames at 16 kHz last one second. The text is " Hello" and " world." joined, without the
    // leading space.
    EXPECT_EQ(HeardRun().hear(run_of({0, 2, 5})),
              (std::vector<std::string>{"loading", "progress 0 1 3 T0", "within 0.5 1.0", "within 1.0 1.0",
                                        "text 0 Hello world.", "progress 2 2 3 T2", "within 0.5 1.0", "within 1.0 1.0",
                                        "text 2 Hello world.", "progress 5 3 3 T5", "within 0.5 1.0", "within 1.0 1.0",
                                        "text 5 Hello world.", "done"}));
    // A new listener but the same process-wide model state: the model loaded by the run above is
    // still there, and this test does not reset it in between.
    EXPECT_EQ(HeardRun().hear(run_of({2})), (std::vector<std::string>{"progress 2 1 1 T2", "within 0.5 1.0",
                                                                      "within 1.0 1.0", "text 2 Hello world.", "done"}))
        << "the model is cached: no loading";
}

TEST_F(RunTest, AJobsFailuresAndStops) {
    struct Case {
        const char* name;
        // Called after the loop has put engine and tracks back to their defaults, so it needs to
        // state only what differs in its case.
        std::function<void()> arrange;
        std::vector<int> todo;
        std::function<bool(const std::string&)> stop_at;  // none: no stop
        std::vector<std::string> heard;
    };
    // Where the stop falls decides what is still heard. Requested at the first "within" line, it
    // keeps the second segment and the text from coming; requested at "text 0", it lets that
    // finished text stand and keeps track 1 from starting.
    const std::vector<Case> cases{
        {"the model fails to load",
         [this] {
             // Both devices must fail for the load to fail, and the line then gives the reason of
             // the cpu, not that of cuda.
             engine->create_failures = {{"cuda", "no CUDA device"}, {"cpu", "the file is damaged"}};
         },
         {0},
         {},
         {"loading", "fail Could not load the small speech model: the file is damaged"}},
        {"a track fails, the run goes on",
         [this] { tracks[0].audio = signal::AudioBuffer::vector(0); },
         {0, 1},
         {},
         {"loading", "progress 0 1 2 T0", "note 0 nothing to transcribe (empty buffer)", "progress 1 2 2 T1",
          "within 0.5 1.0", "within 1.0 1.0", "text 1 Hello world.", "done"}},
        {"a stop in the middle of a decode",
         [] {},
         {0, 1},
         [](const std::string& line) { return line.starts_with("within"); },
         {"loading", "progress 0 1 2 T0", "within 0.5 1.0", "done cancelled"}},
        {"a stop between two tracks",
         [] {},
         {0, 1},
         [](const std::string& line) { return line.starts_with("text 0"); },
         {"loading", "progress 0 1 2 T0", "within 0.5 1.0", "within 1.0 1.0", "text 0 Hello world.", "done cancelled"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a model cached by an earlier case would take the "loading" line out of the
        // later ones.
        transcription::_reset_model_state();
        engine->create_failures.clear();
        // Made anew for each case, since one of them empties a track's buffer and would otherwise
        // pass that on to those after it.
        tracks.clear();
        for (int i = 0; i < 2; ++i) tracks.push_back(audio_track("T" + std::to_string(i), "k" + std::to_string(i)));
        c.arrange();
        HeardRun heard;
        // An empty std::function throws when called, so the hook is installed only for cases that
        // have a stopping point.
        if (c.stop_at)
            heard.on_line = [&](const std::string& line, std::stop_source& stop) {
                if (c.stop_at(line)) stop.request_stop();
            };
        EXPECT_EQ(heard.hear(run_of(c.todo)), c.heard);
    }
}

TEST_F(RunTest, AJobWaitsForItsPredecessorAndStoppedMeanwhileDoesNothing) {
    std::promise<void> previous;
    HeardRun heard;
    // The job needs a thread of its own here because it blocks on `previous`. The checks before
    // set_value() are EXPECTs for a reason: an early return would destroy `lines` first, whose
    // destructor waits for the thread, while the thread waits for a promise that nobody fulfils
    // any more.
    std::future<std::vector<std::string>> lines =
        std::async(std::launch::async, [&] { return heard.hear(run_of({0}), previous.get_future().share()); });
    EXPECT_EQ(lines.wait_for(50ms), std::future_status::timeout) << "it waits for the job before it";
    // The stop does not shorten the wait. The job notices it only once the predecessor has ended,
    // and then quits before it loads anything.
    heard.stop.request_stop();
    EXPECT_EQ(lines.wait_for(50ms), std::future_status::timeout) << "the wait has no bound but the predecessor";
    previous.set_value();
    EXPECT_EQ(lines.get(), std::vector<std::string>{"done cancelled"});
    EXPECT_TRUE(engine->calls().empty()) << "nothing was loaded or decoded";
}

// ---- the window with its job's bodies run by hand ----

TEST_F(RunTest, AnUpdateDecodesOnlyThePendingTracksAndACachedModelIsNotLoadedAgain) {
    // The clock is the test's own, so elapsed time moves only when a test advances it.
    TranscriptionWindow& window = make({.clock = clock.clock()});
    TranscriptionWindowProbe probe(window);
    for (const int known : {1, 3, 4})
        probe.seed_known("small", "en", *tracks[static_cast<std::size_t>(known)].identity, "known");
    // seed_known writes to the window's store directly and leaves the rows as they are; the resync
    // brings the seeded texts onto them.
    window.resync();

    // The click only hands the job's body to the launcher. Up to run_next() below, the window is
    // in the state a user sees during a run.
    probe.update_btn().click();
    EXPECT_EQ(probe.update_btn().text(), "Cancel");
    EXPECT_FALSE(probe.model_combo().isEnabled());
    EXPECT_FALSE(probe.language_combo().isEnabled());
    ASSERT_EQ(launcher->started(), std::vector<std::string>{"transcribe"});
    ASSERT_TRUE(probe.run());
    // Six tracks less the known 1, 3 and 4.
    EXPECT_EQ(probe.run()->todo, (std::vector<int>{0, 2, 5}));
    EXPECT_EQ(probe.run()->model, "small");
    EXPECT_EQ(probe.run()->language, "en");
    // Runs the whole body on this thread. Its texts and its end are posted to the window, which
    // takes them in deliver(); until then the run still counts as in flight.
    ASSERT_TRUE(launcher->run_next());
    deliver();
    EXPECT_FALSE(probe.run());
    EXPECT_EQ(probe.update_btn().text(), "Update");
    for (const int idx : {0, 2, 5}) EXPECT_EQ(probe.row(idx).text_label().text(), "Hello world.") << idx;
    EXPECT_EQ(probe.row(1).text_label().text(), "known");
    // Three seeded texts and three decoded ones.
    EXPECT_EQ(probe.known_count(), 6u) << "each decoded text kept under the run's model and language";

    // Nothing pending: no run, the same run number.
    probe.update_btn().click();
    EXPECT_EQ(probe.run_seq(), 1);
    EXPECT_EQ(launcher->pending(), 0u);

    const std::size_t calls = engine->calls().size();
    // A new key under the same index, as when a track's audio has changed. The text kept for the
    // old identity no longer fits, so this track alone is pending. The click asks the provider
    // again, so no resync is needed.
    tracks[2] = audio_track("T2", "k2 rendered anew");
    probe.update_btn().click();
    EXPECT_EQ(probe.run()->todo, std::vector<int>{2});
    ASSERT_TRUE(launcher->run_next());
    deliver();
    const std::vector<std::string> all = engine->calls();
    // A load would show up among the engine's calls too, so exactly one more call rules it out.
    ASSERT_EQ(all.size(), calls + 1) << "the model is cached: one decode and no load";
    EXPECT_TRUE(all.back().starts_with("decode")) << all.back();
    EXPECT_EQ(probe.row(2).text_label().text(), "Hello world.");
}

TEST_F(RunTest, AModelThatFailsToLoadShowsTheReasonAndLeavesTheRowsPending) {
    engine->create_failures = {{"cuda", "no CUDA device"}, {"cpu", "the file is damaged"}};
    TranscriptionWindow& window = make({.clock = clock.clock()});
    TranscriptionWindowProbe probe(window);
    probe.update_btn().click();
    ASSERT_TRUE(launcher->run_next());
    // Set up after the job has run and before its end is delivered: the log line is therefore
    // written by the window as it takes the failure, not by the job, and it is written once.
    tarkel::testing::CapturedStderr err;
    deliver();
    EXPECT_FALSE(probe.status_label().isHidden());
    EXPECT_EQ(probe.status_label().text(), "Could not load the small speech model: the file is damaged");
    EXPECT_EQ(err.text(), "[transcribe] Could not load the small speech model: the file is damaged\n");
    EXPECT_EQ(probe.progress_label().full_text(), "");
    EXPECT_EQ(probe.update_btn().text(), "Update");
    EXPECT_EQ(probe.row(0).text_label().text(), "press Update to transcribe");

    // The message goes at the click itself, before the new job's body has run.
    probe.update_btn().click();
    EXPECT_TRUE(probe.status_label().isHidden()) << "the next Update clears it";
}

TEST_F(RunTest, ATrackThatFailsIsMutedWithItsReasonAndTheRunGoesOn) {
    tracks = {audio_track("T0", "k0"), audio_track("T1", "k1")};
    // An empty buffer makes the track fail with a note, while the run carries on to the next one.
    tracks[0].audio = signal::AudioBuffer::vector(0);
    TranscriptionWindow& window = make({.clock = clock.clock()});
    TranscriptionWindowProbe probe(window);
    probe.update_btn().click();
    ASSERT_TRUE(launcher->run_next());
    deliver();
    EXPECT_FALSE(probe.run());
    EXPECT_EQ(probe.row(0).text_label().text(), "nothing to transcribe (empty buffer)");
    EXPECT_TRUE(probe.row(0).muted());
    EXPECT_EQ(probe.row(1).text_label().text(), "Hello world.");
    EXPECT_TRUE(probe.status_label().isHidden()) << "a track's failure is no failure of the window";
    // A note is not kept as a text, so the next Update tries track 0 again, while track 1 is
    // settled.
    EXPECT_EQ(probe.pending(tracks), std::vector<int>{0});
}

// A stop that does not come from the window (its launcher's) ends the run as its return does:
// idle, no failure, nothing decoded.
TEST_F(RunTest, AJobStoppedByItsLauncherEndsTheRunQuietly) {
    struct StoppedLauncher final : foundation::Launcher {
        // Runs the body within start() with a token that is already stopped, and returns a handle
        // without a thread, so the window has nothing to join.
        foundation::WorkerThread start(std::string, std::function<void(std::stop_token)> body) override {
            std::stop_source stop;
            stop.request_stop();
            body(stop.get_token());
            return {};
        }
    };
    TranscriptionWindow& window = make({.launcher = std::make_shared<StoppedLauncher>(), .clock = clock.clock()});
    TranscriptionWindowProbe probe(window);
    probe.update_btn().click();
    // The body has already returned by now, but its end is only posted; the window stays busy
    // until deliver().
    ASSERT_TRUE(probe.run());
    deliver();
    EXPECT_FALSE(probe.run());
    EXPECT_EQ(probe.update_btn().text(), "Update");
    EXPECT_TRUE(probe.model_combo().isEnabled());
    EXPECT_TRUE(probe.status_label().isHidden());
    EXPECT_EQ(probe.row(0).text_label().text(), "press Update to transcribe");
    EXPECT_TRUE(engine->calls().empty());
}

TEST_F(RunTest, RunsCancelledBeforeTheirPredecessorEndedReachNothing) {
    TranscriptionWindow& window = make({.clock = clock.clock()});
    TranscriptionWindowProbe probe(window);
    probe.update_btn().click();  // run 1, kept
    probe.update_btn().click();  // cancelled
    probe.update_btn().click();  // run 2, which waits for run 1's job
    probe.update_btn().click();  // cancelled
    // A cancel uses up no number: two starts, so the second run is number 2.
    EXPECT_EQ(probe.run_seq(), 2);
    // Both bodies run on this thread, so run 1's has to come first. Run 2's waits for it without a
    // time limit and would block for good if it were started before.
    ASSERT_EQ(launcher->run_all(), 2u);
    EXPECT_TRUE(engine->calls().empty()) << "nothing was loaded or decoded";
    deliver();
    EXPECT_FALSE(probe.run());
    EXPECT_EQ(probe.update_btn().text(), "Update");
    EXPECT_EQ(probe.row(0).text_label().text(), "press Update to transcribe");
}

TEST_F(RunTest, OnlyTheCurrentRunReachesTheRowsAndItsReportsShowItsProgress) {
    TranscriptionWindow& window = make({.reference_text = "hello world", .clock = clock.clock()});
    TranscriptionWindowProbe probe(window);
    // Track 4 gets a text that matches the reference, so that one row has a score to follow while
    // the run is going on.
    probe.seed_known("small", "en", *tracks[4].identity, "hello world");
    window.resync();
    probe.update_btn().click();         // run 1
    ASSERT_TRUE(launcher->run_next());  // its texts and its end wait for the event loop
    probe.update_btn().click();         // cancelled
    probe.update_btn().click();         // run 2
    ASSERT_EQ(probe.run()->id, 2);
    // Run 1 has decoded these tracks, but nothing of it was delivered before the cancel, so they
    // are all still pending. Only the seeded track 4 is missing.
    ASSERT_EQ(probe.run()->todo, (std::vector<int>{0, 1, 2, 3, 5}));
    probe.drain();
    EXPECT_EQ(probe.progress_label().full_text(), "starting…   0 s elapsed");

    // Hands over what run 1 posted, now that run 2 is the current one. The body of run 2 is never
    // run in this test; its reports and results come from the probe instead.
    deliver();
    EXPECT_EQ(probe.row(0).text_label().text(), "press Update to transcribe") << "run 1's late text is dropped";
    ASSERT_TRUE(probe.run());
    EXPECT_EQ(probe.run()->id, 2) << "an old run's end is dropped too";

    probe.report(run_stage::LOADING, 0, 0);
    probe.drain();
    EXPECT_EQ(probe.progress_label().full_text(), "loading the speech model…") << "at once, without the elapsed part";
    probe.report(run_stage::TRACK, 4, 5);
    probe.report(run_stage::SEGMENT, segment_units(12.5), segment_units(40.0));
    probe.drain();
    EXPECT_EQ(probe.progress_label().full_text(), "transcribing 5/5: T5") << "the prefix alone until the next second";
    EXPECT_EQ(probe.row(5).text_label().text(), "transcribing…");
    EXPECT_TRUE(probe.row(5).muted());
    // Now 1.25 s into the run, shown as whole seconds rounded down. The position of 12.5 s reads
    // 12 and the later 13.5 s reads 14, since halves go to the even number.
    clock.advance(1.25);
    probe.drain();
    EXPECT_EQ(probe.progress_label().full_text(), "transcribing 5/5: T5   12 s of 40 s   1 s elapsed");
    // The new position does not show at the next tick, because the line is rewritten only when the
    // elapsed second changes. At 1.25 + 0.8 = 2.05 s it does, and position and counter move
    // together.
    probe.report(run_stage::SEGMENT, segment_units(13.5), segment_units(40.0));
    probe.drain();
    EXPECT_EQ(probe.progress_label().full_text(), "transcribing 5/5: T5   12 s of 40 s   1 s elapsed");
    clock.advance(0.8);
    probe.drain();
    EXPECT_EQ(probe.progress_label().full_text(), "transcribing 5/5: T5   14 s of 40 s   2 s elapsed");

    // An empty transcript is no transcript: muted, not kept, still pending; the rows are scored
    // anew, against the reference typed meanwhile.
    probe.ref_edit().setPlainText("hello there");
    // Handed over as a text, not as a note: the window itself has to treat the empty string as
    // nothing recognised.
    probe.hand_back(TrackText{5, tracks[5].identity, ""});
    probe.drain();
    EXPECT_EQ(probe.row(5).text_label().text(), "(no speech recognised)");
    EXPECT_EQ(probe.known_count(), 1u);
    // "hello world" against "hello there": one of two words is wrong. The new reference is used
    // although its debounce timer has not been fired by the test.
    EXPECT_EQ(probe.row(4).score_label().text(), "WER 50.0 %");

    // A transcript without identity is shown and scored, never kept.
    probe.hand_back(TrackText{0, std::nullopt, "hello there"});
    // There are rows 0 to 5 only. A result for an index without a row must be passed over and must
    // not upset the run.
    probe.hand_back(TrackNote{9, "no row of that index"});
    probe.drain();
    EXPECT_EQ(probe.row(0).text_label().text(), "hello there");
    EXPECT_EQ(probe.known_count(), 1u);
    // Track 0 shows a text and is not pending, even though the text could not be kept. Track 4 is
    // known, and track 5 stays pending after its empty transcript.
    EXPECT_EQ(probe.pending(tracks), (std::vector<int>{1, 2, 3, 5}));

    probe.end_run("Could not load the small speech model: gone");
    probe.drain();
    EXPECT_EQ(probe.status_label().text(), "Could not load the small speech model: gone");
    EXPECT_EQ(probe.progress_label().full_text(), "");
    EXPECT_EQ(probe.update_btn().text(), "Update");
    // Time passes and a tick follows, yet the line stays empty: the counter belongs to a run.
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
    probe.report(run_stage::DOWNLOAD, 40 * 1024 * 1024, 100 * 1024 * 1024);
    probe.drain();
    ASSERT_FALSE(probe.download_bar().isHidden());
    // The bar counts in KiB, not bytes: 100 * 1024 * 1024 bytes give a maximum of 102400.
    // QProgressBar holds its values as int, which a byte count above 2 GiB would overflow.
    EXPECT_EQ(probe.download_bar().maximum(), 100 * 1024);
    EXPECT_EQ(probe.download_bar().text(), "40 %");
    // A fixed width turns the tolerance below into a known number of columns: with 200 of them,
    // 0.4 ± 0.06 allows 68 to 92.
    probe.download_bar().setFixedWidth(200);
    testing::pump_for(20ms);

    // The columns that show the fill's colour, across the groove.
    const QImage bar = testing::grab_png(probe.download_bar(), "transcription_download_bar");
    const QColor fill = probe.download_bar().palette().color(QPalette::Highlight);
    int filled = 0;
    for (int x = 0; x < bar.width(); ++x) {
        bool any = false;
        // One matching pixel is enough for a column to count, so the percentage drawn across the
        // bar does not hide a filled column.
        for (int y = 0; y < bar.height() && !any; ++y) {
            const QColor c = bar.pixelColor(x, y);
            any = std::abs(c.red() - fill.red()) < 40 && std::abs(c.green() - fill.green()) < 40 &&
                  std::abs(c.blue() - fill.blue()) < 40;
        }
        filled += any ? 1 : 0;
    }
    EXPECT_NEAR(static_cast<double>(filled) / bar.width(), 0.4, 0.06) << filled << " of " << bar.width();

    probe.end_run();
    probe.drain();
    EXPECT_TRUE(probe.download_bar().isHidden()) << "until the run's end";
}

TEST_F(RunTest, ARunningWindowCutsALongTrackNameButNeverTheCounts) {
    tracks = {audio_track("Generalized Beamformer · Tarkel Quad · Calibrated Beam 30°", "k0")};
    TranscriptionWindow& window = make({.clock = clock.clock()});
    TranscriptionWindowProbe probe(window);
    window.show();
    // Lets the layout settle first, so that the width taken next is the idle window's final one.
    testing::pump_for(20ms);
    const int width = window.width();
    probe.update_btn().click();
    // Three reports come in before a single tick. The line read below is that of the last stage,
    // with the track's name from the report before it.
    probe.report(run_stage::DOWNLOAD, 40 * 1024 * 1024, 100 * 1024 * 1024);
    probe.report(run_stage::TRACK, 0, 1);
    probe.report(run_stage::SEGMENT, segment_units(1234.0), segment_units(3600.0));
    clock.advance(65);
    probe.drain();
    testing::pump_for(20ms);
    // The long name never widens the window: it grows only to the least width that keeps the
    // counts whole.
    EXPECT_EQ(window.width(), std::max(width, window.minimumSizeHint().width()));
    // The name is cut, never the counts.
    const QString shown = probe.progress_label().text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("transcribing 1/1: "))) << shown.toStdString();
    // The ellipsis stands directly before the counts, so the cut was made in the name and
    // everything after it is complete.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…   1234 s of 3600 s   65 s elapsed"))) << shown.toStdString();
    EXPECT_EQ(probe.progress_label().toolTip(), probe.progress_label().full_text()) << "the whole line on hover";
    // Drawn whole: ink reaches the label's right end, where "elapsed" ends, and the label's width
    // holds the line.
    ElidedLabel& label = probe.progress_label();
    EXPECT_GE(label.width(), label.fontMetrics().horizontalAdvance(shown));
    const QImage picture = window.grab(QRect(label.mapTo(&window, QPoint(0, 0)), label.size())).toImage();
    // The top right corner serves as the background colour, as no letter is expected to reach it.
    const QColor ground = picture.pixelColor(picture.width() - 1, 0);
    int rightmost_ink = -1;
    // Columns are visited from left to right, so the last assignment leaves the rightmost column
    // with ink, or -1 if the label is blank.
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 0; y < picture.height(); ++y)
            if (!testing::near(picture.pixelColor(x, y), ground, 24)) rightmost_ink = x;
    const int line_end = label.fontMetrics().horizontalAdvance(shown);
    // The line ends in "d". Ink further left than that letter's width, less two pixels of slack,
    // would mean that the last letter was not drawn; one pixel past the line's end is allowed for
    // softened edges.
    EXPECT_GT(rightmost_ink, line_end - label.fontMetrics().horizontalAdvance(QStringLiteral("d")) - 2);
    EXPECT_LE(rightmost_ink, line_end + 1);
}

// ---- real threads ----

class ThreadedRun : public RunTest {
protected:
    // One track is enough here, and it leaves one decode per run for the engine to hold.
    void SetUp() override {
        RunTest::SetUp();
        tracks = {audio_track("T0", "k0")};
    }
    // Waits, pumping the GUI thread's events, until the window is idle again.
    static bool idle(const TranscriptionWindowProbe& probe) {
        // Returns false once the time is up, so a run that never ends fails the test instead of
        // hanging it.
        return pump_until([&] { return !probe.run(); }, 30s);
    }
    // Passed to make() in place of the launcher that keeps the bodies. These tests pass no clock
    // either, so elapsed times are real ones.
    std::shared_ptr<foundation::ThreadLauncher> threads = std::make_shared<foundation::ThreadLauncher>();
};

TEST_F(ThreadedRun, AnUpdateDuringARunCancelsItAndTheNextRunWaitsForItsWorkerAndDropsItsLateText) {
    engine->hold_at = 2;  // both segments in, the decode not yet returned
    TranscriptionWindow& window = make({.launcher = threads});
    TranscriptionWindowProbe probe(window);
    probe.update_btn().click();
    // Waits until the worker really is inside its decode; a cancel before that would test a
    // different case.
    ASSERT_TRUE(engine->wait_until_held());
    probe.update_btn().click();
    EXPECT_EQ(probe.update_btn().text(), "Update") << "idle at once";
    probe.update_btn().click();
    ASSERT_EQ(probe.run_seq(), 2);
    // Long enough for a wrongly started run 2 to show itself, yet well below the second at which
    // the counter would leave 0.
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
    // Run 1's worker outlived its cancel. It has to be gone before the fixture takes the scripted
    // engine out.
    EXPECT_TRUE(foundation::wait_for_parked_workers(10s));
}

TEST_F(ThreadedRun, ACancelInTheMiddleOfADecodeLeavesTheWindowIdleAtOnceAndTheTrackPending) {
    engine->hold_at = 1;  // the first segment in
    TranscriptionWindow& window = make({.launcher = threads});
    TranscriptionWindowProbe probe(window);
    probe.update_btn().click();
    ASSERT_TRUE(engine->wait_until_held());
    // The decode is still held at this moment, so all that is checked up to the release happens
    // without the worker's help.
    probe.update_btn().click();
    EXPECT_EQ(probe.update_btn().text(), "Update");
    EXPECT_TRUE(probe.model_combo().isEnabled());
    EXPECT_TRUE(probe.language_combo().isEnabled());
    EXPECT_EQ(probe.row(0).text_label().text(), "press Update to transcribe");
    engine->release();
    // Once the worker has ended, it can post nothing more. The pumping after it delivers whatever
    // was posted, so the checks that follow cannot miss a late text.
    EXPECT_TRUE(foundation::wait_for_parked_workers(10s));
    testing::pump_for(50ms);
    EXPECT_EQ(probe.row(0).text_label().text(), "press Update to transcribe") << "nothing of the run came after";
    EXPECT_TRUE(probe.transcripts().empty());
    EXPECT_TRUE(probe.status_label().isHidden()) << "a cancel is no failure";
}

TEST_F(ThreadedRun, CloseProgrammaticallyReturnsWhileTheWorkerIsHeldAndTheWorkerEndsLaterOnItsOwn) {
    engine->hold_at = 1;
    TranscriptionWindow& window = make({.launcher = threads});
    TranscriptionWindowProbe probe(window);
    window.show();
    probe.update_btn().click();
    ASSERT_TRUE(engine->wait_until_held());
    // Must return although the decode cannot end before the release further down; a close that
    // joined the worker would hang here.
    window.close_programmatically();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(probe.run());
    EXPECT_FALSE(probe.worker_ended()) << "still held in its decode";
    // The window is destroyed while its worker still runs, and only then is the engine released.
    // The rest of the job therefore has to manage without the window.
    destroy(window);

    engine->release();
    EXPECT_TRUE(foundation::wait_for_parked_workers(10s)) << "the parked worker ended and was joined";
}

TEST_F(ThreadedRun, CloseProgrammaticallyWithoutAWorkerClosesAtOnce) {
    TranscriptionWindow& window = make({.launcher = threads});
    window.show();
    window.close_programmatically();
    EXPECT_FALSE(window.isVisible());
    // The fixture still owns the closed window, so its timer can be looked at: a window that is
    // closed must not go on ticking.
    EXPECT_FALSE(TranscriptionWindowProbe(window).drain_timer().isActive());
}

// The real engine on generated models in the models folder, as catalogue entries.
class GeneratedModels : public ::testing::Test {
protected:
    void SetUp() override {
        testing::test_application();
        transcription::_reset_model_state();
        std::vector<transcription::CatalogueRow> rows;
        // The seeds make the two files differ, and with them their SHA-1 digests, so each
        // catalogue entry fits its own file only.
        for (const auto& [name, seed] : {std::pair{"tiny-test", 1u}, std::pair{"tiny-other", 2u}}) {
            const std::string file = std::string("ggml-") + name + ".bin";
            std::filesystem::create_directories(transcription::models_dir());
            transcription::testing::write_tiny_whisper_model(transcription::models_dir() / file,
                                                             {.n_vocab = 51865, .say = std::nullopt, .seed = seed});
            foundation::Digest sha1(foundation::DigestAlgorithm::sha1);
            // The digest is taken from the file just written, which makes the generated model
            // count as the published one of its name.
            sha1.update(foundation::read_file(transcription::models_dir() / file));
            rows.push_back({name, file, file, sha1.hex()});
        }
        previous_ = transcription::install_model_catalogue(rows);
    }
    void TearDown() override {
        // The order matters: destroying the window leaves any running worker to finish by itself,
        // and that worker must have ended before the catalogue and the model state it uses are put
        // back.
        window_.reset();
        EXPECT_TRUE(foundation::wait_for_parked_workers(10s));
        transcription::install_model_catalogue(previous_);
        transcription::_reset_model_state();
    }
    // Names no launcher, so the window uses its default one. A second call replaces the window of
    // the first.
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
        // Two seconds of a small constant level instead of the helper's silence. The identities
        // keep their keys k0 and k1, by which the two tracks are told apart.
        for (auto& track : tracks) track.audio = signal::AudioBuffer::vector(std::vector<float>(2 * 16000, 0.05f));
        return tracks;
    }();
    tarkel::testing::CapturedStderr quiet_;

private:
    // The models folder it fills is in a data folder of the fixture's own.
    const tarkel::testing::OwnDataFolder data_;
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
        // Looks for a part of the score only: the number depends on what the generated model
        // happens to say, and the best row's score is wrapped in bold tags.
        EXPECT_TRUE(probe.row(idx).score_label().text().contains("WER "))
            << probe.row(idx).score_label().text().toStdString();
        // Kept for comparison after the switch to the other model and back, as the texts cannot be
        // known beforehand.
        first.push_back(probe.row(idx).text_label().text());
    }
    EXPECT_EQ(probe.progress_label().full_text(), "");

    probe.update_btn().click();
    EXPECT_EQ(probe.run_seq(), 1) << "nothing left to decode";

    // Texts are kept per model, so under the other one both tracks are pending again and the next
    // Update starts run 2.
    probe.model_combo().setCurrentIndex(probe.model_combo().findData("tiny-other"));
    probe.update_btn().click();
    EXPECT_EQ(probe.run_seq(), 2);
    ASSERT_TRUE(idle(probe));
    probe.model_combo().setCurrentIndex(probe.model_combo().findData("tiny-test"));
    probe.update_btn().click();
    // An Update with nothing pending takes no run number, so an unchanged number shows that both
    // texts came from the store.
    EXPECT_EQ(probe.run_seq(), 2) << "model A's texts came back without a decode";
    EXPECT_EQ(probe.row(0).text_label().text(), first[0]);
    EXPECT_EQ(probe.row(1).text_label().text(), first[1]);
}

// A file under a catalogue model's name that is not the published one is the user's own: the window
// neither uses nor replaces it, and its red line says what to do about it here, not on a command line.
TEST_F(GeneratedModels, AFileOfTheUsersOwnUnderAModelsNameIsRefusedWithWhatToDoInTheWindow) {
    const std::filesystem::path own = transcription::models_dir() / "ggml-tiny-other.bin";
    // Overwrites the file that SetUp wrote with seed 2. The catalogue still holds the digest of
    // that one, so the name fits and the content does not.
    transcription::testing::write_tiny_whisper_model(own, {.n_vocab = 51865, .say = std::nullopt, .seed = 3});
    const std::string bytes = foundation::read_file(own);
    TranscriptionWindow& window = make();
    TranscriptionWindowProbe probe(window);
    probe.model_combo().setCurrentIndex(probe.model_combo().findData("tiny-other"));
    probe.update_btn().click();
    // The refusal ends the run as any failed load does, so the window becomes idle without having
    // decoded anything.
    ASSERT_TRUE(idle(probe));
    EXPECT_EQ(probe.status_label().text().toStdString(),
              "Could not load the tiny-other speech model: " + own.string() +
                  " is not the published one (its SHA-1 differs). Remove that file, then press Update to download "
                  "the published model.");
    EXPECT_FALSE(probe.status_label().isHidden());
    EXPECT_EQ(foundation::read_file(own), bytes) << "the user's file is left as it was";
    for (const int idx : {0, 1}) EXPECT_TRUE(probe.row(idx).muted()) << "still to be transcribed";
}

// A catalogue model fetched from a loopback server standing for the model host on its first use.
class FirstUseDownload : public ::testing::Test {
protected:
    void SetUp() override {
        testing::test_application();
        // Where the server cannot start, the test is skipped with the reason. SetUp ends here,
        // with the catalogue untouched and no window made.
        if (const auto why = tarkel::testing::start_https_test_server(server_)) GTEST_SKIP() << *why;
        transcription::_reset_model_state();
        // Written into the server's folder, not the models folder, so the catalogue knows a model
        // that this machine does not have yet.
        transcription::testing::write_tiny_whisper_model(server_->root() / "ggml-tiny-test.bin");
        bytes_ = foundation::read_file(server_->root() / "ggml-tiny-test.bin");
        foundation::Digest sha1(foundation::DigestAlgorithm::sha1);
        sha1.update(bytes_);
        previous_ = transcription::install_model_catalogue(
            {{"tiny-test", "ggml-tiny-test.bin", "ggml-tiny-test.bin", sha1.hex()}});
        settings_ = transcription::models_dir().parent_path() / "settings.ini";
        std::filesystem::create_directories(settings_.parent_path());
        // Names the test server as the model host. The folder is created first, since the data
        // folder may still be empty.
        foundation::write_file_atomically(settings_, "[General]\nspeech_model_host=" + server_->base_url() + "\n");
        // Makes the download code accept the server's certificate, which comes from an authority
        // made for the test. The guard lives as long as the fixture.
        trust_.emplace(foundation::EXTRA_CA_VARIABLE, server_->ca_file().string());
        window_ = std::make_unique<TranscriptionWindow>(TranscriptionWindowArgs{
            .file_label = "take.wav",
            .tracks_provider = [] { return std::vector<transcription::TrackAudio>{audio_track("T0", "k0")}; },
            .model_name = "tiny-test",
            .launcher = launcher_});
    }
    void TearDown() override {
        // GoogleTest calls TearDown after a skipped SetUp as well. Without a server, `previous_`
        // was never filled, and installing it would leave an empty catalogue for later tests.
        if (!server_) return;
        window_.reset();
        transcription::install_model_catalogue(previous_);
        transcription::_reset_model_state();
    }
    // The picker marks a model that still has to be fetched with an icon, so an entry without one
    // is on this machine.
    [[nodiscard]] bool has_glyph() const {
        const QComboBox& models = TranscriptionWindowProbe(*window_).model_combo();
        return !models.itemIcon(models.findData("tiny-test")).isNull();
    }

    // The models folder the download fills and the settings naming the host are in a data folder
    // of the fixture's own.
    const tarkel::testing::OwnDataFolder data_;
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
    // The bar as the run shows and hides it: its value and maximum at each.
    struct Seen {
        bool shown;
        int value, maximum;
    };
    struct Watch final : QObject {
        std::vector<Seen> seen;
        // The window is never shown in this test, so the bar gets no plain show event;
        // ShowToParent and HideToParent come all the same when it is shown or hidden within its
        // parent. Returning false lets the event go on to the bar.
        bool eventFilter(QObject* watched, QEvent* event) override {
            // The cast holds because the filter is installed on the bar alone.
            const auto& bar = static_cast<const QProgressBar&>(*watched);
            if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
                seen.push_back({event->type() == QEvent::ShowToParent, bar.value(), bar.maximum()});
            return false;
        }
    } watch;
    QProgressBar& bar = probe.download_bar();
    bar.installEventFilter(&watch);
    probe.update_btn().click();
    // Download, load and decode all run inside this call. The reports wait as posted events, so
    // the bar goes through its whole course in deliver().
    ASSERT_TRUE(launcher_->run_next());
    deliver();
    bar.removeEventFilter(&watch);
    // Exactly one showing and one hiding: the bar must not flicker between two reports.
    ASSERT_EQ(watch.seen.size(), 2u);
    EXPECT_TRUE(watch.seen[0].shown);
    EXPECT_FALSE(watch.seen[1].shown) << "hidden with the run's end";
    // Whole KiB, rounded down, so the remainder of the file's size is dropped from the maximum,
    // and from the final value as well.
    EXPECT_EQ(watch.seen[1].maximum, static_cast<int>(bytes_.size() / 1024));
    EXPECT_EQ(watch.seen[1].value, watch.seen[1].maximum) << "full just before the run's end";
    EXPECT_TRUE(bar.isHidden());
    EXPECT_FALSE(probe.run());
    EXPECT_FALSE(has_glyph()) << "the model is on this machine now";
    EXPECT_FALSE(probe.row(0).muted()) << probe.row(0).text_label().text().toStdString();
}

TEST_F(FirstUseDownload, ACancelMidDownloadLeavesNoModelFileAndTheGlyph) {
    HeardRun heard;
    // Asks for the stop at the first download report, from within the transfer's own callback, so
    // the download is certainly under way and not merely about to start.
    heard.on_line = [](const std::string& line, std::stop_source& stop) {
        if (line.starts_with("download")) stop.request_stop();
    };
    const std::vector<std::string>& lines =
        heard.hear(TranscriptionRun(1, "tiny-test", "en", {audio_track("T0", "k0")}, {0}));
    // At least "loading", one download report and the closing line. More download lines may come
    // before the stop takes hold, so their number is left open.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "loading");
    EXPECT_TRUE(lines[1].starts_with("download")) << lines[1];
    EXPECT_EQ(lines.back(), "done cancelled") << "a cancelled download is no failure";
    for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("fail")) << line;
    EXPECT_FALSE(std::filesystem::exists(transcription::models_dir())) << "not even a partial file, nor its folder";

    // A window made after the cancel, so that its model picker is filled from what the cancelled
    // download left behind.
    window_ = std::make_unique<TranscriptionWindow>(
        TranscriptionWindowArgs{.file_label = "take.wav",
                                .tracks_provider = [] { return std::vector<transcription::TrackAudio>{}; },
                                .model_name = "tiny-test",
                                .launcher = launcher_});
    EXPECT_TRUE(has_glyph()) << "still to be fetched";
}

// A first use that cannot fetch the model leaves no models folder, and the red line says where
// the model's file goes for a user without a connection; the window is ready for the next Update.
TEST_F(FirstUseDownload, AFailedDownloadLeavesNoModelsFolderAndItsLineNamesTheFolder) {
    // Written after the window was made and still used by its next run: the host is looked up when
    // the download starts. The added path makes the server answer 404.
    foundation::write_file_atomically(settings_,
                                      "[General]\nspeech_model_host=" + server_->base_url() + "/status/404\n");
    const std::string loading = "Could not load the tiny-test speech model: ";
    const std::string hint =
        ". Without an internet connection, copy ggml-tiny-test.bin into " + transcription::models_dir().string();
    TranscriptionWindowProbe probe(*window_);
    window_->resize(760, 620);
    window_->show();
    // The same window goes through both failures, which also shows that the first leaves it fit
    // for another Update.
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "not on the host");
        if (offline) server_->stop();
        tarkel::testing::CapturedStderr err;
        probe.update_btn().click();
        ASSERT_TRUE(launcher_->run_next());
        deliver();
        const std::string line = probe.status_label().text().toStdString();
        // The wording in the middle comes from the network layer and may vary between systems, so
        // for the stopped server only the beginning and the end of the line are compared.
        if (offline) {
            EXPECT_TRUE(line.starts_with(loading) && line.ends_with(hint)) << line;
        } else {
            EXPECT_EQ(line, loading + "127.0.0.1 answered 404 for ggml-tiny-test.bin" + hint);
        }
        // Compares the end only, since other output may precede the window's line on stderr.
        EXPECT_TRUE(err.text().ends_with("[transcribe] " + line + "\n")) << err.text();
        EXPECT_FALSE(probe.status_label().isHidden());
        EXPECT_FALSE(std::filesystem::exists(transcription::models_dir()));
        EXPECT_FALSE(probe.run());
        EXPECT_TRUE(probe.update_btn().isEnabled());
        EXPECT_EQ(probe.update_btn().text(), "Update");
        EXPECT_TRUE(has_glyph()) << "still to be fetched";
    }

    // The whole line shows, wrapped, in the failure's red.
    testing::pump_for(20ms);
    QLabel& label = probe.status_label();
    // A wrapping label lower than this would cut off the last lines, and with them the folder the
    // user needs.
    EXPECT_GE(label.height(), label.heightForWidth(label.width()));
    const QImage shown = testing::grab_png(label, "transcription_model_download_failed");
    EXPECT_GT(count_pixels(shown, [](QColor c) { return c.red() > 150 && c.green() < 110 && c.blue() < 110; }), 100);
}

// Each way a reachable host fails a first use says what happened: a trickle under the sample
// download's floor and an answer libcurl refuses for its header's length, each with where the
// model's file goes; a file of another digest, which no connection would mend, without that.
TEST_F(FirstUseDownload, EachFailureOfAReachableHostSaysWhatHappened) {
    // The digest of the model as it is really served, handed to use_host for each of the hosts.
    foundation::Digest served(foundation::DigestAlgorithm::sha1);
    served.update(bytes_);
    const std::string hint =
        ". Without an internet connection, copy ggml-tiny-test.bin into " + transcription::models_dir().string();
    // Held for the whole test, with a floor worked out from the model's size, so that the slow
    // host falls below it even with a file this small.
    const transcription::testing::ModelSpeedFloor trickle_fails(transcription::testing::trickle_floor(bytes_.size()));
    TranscriptionWindowProbe probe(*window_);
    for (const transcription::testing::FailingHost& host : transcription::testing::failing_hosts(bytes_.size())) {
        SCOPED_TRACE(host.name);
        // Has to come before the click, because the run takes up the host when its download
        // begins.
        transcription::testing::use_host(host, server_->base_url(), served.hex());
        probe.update_btn().click();
        ASSERT_TRUE(launcher_->run_next());
        deliver();
        EXPECT_EQ(probe.status_label().text().toStdString(),
                  "Could not load the tiny-test speech model: " + host.failure + (host.pinned_sha1 ? "" : hint));
        EXPECT_FALSE(std::filesystem::exists(transcription::models_dir()));
    }
}

}  // namespace
}  // namespace tarkel::views
