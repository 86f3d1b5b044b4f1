// What a track pane hands out of its output and its Export: the buffer and rate handed out, the
// suggested name and folder, the write and its failures, and the file written against the batch
// program's for the same recording and settings.
#include "audio/sound_file.h"
#include "foundation/file_io.h"
#include "foundation/runtime_paths.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "views/progress_value.h"
#include "views/tests/processor_pane_probe.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;
using signal::AudioBuffer;
using testing::recording;

// The tests compare these three texts for equality with what the save dialog was called with and
// with the status line, so a change of wording in the pane's export needs the same change here.
const QString CAPTION = "Export processed .wav";
const QString FILTER = "WAV files (*.wav)";
const std::string NOTHING = "Nothing to export — render hasn't completed.";

QString qs(const fs::path& path) { return QString::fromStdString(path.string()); }

// Two columns of distinct samples.
AudioBuffer two_columns(std::size_t frames) {
    // The second column has the opposite sign and twice the slope of the first, so swapped
    // channels or shifted frames fail a comparison: frame 299 holds 0.299 and -0.598. From frame
    // 501 on the second column lies below -1, so the longer buffers also hold samples that a write
    // clipping to full scale would change.
    AudioBuffer buf = AudioBuffer::matrix(frames, 2);
    for (std::size_t f = 0; f < frames; ++f) {
        buf(f, 0) = 0.001f * static_cast<float>(f);
        buf(f, 1) = -0.002f * static_cast<float>(f);
    }
    return buf;
}

// Fixture for the export tests. A test registers a recording with recording_at, puts a buffer in
// the render cache under key_of, and runs export_first; it then reads the outcome from the status
// lines, the recorded dialog calls, the stored folder setting and the directory on disk.
class ExportTest : public testing::WindowTest {
protected:
    // A registered recording whose path is `path` (its key `key`, the path when empty) with one
    // External block and track on its first channel.
    FileWidget& recording_at(const std::string& path, const std::string& key = "", const std::string& basename = "") {
        std::shared_ptr<LoadedFile> lf = recording(path, 1, 48000, 480);
        // Key and basename are overwritten before the recording is registered, and the key is read
        // back afterwards, so the widget is built with the key the recording carries. A key that
        // differs from the path stands for a second load of one file, such as "a.b.wav#2" for the
        // path "a.b.wav".
        testing::SliceAccess::fields(*lf).key = key.empty() ? path : key;
        if (!basename.empty()) testing::SliceAccess::fields(*lf).basename = basename;
        const std::string file_key = lf->key();
        probe().register_file(lf);
        FileWidget& fw = probe().register_widget(std::make_unique<FileWidget>(
            QString::fromStdString(file_key), QString::fromStdString(lf->basename()), QStringList{"External"}));
        // The pane is registered first because the source list is rebuilt by its proc id.
        panes().rebuild_source_list_for_proc(probe().register_pane(fw).proc_id());
        return fw;
    }
    // The pane's render key as export looks it up.
    RenderKey key_of(FileWidget& fw, std::size_t i = 0) { return *panes()._pane_audio_for(pane(fw, i), fw).key; }
    // Exports the block's first track with the dialog answering `answer` (cancelled when empty),
    // the write run to its end.
    void export_first(FileWidget& fw, const QString& answer = {}) {
        // The answer has to be queued before the export starts, because the save dialog is asked
        // for during the call to _on_proc_export. finish_jobs then runs the write, so the final
        // status is there when this returns.
        if (!answer.isEmpty()) seams_.dialogs->file_names.push_back(answer);
        panes()._on_proc_export(pane(fw).proc_id());
        finish_jobs();
    }
    // Directory iteration has no defined order, hence the sort. Comparing the whole list of names,
    // and not just looking for the exported file, is what reveals a temporary sibling left behind.
    [[nodiscard]] std::vector<std::string> folder(const fs::path& path) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Counts over all calls recorded so far in the test, so successive checks are cumulative.
    [[nodiscard]] std::size_t save_dialogs() const {
        return static_cast<std::size_t>(std::ranges::count(seams_.dialogs->calls, std::string("save_file_name"),
                                                           &views::testing::ScriptedDialogs::Call::kind));
    }
    // Empty when the setting was never stored, so a comparison with QString() means that nothing
    // is remembered.
    QString last_export_dir() { return ctx().settings.value("last_export_dir").toString(); }

