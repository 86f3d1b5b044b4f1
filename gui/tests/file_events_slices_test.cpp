// What each slice does when a lower one tells of a file's or a track's life, each over only the
// slices it is built on, on a bare window with a context of its own (no MainWindow behind it): a
// file closed or swapped out takes its renders along, a copy starts with its source's, a section
// change cancels the other sections'; a closed or failed take drops its camera video; a swapped-out
// recording closes its DoA and Transcription windows; the AEC Speaker list, the Echo Reference
// tracks and the Live Recording button follow the blocks; a track's × leaves an undo entry.
#include "audio/tests/fake_backend.h"
#include "gui/devices_slice.h"
#include "gui/files_slice.h"
#include "gui/launchers_slice.h"
#include "gui/model/loaded_file.h"
#include "gui/model/render_key.h"
#include "gui/panes_slice.h"
#include "gui/playback_slice.h"
#include "gui/plugins_slice.h"
#include "gui/recorder_slice.h"
#include "gui/render_slice.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/topic_access.h"
#include "gui/window_context.h"

#include <gtest/gtest.h>
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A stand-in for the transcription window that counts the calls the launchers make by name.
class CountingTranscriptionWindow final : public QWidget {
    Q_OBJECT
public:
    // Qt::Window makes this a top-level window even though it has a parent, and the parent still
    // owns it.
    explicit CountingTranscriptionWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}
    int resyncs = 0;
    int programmatic_closes = 0;

public slots:
    // A call by name is resolved at run time through Qt's meta-object, so this has to stay a slot
    // with exactly this name: after a rename the code would still compile, but the call would no
    // longer arrive.
    void resync() { ++resyncs; }
    // Counted apart from a plain close(), so a test can tell that the launchers took this way and
    // not just that the window went away.
    void close_programmatically() {
        ++programmatic_closes;
        close();
    }
};

namespace tarkel::gui {
namespace {

using testing::TopicAccess;

constexpr double RATE = 48000;
const std::string TAKE = "<live>/Recording 1";

// One string serves as path, basename and key, and the eight frames are made here, so no file has
// to exist on disk.
std::shared_ptr<LoadedFile> record(const std::string& key) {
    return std::make_shared<LoadedFile>(LoadedFile::Fields{.path = key,
                                                           .basename = key,
                                                           .sample_rate = 48000,
                                                           .n_channels = 1,
                                                           .audio = signal::AudioBuffer::matrix(8, 1),
                                                           .key = key});
}

// Only the file and the section vary. Two calls with the same arguments therefore build equal
// keys, which is how the tests find an entry again after putting it in.
RenderKey render_key(const std::string& file_key, int section_idx = -1) {
    return make_render_key(
        {.file_key = file_key, .source_label = "Channel 0", .section_idx = section_idx, .pipeline_rate = RATE});
}

// A bare window and its context, with the layout's widgets the subscribers touch standing in.
// First member of every fixture: the widgets need the application before they are built.
struct BareWindow {
    // Runs once all members exist and before any slice is built on the context. The context keeps
    // the addresses of this object's own widgets, so a BareWindow has to stay where it was built.
    BareWindow() {
        ctx.ui.aec_output_label = &aec_label;
        ctx.ui.aec_device_combo = &aec_combo;
        ctx.ui.add_recorder_btn = &add_recorder;
    }
    // Shows the AEC Speaker pair, as while a block's kit read a loopback.
    void show_aec_pair() {
        // A parentless widget that was never shown already counts as hidden. Without this call, a
        // test that expects the pair to hide would pass with no subscriber doing anything.
        aec_label.setHidden(false);
        aec_combo.setHidden(false);
    }
    // True only when both widgets are hidden, so a label left standing beside a hidden list fails
    // the check.
    [[nodiscard]] bool aec_pair_hidden() const { return aec_label.isHidden() && aec_combo.isHidden(); }

