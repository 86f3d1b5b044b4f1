/*
 * Tests how the launcher opens, refreshes, closes and forgets the transcription window of a
 * recording. The fixture puts its own factory in the context's deps, so a click on the launcher
 * hands the window arguments to a fake dialog that stores them, and tests read the results back
 * through that dialog. Lifetimes matter throughout: the launcher's map and the fixture's list both
 * hold guarded pointers, and a closed window lives on until deferred deletes are run. One test
 * swaps in the real window, with a launcher that runs its reference read on demand.
 */
#include "foundation/tests/test_support.h"
#include "gui/launchers_slice.h"
#include "gui/model/window_constants.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "transcription/tests/scripted_engine.h"
#include "views/cascading_combo_box.h"
#include "views/tests/transcription_window_probe.h"
#include "views/transcription_window.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A stand-in for the transcription window: it asks its providers once, as the real one does while
// it is built (running the reference's read at once, where the real one hands it to a worker), and
// counts the two calls the launcher makes by name.
class FakeTranscriptionWindow final : public QDialog {
    Q_OBJECT
public:
    // The body reads from args, since window_args has already been moved from. The reference
    // provider returns a callable that may be empty; reference then stays nullopt, which is also
    // what a read finding no transcript can give.
    explicit FakeTranscriptionWindow(TranscriptionWindowArgs window_args) : args(std::move(window_args)) {
        tracks = args.tracks_provider();
        if (const auto read = args.reference_provider()) reference = read();
    }
    // Kept whole after construction, so a test can call the change callbacks later, as a user's
    // choice in the window would.
    TranscriptionWindowArgs args;
    std::vector<tarkel::transcription::TrackAudio> tracks;
    std::optional<std::string> reference;
    int resyncs = 0;
    int programmatic_closes = 0;

public slots:
    // Found by name at run time, so this must stay a slot with this exact spelling; a rename would
    // still compile.
    void resync() { ++resyncs; }
    // Counted apart from a plain close(), so a test can tell the launcher's close from the user's.
    void close_programmatically() {
        ++programmatic_closes;
        close();
    }
};