    tarkel::testing::TempDir dir_;
};

// Runs one cancelled export per row and reads the suggestion from the path the dialog was opened
// with. A remembered folder that exists wins over the recording's own; if neither exists, the
// suggestion is a bare file name.
TEST_F(ExportTest, TheSuggestedNameIsTheRecordingsStemAndTheModesSlugInItsFolderOrTheRememberedOne) {
    const std::string token(64, 'a');
    const fs::path other = dir_ / "exports";
    // Never created: it serves both as a remembered folder that no longer exists and as the
    // missing folder of a recording.
    const fs::path gone = dir_ / "gone";
    fs::create_directories(other);
    struct Case {
        const char* what;
        // An empty key or basename keeps what recording_at gives by default.
        std::string path, key, basename;
        std::optional<QString> mode;  // the track's only row; none: its first channel
        std::optional<fs::path> remembered;
        std::string suggested;
    };
    const std::string folder = dir_.path().string();
    const std::vector<Case> cases{
        {"a channel", folder + "/rec.wav", "", "", std::nullopt, std::nullopt, folder + "/rec_Channel_0.wav"},
        {"no mode", folder + "/rec.wav", "", "", "(None)", std::nullopt, folder + "/rec_raw.wav"},
        {"a middle-dot key", folder + "/rec.wav", "", "", "Long Boom \u00b7 Omni", std::nullopt,
         folder + "/rec_Long_Boom_Omni.wav"},
        {"a key of separators only", folder + "/rec.wav", "", "", " -- ", std::nullopt, folder + "/rec_output.wav"},
        {"a stamped sample", folder + "/Kit." + token + ".wav", "", "", std::nullopt, std::nullopt,
         folder + "/Kit_Channel_0.wav"},
        {"a further load", folder + "/a.b.wav", folder + "/a.b.wav#2", "a.b.wav (2)", std::nullopt, std::nullopt,
         folder + "/a.b_Channel_0.wav"},
        {"a take", "<live>/slot-1", "", "take_0003", std::nullopt, std::nullopt, "take_0003_Channel_0.wav"},
        {"a take with a remembered folder", "<live>/slot-1", "", "take_0003", std::nullopt, other,
         (other / "take_0003_Channel_0.wav").string()},
        {"a remembered folder", folder + "/rec.wav", "", "", std::nullopt, other,
         (other / "rec_Channel_0.wav").string()},
        {"a remembered folder since deleted", folder + "/rec.wav", "", "", std::nullopt, gone,
         folder + "/rec_Channel_0.wav"},
        {"a recording whose folder is gone", (gone / "rec.wav").string(), "", "", std::nullopt, std::nullopt,
         "rec_Channel_0.wav"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // The rows share one settings store, so a row without a remembered folder has to remove
        // the value an earlier row left. The last row would otherwise be offered the folder of the
        // row before.
        if (row.remembered)
            ctx().settings.setValue("last_export_dir", qs(*row.remembered));
        else
            ctx().settings.remove("last_export_dir");
        FileWidget& fw = recording_at(row.path, row.key, row.basename);
        if (row.mode)
            pane(fw).set_options({views::PaneOption{
                .label = *row.mode, .description = std::nullopt, .hw_id = std::nullopt, .variant = std::nullopt}});
        // An entry must be cached or the export stops before it opens a dialog. It is stored after
        // the mode is set, so that key_of gives the key export will look up for this row. The
        // samples don't matter, as nothing is written.
        testing::SliceAccess::proc_cache(render()).put(key_of(fw), AudioBuffer::vector(std::vector<float>(16, 0.5f)),
                                                       1.0);
        // Taken after the set-up, so status lines from registering the recording don't count
        // against the cancelled export.
        const std::size_t before = statuses_.size();

        export_first(fw);  // cancelled
        ASSERT_FALSE(seams_.dialogs->calls.empty());
        const views::testing::ScriptedDialogs::Call& call = seams_.dialogs->calls.back();
        EXPECT_EQ(call.kind, "save_file_name");
        EXPECT_EQ(call.caption, CAPTION);
        EXPECT_EQ(call.filter, FILTER);
        EXPECT_EQ(call.dir_or_text.toStdString(), row.suggested);
        EXPECT_EQ(statuses_.size(), before) << "a cancelled dialog says nothing";
        // For the deleted folder this also shows that the outdated setting stays stored; it is
        // passed over when the suggestion is made, not removed.
        EXPECT_EQ(last_export_dir(), row.remembered ? qs(*row.remembered) : QString()) << "and stores nothing";
    }
}

// Caches known samples, makes the pane show them at another level, and reads the exported file
// back to compare it with the cached samples.
TEST_F(ExportTest, TheFileHoldsTheRawCachedOutputAsFloatAtThePipelineRateWhateverThePaneShows) {
    FileWidget& fw = recording_at((dir_ / "rec.wav").string());
    const AudioBuffer raw = two_columns(300);
    testing::SliceAccess::proc_cache(render()).put(key_of(fw), raw, 0.5);
    // The pane shows its output scaled: gain and normalisation never reach the file.
    pane(fw).set_gain_db(6);
    render()._set_proc_audio(pane(fw).proc_id(), raw, 48000, std::nullopt, 0.5);
    // With a scale of 1.0 the shown and the raw samples would be equal, and the comparison below
    // could not tell which of them was written.
    ASSERT_NE(render().proc_result().at(pane(fw).proc_id())->scale, 1.0);

    // The upper-case extension must still select the WAV container, and the status must repeat the
    // name as it was chosen.
    const fs::path out = dir_ / "out" / "written.WAV";
    fs::create_directories(out.parent_path());
    export_first(fw, qs(out));
    EXPECT_EQ(statuses_.back(), "Exported written.WAV");
    EXPECT_EQ(last_export_dir(), qs(out.parent_path()));
    int rate = 0;
    const AudioBuffer back = audio::read_sound_file(out, &rate);
    EXPECT_EQ(rate, 48000);
    ASSERT_EQ(back.channels(), 2u);
    ASSERT_EQ(back.frames(), raw.frames());
    // The comparison is exact, without a tolerance: 32-bit floats come back from a float file
    // unchanged, whereas a conversion to 16-bit integers would round a value such as 0.001.
    for (std::size_t f = 0; f < raw.frames(); ++f)
        for (std::size_t c = 0; c < 2; ++c) ASSERT_EQ(back(f, c), raw(f, c)) << f << "," << c;

    // Another extension that names a float container is written in it.
    const fs::path aiff = dir_ / "written.aiff";
    export_first(fw, qs(aiff));
    EXPECT_EQ(statuses_.back(), "Exported written.aiff");
    SF_INFO info{};
    // Opened with libsndfile directly because the container and the sample format are what is
    // checked here. The library finds them from the file's header, so a WAV file merely named
    // .aiff would fail. SF_INFO must be zeroed before a file is opened for reading.
    SNDFILE* file = sf_open(aiff.string().c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // The format word combines container, sample encoding and byte order. The two masks pick out
    // the first two, so the byte order does not affect the result.
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_AIFF);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.frames, 300);
    sf_close(file);
    EXPECT_EQ(last_export_dir(), qs(dir_.path()));
}