    // Members are built in the order they are declared, so the application has to stand above the
    // window, label, list and button below it.
    QApplication& application = views::testing::test_application();
    testing::TestSeams seams;
    QMainWindow host;
    QLabel aec_label;
    QComboBox aec_combo;
    QPushButton add_recorder;
    // Last, because it is built from the host and the seams; it is also destroyed first, while the
    // widgets it points to are still alive.
    WindowContext ctx{host, seams.deps()};
};

// ---- the files slice over the panes: what it publishes, and a track's × ----

// The lowest two slices, which every fixture below builds on.
class FilesHear : public ::testing::Test {
protected:
    BareWindow w;
    // Declared before the files slice, which takes it by reference. The members of derived
    // fixtures are built after these and destroyed before them, so a higher slice never outlives a
    // lower one.
    PanesSlice panes{w.ctx};
    FilesSlice files{w.ctx, panes};
    // The files slice's own topics. Most tests publish on them directly, which runs the
    // subscribers without a real load, copy or close.
    FileEvents& events = files.events();
};

TEST_F(FilesHear, AFileClosedIsToldAsClosingThenClosedOnceItsRecordHasLeft) {
    files.add_record(TAKE, record(TAKE));
    std::vector<std::string> heard;
    const SubscriberToken listener;
    // The suffix would show up if the record could still be found at this moment. The expected
    // list has none, so the record has to be out of the registry before either topic is published,
    // and "closing" has to come first.
    events.closing.subscribe(listener, [&](const std::string& key) {
        heard.push_back("closing " + key + (files.registry().find(key) ? " (registered)" : ""));
    });
    events.closed.subscribe(listener, [&](const std::string& key) { heard.push_back("closed " + key); });

    files._on_file_remove_requested(TAKE);

    EXPECT_EQ(heard, (std::vector<std::string>{"closing " + TAKE, "closed " + TAKE}));
}

TEST_F(FilesHear, ATrackRemovedWithItsCrossLeavesItsUndoEntryAndItsLine) {
    const PaneUndoEntry entry{.file_path = "/x/a.wav",
                              .source = "Omni",
                              .variant = "A",
                              .sample_rate = 16000,
                              .gain_db = -3,
                              .color = "#112233"};
    audio::testing::CapturedConsole console;
    // Publishes what the panes tell when a track goes, in place of a click on the ×. The console
    // is captured beforehand because the files slice writes its line during this call.
    TopicAccess::publish(panes.events().removed, entry);

    // Stops the test here if nothing was pushed, since back() on an empty stack is undefined.
    ASSERT_EQ(files.undo_stack().size(), 1u);
    // The stack holds a variant, so get_if gives null when the entry on top is of another kind;
    // the assertion below guards the reads that follow.
    const auto* pushed = std::get_if<PaneUndoEntry>(&files.undo_stack().back());
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed->file_path, "/x/a.wav");
    EXPECT_EQ(pushed->variant, "A");
    EXPECT_EQ(pushed->sample_rate, 16000);
    EXPECT_EQ(pushed->gain_db, -3);
    EXPECT_EQ(pushed->color, "#112233");
    EXPECT_EQ(console.text(), "[undo] pushed pane-remove snapshot file='/x/a.wav' src='Omni' depth=1\n");
}

// ---- the render slice: a file's renders follow its record ----

class RenderHears : public FilesHear {
protected:
    // The renders cached for `file_key`.
    std::size_t cached_for(const std::string& file_key) {
        // Compares the file key alone, so every section counts: after cache(key) and cache(key, 2)
        // the result is 2.
        std::size_t n = 0;
        for (const auto& [key, entry] : render.proc_cache().entries()) n += key.file_key() == file_key ? 1 : 0;
        return n;
    }
    void cache(const std::string& file_key, int section_idx = -1) {
        testing::SliceAccess::proc_cache(render).put(render_key(file_key, section_idx),
                                                     signal::AudioBuffer::matrix(4, 1), 1.0);
    }

