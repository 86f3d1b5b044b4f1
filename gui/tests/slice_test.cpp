#include "gui/tests/main_window_probe.h"

#include <QtCore/QTimer>
#include <QtWidgets/QMainWindow>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace tarkel::gui {
namespace {

using views::testing::pump_until;

// One slice built over a context of its own, on a bare window: no MainWindow behind it.
TEST(RenderSliceOverAFakeContext, ReapsFinishedWorkersAtEachDrainAndOnItsTimer) {
    views::testing::test_application();
    testing::TestSeams seams;
    QMainWindow host;
    WindowContext ctx(host, seams.deps());
    std::vector<QString> shown;
    ctx.status_sink = [&](const QString& text) { shown.push_back(text); };
    PanesSlice panes(ctx);
    FilesSlice files(ctx, panes);
    RenderSlice render(ctx, panes, files);

    auto cancelled = std::make_shared<std::atomic<int>>(0);
    ctx.workers.start("render", [](std::stop_token) {}, [cancelled] { ++*cancelled; });
    ctx.workers.start("file-load", [](std::stop_token) {}, [cancelled] { ++*cancelled; });
    seams.manual->run_next();
    render._drain_results();
    EXPECT_EQ(ctx.workers.size(), 1u) << "only the finished worker is forgotten";

    ctx.workers.cancel_all();
    EXPECT_EQ(*cancelled, 1) << "the waiting worker's flag is set";

    render.start_timers();
    EXPECT_TRUE(render.result_timer->isActive());
    EXPECT_EQ(render.result_timer->parent(), &host);
    seams.manual->run_next();
    EXPECT_TRUE(pump_until([&] { return ctx.workers.size() == 0; }));

    ctx.show_status("Ready");
    EXPECT_EQ(shown, std::vector<QString>{"Ready"});
}

}  // namespace
}  // namespace tarkel::gui
