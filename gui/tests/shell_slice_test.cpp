// Automatic Normalization: the shell's toggle over a test window whose panes show raw channels,
// which the render pipeline caches with their peaks without a worker.
#include "gui/shell_slice.h"

#include "gui/model/render_key.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "plot/figure.h"
#include "views/waveform_plot.h"

#include <gtest/gtest.h>
#include <QtCore/QSettings>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarkel::gui {
namespace {

class AutoNormalize : public testing::WindowTest {
protected:
    // Two recordings of four channels (column c holds 0.1 x (c + 1)): the first with tracks on
    // channels 1 and 3, the second with one on channel 0, each shown once with normalization off.
    AutoNormalize() {
        FileWidget& first = file("/x/a.wav", 2, 4, 48000, 480);
        FileWidget& second = file("/x/b.wav", 1, 4, 48000, 480);
        const std::vector<std::pair<ProcessorPane*, const char*>> choices = {
            {&pane(first, 0), "Channel 1"}, {&pane(first, 1), "Channel 3"}, {&pane(second, 0), "Channel 0"}};
        for (const auto& [pp, channel] : choices) {
            EXPECT_TRUE(pp->set_selected_source(channel));
            panes_.push_back(pp);
            render().refresh_proc(pp->proc_id());
        }
    }
    // What each pane draws now at its first frame, in window order; the nonsense value where its
    // record of what it shows disagrees.
    std::vector<float> shown() {
        std::vector<float> values;
        for (ProcessorPane* pp : panes_) {
            const std::optional<DisplayBuffer>& record = render().proc_result().at(pp->proc_id());
            const auto& drawn = std::get<plot::FloatArray>(pp->plot()->curve().y);
            const bool agree = record && drawn && !drawn->empty() &&
                               drawn->front() == static_cast<float>(record->buf(0, 0) * record->scale);
            values.push_back(agree ? drawn->front() : -99.0f);
        }
        return values;
    }
    ShellSlice& shell() { return probe().shell(); }
    bool stored() { return ctx().settings.contains("auto_normalize"); }
    std::vector<ProcessorPane*> panes_;
};

TEST_F(AutoNormalize, TheStateInForceChangesAndStoresNothing) {
    const std::vector<float> before = shown();
    shell()._on_auto_normalize_toggled(false);
    EXPECT_FALSE(ctx()._auto_normalize);
    EXPECT_FALSE(stored());
    EXPECT_EQ(shown(), before);
}

TEST_F(AutoNormalize, AChangeIsStoredAndRescalesEveryPaneFromTheCacheDroppingAndCancellingNothing) {
    ASSERT_EQ(shown(), (std::vector<float>{0.2f, 0.4f, 0.1f}));
    ASSERT_EQ(render().proc_cache().size(), 3u);
    const std::int64_t cached_bytes = render().proc_cache().bytes();
    // A render of another recording still running: the toggle must leave it alone.
    const auto running = testing::SliceAccess::in_flight(render()).enter(
        make_render_key({.file_key = "/x/c.wav", .source_label = "Omni"}), signal::AudioBuffer::vector(10));

    shell()._on_auto_normalize_toggled(true);
    EXPECT_TRUE(ctx()._auto_normalize);
    EXPECT_TRUE(ctx().settings.value("auto_normalize").toBool());
    const std::vector<float> normalized = shown();
    ASSERT_EQ(normalized.size(), 3u);
    for (float value : normalized) EXPECT_NEAR(value, 1.0f, 1e-5f) << "each pane scaled to its own peak";
    EXPECT_EQ(render().proc_cache().size(), 3u);
    EXPECT_EQ(render().proc_cache().bytes(), cached_bytes);
    EXPECT_EQ(render().in_flight().size(), 1u);
    EXPECT_FALSE(running->cancelled());
    EXPECT_EQ(seams_.manual->started().size(), 0u) << "no render started";

    shell()._on_auto_normalize_toggled(false);
    EXPECT_FALSE(ctx().settings.value("auto_normalize").toBool());
    EXPECT_EQ(shown(), (std::vector<float>{0.2f, 0.4f, 0.1f}));
}

}  // namespace
}  // namespace tarkel::gui