// On a worker, block by block from the cached render itself, which stays whole while it is written
// even when the cache lets it go: the bytes of the whole write of the same samples.
TEST_F(ExportTest, TheWorkerWritesTheCachedRenderAsTheWholeWriteWould) {
    FileWidget& fw = recording_at((dir_ / "rec.wav").string());
    struct Case {
        const char* what;
        AudioBuffer raw;
    };
    // Both buffers are large, 2,400,000 floats or 9.6 MB for the matrix and 3,000,000 floats or 12
    // MB for the vector, so that the write takes several blocks. The second case covers the
    // one-column layout.
    for (const Case& c : {Case{"two columns over several blocks", two_columns(1'200'000)},
                          Case{"a plain vector", AudioBuffer::vector(std::vector<float>(3'000'000, 0.25f))}}) {
        SCOPED_TRACE(c.what);
        testing::SliceAccess::proc_cache(render()).put(key_of(fw), c.raw, 1.0);
        const fs::path whole = dir_ / "whole.wav";
        // The reference file comes from the direct write call on the same samples and rate, so the
        // byte comparison below covers the header as well as the audio.
        audio::write_float_sound_file(whole, c.raw.view(), 48000);
        const fs::path out = dir_ / "out" / "written.wav";
        fs::create_directories(out.parent_path());
        seams_.dialogs->file_names.push_back(qs(out));
        // Not run through export_first, which would also finish the job: the next checks need the
        // moment between the start of the export and its end.
        panes()._on_proc_export(pane(fw).proc_id());
        EXPECT_FALSE(fs::exists(out)) << "nothing written on the GUI thread";
        // The order matters. Dropped before the export started, the entry would be missing and the
        // export refused; dropped now, the job has to keep the samples alive by itself.
        render().drop_cache();
        finish_jobs();
        EXPECT_EQ(statuses_.back(), "Exported written.wav");
        EXPECT_TRUE(foundation::read_file(out) == foundation::read_file(whole)) << "the same bytes";
        EXPECT_EQ(folder(out.parent_path()), std::vector<std::string>{"written.wav"});
        // Removed so that the next case again starts with no file at the path, which its check for
        // nothing written yet relies on.
        fs::remove_all(out.parent_path());
    }
}

