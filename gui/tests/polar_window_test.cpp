// A track's Polar Pattern window over the program's own services: a simulated measurement of the
// Tarkel Quad run through the bundled Delay and Sum on a worker of the main window's set.
#include "foundation/json_value.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "plot/figure.h"
#include "polar/index.h"
#include "polar/measurement_file.h"
#include "polar/polar_pattern.h"
#include "polar/tests/plane_waves.h"
#include "views/cascading_combo_box.h"
#include "views/figure_label.h"
#include "views/polar_pattern_window.h"
#include "views/tests/polar_window_fakes.h"
#include "views/tests/processor_pane_probe.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>

#include <chrono>
#include <filesystem>
#include <string>

namespace tarkel::gui {
namespace {

using views::testing::PolarPatternWindowProbe;
using views::testing::ProcessorPaneProbe;

class PolarWindowTest : public testing::WindowTest {
protected:
    // The simulated measurement 9 in a temporary folder, indexed for Tarkel Quad's Delay and Sum;
    // a block on Tarkel Quad whose track, made as the program makes one, runs it at 16 kHz.
    ProcessorPane& quad_track() {
        polar::write_measurement(dir_.path() / "9.npz", polar::testing::quad_plane_waves(48000));
        testing::SliceAccess::polar_index(panes()) =
            polar::index_over(std::make_shared<const foundation::Value>(foundation::parse_json(
                                  R"({"schema": 1, "kits": [{"tarkel": "Tarkel Quad", "measurement_id": 9,
                    "binary_input_order": ["M1", "M2", "M3", "M4"], "modes": [{"mode": "Delay and Sum"}]}]})")),
                              dir_.path());
        FileWidget& fw = file("rec", 0, 4, 48000, 4800, "Tarkel Quad");
        ProcessorPane& pp = add_track(fw);
        pp.set_selected_source("Delay and Sum");
        pp.set_sample_rate_options({16000, 48000}, 16000);
        panes()._refresh_metrics(pp.proc_id());
        return pp;
    }
    static PolarPatternWindow* open(ProcessorPane& pp) {
        const ProcessorPaneProbe probe(pp);
        probe.polar_btn()->click();
        return probe.polar_window();
    }

    tarkel::testing::TempDir dir_;
};

TEST_F(PolarWindowTest, ASweepRunsToItsFiguresASpeechFailureKeepsThemAndTheCacheShowsThemAgain) {
    PolarPatternWindow::_session_stimulus() = "sweep";
    ProcessorPane& pp = quad_track();
    PolarPatternWindow* window = open(pp);
    ASSERT_NE(window, nullptr) << "the pane was handed the program's services";
    const PolarPatternWindowProbe probe(*window);
    EXPECT_EQ(window->request()->entry.file, dir_.path() / "9.npz");
    EXPECT_EQ(window->request()->out_sr, 16000);

    // The window's run joins the main window's workers; it runs here, on the test's thread.
    const auto run = [&] {
        ASSERT_TRUE(seams_.manual->run_named("polar-pattern"));
        QCoreApplication::processEvents();
    };
    run();
    ASSERT_EQ(probe.progress_text()->text(), "Done.") << probe.note()->text().toStdString();
    for (const std::string_view kind : PolarPatternWindow::KINDS)
        EXPECT_TRUE(probe.figure(kind)->full_picture()) << kind;
    window->resize(1000, 780);
    window->show();
    views::testing::pump_for(std::chrono::milliseconds(50));
    const plot::Color first = plot::color_cycle()[0];
    for (int tab = 0; tab < 5; ++tab) {
        probe.tabs()->setCurrentIndex(tab);
        views::testing::pump_for(std::chrono::milliseconds(20));
        const QImage picture = probe.tabs()->currentWidget()->grab().toImage();
        EXPECT_GT(views::testing::count_pixels(picture, [](QColor c) { return c.lightness() < 100; }), 200)
            << "axes and labels drawn on tab " << tab;
        if (tab == 0) {
            EXPECT_GT(
                views::testing::count_pixels(
                    picture, [&](QColor c) { return views::testing::near(c, QColor(first.r, first.g, first.b), 30); }),
                200)
                << "the first curve";
        }
    }
    const std::string sweep_polar = *probe.pngs().find("polar");

    // Speech needs the shipped clip; without one the run fails with the reader's text.
    if (!std::filesystem::exists(polar::polar_dir() / polar::SPEECH_NAME)) {
        probe.stimulus()->setCurrentIndex(probe.stimulus()->findData("speech"));
        run();
        EXPECT_EQ(probe.progress_text()->text(), "Failed.");
        // The sound-file layer's own words for the missing clip.
        EXPECT_TRUE(probe.note()->text().contains("No such file")) << probe.note()->text().toStdString();
        EXPECT_EQ(*probe.pngs().find("polar"), sweep_polar) << "the sweep's figures stay";
        EXPECT_TRUE(probe.save_btn()->isEnabled());
    }
    probe.stimulus()->setCurrentIndex(probe.stimulus()->findData("sweep"));
    EXPECT_EQ(probe.progress_text()->text(), "Done.") << "at once, from the cache";
    EXPECT_EQ(*probe.pngs().find("polar"), sweep_polar);
    PolarPatternWindow::_session_stimulus() = "speech";
}

TEST_F(PolarWindowTest, ClosingTheMainWindowJoinsARunInFlight) {
    // A window whose workers run on threads of their own.
    testing::TestSeams threads(testing::Launching::threads);
    window_ = std::make_unique<MainWindow>(threads.deps());
    PolarPatternWindow::_session_stimulus() = "sweep";
    ProcessorPane& pp = quad_track();
    // Started and not yet reaped: nothing reaps until the next drain.
    const std::size_t before = ctx().workers.size();
    ASSERT_NE(open(pp), nullptr);
    EXPECT_EQ(ctx().workers.size(), before + 1);
    window_.reset();  // sets the run's flag and joins it; ASan watches what it touches after
    views::testing::pump_for(std::chrono::milliseconds(20));
    PolarPatternWindow::_session_stimulus() = "speech";
}

TEST_F(PolarWindowTest, TheShippedIndexEnablesTheSimulatedKitsAndExplainsTheOthers) {
    ctx()._is_dev_channel = true;
    ASSERT_TRUE(panes().polar_index()) << "the build ships index.json";
    struct Row {
        const char* kit;
        int channels;
        int rate;
        const char* mode;
        bool enabled;
        const char* tooltip;
    } rows[] = {
        {"Tarkel Quad", 4, 48000, "Delay and Sum", true, nullptr},
        {"USB Earbuds", 2, 48000, "Earbud Mix", false,
         "No polar pattern for this mode: no simulated measurement for this kit"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kit);
        FileWidget& fw = file(row.kit, 0, row.channels, row.rate, row.rate / 10, row.kit);
        ProcessorPane& pp = add_track(fw);
        pp.set_selected_source(row.mode);
        ASSERT_EQ(pp.selected_source(), row.mode);
        panes()._refresh_metrics(pp.proc_id());
        const ProcessorPaneProbe probe(pp);
        EXPECT_FALSE(probe.polar_btn()->isHidden());
        EXPECT_EQ(probe.polar_btn()->isEnabled(), row.enabled);
        if (row.tooltip) {
            EXPECT_EQ(probe.polar_btn()->toolTip(), row.tooltip);
        }
    }
}

}  // namespace
}  // namespace tarkel::gui