    // Built after the panes and files it listens to. It is also the slice whose cache the two
    // helpers above read and fill.
    RenderSlice render{w.ctx, panes, files};
};

TEST_F(RenderHears, AFileClosedOrSwappedOutTakesEveryRenderOfItsOwnAlong) {
    const struct {
        const char* event;
        std::function<void(FileEvents&, const std::string&)> publish;
    } rows[] = {
        {"closing", [](FileEvents& e, const std::string& key) { TopicAccess::publish(e.closing, key); }},
        {"replacing", [](FileEvents& e, const std::string& key) { TopicAccess::publish(e.replacing, key); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.event);
        const std::string key = "/x/a.wav", other = "/x/b.wav";
        cache(key);
        cache(key, 2);
        cache(other);
        // Section 3 is only in flight and never cached, so dropping the cached renders cannot hide
        // a running one that was left behind.
        testing::SliceAccess::in_flight(render).enter(render_key(key, 3), signal::AudioBuffer::matrix(4, 1));
        testing::SliceAccess::in_flight(render).enter(render_key(other, 0), signal::AudioBuffer::matrix(4, 1));

        row.publish(events, key);

        EXPECT_EQ(cached_for(key), 0u) << "every section's render";
        EXPECT_FALSE(render.in_flight().contains(render_key(key, 3)));
        EXPECT_EQ(cached_for(other), 1u) << "another file's render stays";
        EXPECT_TRUE(render.in_flight().contains(render_key(other, 0)));
        // Drops the other file's renders as well, so the second row starts with nothing cached or
        // in flight from the first.
        TopicAccess::publish(events.closing, other);
    }
}

TEST_F(RenderHears, ACopyStartsWithItsSourcesRendersAndASectionChangeCancelsTheOtherSections) {
    cache("/x/a.wav", 0);
    cache("/x/a.wav", 1);
    // The topic carries the source's key first, then the copy's.
    TopicAccess::publish(events.copied, "/x/a.wav", "/x/a.wav (2)");
    EXPECT_EQ(cached_for("/x/a.wav (2)"), 2u);
    EXPECT_EQ(cached_for("/x/a.wav"), 2u) << "the source keeps its own";

    // The buffers are empty because only the keys matter here. With section 1 chosen below, 0 and
    // 2 have to go and 1 has to stay.
    for (int section : {0, 1, 2})
        testing::SliceAccess::in_flight(render).enter(render_key("/x/a.wav", section), signal::AudioBuffer());
    testing::SliceAccess::in_flight(render).enter(render_key("/x/b.wav", 0), signal::AudioBuffer());
    TopicAccess::publish(events.section_changed, "/x/a.wav", 1);
    EXPECT_FALSE(render.in_flight().contains(render_key("/x/a.wav", 0)));
    EXPECT_TRUE(render.in_flight().contains(render_key("/x/a.wav", 1)));
    EXPECT_FALSE(render.in_flight().contains(render_key("/x/a.wav", 2)));
    EXPECT_TRUE(render.in_flight().contains(render_key("/x/b.wav", 0))) << "another file's render runs on";
    EXPECT_EQ(cached_for("/x/a.wav"), 2u) << "the cache keeps every section";
}

TEST(RenderGone, ASliceDestroyedBeforeThePublicationIsNotCalled) {
    BareWindow w;
    PanesSlice panes(w.ctx);
    FilesSlice files(w.ctx, panes);
    // Held by pointer so that it can be destroyed while the files slice and its topics live on, an
    // order the fixtures' members cannot give.
    auto render = std::make_unique<RenderSlice>(w.ctx, panes, files);
    render.reset();
    // The render slice listens to both topics, so both are tried: a handler left on either would
    // run on a destroyed object.
    EXPECT_EQ(TopicAccess::publish(files.events().closing, "/x/a.wav"), nullptr);
    EXPECT_EQ(TopicAccess::publish(files.events().copied, "/x/a.wav", "/x/b.wav"), nullptr);
}

// ---- the devices slice: the AEC Speaker list follows the blocks' kits ----

class DevicesHear : public FilesHear {
protected:
    DevicesSlice devices{w.ctx, panes, files};
};

TEST_F(DevicesHear, AKitChangeOrAClosedBlockBringsTheAecSpeakerListInLine) {
    const struct {
        const char* event;
        std::function<void(FileEvents&)> publish;
    } rows[] = {
        {"kit_changed", [](FileEvents& e) { TopicAccess::publish(e.kit_changed, "/x/a.wav"); }},
        {"closed", [](FileEvents& e) { TopicAccess::publish(e.closed, "/x/a.wav"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.event);
        // Shown anew for each row, because the first row leaves the pair hidden and the second
        // would then pass by itself.
        w.show_aec_pair();
        row.publish(events);
        EXPECT_TRUE(w.aec_pair_hidden()) << "no block plays a loopback";
    }
}

TEST_F(DevicesHear, ItsInputReachesTheSlicesBuiltBeforeItUntilItGoes) {
    // Written after all three slices were built, so the lower two can see these values only by
    // reading the input at the time of the call, not from a copy taken at construction.
    testing::SliceAccess::input(devices).device_idx = 4;
    testing::SliceAccess::input(devices).channels = 6;
    EXPECT_EQ(panes.selected_input.get().device_idx, 4);
    EXPECT_EQ(files.selected_input.get().channels, 6);
}

TEST(DevicesGone, TheSlicesBuiltBeforeItReadNoInputOnceItIsGone) {
    BareWindow w;
    PanesSlice panes(w.ctx);
    FilesSlice files(w.ctx, panes);
    auto devices = std::make_unique<DevicesSlice>(w.ctx, panes, files);
    // Both values differ from what is expected at the end. Once the slice is gone the readers have
    // to answer with no device and a rate of 48000, not with the 4 and 16000 last set.
    testing::SliceAccess::input(*devices).device_idx = 4;
    testing::SliceAccess::input(*devices).rate = 16000;
    devices.reset();
    EXPECT_FALSE(panes.selected_input.get().device_idx);
    EXPECT_EQ(files.selected_input.get().rate, 48000);
}

// ---- the recorder slice: a take's camera video, the Echo Reference tracks, Live Recording ----

class RecorderHears : public FilesHear {
protected:
    // Each slice takes the ones above it by reference, so this order of declaration is also the
    // only order in which they can be built.
    RenderSlice render{w.ctx, panes, files};
    PlaybackSlice playback{w.ctx, panes, files, render};
    DevicesSlice devices{w.ctx, panes, files};
    PluginsSlice plugins{w.ctx, panes, files, render, playback, devices};
    RecorderSlice recorder{w.ctx, panes, files, render, playback, devices, plugins};
    // News of loads and takes comes from the render slice's topics, separate from the file events
    // of the files slice; the tests below publish on both.
    LoadEvents& loads = render.load_events();
};

TEST_F(RecorderHears, AClosedOrFailedTakeDropsItsCameraVideoAndAnEndedOneKeepsIt) {
    const struct {
        const char* event;
        std::function<void(const std::string&)> publish;
        // `dropped` is the expected outcome. The last row is the counter-case: a take that ended
        // normally must keep its video.
        bool dropped;
    } rows[] = {
        {"closing", [this](const std::string& key) { TopicAccess::publish(events.closing, key); }, true},
        {"take_failed", [this](const std::string& key) { TopicAccess::publish(loads.take_failed, key); }, true},
        {"take_ended", [this](const std::string& key) { TopicAccess::publish(loads.take_ended, key); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.event);
        const std::string other = "<live>/Recording 2";
        // Assigning both containers whole brings back the slot that the row before may have
        // dropped. The videos are null because the checks look only at the keys.
        testing::SliceAccess::doa_take_pending(recorder) = {{TAKE, nullptr}, {other, nullptr}};
        testing::SliceAccess::doa_take_exported(recorder) = {TAKE, other};

        row.publish(TAKE);

        EXPECT_EQ(recorder.doa_take_pending().contains(TAKE), !row.dropped) << "the video waiting for Export";
        EXPECT_EQ(recorder.doa_take_exported().contains(TAKE), !row.dropped);
        EXPECT_TRUE(recorder.doa_take_pending().contains(other)) << "another slot's video stays";
        EXPECT_TRUE(recorder.doa_take_exported().contains(other));
    }
}

TEST_F(RecorderHears, EveryStepOfABlocksLifeRefreshesTheEchoReferenceTracks) {
    // The refresh brings the AEC Speaker pair in line first: with no block, it hides.
    const struct {
        const char* event;
        std::function<void()> publish;
    } rows[] = {
        {"added", [this] { TopicAccess::publish(events.added, "/x/a.wav"); }},
        {"loaded", [this] { TopicAccess::publish(loads.loaded, "/x/a.wav"); }},
        {"reloaded", [this] { TopicAccess::publish(events.reloaded, "/x/a.wav"); }},
        {"copied", [this] { TopicAccess::publish(events.copied, "/x/a.wav", "/x/a.wav (2)"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.event);
        w.show_aec_pair();
        row.publish();
        EXPECT_TRUE(w.aec_pair_hidden());
    }
}

TEST_F(RecorderHears, TheLiveRecordingButtonFollowsTheInputAndTheClosingOfABlock) {
    // Disabled first, so that only a subscriber's work can account for the button being enabled
    // afterwards.
    w.add_recorder.setEnabled(false);
    // Writing the field tells nobody. The button catches up when a topic is published: the closing
    // of a block here, and input_changed in the second half.
    testing::SliceAccess::input(devices).device_idx = 2;
    TopicAccess::publish(events.closed, TAKE);
    EXPECT_TRUE(w.add_recorder.isEnabled()) << "an input and no slot";
    EXPECT_EQ(w.add_recorder.statusTip(), "Add a Live Recording. Choose its Tarkel, then click Record.");

    testing::SliceAccess::input(devices).device_idx.reset();
    TopicAccess::publish(devices.input_changed);
    EXPECT_FALSE(w.add_recorder.isEnabled()) << "no input";
}

// ---- the launchers: a recording swapped out takes its windows along ----

class LaunchersHear : public RecorderHears {
protected:
    // A window of the host, shown.
    QPointer<QWidget> window() {
        // The host owns the window, and the QPointer turns null if it is deleted, so a test can
        // tell a closed window from a destroyed one.
        QPointer<QWidget> shown = new QWidget(&w.host, Qt::Window);
        shown->show();
        return shown;
    }

    // Declared last because it is built on the slices above, the recorder included.
    LaunchersSlice launchers{w.ctx, panes, files, render, devices, plugins, recorder};
};

TEST_F(LaunchersHear, ARecordingSwappedOutClosesItsDoaAndTranscriptionWindowsAndNoOthers) {
    const QPointer<QWidget> doa = window(), other_doa = window();
    testing::SliceAccess::doa_windows(launchers).set("/x/a.wav", doa);
    testing::SliceAccess::doa_windows(launchers).set("/x/b.wav", other_doa);
    // These two are never shown, so the test goes by their close counts and their deletion, not by
    // visibility.
    const QPointer<CountingTranscriptionWindow> transcription = new CountingTranscriptionWindow(&w.host);
    const QPointer<CountingTranscriptionWindow> other_transcription = new CountingTranscriptionWindow(&w.host);
    testing::SliceAccess::transcription_windows(launchers)["/x/a.wav"] = transcription.data();
    testing::SliceAccess::transcription_windows(launchers)["/x/b.wav"] = other_transcription.data();

    TopicAccess::publish(events.replacing, "/x/a.wav");

    EXPECT_EQ(launchers.doa_windows().find("/x/a.wav"), nullptr);
    // Checked before the pointer is used: the window has to be closed but not yet deleted at this
    // point.
    ASSERT_TRUE(doa);
    EXPECT_FALSE(doa->isVisible()) << "closed";
    EXPECT_FALSE(launchers.transcription_windows().contains("/x/a.wav"));
    ASSERT_TRUE(transcription);
    EXPECT_EQ(transcription->programmatic_closes, 1) << "through its own close, which stops a run";
    // deleteLater() only posts an event, and no event loop runs in this test, so the pending
    // deletions are carried out here. The close count has to be read before this line, as the
    // window is gone after it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(transcription) << "and deleted";

    EXPECT_NE(launchers.doa_windows().find("/x/b.wav"), nullptr) << "another recording's windows stay";
    EXPECT_TRUE(other_doa->isVisible());
    ASSERT_TRUE(other_transcription);
    EXPECT_EQ(other_transcription->programmatic_closes, 0);
}

TEST_F(LaunchersHear, ASectionChangeRefillsThatRecordingsTranscriptionWindowOnly) {
    const QPointer<CountingTranscriptionWindow> a = new CountingTranscriptionWindow(&w.host);
    const QPointer<CountingTranscriptionWindow> b = new CountingTranscriptionWindow(&w.host);
    testing::SliceAccess::transcription_windows(launchers)["/x/a.wav"] = a.data();
    testing::SliceAccess::transcription_windows(launchers)["/x/b.wav"] = b.data();

    TopicAccess::publish(events.section_changed, "/x/a.wav", 1);

    // Exactly one refill for the one publication. The count also shows that the existing window
    // was refilled in place, while the other recording's window heard nothing.
    EXPECT_EQ(a->resyncs, 1);
    EXPECT_EQ(b->resyncs, 0);
    EXPECT_EQ(a->programmatic_closes, 0) << "the window stays open";
}

}  // namespace
}  // namespace tarkel::gui

#include "file_events_slices_test.moc"