// The export's window-modal dialog names the file and fills its bar as the write goes; its Cancel
// stops the write, which leaves no file and no temporary sibling, and remembers no folder.
TEST_F(ExportTest, TheProgressDialogShowsTheWriteAndItsCancelLeavesNothing) {
    window_->resize(1000, 600);
    window_->show();
    FileWidget& fw = recording_at((dir_ / "rec.wav").string());
    testing::SliceAccess::proc_cache(render()).put(key_of(fw), two_columns(48000), 1.0);
    const fs::path out = dir_ / "out" / "cancelled.wav";
    fs::create_directories(out.parent_path());
    seams_.dialogs->file_names.push_back(qs(out));
    panes()._on_proc_export(pane(fw).proc_id());
    // The dialog is a child of the main window and exists as soon as the export has started,
    // though it becomes visible later.
    auto* dialog = window_->findChild<QProgressDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Export");
    EXPECT_EQ(dialog->labelText(), QString::fromUtf8("Exporting cancelled.wav…"));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // Sets the value from the test, so the bar can be checked against a known 40 %. The pumping
    // below runs the event loop, without which the dialog's delay would never elapse.
    views::set_progress_value(*dialog, 40);
    ASSERT_TRUE(views::testing::pump_until([&] { return dialog->isVisible(); })) << "shown after its delay";
    auto* bar = dialog->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    const QImage shown = views::testing::grab_png(*bar, "pane_export_progress");
    // The bar's chunk, drawn in shades of the highlight colour; its text and ground are grey.
    const QColor chunk = bar->palette().color(QPalette::Highlight);
    // Grey has a saturation of 0, so the first condition rules out the text and the ground. The
    // hue margin of 20 degrees admits the lighter and darker shades of the chunk.
    const auto filled = [chunk](QColor c) { return c.saturation() > 60 && std::abs(c.hue() - chunk.hue()) < 20; };
    // At 40 % the fill ends between the two areas examined: the left quarter, up to 25 %, must
    // hold chunk pixels, and the right quarter, from 75 %, none. The exact edge is not tested,
    // which leaves room for the style's margins.
    EXPECT_GT(views::testing::count_pixels(shown, filled, QRect(0, 0, shown.width() / 4, shown.height())), 20);
    EXPECT_EQ(
        views::testing::count_pixels(shown, filled, QRect(shown.width() * 3 / 4, 0, shown.width() / 4, shown.height())),
        0)
        << "filled to about 40 %";

    // A QPointer turns null when its object is deleted, so it can be asked after the job has
    // ended, when the plain pointer may no longer be used.
    const QPointer<QProgressDialog> gone(dialog);
    auto* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    // Cancel is pressed while the job is still unfinished; finish_jobs then lets it end and
    // report.
    cancel->click();
    finish_jobs();
    EXPECT_EQ(statuses_.back(), "Export of cancelled.wav cancelled.");
    EXPECT_TRUE(folder(out.parent_path()).empty()) << "neither the file nor its sibling";
    EXPECT_EQ(last_export_dir(), QString());
    EXPECT_TRUE(gone.isNull()) << "the dialog goes with the job";
}

