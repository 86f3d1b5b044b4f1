// What each slice does when the files slice tells of a file's life, over a context of its own on a
// bare window (no MainWindow behind it): a file closed takes its renders and its take's camera
// video along, a recording swapped out its DoA window, a copy starts with its source's renders, a
// section change cancels the other sections' renders, and the AEC Speaker list follows the blocks.
#include "gui/devices_slice.h"
#include "gui/files_slice.h"
#include "gui/launchers_slice.h"
#include "gui/model/loaded_file.h"
#include "gui/model/render_key.h"
#include "gui/panes_slice.h"
#include "gui/playback_slice.h"
#include "gui/recorder_slice.h"
#include "gui/render_slice.h"
#include "gui/tests/main_window_probe.h"
#include "gui/window_context.h"

#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

constexpr double RATE = 48000;

std::shared_ptr<LoadedFile> record(const std::string& key) {
    return std::make_shared<LoadedFile>(LoadedFile::Fields{.path = key,
                                                           .basename = key,
                                                           .sample_rate = 48000,
                                                           .n_channels = 1,
                                                           .audio = signal::AudioBuffer::matrix(8, 1),
                                                           .key = key});
}

RenderKey render_key(const std::string& file_key, int section_idx = -1) {
    return make_render_key(
        {.file_key = file_key, .source_label = "Channel 0", .section_idx = section_idx, .pipeline_rate = RATE});
}

// The slices the file events reach, built in the window's order over a bare window; the AEC
// Speaker pair stands in for the layout's.
class FileEventSlices : public ::testing::Test {
protected:
    FileEventSlices() {
        ctx.ui.aec_output_label = &aec_label;
        ctx.ui.aec_device_combo = &aec_combo;
    }

    // The keys of the renders cached for `file_key`.
    std::size_t cached_for(const std::string& file_key) {
        std::size_t n = 0;
        for (const auto& [key, entry] : render._proc_cache.entries()) n += key.file_key() == file_key ? 1 : 0;
        return n;
    }
    void cache(const std::string& file_key, int section_idx = -1) {
        render._proc_cache.put(render_key(file_key, section_idx), signal::AudioBuffer::matrix(4, 1), 1.0);
    }

    // First member: the widgets below need the application before they are built.
    QApplication& application = views::testing::test_application();
    testing::TestSeams seams;
    QMainWindow host;
    QLabel aec_label;
    QComboBox aec_combo;
    WindowContext ctx{host, seams.deps()};
    PanesSlice panes{ctx};
    FilesSlice files{ctx, panes};
    RenderSlice render{ctx, panes, files};
    PlaybackSlice playback{ctx, panes, render};
    DevicesSlice devices{ctx, panes, files};
    RecorderSlice recorder{ctx, panes, files, render, playback, devices};
    LaunchersSlice launchers{ctx, panes, files, render, devices, recorder};
};

TEST_F(FileEventSlices, AFileClosedTakesItsRendersAndItsTakesVideoAlongAndTheAecListFollows) {
    const std::string take = "live:take-1", other = "/x/other.wav";
    ctx._files.set(take, record(take));
    ctx._files.set(other, record(other));
    cache(take);
    cache(take, 2);
    cache(other);
    render._in_flight.enter(render_key(take, 3), signal::AudioBuffer::matrix(4, 1));
    recorder._doa_take_pending[take] = nullptr;
    recorder._doa_take_exported.insert(take);
    aec_label.setHidden(false);
    aec_combo.setHidden(false);

    std::vector<std::string> heard;
    const SubscriberToken listener;
    ctx._files.events().closing.subscribe(listener, [&](const std::string& key) {
        heard.push_back("closing " + key + (ctx._files.find(key) ? " (registered)" : ""));
    });
    ctx._files.events().closed.subscribe(listener, [&](const std::string& key) { heard.push_back("closed " + key); });
    files._on_file_remove_requested(take);

    EXPECT_EQ(heard, (std::vector<std::string>{"closing " + take, "closed " + take}))
        << "the record has left when the slices hear of it";
    EXPECT_EQ(cached_for(take), 0u) << "every section's render";
    EXPECT_FALSE(render._in_flight.contains(render_key(take, 3)));
    EXPECT_EQ(cached_for(other), 1u) << "another file's render stays";
    EXPECT_FALSE(recorder._doa_take_pending.contains(take)) << "the video waiting for Export goes";
    EXPECT_FALSE(recorder._doa_take_exported.contains(take));
    EXPECT_TRUE(aec_label.isHidden()) << "no block plays a loopback any more";
    EXPECT_TRUE(aec_combo.isHidden());
}

TEST_F(FileEventSlices, ARecordingSwappedOutClosesItsDoaWindowAndDropsItsRenders) {
    const std::string key = "/x/a.wav";
    cache(key);
    cache("/x/b.wav");
    QPointer<QWidget> doa_window = new QWidget(&host, Qt::Window);
    doa_window->show();
    launchers._doa_windows.set(key, doa_window);
    QPointer<QWidget> other_window = new QWidget(&host, Qt::Window);
    launchers._doa_windows.set("/x/b.wav", other_window);

    ctx._files.events().replacing.publish(key);

    EXPECT_EQ(launchers._doa_windows.find(key), nullptr);
    ASSERT_TRUE(doa_window);
    EXPECT_FALSE(doa_window->isVisible()) << "closed";
    EXPECT_NE(launchers._doa_windows.find("/x/b.wav"), nullptr) << "another recording's window stays";
    EXPECT_EQ(cached_for(key), 0u);
    EXPECT_EQ(cached_for("/x/b.wav"), 1u);
}

TEST_F(FileEventSlices, ACopyStartsWithItsSourcesRendersAndASectionChangeCancelsTheOtherSections) {
    cache("/x/a.wav", 0);
    cache("/x/a.wav", 1);
    ctx._files.events().copied.publish("/x/a.wav", "/x/a.wav (2)");
    EXPECT_EQ(cached_for("/x/a.wav (2)"), 2u);
    EXPECT_EQ(cached_for("/x/a.wav"), 2u) << "the source keeps its own";

    for (int section : {0, 1, 2}) render._in_flight.enter(render_key("/x/a.wav", section), signal::AudioBuffer());
    render._in_flight.enter(render_key("/x/b.wav", 0), signal::AudioBuffer());
    ctx._files.events().section_changed.publish("/x/a.wav", 1);
    EXPECT_FALSE(render._in_flight.contains(render_key("/x/a.wav", 0)));
    EXPECT_TRUE(render._in_flight.contains(render_key("/x/a.wav", 1)));
    EXPECT_FALSE(render._in_flight.contains(render_key("/x/a.wav", 2)));
    EXPECT_TRUE(render._in_flight.contains(render_key("/x/b.wav", 0))) << "another file's render runs on";
    EXPECT_EQ(cached_for("/x/a.wav"), 2u) << "the cache keeps every section";
}

TEST(FileEventsAfterASlice, ASliceDestroyedBeforeThePublicationIsNotCalled) {
    views::testing::test_application();
    testing::TestSeams seams;
    QMainWindow host;
    WindowContext ctx(host, seams.deps());
    PanesSlice panes(ctx);
    FilesSlice files(ctx, panes);
    auto render = std::make_unique<RenderSlice>(ctx, panes, files);
    render.reset();
    EXPECT_EQ(ctx._files.events().closing.publish("/x/a.wav"), nullptr);
    EXPECT_EQ(ctx._files.events().copied.publish("/x/a.wav", "/x/b.wav"), nullptr);
}

}  // namespace
}  // namespace tarkel::gui
