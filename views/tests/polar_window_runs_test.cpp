// The Polar Pattern window's requests, runs, caches and closing, over fake services whose workers
// the tests run by hand (on the test's thread, or on a thread of their own parked on a latch).
#include "views/polar_pattern_window.h"

#include "polar/polar_pattern.h"
#include "views/cascading_combo_box.h"
#include "views/figure_label.h"
#include "views/polar_services.h"
#include "views/tests/event_loop_turns.h"
#include "views/tests/polar_window_fakes.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtCore/QCoreApplication>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QTextDocument>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStackedWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarkel::views {
namespace {

using testing::HeldPolarServices;
using testing::PolarPatternWindowProbe;

// What the fake computation does; the counters are read by the tests.
struct Fake {
    std::atomic<int> loads{0};
    std::atomic<int> computes{0};
    // Runs inside load_measurement (a test's cancel, a latch); nothing by default.
    std::function<void()> during_load;
    // Thrown by load_measurement when set.
    std::string load_error;
    // Thrown by compute when set (a std::runtime_error with this text, possibly empty).
    std::optional<std::string> compute_error;
    // Polls of compute that found the run's stop asked for.
    std::atomic<int> stops_seen{0};
    // Goes on after a stop, as a run past its last poll would.
    bool ignore_stop = false;
    // Runs in compute after each report, with the steps done (a latch); nothing by default.
    std::function<void(int done)> after_report;
};

PolarServices fake_services(const std::shared_ptr<Fake>& fake) {
    PolarServices s;
    s.load_measurement = [fake](const std::filesystem::path& path) {
        ++fake->loads;
        if (fake->during_load) fake->during_load();
        if (!fake->load_error.empty()) throw std::runtime_error(fake->load_error);
        polar::Measurement m;
        m.id = path.stem() == "2" ? 2 : 1;
        return m;
    };
    s.compute = [fake](const polar::PolarRequest& req, const polar::Measurement&,
                       const foundation::JobControl& control) {
        ++fake->computes;
        for (int done = 0; done < 3; ++done) {
            if (control.stop_requested()) {
                ++fake->stops_seen;
                if (!fake->ignore_stop) throw polar::PolarCancelled();
            }
            control.progress("step " + std::to_string(done), done, 3);
            if (fake->after_report) fake->after_report(done);
        }
        if (fake->compute_error) throw std::runtime_error(*fake->compute_error);
        polar::PolarResult result;
        result.key = req.key();
        result.stimulus = req.stimulus;
        result.title = req.title;
        result.warnings = {"warned about " + std::to_string(req.out_sr)};
        return result;
    };
    s.render_figures = [](const polar::PolarResult& result) {
        polar::FigureMap map;
        // One recognisable "PNG" per kind: its stimulus and rate.
        for (const std::string_view kind : polar::FIGURE_KINDS)
            map.insert(std::string(kind),
                       std::string(kind) + ":" + result.stimulus + ":" + std::to_string(result.key.out_sr));
        return map;
    };
    return s;
}

polar::PolarRequest request(int out_sr = 16000) {
    polar::PolarRequest r;
    r.tarkel = "A&B <x>";
    r.mode = "Delay and Sum";
    r.out_sr = out_sr;
    r.entry.tarkel = r.tarkel;
    r.entry.measurement_id = 1;
    r.entry.file = "/polar/1.npz";
    r.title = "Tarkel Quad · Delay and Sum";
    return r;
}

// A window over fake services; bodies are held until a test runs them.
struct Runs {
    QApplication& application = testing::test_application();
    std::shared_ptr<Fake> fake = std::make_shared<Fake>();
    HeldPolarServices held;
    std::unique_ptr<PolarPatternWindow> window;
    std::unique_ptr<PolarPatternWindowProbe> probe;

    explicit Runs(const char* stimulus = "sweep") {
        PolarPatternWindow::_session_stimulus() = stimulus;
        window = std::make_unique<PolarPatternWindow>(held.services(fake_services(fake)));
        probe = std::make_unique<PolarPatternWindowProbe>(*window);
    }
    ~Runs() { PolarPatternWindow::_session_stimulus() = "speech"; }