namespace tarkel::gui::testing {
namespace {

using transcription::testing::ScriptedEngine;

class TranscriptionLauncherTest : public WindowTest {
protected:
    // The owner is only recorded and never becomes the dialog's parent, so destroying the main
    // window does not delete these fakes through Qt's parent-child ownership.
    TranscriptionLauncherTest() {
        ctx().deps.transcription_window = [this](QWidget* owner, TranscriptionWindowArgs args) -> QDialog* {
            owners_.push_back(owner);
            auto* window = new FakeTranscriptionWindow(std::move(args));
            built_.push_back(window);
            return window;
        };
    }
    // Deletes the fakes that a test left alive. A window already destroyed has a null QPointer
    // here, and deleting null does nothing, so nothing is deleted twice.
    ~TranscriptionLauncherTest() override {
        for (const QPointer<FakeTranscriptionWindow>& window : built_) delete window.data();
    }
    LaunchersSlice& launchers() { return probe().launchers(); }
    // Null has three causes: no entry for the key, an entry whose window has died, or a window of
    // another class. A test that must know the entry itself is gone has to count the key in the
    // map.
    FakeTranscriptionWindow* registered(const std::string& key) {
        const auto found = launchers().transcription_windows().find(key);
        if (found == launchers().transcription_windows().end()) return nullptr;
        return qobject_cast<FakeTranscriptionWindow*>(found->second.data());
    }
    // Installs a null engine in place of the scripted one, which is how these tests express a
    // missing speech engine. The earlier installation ends before the new one begins.
    void without_engine() {
        engine_.reset();
        engine_.emplace(nullptr);
    }
    // Objects passed to deleteLater() stay alive until this event is delivered, and no event loop
    // is left running to do it. The null receiver makes the call cover every object with such an
    // event pending.
    static void run_deferred_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Built in place with the fixture, so each test starts with an engine installed and has to
    // take it away explicitly.
    std::optional<ScriptedEngine::Installed> engine_{std::in_place, std::make_shared<ScriptedEngine>()};
    std::vector<QWidget*> owners_;
    // Guarded pointers turn null when a window is destroyed, which lets tests check for deletion
    // without touching freed memory.
    std::vector<QPointer<FakeTranscriptionWindow>> built_;
};

// Takes the conditions away one at a time from a case that passes, so each refusal has a single
// cause.
TEST_F(TranscriptionLauncherTest, TheButtonNeedsARegisteredRecordingWithTracksTheWindowAndTheEngine) {
    FileWidget& tracks = file("rec", 1);
    FileWidget& bare = file("bare", 0);
    // Placed in the file area directly, with no record behind it.
    FileWidget& ghost = probe().register_widget(
        std::make_unique<FileWidget>("ghost", "ghost", QStringList{"External"}, std::nullopt, false));
    // With a pane the ghost does have a track, so the absent record is the only thing left to
    // refuse it.
    probe().register_pane(ghost);
    EXPECT_TRUE(launchers()._transcription_button_applies(tracks));
    EXPECT_FALSE(launchers()._transcription_button_applies(bare)) << "no track";
    EXPECT_FALSE(launchers()._transcription_button_applies(ghost)) << "no registry entry";

    without_engine();
    EXPECT_FALSE(launchers()._transcription_button_applies(tracks)) << "no speech engine";
    // The engine comes back before the factory is removed; otherwise the last check would pass for
    // the wrong reason.
    engine_.reset();
    engine_.emplace(std::make_shared<ScriptedEngine>());
    ctx().deps.transcription_window = nullptr;
    EXPECT_FALSE(launchers()._transcription_button_applies(tracks)) << "no window in this build";
}

// The block the registry makes shows the button, and its click opens the recording's window; a
// take being captured carries no transcript of its own.
TEST_F(TranscriptionLauncherTest, ARegistryBlocksButtonOpensItsRecordingsWindow) {
    probe().register_file(recording("/recordings/take.wav", 1, 48000, 4800));
    FileWidget& fw = writable(probe().files()._create_file_widget("/recordings/take.wav", lf("/recordings/take.wav")));
    ASSERT_FALSE(fw.processor_panes().empty());
    // isVisibleTo() asks whether the button would show if the block did, so the test need not put
    // the block on screen.
    EXPECT_TRUE(fw.transcription_btn()->isVisibleTo(&fw));
    fw.transcription_btn()->click();
    ASSERT_EQ(built_.size(), 1u);
    EXPECT_EQ(registered("/recordings/take.wav"), built_[0].data());
    EXPECT_EQ(built_[0]->args.file_label, "take.wav");

    testing::SliceAccess::fields(lf("/recordings/take.wav")).live = true;
    EXPECT_FALSE(launchers()._transcription_carried_reference("/recordings/take.wav")) << "nothing to read";
    EXPECT_FALSE(launchers()._transcription_carried_reference("not-loaded"));
}

// Covers the four outcomes for a track: rendered, no algorithm, still rendering and nothing
// rendered. Only the rendered one carries audio and an identity.
TEST_F(TranscriptionLauncherTest, EachTrackGivesOneRecordWithItsAudioOrWhyItHasNone) {
    FileWidget& fw = file("rec", 2);
    ProcessorPane& rendered = pane(fw, 0);
    ProcessorPane& modeless = pane(fw, 1);
    render().refresh_proc(rendered.proc_id());
    finish_work();
    // Options are held both in the panes slice and in the pane, so both are emptied to leave the
    // second track without an algorithm.
    testing::SliceAccess::proc_options(panes())[modeless.proc_id()] = {};
    modeless.set_options({});

    const std::vector<transcription::TrackAudio> tracks = launchers()._transcription_tracks("rec");
    ASSERT_EQ(tracks.size(), 2u);
    const PaneAudio audio = panes()._pane_audio_for(rendered, fw);
    ASSERT_TRUE(audio.buf);
    EXPECT_EQ(tracks[0].label, rendered.option_combo()->currentText().toStdString());
    EXPECT_FALSE(tracks[0].label.empty());
    ASSERT_TRUE(tracks[0].audio);
    // Comparing addresses, not samples, shows that the track shares the render's buffer instead of
    // holding a copy.
    EXPECT_EQ(tracks[0].audio->data(), audio.buf->data()) << "the rendered buffer itself";
    EXPECT_EQ(tracks[0].sample_rate, 48000);
    EXPECT_EQ(tracks[0].settings, panes()._settings_summary(rendered, panes()._pane_hw_id(rendered, fw)));
    EXPECT_EQ(tracks[0].note, "");
    ASSERT_TRUE(tracks[0].identity);
    EXPECT_EQ(tracks[0].identity, launchers()._transcription_tracks("rec")[0].identity) << "nothing changed";

    EXPECT_EQ(tracks[1].label, "(no algorithm selected)");
    EXPECT_EQ(tracks[1].note, "no algorithm selected");
    EXPECT_FALSE(tracks[1].audio);
    EXPECT_EQ(tracks[1].settings, "");
    EXPECT_FALSE(tracks[1].identity);

    // Another recording on the same Source renders under another key: another identity.
    FileWidget& other = file("other", 1);
    render().refresh_proc(pane(other).proc_id());
    finish_work();
    const std::vector<transcription::TrackAudio> others = launchers()._transcription_tracks("other");
    ASSERT_EQ(others.size(), 1u);
    ASSERT_TRUE(others[0].identity);
    EXPECT_FALSE(others[0].identity == tracks[0].identity);

    // A render under way, then nothing rendered and nothing running.
    (void)testing::SliceAccess::in_flight(render()).enter(*audio.key, signal::AudioBuffer::vector(48000));
    // With the key already marked as in flight, the cache and the stored result both go, so no
    // finished audio can be found and only the running render explains the track.
    render().drop_cache();
    testing::SliceAccess::proc_result(render())[rendered.proc_id()] = std::nullopt;
    transcription::TrackAudio pending = launchers()._transcription_tracks("rec")[0];
    EXPECT_EQ(pending.note, "still rendering — wait for the waveform, then press Update");
    EXPECT_EQ(pending.settings, tracks[0].settings);
    EXPECT_FALSE(pending.audio);
    EXPECT_FALSE(pending.identity);
    // Ending the in-flight mark is the only change here, and it alone moves the note from waiting
    // to nothing rendered.
    render().leave_render_in_flight(*audio.key);
    EXPECT_EQ(launchers()._transcription_tracks("rec")[0].note, "nothing rendered for this track");

    EXPECT_TRUE(launchers()._transcription_tracks("missing").empty());
}

TEST_F(TranscriptionLauncherTest, OneWindowPerRecordingBuiltWithTheStoredChoicesAndShownAgainWhenHidden) {
    file("rec", 1);
    ctx().settings.setValue(QString::fromUtf8(TRANSCRIPTION_REF_KEY.data()), "the quick brown fox");
    ctx().settings.setValue(QString::fromUtf8(TRANSCRIPTION_LANGUAGE_KEY.data()), "fr");
    launchers()._on_transcription_clicked("rec");
    ASSERT_EQ(built_.size(), 1u);
    FakeTranscriptionWindow* window = built_[0];
    EXPECT_EQ(owners_[0], &ctx().window);
    EXPECT_EQ(registered("rec"), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->args.file_label, "rec");
    EXPECT_EQ(window->args.reference_text, "the quick brown fox");
    // No model was stored above, so the window gets an empty name, while the stored language and
    // reference come through.
    EXPECT_EQ(window->args.model_name, "");
    EXPECT_EQ(window->args.language, "fr");
    EXPECT_EQ(window->tracks.size(), 1u);
    EXPECT_EQ(window->reference, std::nullopt) << "no transcript beside the recording";

    // The window's choices are remembered for the next window, an empty reference as empty.
    window->args.on_model_change("small");
    window->args.on_language_change("de");
    window->args.on_reference_change("");
    EXPECT_EQ(ctx().settings.value("transcription_model").toString(), "small");
    EXPECT_EQ(ctx().settings.value("transcription_language").toString(), "de");
    // value() on an absent key would also read as an empty string, so contains() is what proves
    // the empty reference was really stored.
    EXPECT_TRUE(ctx().settings.contains("transcription_reference"));
    EXPECT_EQ(ctx().settings.value("transcription_reference").toString(), "");

    launchers()._on_transcription_clicked("rec");
    EXPECT_EQ(built_.size(), 1u) << "never a second window";
    // The count goes from 0 to 1 because the first click builds the window without a resync; only
    // clicks that find an existing window ask for one.
    EXPECT_EQ(window->resyncs, 1);

    window->close();  // the user's close hides it
    EXPECT_FALSE(window->isVisible());
    launchers()._on_transcription_clicked("rec");
    EXPECT_EQ(built_.size(), 1u);
    EXPECT_EQ(window->resyncs, 2);
    EXPECT_TRUE(window->isVisible());

    EXPECT_TRUE(launchers()._has_transcription_windows());
    // The entry leaves the map at once, but the object is destroyed only when the deferred deletes
    // run below. In between the window is closed, unregistered and still alive.
    launchers()._close_transcription_window("rec");
    EXPECT_EQ(window->programmatic_closes, 1);
    EXPECT_FALSE(launchers()._has_transcription_windows());
    run_deferred_deletes();
    EXPECT_TRUE(built_[0].isNull()) << "released once closed";
}

// Two windows can share one key for a while, so the cleanup on destruction must compare more than
// the key.
TEST_F(TranscriptionLauncherTest, ALateDestructionLeavesANewerWindowRegisteredAndADeadOneIsReplaced) {
    file("rec", 1);
    launchers()._on_transcription_clicked("rec");
    launchers()._close_transcription_window("rec");  // its deletion still queued
    launchers()._on_transcription_clicked("rec");
    ASSERT_EQ(built_.size(), 2u);
    // The first window dies now, after the second has taken its key. Removing the entry by key
    // alone would drop the living window.
    run_deferred_deletes();
    EXPECT_TRUE(built_[0].isNull());
    EXPECT_EQ(registered("rec"), built_[1].data()) << "the old window's notice removed nothing living";

    delete built_[1].data();  // gone while registered: the entry goes with it
    // Counts the key because registered() would return null for a stale entry too.
    EXPECT_EQ(launchers().transcription_windows().count("rec"), 0u);
    launchers()._on_transcription_clicked("rec");
    ASSERT_EQ(built_.size(), 3u);
    EXPECT_EQ(registered("rec"), built_[2].data());
}

TEST_F(TranscriptionLauncherTest, AWindowStillOpenAtQuitGoesAfterTheSlicesWithoutCallingBackIntoThem) {
    // As the program's own factory does: parentless, deleted when its owner is destroyed, which
    // happens after the main window's slices are gone.
    ctx().deps.transcription_window = [this](QWidget* owner, TranscriptionWindowArgs args) -> QDialog* {
        auto* window = new FakeTranscriptionWindow(std::move(args));
        // The window is also the connection's context object, so if it dies first Qt drops the
        // connection and the lambda cannot delete it again.
        QObject::connect(owner, &QObject::destroyed, window, [window] { delete window; });
        built_.push_back(window);
        return window;
    };
    file("rec", 1);
    launchers()._on_transcription_clicked("rec");
    ASSERT_EQ(built_.size(), 1u);
    // Destroys the main window with the dialog still registered. The dialog goes on the owner's
    // destroyed signal, when the launcher's map no longer exists to be updated.
    window_.reset();
    EXPECT_TRUE(built_[0].isNull()) << "the window went with its owner";
}

// The program's own window over a recording whose transcript sidecar has words in two sections:
// the box takes the open section's words from a read the launcher keeps for a worker, and a
// section change reads the sidecar there again, as it is by then.
TEST_F(TranscriptionLauncherTest, TheBoxTakesTheSectionsWordsFromAReadOffTheGuiThread) {
    const tarkel::testing::TempDir dir;
    const std::string key = (dir.path() / "take.wav").string();
    // At 48000 frames a second the sections meet at frame 96000, which is 2 s. The line from 0.5
    // to 1.5 s therefore falls in A and the one from 2.5 to 3.5 s in B.
    dir.write("take_transcript.txt", "0.5\t1.5\thats: first part\n2.5\t3.5\ttalker: second part\n");
    file(key, 1, 1, 48000, 4 * 48000);
    testing::SliceAccess::fields(lf(key)).sections =
        std::vector<AudacitySection>{{"A", 0, 2 * 48000}, {"B", 2 * 48000, 4 * 48000}};
    ctx().deps.transcription_window = [this](QWidget*, TranscriptionWindowArgs args) -> QDialog* {
        // Gives the window the seams' launcher, so its reference read waits until the test runs it
        // by hand.
        args.launcher = seams_.launcher;
        return new TranscriptionWindow(std::move(args));
    };
    launchers()._on_transcription_clicked(key);
    // This window is not in built_, so the fixture's destructor would miss it; the unique_ptr
    // deletes it when the test ends.
    const std::unique_ptr<TranscriptionWindow> window(
        qobject_cast<TranscriptionWindow*>(launchers().transcription_windows().at(key).data()));
    ASSERT_TRUE(window);
    const views::testing::TranscriptionWindowProbe probe(*window);
    EXPECT_TRUE(probe.reading_reference()) << "nothing is read on the GUI thread";
    ASSERT_TRUE(probe.read_reference(*seams_.manual));
    EXPECT_EQ(window->reference_text(), "first part");

    // The file changes before the section does, so the edited words can only come from a fresh
    // read and not from text kept since the first one.
    dir.write("take_transcript.txt", "0.5\t1.5\thats: first part\n2.5\t3.5\ttalker: second part, edited\n");
    files()._on_file_section_changed(key, 1);
    EXPECT_EQ(window->reference_text(), "first part") << "the read waits for its worker";
    ASSERT_TRUE(probe.read_reference(*seams_.manual));
    EXPECT_EQ(window->reference_text(), "second part, edited");
    EXPECT_TRUE(probe.ref_edit().isReadOnly());
}

// Two clicks must leave exactly one status: the hint for the loaded recording, and nothing for the
// key that is not loaded.
TEST_F(TranscriptionLauncherTest, WithoutTheEngineAClickSaysWhatIsMissingAndBuildsNothing) {
    file("rec", 1);
    without_engine();
    launchers()._on_transcription_clicked("rec");
    launchers()._on_transcription_clicked("not-loaded");
    EXPECT_TRUE(built_.empty());
    EXPECT_EQ(statuses_, std::vector<std::string>{transcription::missing_dependency_hint()});
}

}  // namespace
}  // namespace tarkel::gui::testing

#include "launchers_transcription_test.moc"