// Escape on the dialog is its Cancel: the write stops, and an older file at the path is left as it
// was, with no temporary sibling beside it. (Escape once only hid the dialog, and the write went
// on to replace the older file.)
TEST_F(ExportTest, EscapeCancelsTheWriteAsTheCancelButtonDoes) {
    window_->resize(1000, 600);
    window_->show();
    FileWidget& fw = recording_at((dir_ / "rec.wav").string());
    testing::SliceAccess::proc_cache(render()).put(key_of(fw), two_columns(48000), 1.0);
    const fs::path out = dir_ / "out" / "older.wav";
    fs::create_directories(out.parent_path());
    const std::string older = "the export of an earlier day";
    struct Way {
        const char* name;
        std::function<void(QProgressDialog&)> cancel;
    };
    const std::vector<Way> ways = {
        {"the Cancel button", [](QProgressDialog& dialog) { dialog.findChild<QPushButton*>()->click(); }},
        {"Escape, the dialog the active window",
         [](QProgressDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }},
        // The dialog's own shortcut for the key answers only in the active window; elsewhere the
        // key reached the dialog's rejection, which only hid it.
        {"Escape, the main window the active one",
         [this](QProgressDialog& dialog) {
             // Activating the main window first sets up the case, and the assertion confirms it. A
             // failed assertion leaves just this lambda, so the loop still goes on to finish the
             // job.
             QApplication::setActiveWindow(window_.get());
             ASSERT_FALSE(dialog.isActiveWindow());
             QTest::keyClick(&dialog, Qt::Key_Escape);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Written afresh for each way, so a file replaced in one turn cannot affect the next.
        foundation::write_file_atomically(out, older);
        seams_.dialogs->file_names.push_back(qs(out));
        panes()._on_proc_export(pane(fw).proc_id());
        auto* dialog = window_->findChild<QProgressDialog*>();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(views::testing::pump_until([&] { return dialog->isVisible(); })) << "shown after its delay";
        way.cancel(*dialog);
        finish_jobs();
        EXPECT_EQ(statuses_.back(), "Export of older.wav cancelled.");
        EXPECT_TRUE(foundation::read_file(out) == older) << "the older file as it was";
        EXPECT_EQ(folder(out.parent_path()), std::vector<std::string>{"older.wav"}) << "no sibling left";
        // This also keeps the turns apart: the next lookup by type can then find no dialog but its
        // own.
        EXPECT_EQ(window_->findChild<QProgressDialog*>(), nullptr) << "the dialog goes with the job";
    }
}

TEST_F(ExportTest, AFailedWriteSaysWhyAndRemembersNothing) {
    FileWidget& fw = recording_at((dir_ / "rec.wav").string());
    testing::SliceAccess::proc_cache(render()).put(key_of(fw), AudioBuffer::vector(std::vector<float>(32, 0.25f)), 1.0);
    // A folder is stored beforehand so that "remembers nothing" means the old value stays. The row
    // with the missing folder is the one that would show a wrong store, since its parent differs
    // from the stored folder.
    ctx().settings.setValue("last_export_dir", qs(dir_.path()));
    struct Case {
        const char* what;
        fs::path path;
        // Compared as a prefix; for the missing folder the reason that follows is left open.
        std::string message_start;
    };
    const Case cases[] = {
        {"a container without float samples", dir_ / "out.flac",
         "Export failed: could not write " + (dir_ / "out.flac").string() +
             ": FLAC (Free Lossless Audio Codec) files cannot hold 32-bit float samples"},
        {"no extension", dir_ / "out",
         "Export failed: could not write " + (dir_ / "out").string() +
             ": no extension to choose the audio container by"},
        {"a folder that does not exist", dir_ / "missing" / "out.wav", "Export failed: could not write"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        export_first(fw, qs(row.path));
        EXPECT_TRUE(statuses_.back().starts_with(row.message_start)) << statuses_.back();
        EXPECT_EQ(statuses_.back().find('\n'), std::string::npos) << "one line";
        EXPECT_FALSE(fs::exists(row.path));
        EXPECT_EQ(last_export_dir(), qs(dir_.path()));
    }
}

TEST_F(ExportTest, WithoutAFinishedCacheEntryNothingIsExportedAndAnEvictedOneIsRenderedAgain) {
    FileWidget& fw = recording_at((dir_ / "rec.wav").string());
    const PaneId id = pane(fw).proc_id();
    // Fills both places a pane's audio can be found: the render cache, which export reads, and the
    // pane's display result, which outlives the cache entry below.
    render().refresh_proc(id);  // the raw channel, cached
    const RenderKey key = key_of(fw);
    ASSERT_TRUE(render().proc_cache_get(key));

    // A render of the same key running wins over its older entry.
    (void)testing::SliceAccess::in_flight(render()).enter(key, AudioBuffer::vector(480));
    export_first(fw, qs(dir_ / "a.wav"));
    EXPECT_EQ(statuses_.back(), NOTHING);
    EXPECT_EQ(save_dialogs(), 0u) << "no dialog";
    render().leave_render_in_flight(key);

    // Evicted: the pane still shows its scaled buffer, which is not written; the raw output is asked for again.
    render().drop_cache();
    ASSERT_TRUE(render().proc_result().at(id));
    // The refused export also requests a render, and finish_jobs inside export_first runs it to
    // its end. That is why the entry is back at the check below and the following export opens a
    // dialog.
    export_first(fw, qs(dir_ / "a.wav"));
    EXPECT_EQ(statuses_.back(), NOTHING);
    EXPECT_EQ(save_dialogs(), 0u);
    EXPECT_TRUE(render().proc_cache_get(key)) << "rendered again";
    export_first(fw);
    EXPECT_EQ(save_dialogs(), 1u) << "and then offered";

    // An unknown pane does nothing at all.
    const std::size_t said = statuses_.size();
    // The test has one pane, so this id belongs to none. The status count shows that not even the
    // "nothing to export" message appears.
    panes()._on_proc_export(id + 1000);
    EXPECT_EQ(statuses_.size(), said);
}

// Takes one pane through the states a caller has to tell apart. Finished: buffer, rate and key.
// Running: no buffer, pending set, key given. Empty or never rendered: no buffer, not pending, key
// given. Recording unregistered: no key, and a buffer only if the pane still shows one.
TEST_F(ExportTest, TheHandOffGivesTheCachedBufferItselfAndTellsRunningEmptyAndUnregisteredApart) {
    FileWidget& fw = file("rec", 2);
    ProcessorPane& first = pane(fw, 0);
    ProcessorPane& second = pane(fw, 1);
    for (ProcessorPane* pp : {&first, &second}) render().refresh_proc(pp->proc_id());
    const RenderKey key = key_of(fw);
    ASSERT_EQ(key_of(fw, 1), key) << "one render key";

    PaneAudio a = panes()._pane_audio_for(first, fw);
    const PaneAudio b = panes()._pane_audio_for(second, fw);
    ASSERT_TRUE(a.buf && b.buf);
    // Comparing the data addresses, not the samples, is what proves that no copy was made.
    EXPECT_EQ(a.buf->data(), b.buf->data()) << "one buffer for both, not copied";
    EXPECT_EQ(a.buf->data(), render().proc_cache_get(key)->buf.data());
    EXPECT_EQ(a.sample_rate, 48000);
    EXPECT_FALSE(a.pending);

    // A running render with an older entry of its key: nothing handed out.
    (void)testing::SliceAccess::in_flight(render()).enter(key, AudioBuffer::vector(48000));
    a = panes()._pane_audio_for(first, fw);
    EXPECT_FALSE(a.buf);
    EXPECT_FALSE(a.sample_rate);
    EXPECT_TRUE(a.pending);
    EXPECT_EQ(a.key, key);
    render().leave_render_in_flight(key);

    // A mode that produced zero frames.
    testing::SliceAccess::proc_cache(render()).put(key, AudioBuffer::vector(0), 1.0);
    a = panes()._pane_audio_for(first, fw);
    EXPECT_FALSE(a.buf);
    EXPECT_FALSE(a.pending);
    EXPECT_EQ(a.key, key);

    // Never shown and nothing cached.
    render().drop_cache();
    // The refresh at the start left a display result for this pane; clearing it gives the state of
    // a pane that never showed anything.
    testing::SliceAccess::proc_result(render())[first.proc_id()] = std::nullopt;
    a = panes()._pane_audio_for(first, fw);
    EXPECT_FALSE(a.buf);
    EXPECT_FALSE(a.pending);
    EXPECT_EQ(a.key, key);

    // The recording left the registry but the pane still shows a buffer: that buffer at 48000 Hz, no key.
    const AudioBuffer shown = AudioBuffer::vector(std::vector<float>(10, 0.5f));
    testing::SliceAccess::drop_record(files(), "rec");
    // The display buffer carries 16000 Hz, different from the expected 48000, so the check shows
    // that its own rate is not the one handed out.
    testing::SliceAccess::proc_result(render())[first.proc_id()] = DisplayBuffer{shown, 16000};
    a = panes()._pane_audio_for(first, fw);
    ASSERT_TRUE(a.buf);
    EXPECT_EQ(a.buf->data(), shown.data());
    EXPECT_EQ(a.sample_rate, 48000);
    EXPECT_FALSE(a.key);
    testing::SliceAccess::proc_result(render())[first.proc_id()] = std::nullopt;
    a = panes()._pane_audio_for(first, fw);
    EXPECT_FALSE(a.buf);
    EXPECT_FALSE(a.key);
}

// Checks the two helpers directly: one stores the folder part of a written file's path, the other
// joins a file name to the stored folder if it exists, else to the fallback, else leaves the name
// bare.
TEST_F(ExportTest, TheFolderMemoryKeepsTheFolderPartAsWrittenAndOnlyWhileItExists) {
    panes()._remember_export_dir("bare.wav");
    // Asks whether the setting exists, since an empty stored string would look the same through
    // last_export_dir.
    EXPECT_FALSE(ctx().settings.contains("last_export_dir")) << "a bare name stores nothing";
    EXPECT_EQ(panes()._suggested_export_path("x.wav"), "x.wav");
    EXPECT_EQ(panes()._suggested_export_path("x.wav", "/fallback"), "/fallback/x.wav");

    fs::create_directories(dir_ / "sub");
    // This path leads back to the temporary folder itself, so a normalised store would give a
    // different, shorter string. "sub" has to exist for the path to resolve, as the suggestion
    // uses a stored folder only while it exists.
    const std::string unnormalised = dir_.path().string() + "/./sub/..";
    panes()._remember_export_dir(unnormalised + "/take.wav");
    EXPECT_EQ(last_export_dir().toStdString(), unnormalised) << "stored as written";
    EXPECT_EQ(panes()._suggested_export_path("x.wav", "/fallback"), unnormalised + "/x.wav");
    ctx().settings.setValue("last_export_dir", qs(dir_ / "deleted"));
    EXPECT_EQ(panes()._suggested_export_path("x.wav", "/fallback"), "/fallback/x.wav");
}

// ---- against the batch program ----

// The batch program's output for the recording and settings, written to `out`; its exit status.
int run_cli(const fs::path& input, const fs::path& out, const QStringList& extra = {}) {
    QProcess cli;
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cli.start(QString::fromUtf8(TARKEL_CLI_PATH), QStringList{"--input", qs(input), "--tarkel", "Tarkel Quad", "--mode",
                                                              "Delay and Sum", "--output", qs(out)} +
                                                      extra);
    if (!cli.waitForFinished(300000)) return -1;
    return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
}

// Drops the shipped demo recording into a real window, exports it at several settings and compares
// the files with the batch program's output. The jobs run on real threads here, so each step waits
// with settle or export_to before it reads a result.
TEST(DemoExport, TheExportedFileEqualsTheBatchProgramsByteForByte) {
    // Qt needs the application object before the first widget is created.
    views::testing::test_application();
    testing::TestSeams seams(testing::Launching::threads);
    MainWindow window(seams.deps());
    std::vector<std::string> statuses;
    window.context().status_sink = [&](const QString& text) { statuses.push_back(text.toStdString()); };
    testing::MainWindowProbe probe(window);
    ASSERT_TRUE(probe.ctx()._auto_normalize) << "normalisation on";

    // A copy without the demo's label sidecar, so both programs process the whole recording.
    const std::optional<fs::path> demo =
        foundation::find_shipped_file(fs::path("assets") / "demo" / "tarkel_quad_demo.wav");
    ASSERT_TRUE(demo);
    const fs::path input = seams.dir / "demo.wav";
    fs::copy_file(*demo, input);
    probe.files()._handle_drop({input.string()}, false, "Tarkel Quad");
    ASSERT_TRUE(probe.settle());
    ASSERT_EQ(probe.files().blocks().size(), 1u);
    FileWidget& fw = *probe.blocks().front();
    ProcessorPane& pp = testing::SliceAccess::track(fw);
    ASSERT_EQ(pp.selected_source(), "Delay and Sum");
    const PaneId id = pp.proc_id();
    // The user's +6 dB, through the gain box.
    views::testing::ProcessorPaneProbe(pp).gain_spin()->setValue(6);
    ASSERT_EQ(pp.selected_gain_db(), 6);
    ASSERT_TRUE(probe.render().proc_result().at(id));
    // Together with the scale check below this fixes the starting point: the pane holds the raw
    // samples and keeps its level apart in the scale. An export that applied the scale would
    // therefore differ from the batch program's file.
    ASSERT_TRUE(probe.render().proc_result().at(id)->buf.same_samples(*probe.panes()._pane_audio_for(pp, fw).buf))
        << "the pane shows the exported samples themselves";
    ASSERT_NE(probe.render().proc_result().at(id)->scale, 1.0) << "at the gain over the peak";

    const auto export_to = [&](const fs::path& out) {
        seams.dialogs->file_names.push_back(qs(out));
        // The count is taken before the export starts, so a status given during the call itself,
        // as when nothing can be exported, ends the wait just as one from the finished write does.
        const std::size_t said = statuses.size();
        probe.panes()._on_proc_export(id);
        // The write runs on a worker; its end is the next status.
        EXPECT_TRUE(views::testing::pump_until([&] { return statuses.size() > said; }, std::chrono::seconds(60)));
        return statuses.back();
    };
    const fs::path gui_plain = seams.dir / "gui.wav";
    const fs::path cli_plain = seams.dir / "cli.wav";
    EXPECT_EQ(export_to(gui_plain), "Exported gui.wav");
    ASSERT_EQ(run_cli(input, cli_plain), 0);
    const std::string plain_bytes = foundation::read_file(gui_plain);
    // Guards the comparison below, which two empty files would also pass.
    EXPECT_GT(plain_bytes.size(), 1000u);
    EXPECT_TRUE(plain_bytes == foundation::read_file(cli_plain)) << "the same bytes as the batch program";

    // A gain change shows the output louder or softer; the file stays the raw output.
    views::testing::ProcessorPaneProbe(pp).gain_spin()->setValue(-12);
    ASSERT_TRUE(probe.settle());
    const fs::path gui_softer = seams.dir / "gui_softer.wav";
    EXPECT_EQ(export_to(gui_softer), "Exported gui_softer.wav");
    EXPECT_TRUE(foundation::read_file(gui_softer) == plain_bytes) << "unchanged by the gain";

    // One parameter set on both sides.
    const std::optional<std::string> kit = probe.panes()._pane_hw_id(pp, fw);
    ASSERT_EQ(kit, "Tarkel Quad");
    // Copies the pane's stored values, changes one and stores the whole set, so the other
    // parameters stay as they were and the batch program needs just the one --param to match.
    kits::ParamConfig values = *probe.panes().plugin_pane_cfg().find(id, *kit, "Delay and Sum");
    values["Steer Azimuth"] = 30.0;
    probe.panes()._store_pane_cfg(id, *kit, "Delay and Sum", values);
    probe.render().refresh_proc(id);
    // The new render has to be finished first; an export during it would be refused with the
    // "nothing to export" message.
    ASSERT_TRUE(probe.settle());
    const fs::path gui_steered = seams.dir / "gui_steered.wav";
    const fs::path cli_steered = seams.dir / "cli_steered.wav";
    EXPECT_EQ(export_to(gui_steered), "Exported gui_steered.wav");
    ASSERT_EQ(run_cli(input, cli_steered, {"--param", "Steer Azimuth=30"}), 0);
    const std::string steered_bytes = foundation::read_file(gui_steered);
    EXPECT_TRUE(steered_bytes == foundation::read_file(cli_steered));
    // Without this, a parameter ignored by both programs would still give two equal files.
    EXPECT_FALSE(steered_bytes == plain_bytes) << "the parameter reached the render";

    // An evicted entry: the message, a new render, then the same file again.
    probe.render().drop_cache();
    EXPECT_EQ(export_to(seams.dir / "never.wav"), NOTHING);
    // Checked before settle, which waits for this render to finish.
    EXPECT_EQ(probe.render().in_flight().size(), 1u) << "rendered again";
    ASSERT_TRUE(probe.settle());
    // The refused export opened no dialog, so its answer "never.wav" was not used. It is cleared
    // so that the next dialog is answered with "again.wav".
    seams.dialogs->file_names.clear();
    const fs::path again = seams.dir / "again.wav";
    EXPECT_EQ(export_to(again), "Exported again.wav");
    EXPECT_TRUE(foundation::read_file(again) == steered_bytes);
    EXPECT_FALSE(fs::exists(seams.dir / "never.wav"));
}

}  // namespace
}  // namespace tarkel::gui
