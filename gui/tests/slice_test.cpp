/*
 * Checks a RenderSlice built on a WindowContext with its own host window and test seams. One test
 * steps background jobs by hand and follows the context's workers as a drain, and later the result
 * timer, removes the finished ones. The other fills the registry, the render cache and the
 * in-flight book with buffers of known size and compares the memory line written to standard
 * error. In both, the panes, files and render slices are built in that order, as each constructor
 * takes the slices before it.
 */
#include "foundation/tests/test_support.h"
#include "gui/model/loaded_file.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/slice_access.h"

#include <gtest/gtest.h>
#include <QtCore/QTimer>
#include <QtWidgets/QMainWindow>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

    // Both workers' cancel callbacks bump this one counter, so its value tells how many workers a
    // later cancel_all reached.
    auto cancelled = std::make_shared<std::atomic<int>>(0);
    ctx.workers.start(
        "render", [](std::stop_token) {}, [cancelled] { ++*cancelled; });
    ctx.workers.start(
        "file-load", [](std::stop_token) {}, [cancelled] { ++*cancelled; });
    // Runs the first job only, so the drain meets one finished worker and one still waiting.
    seams.manual->run_next();
    render._drain_results();
    EXPECT_EQ(ctx.workers.size(), 1u) << "only the finished worker is forgotten";

    // The count is 1 and not 2 because the drain has already dropped the finished render worker.
    ctx.workers.cancel_all();
    EXPECT_EQ(*cancelled, 1) << "the waiting worker's flag is set";

    render.start_timers();
    EXPECT_TRUE(render.result_timer()->isActive());
    EXPECT_EQ(render.result_timer()->parent(), &host);
    seams.manual->run_next();
    // No explicit drain here: the event loop must turn for the result timer to fire and reap the
    // worker.
    EXPECT_TRUE(pump_until([&] { return ctx.workers.size() == 0; }));

    ctx.show_status("Ready");
    EXPECT_EQ(shown, std::vector<QString>{"Ready"});
}

TEST(RenderSliceOverAFakeContext, TheMemoryReportAddsUpTheRegistryTheCacheAndTheRendersInFlight) {
    views::testing::test_application();
    struct Row {
        const char* name;
        std::function<std::optional<std::uint64_t>()> resident_set_bytes;
        std::string line;
    };
    // 851653018 / 1048576 is about 812.2, so M counts units of 2^20 bytes. A missing figure turns
    // only rss into n/a, while a throwing source replaces the whole line with the exception's type
    // and text.
    const std::vector<Row> rows = {
        {"the system's figure", [] { return std::optional<std::uint64_t>(851653018); },
         "[mem] rss=812.2M files=3 audio=8.0M proc_cache=1 cache_bytes=3.0M partial=0.5M\n"},
        {"no figure", [] { return std::optional<std::uint64_t>(); },
         "[mem] rss=n/a files=3 audio=8.0M proc_cache=1 cache_bytes=3.0M partial=0.5M\n"},
        {"a source that fails", []() -> std::optional<std::uint64_t> { throw std::runtime_error("statm went away"); },
         "[mem] snapshot failed: runtime_error: statm went away\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::TestSeams seams;
        seams.resident_set_bytes = row.resident_set_bytes;
        QMainWindow host;
        WindowContext ctx(host, seams.deps());
        PanesSlice panes(ctx);
        FilesSlice files(ctx, panes);
        RenderSlice render(ctx, panes, files);
        EXPECT_EQ(render.mem_log_timer()->interval(), 60000);

        auto file = [](std::string path, const signal::AudioBuffer& audio) {
            return std::make_shared<LoadedFile>(LoadedFile::Fields{.path = std::move(path),
                                                                   .basename = "a.wav",
                                                                   .sample_rate = 48000,
                                                                   .n_channels = static_cast<int>(audio.channels()),
                                                                   .audio = audio});
        };
        const signal::AudioBuffer samples = signal::AudioBuffer::matrix(1u << 20, 2);  // 8 MiB
        files.add_record("/x/a.wav", file("/x/a.wav", samples));
        files.add_record("/x/a.wav#2", file("/x/a.wav", samples));  // its duplicate, on the same samples
        // Zero frames: this record raises files to 3 but adds nothing to audio, whatever its 12
        // channels. The two records above share one buffer, counted once, or audio would read
        // 16.0M.
        files.add_record("<live>/Recording 1", file("<live>/Recording 1", signal::AudioBuffer::matrix(0, 12)));
        // The cached and the running render differ in source label, hence in key: the first counts
        // under cache_bytes, the second only under partial.
        const RenderKey key = make_render_key({.file_key = "/x/a.wav", .source_label = "Beam", .pipeline_rate = 16000});
        testing::SliceAccess::proc_cache(render).put(key, signal::AudioBuffer::vector(3u << 18), 1.0);  // 3 MiB
        (void)testing::SliceAccess::in_flight(render).enter(
            make_render_key({.file_key = "/x/a.wav", .source_label = "Echo", .pipeline_rate = 16000}),
            signal::AudioBuffer::vector(1u << 17));  // 0.5 MiB

        const tarkel::testing::CapturedStderr err;
        render._log_memory_snapshot();
        EXPECT_EQ(err.text(), row.line);
    }
}

}  // namespace
}  // namespace tarkel::gui