    [[nodiscard]] std::size_t started() const { return held.started->size(); }
    // Runs worker `i` on this thread, then delivers what it posted.
    void run(std::size_t i) {
        held.started->at(i).run();
        QCoreApplication::processEvents();
    }
    [[nodiscard]] QString progress_text() const { return probe->progress_text()->text(); }
    [[nodiscard]] std::string shown_polar() const {
        const std::string* png = probe->pngs().find("polar");
        return png ? *png : std::string();
    }
    void pick(const char* stimulus) const {
        probe->stimulus()->setCurrentIndex(probe->stimulus()->findData(QString::fromUtf8(stimulus)));
    }
};

TEST(PolarWindowRuns, ARequestRunsOnAWorkerAndItsFiguresShowAndAreCached) {
    Runs r;
    r.window->set_request(request());
    ASSERT_EQ(r.started(), 1u);
    EXPECT_EQ(r.held.started->at(0).name, "polar-pattern");
    EXPECT_TRUE(r.probe->running());
    EXPECT_EQ(r.probe->current_key(), request().with_stimulus("sweep").key()) << "the picked stimulus, not the track's";
    EXPECT_EQ(r.probe->progress_bar()->maximum(), 0) << "busy";
    EXPECT_EQ(r.progress_text(), "Loading the measurement…");
    EXPECT_FALSE(r.probe->save_btn()->isEnabled());

    r.run(0);
    EXPECT_EQ(r.progress_text(), "Done.");
    EXPECT_EQ(r.shown_polar(), "polar:sweep:16000");
    EXPECT_FALSE(r.probe->figure("snr")->full_picture()) << "the fake's bytes are no picture";
    EXPECT_EQ(r.probe->note()->text(), "warned about 16000");
    EXPECT_TRUE(r.probe->save_btn()->isEnabled());
    EXPECT_EQ(r.probe->cache_keys().size(), 1u);
    EXPECT_EQ(r.probe->measurements()->size(), 1u);

    // A new stimulus runs afresh on the stored measurement; going back shows the cache at once.
    r.pick("speech");
    ASSERT_EQ(r.started(), 2u);
    r.run(1);
    EXPECT_EQ(r.shown_polar(), "polar:speech:16000");
    EXPECT_EQ(r.fake->loads, 1) << "the measurement is read once per window";
    r.pick("sweep");
    EXPECT_EQ(r.started(), 2u) << "no thread for cached figures";
    EXPECT_EQ(r.shown_polar(), "polar:sweep:16000");
    EXPECT_EQ(r.progress_text(), "Done.");
    EXPECT_FALSE(r.probe->running());
}

// The run's reports come from its worker's thread to the progress row, the bar and the text
// beside it, and to the waiting page in place of the figures.
TEST(PolarWindowRuns, ARunsReportsReachItsRowFromItsWorker) {
    Runs r;
    std::latch reported(1);
    std::latch release(1);
    r.fake->after_report = [&](int done) {
        if (done != 1) return;
        reported.count_down();
        release.wait();
    };
    r.window->set_request(request());
    std::thread worker([&] { r.held.started->at(0).run(); });
    reported.wait();
    testing::EventLoopTurns turns;
    (void)turns.turn_until([&] { return r.progress_text() == "step 1"; });
    EXPECT_EQ(r.progress_text(), "step 1");
    EXPECT_EQ(turns.most_in_one_turn(), 1) << "showing a report turned the event loop";
    EXPECT_EQ(r.probe->progress_bar()->maximum(), 3);
    EXPECT_EQ(r.probe->progress_bar()->value(), 1);
    EXPECT_EQ(r.probe->waiting_text()->text(), "step 1 — step 1 of 3");
    release.count_down();
    worker.join();
    EXPECT_TRUE(testing::pump_until([&] { return r.progress_text() == "Done."; }));
    EXPECT_EQ(r.shown_polar(), "polar:sweep:16000");
}

TEST(PolarWindowRuns, ARequestOfTheKeyInHandStartsNothing) {
    Runs r;
    r.window->set_request(request());
    r.probe->report(5, 97, "Angle 25 deg");
    // Title, interface and columns are not part of the key; the track's own stimulus is ignored.
    polar::PolarRequest same = request();
    same.title = "another title";
    same.cols = {3, 2, 1, 0};
    same.stimulus = "speech";
    same.tarkel = "A&B <x>";
    r.window->set_request(same);
    EXPECT_EQ(r.started(), 1u);
    EXPECT_EQ(r.probe->progress_bar()->maximum(), 97) << "the bar of the run going on";
    EXPECT_EQ(r.probe->progress_bar()->value(), 5);
    EXPECT_EQ(r.window->request()->title, "another title");

    // The kit shown as typed, after the title changed with the same key.
    r.window->set_request(request());
    QTextDocument title;
    title.setHtml(r.probe->title()->text());
    EXPECT_EQ(title.toPlainText(), "A&B <x> · Delay and Sum · 16000 Hz · Sweep · ID 1");

    // Once the run is done, the same key again keeps its figures and starts nothing either.
    r.run(0);
    r.window->set_request(same);
    EXPECT_EQ(r.started(), 1u);
    EXPECT_EQ(r.progress_text(), "Done.");
}

TEST(PolarWindowRuns, ProgressSetsADeterminateBarAndTheRunsOwnText) {
    Runs r;
    r.window->set_request(request());
    struct Row {
        qint64 done, total;
        int max, value;
    } rows[] = {{0, 0, 1, 0}, {3, 0, 1, 0}, {33, 97, 97, 33}, {120, 97, 97, 97}};
    for (const Row& row : rows) {
        r.probe->report(row.done, row.total, "Angle <45> deg");
        EXPECT_EQ(r.probe->progress_bar()->minimum(), 0);
        EXPECT_EQ(r.probe->progress_bar()->maximum(), row.max) << row.done << "/" << row.total;
        EXPECT_EQ(r.probe->progress_bar()->value(), row.value) << row.done << "/" << row.total;
    }
    EXPECT_EQ(r.progress_text(), "Angle <45> deg");
}

// A first run has no figures to show: its progress stands where they go, with the steps done of
// the total, until its figures replace it. A later run keeps the figures in view, but Save waits
// for the run's own.
TEST(PolarWindowRuns, AFirstRunShowsItsProgressInPlaceOfTheFiguresAndSaveWaitsForEachRun) {
    Runs r;
    r.window->resize(1000, 780);
    r.window->show();
    r.window->set_request(request());
    EXPECT_EQ(r.probe->canvas()->currentWidget(), r.probe->waiting());
    EXPECT_EQ(r.probe->waiting_bar()->maximum(), 0) << "busy while the measurement loads";
    r.probe->report(29, 77, "Angle 290 deg");
    EXPECT_EQ(r.probe->waiting_bar()->maximum(), 77);
    EXPECT_EQ(r.probe->waiting_bar()->value(), 29);
    EXPECT_EQ(r.probe->waiting_text()->text(), "Angle 290 deg — step 29 of 77");
    testing::pump_for(std::chrono::milliseconds(20));
    // The bar is drawn in the canvas: along its middle row, the filled part differs from the empty
    // groove at its right end for about 29/77 of its width.
    const QImage bar = r.probe->waiting_bar()->grab().toImage();
    const int row = bar.height() / 2;
    const QColor groove = bar.pixelColor(bar.width() * 9 / 10, row);
    int filled = 0;
    for (int x = 0; x < bar.width(); ++x)
        if (!testing::near(bar.pixelColor(x, row), groove, 24)) ++filled;
    EXPECT_GT(filled, bar.width() / 5) << "29 of 77 filled";
    EXPECT_LT(filled, bar.width() / 2);

    r.run(0);
    EXPECT_EQ(r.probe->canvas()->currentWidget(), r.probe->tabs());
    EXPECT_TRUE(r.probe->save_btn()->isEnabled());

    r.window->set_request(request(48000));
    EXPECT_EQ(r.probe->canvas()->currentWidget(), r.probe->tabs()) << "the earlier figures stay in view";
    EXPECT_FALSE(r.probe->save_btn()->isEnabled()) << "they are not this run's";
    r.run(1);
    EXPECT_TRUE(r.probe->save_btn()->isEnabled());
    EXPECT_EQ(r.shown_polar(), "polar:sweep:48000");
}

// The bands of window rows in which a progress bar's filled part is drawn: one per bar on screen.
int filled_bars(const QImage& window, const QColor& fill) {
    int bands = 0;
    bool in_band = false;
    for (int y = 0; y < window.height(); ++y) {
        int run = 0;
        int longest = 0;
        for (int x = 0; x < window.width(); ++x) {
            run = testing::near(window.pixelColor(x, y), fill, 40) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        const bool filled = longest >= 40;
        if (filled && !in_band) ++bands;
        in_band = filled;
    }
    return bands;
}

// One progress display at a time: the waiting page's bar while a first run has nothing to show,
// the progress row's bar under the figures of a later run.
TEST(PolarWindowRuns, AFirstRunShowsOneProgressBarAndALaterRunItsRowsBar) {
    Runs r;
    r.window->resize(1000, 780);
    r.window->show();
    const QColor fill = r.window->palette().color(QPalette::Highlight);
    r.window->set_request(request());
    r.probe->report(40, 77, "Angle 290 deg");
    testing::pump_for(std::chrono::milliseconds(20));
    EXPECT_EQ(filled_bars(r.window->grab().toImage(), fill), 1);
    EXPECT_FALSE(r.probe->progress_bar()->isVisible());
    EXPECT_FALSE(r.probe->progress_text()->isVisible()) << "the page's step line says it";

    r.run(0);
    r.window->set_request(request(48000));
    r.probe->report(40, 77, "Angle 290 deg");
    testing::pump_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(r.probe->progress_bar()->isVisible());
    EXPECT_TRUE(r.probe->progress_text()->isVisible());
    EXPECT_FALSE(r.probe->waiting()->isVisible());
    EXPECT_EQ(filled_bars(r.window->grab().toImage(), fill), 1);
}

TEST(PolarWindowRuns, AFailureShowsItsTextKeepsTheFiguresAndTheSameRequestRunsAgain) {
    Runs r;
    r.window->set_request(request());
    r.run(0);
    r.fake->compute_error = "this mode has no measurement";
    r.window->set_request(request(48000));
    r.run(1);
    EXPECT_EQ(r.progress_text(), "Failed.");
    EXPECT_EQ(r.probe->note()->text(), "this mode has no measurement");
    EXPECT_EQ(r.probe->progress_bar()->maximum(), 1);
    EXPECT_EQ(r.probe->progress_bar()->value(), 0);
    EXPECT_FALSE(r.probe->current_key());
    EXPECT_EQ(r.shown_polar(), "polar:sweep:16000") << "the earlier figures stay";
    EXPECT_TRUE(r.probe->save_btn()->isEnabled());
    EXPECT_EQ(r.probe->cache_keys().size(), 1u) << "a failure caches nothing";

    // The same request runs again; an empty message empties the note.
    r.fake->compute_error = "";
    r.window->set_request(request(48000));
    ASSERT_EQ(r.started(), 3u);
    r.run(2);
    EXPECT_EQ(r.progress_text(), "Failed.");
    EXPECT_EQ(r.probe->note()->text(), "");

    // A measurement that cannot be read is not stored: the next run reads it again.
    r.fake->compute_error.reset();
    r.fake->load_error = "/polar/2.npz: not a measurement";
    polar::PolarRequest other = request(48000);
    other.entry.file = "/polar/2.npz";
    other.entry.measurement_id = 2;
    r.window->set_request(other);
    r.run(3);
    EXPECT_EQ(r.probe->note()->text(), "/polar/2.npz: not a measurement");
    EXPECT_EQ(r.probe->measurements()->size(), 1u);
    r.fake->load_error.clear();
    r.window->set_request(other);
    r.run(4);
    EXPECT_EQ(r.progress_text(), "Done.");
    EXPECT_EQ(r.fake->loads, 3);
}

// A run started over is asked to stop; one that goes on anyway (past its last poll), whether it
// ends with figures or a failure, reaches the window with neither its progress nor its end.
TEST(PolarWindowRuns, OnlyTheCurrentRunReachesTheWindow) {
    for (const std::optional<std::string>& failure :
         {std::optional<std::string>(), std::optional<std::string>("stale")}) {
        SCOPED_TRACE(failure ? "a failure" : "figures");
        Runs r;
        r.window->set_request(request());
        r.window->set_request(request(48000));  // two starts in a row
        ASSERT_EQ(r.started(), 2u);
        r.probe->report(10, 97, "Angle 50 deg");
        r.fake->ignore_stop = true;
        r.fake->compute_error = failure;
        r.run(0);
        EXPECT_EQ(r.fake->stops_seen, 3) << "the first run's stop, at each of its polls";
        EXPECT_EQ(r.progress_text(), "Angle 50 deg");
        EXPECT_EQ(r.probe->progress_bar()->value(), 10);
        EXPECT_EQ(r.probe->note()->text(), "");
        EXPECT_EQ(r.probe->current_key(), request(48000).with_stimulus("sweep").key());
        EXPECT_TRUE(r.probe->cache_keys().empty());
        EXPECT_TRUE(r.probe->running()) << "the second run goes on";
    }
}

// cancel() asks the run to stop; twice, and with no run, it does nothing more. The stopped run
// ends silently at its first poll.
TEST(PolarWindowRuns, CancelStopsTheRunThroughItsStopAndChangesNothingShown) {
    Runs r;
    r.window->set_request(request());
    r.probe->report(10, 97, "Angle 50 deg");
    r.window->cancel();
    EXPECT_FALSE(r.probe->running());
    r.window->cancel();
    r.run(0);
    EXPECT_EQ(r.fake->stops_seen, 1);
    EXPECT_EQ(r.progress_text(), "Angle 50 deg");
    EXPECT_EQ(r.probe->progress_bar()->value(), 10);
    EXPECT_EQ(r.probe->note()->text(), "");
    EXPECT_TRUE(r.probe->cache_keys().empty());
    EXPECT_EQ(r.probe->current_key(), request().with_stimulus("sweep").key()) << "changes nothing shown";
    Runs idle;
    idle.window->cancel();
    EXPECT_EQ(idle.started(), 0u);
}

TEST(PolarWindowRuns, ACachedPickCancelsTheRunAndIgnoresItsLaterMessages) {
    Runs r;
    r.window->set_request(request());
    r.run(0);
    r.pick("speech");
    ASSERT_EQ(r.started(), 2u);
    r.probe->report(4, 97, "Angle 20 deg");
    r.pick("sweep");
    EXPECT_FALSE(r.probe->running());
    EXPECT_EQ(r.progress_text(), "Done.");
    EXPECT_EQ(r.probe->progress_bar()->value(), 1);
    EXPECT_EQ(r.probe->progress_bar()->maximum(), 1);
    r.fake->ignore_stop = true;
    r.run(1);
    EXPECT_EQ(r.fake->stops_seen, 3) << "the pick asked the run to stop";
    EXPECT_EQ(r.shown_polar(), "polar:sweep:16000");
    EXPECT_EQ(r.probe->cache_keys().size(), 1u);
}

TEST(PolarWindowRuns, APickBeforeAnyRequestOnlyChangesTheStimulus) {
    Runs r("speech");
    r.pick("sweep");
    EXPECT_EQ(PolarPatternWindow::_session_stimulus(), "sweep");
    EXPECT_EQ(r.started(), 0u);
    EXPECT_FALSE(r.probe->running());
    EXPECT_EQ(r.probe->title()->text(), "");
}

TEST(PolarWindowRuns, ARunCancelledWhileLoadingStillStoresItsMeasurement) {
    Runs r;
    r.fake->during_load = [&] { r.window->cancel(); };
    r.window->set_request(request());
    r.run(0);
    EXPECT_EQ(r.fake->computes, 1) << "ended at compute's first poll";
    EXPECT_EQ(r.progress_text(), "Loading the measurement…") << "nothing emitted";
    EXPECT_EQ(r.probe->measurements()->size(), 1u);
    r.fake->during_load = nullptr;
    r.window->set_request(request(48000));
    r.run(1);
    EXPECT_EQ(r.progress_text(), "Done.");
    EXPECT_EQ(r.fake->loads, 1) << "the next run found it in the map";
}

TEST(PolarWindowRuns, TheCacheKeepsSixteenInTheOrderStoredAsCopies) {
    Runs r;
    const auto key = [](int rate) { return request(rate).with_stimulus("sweep").key(); };
    for (int i = 1; i <= 16; ++i) {
        r.window->set_request(request(i * 1000));
        r.run(r.started() - 1);
    }
    ASSERT_EQ(r.probe->cache_keys().size(), 16u);
    // Showing the first from the cache does not move it; a display of other bytes does not reach it.
    r.window->set_request(request(1000));
    EXPECT_EQ(r.started(), 16u);
    EXPECT_EQ(r.shown_polar(), "polar:sweep:1000");
    r.probe->display({}, nullptr);
    ASSERT_NE(r.probe->cached_pngs(key(1000)), nullptr);
    EXPECT_EQ(*r.probe->cached_pngs(key(1000))->find("polar"), "polar:sweep:1000");

    r.window->set_request(request(17000));
    r.run(16);
    const std::vector<polar::PolarKey> keys = r.probe->cache_keys();
    ASSERT_EQ(keys.size(), 16u);
    EXPECT_EQ(keys.front(), key(2000)) << "the first stored went first";
    EXPECT_EQ(keys.back(), key(17000));
    r.window->set_request(request(1000));
    EXPECT_EQ(r.started(), 18u) << "the evicted configuration runs again";
    r.window->set_request(request(2000));
    EXPECT_EQ(r.started(), 18u) << "the kept one is shown at once";
    EXPECT_EQ(r.shown_polar(), "polar:sweep:2000");
}

TEST(PolarWindowRuns, CloseCancelsEmptiesBothCachesAndDropsTheLateResult) {
    Runs r;
    r.window->set_request(request());
    r.run(0);
    r.window->set_request(request(48000));
    r.window->show();
    QSignalSpy finished(r.window.get(), &QDialog::finished);
    r.window->close();  // returns with the worker never run
    EXPECT_FALSE(r.probe->running());
    EXPECT_TRUE(r.probe->cache_keys().empty());
    EXPECT_EQ(r.probe->measurements()->size(), 0u);
    EXPECT_FALSE(r.probe->current_key());
    EXPECT_EQ(r.started(), 2u);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(r.shown_polar(), "polar:sweep:16000");

    // A run already past its last poll still hands back its figures: they are dropped.
    r.fake->ignore_stop = true;
    r.run(1);
    EXPECT_EQ(r.fake->stops_seen, 3) << "the close asked the run to stop";
    EXPECT_TRUE(r.probe->cache_keys().empty());
    EXPECT_EQ(r.shown_polar(), "polar:sweep:16000");
}

TEST(PolarWindowRuns, AWorkerOutlivingItsWindowReachesNothing) {
    // The run parks on a real thread inside its load; the window goes; then the run finishes.
    QApplication& application = testing::test_application();
    (void)application;
    auto fake = std::make_shared<Fake>();
    fake->ignore_stop = true;  // so the run goes on to post progress and figures for the window that is gone
    std::latch loading(1);
    std::latch release(1);
    fake->during_load = [&] {
        loading.count_down();
        release.wait();
    };
    HeldPolarServices held;
    auto window = std::make_unique<PolarPatternWindow>(held.services(fake_services(fake)));
    const std::weak_ptr<MeasurementCache> map = PolarPatternWindowProbe(*window).measurements();
    window->set_request(request());
    ASSERT_EQ(held.started->size(), 1u);
    std::thread worker([&] { held.started->at(0).run(); });
    loading.wait();
    window.reset();
    EXPECT_TRUE(map.expired());
    release.count_down();
    worker.join();
    QCoreApplication::processEvents();  // nothing queued may reach the dead window (ASan watches)
    EXPECT_EQ(fake->computes, 1);
    EXPECT_EQ(fake->stops_seen, 3) << "the window's end asked its run to stop";
}

}  // namespace
}  // namespace tarkel::views
