// The echo reference in the window: a slot's source read from a file or a sample clip, the Load
// Sample Audio menu over a fake sample library, the Echo Reference track of slots and recordings,
// and click-to-play on it. Kits that read a loopback are registered as plug-ins built for the test.
#include "audio/audio_player.h"
#include "audio/sound_file.h"
#include "audio/tests/length_fixtures.h"
#include "foundation/tests/test_support.h"
#include "gui/model/gui_constants.h"
#include "gui/model/tests/fake_sample_library.h"
#include "gui/tests/loopback_kit.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "signal/resampler.h"
#include "views/echo_reference_pane.h"
#include "views/processor_pane.h"
#include "views/tests/echo_reference_pane_probe.h"
#include "views/waveform_plot.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;
using signal::AudioBuffer;
using testing::LoopbackKit;
using testing::stamped;

// The first slot's key. slot() registers its record under it directly, without the Add button, and
// status lines show its last part, "Recording 1".
const std::string SLOT = "<live>/Recording 1";

// A file of `channels` columns at `rate` in libsndfile's `format`, column c holding `value(f, c)`.
fs::path write_audio(const fs::path& path, int channels, int rate, int frames,
                     const std::function<float(int, int)>& value, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    // Zeroed first: when writing, libsndfile takes the rate, channels and format from here and
    // expects the rest to be unset.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // No handle exists after a failed open, so the library is asked for its last error without
    // one.
    if (!file) throw Error(std::string("cannot write the fixture: ") + sf_strerror(nullptr));
    // The product is formed in int. The largest fixture, a minute of two channels at 44.1 kHz,
    // needs 5,292,000 samples, well within range.
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) samples[static_cast<std::size_t>(f * channels + c)] = value(f, c);
    // Counts frames, not samples. The library converts the floats to the file's own sample format,
    // so a 16-bit FLAC holds rounded values.
    sf_writef_float(file, samples.data(), frames);
    // Closing completes the header and flushes the data, so the path is returned only once the
    // file can be read.
    sf_close(file);
    return path;
}

// Copies column 0 alone, so it suits only mono buffers. The copy lets gtest compare and print the
// samples.
std::vector<float> samples_of(const AudioBuffer& mono) {
    std::vector<float> out(mono.frames());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = mono(i, 0);
    return out;
}

// Setting a source only starts a read; finish_jobs() runs it and lands its result on the slot. The
// tests check the slot between these two steps to see the state while a read is on its way.
class RecorderEchoTest : public testing::WindowTest {
protected:
    // The window exists already when this body runs, so the fake library is put into its
    // dependencies here, before a test opens a menu.
    RecorderEchoTest() {
        library_->cache = seams_.dir / "cache";
        ctx().deps.sample_library = library_;
    }

    // A block whose kit drop-down holds `kits` (the first current), with `n_panes` tracks; a slot's
    // block when `slot`.
    FileWidget& block(const std::string& key, const QStringList& kits, int channels = 1, std::size_t frames = 4800,
                      bool slot = false, int n_panes = 0) {
        // The record is registered under the same key as the widget, since the window finds a
        // block's audio by its file path.
        probe().register_file(testing::recording(key, channels, 48000, frames));
        FileWidget& fw = probe().register_widget(std::make_unique<FileWidget>(
            QString::fromStdString(key), QString::fromStdString(key), kits, std::nullopt, slot));
        // Each track gets its source list filled as it is added.
        for (int i = 0; i < n_panes; ++i) panes().rebuild_source_list_for_proc(probe().register_pane(fw).proc_id());
        return fw;
    }
    // A recorder slot as the track registry makes it, wired to the window, on the loopback kit.
    FileWidget& slot() {
        // No frames yet, as before a first take, but already the board's 12 channels.
        probe().register_file(testing::recording(SLOT, 12, 48000, 0));
        FileWidget& fw = writable(probe().files()._create_file_widget(SLOT, lf(SLOT), true, true, kit_.family));
        // Checked here because the echo track shows only for a kit that reads a loopback; on
        // another kit the tests using this slot would fail for an unrelated reason.
        EXPECT_EQ(fw.selected_hardware(), kit_.family);
        return fw;
    }
    static EchoReferencePane& echo(const FileWidget& fw) { return testing::SliceAccess::echo_pane(fw); }
    static QString placeholder(FileWidget& fw) {
        return views::testing::EchoReferencePaneProbe(echo(fw)).placeholder()->text();
    }
    // The pane stacks its plot and its placeholder, so whatever is not the placeholder is the
    // plot.
    static bool shows_plot(FileWidget& fw) {
        views::testing::EchoReferencePaneProbe probe(echo(fw));
        return probe.stack()->currentWidget() != probe.placeholder();
    }
    static QString name_of(FileWidget& fw) {
        return views::testing::EchoReferencePaneProbe(echo(fw)).name_label()->text();
    }
    // The block's share of the window's height among the open files.
    int stretch_of(FileWidget& fw) {
        QVBoxLayout& layout = *ctx().ui.files_layout;
        return layout.stretch(layout.indexOf(&fw));
    }
    // What the track shows, as samples at a rate.
    std::pair<std::vector<float>, int> track(FileWidget& fw) {
        const auto [mono, rate] = recorder()._echo_ref_track_audio(fw, lf(fw.file_path().toStdString()));
        // No audio to show becomes an empty vector, so one comparison covers both samples and
        // rate.
        return {mono ? samples_of(*mono) : std::vector<float>{}, rate};
    }
    // The menu's entries as "text", "text [icon]" or "text (off)".
    std::vector<std::string> menu_entries(FileWidget& fw) {
        // The menu is filled anew for each look, so the entries reflect the library as it is now.
        recorder()._populate_aec_sample_menu(fw.file_path().toStdString());
        std::vector<std::string> out;
        for (QAction* action : echo(fw).sample_menu()->actions())
            out.push_back(action->text().toStdString() + (action->icon().isNull() ? "" : " [icon]") +
                          (action->isEnabled() ? "" : " (off)"));
        return out;
    }
    void pick(FileWidget& fw, const QString& text) {
        // This refill matters to a test of a stale menu, which must trigger the action itself.
        // `text` is the action's text as Qt holds it, with an ampersand doubled.
        recorder()._populate_aec_sample_menu(fw.file_path().toStdString());
        for (QAction* action : echo(fw).sample_menu()->actions())
            if (action->text() == text) action->trigger();
        finish_jobs();  // a clip to download: the batch runs
    }
    fs::path mono_wav(const std::string& name, int rate = 48000, int frames = 480, float value = 0.25f) {
        return write_audio(seams_.dir / name, 1, rate, frames, [value](int, int) { return value; });
    }

    LoopbackKit kit_;
    // Shared with the window, so a test can change what is shipped, cached or fetched while the
    // window is using it.
    std::shared_ptr<testing::FakeSampleLibrary> library_ = std::make_shared<testing::FakeSampleLibrary>();
};

// ---- the source ----

TEST_F(RecorderEchoTest, AFileBecomesTheMonoMeanAtItsPipelineRateOrAt48Kilohertz) {
    slot();
    struct Case {
        const char* name;
        fs::path file;
        int rate;         // of the file
        int stored_rate;  // of the source
        bool resampled;
    };
    // 16 kHz is kept, while 44.1 and 8 kHz are converted to 48. So 4410 frames become 4800, 800
    // become 4800, and the FLAC's 1600 stay 1600.
    const std::vector<Case> cases{
        {"two channels at 44.1 kHz",
         write_audio(seams_.dir / "stereo.wav", 2, 44100, 4410,
                     [](int f, int c) { return c == 0 ? 0.1f * static_cast<float>(f % 7) : 0.25f; }),
         44100, 48000, true},
        {"mono FLAC at 16 kHz",
         write_audio(
             seams_.dir / "mono.flac", 1, 16000, 1600, [](int f, int) { return (f % 50) / 64.0f; },
             SF_FORMAT_FLAC | SF_FORMAT_PCM_16),
         16000, 16000, false},
        {"mono at 8 kHz", mono_wav("slow.wav", 8000, 800), 8000, 48000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int rate = 0;
        // The expectation starts from the file as it is read back, so rounding by the container is
        // on both sides.
        const AudioBuffer read = audio::read_sound_file(c.file, &rate);
        AudioBuffer mean = AudioBuffer::vector(read.frames());
        for (std::size_t f = 0; f < read.frames(); ++f) {
            // Summed in double and rounded to float once. The samples are compared exactly below,
            // so the arithmetic has to match that of the source.
            double sum = 0.0;
            for (std::size_t ch = 0; ch < read.channels(); ++ch) sum += read(f, ch);
            mean(f, 0) = static_cast<float>(sum / static_cast<double>(read.channels()));
        }
        // The channels are mixed first and the mean is resampled. The other order could differ in
        // the last bits and fail the exact comparison.
        const AudioBuffer expected = c.resampled ? signal::resample_oneshot(mean.view(), c.rate, 48000) : mean;

        // True means that the read was started, not that it succeeded; the record changes in
        // finish_jobs().
        ASSERT_TRUE(recorder()._set_echo_reference(SLOT, c.file.string()));

        finish_jobs();
        const LoadedFile& record = lf(SLOT);
        EXPECT_EQ(record.echo_ref_path(), c.file.string());
        EXPECT_EQ(record.echo_ref_source_sr(), c.stored_rate);
        ASSERT_TRUE(record.echo_ref_source());
        // Multiplied before dividing, in 64 bits: 4410 * 48000 / 44100 is exactly 4800, while
        // dividing the rates first would give 1.
        EXPECT_EQ(record.echo_ref_source()->frames(),
                  static_cast<std::size_t>(static_cast<std::int64_t>(read.frames()) * c.stored_rate / c.rate));
        EXPECT_EQ(samples_of(*record.echo_ref_source()), samples_of(expected));
    }
}

TEST_F(RecorderEchoTest, AnUnreadableFileIsNamedForTenSecondsAndTheOldSourceStays) {
    FileWidget& fw = slot();
    const fs::path good = mono_wav("good.wav");
    // A good source comes first, so that the failed read has something to leave in place.
    ASSERT_TRUE(recorder()._set_echo_reference(SLOT, good.string()));
    finish_jobs();
    std::vector<std::pair<std::string, int>> timed;
    ctx().timed_status_sink = [&](const QString& text, int ms) { timed.emplace_back(text.toStdString(), ms); };

    const fs::path text = seams_.dir / "notes.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read.
    std::ofstream(text) << "not audio at all";
    std::string why;
    // Asks the reader itself for its message, so the test follows its wording.
    try {
        (void)audio::read_sound_file(text);
    } catch (const audio::SoundFileError& error) {
        why = error.what();
    }
    ASSERT_FALSE(why.empty());
    seams_.dialogs->file_names.push_back(QString::fromStdString(text.string()));
    echo(fw).load_btn()->click();  // wired by the track registry
    finish_jobs();

    ASSERT_EQ(seams_.dialogs->calls.size(), 1u);
    EXPECT_EQ(seams_.dialogs->calls[0].caption, "Choose the AEC Speaker Playback");
    EXPECT_EQ(seams_.dialogs->calls[0].dir_or_text.toStdString(), good.parent_path().string())
        << "the current source's folder";
    EXPECT_EQ(seams_.dialogs->calls[0].filter, "Audio files (*.wav *.flac);;All files (*)");
    // One message only, shown for 10000 ms, where a loaded source is announced for 8000.
    EXPECT_EQ(timed,
              (std::vector<std::pair<std::string, int>>{{"Couldn't read the AEC Speaker Playback: " + why, 10000}}));
    // Path and rate both still belong to the good file: a failed read changes neither.
    EXPECT_EQ(lf(SLOT).echo_ref_path(), good.string());
    EXPECT_EQ(lf(SLOT).echo_ref_source_sr(), 48000);

    // A cancelled dialog does nothing; the start folder of a source gone from disk is the default.
    fs::remove(good);
    timed.clear();
    // No file name is queued any more, so this dialog is cancelled.
    echo(fw).load_btn()->click();
    EXPECT_EQ(seams_.dialogs->calls.back().dir_or_text, "");
    EXPECT_TRUE(timed.empty());
    EXPECT_EQ(lf(SLOT).echo_ref_path(), good.string());
}

// The committed FLAC files whose STREAMINFO calls its length unknown or claims other than it holds,
// or that hold bytes past their last frame or are cut inside it (audio/tests/length_fixtures.h):
// each becomes a source of the frames it holds, the mono mean of its two channels at its 16 kHz,
// and a claim that differs is said in the loaded message and on standard error.
TEST_F(RecorderEchoTest, AFlacBecomesTheSourceOfTheFramesItHolds) {
    slot();
    std::vector<std::pair<std::string, int>> timed;
    ctx().timed_status_sink = [&](const QString& text, int ms) { timed.emplace_back(text.toStdString(), ms); };
    for (const tarkel::testing::LengthFixture& flac : tarkel::testing::flac_length_fixtures()) {
        const std::string name = flac.path.filename().string();
        SCOPED_TRACE(name);
        timed.clear();
        // Made anew for each file and before the read starts, so the text it holds comes from this
        // file alone.
        tarkel::testing::CapturedStderr err;
        ASSERT_TRUE(recorder()._set_echo_reference(SLOT, flac.path.string()));
        finish_jobs();
        const LoadedFile& record = lf(SLOT);
        EXPECT_EQ(record.echo_ref_source_sr(), 16000);
        ASSERT_TRUE(record.echo_ref_source());
        const AudioBuffer read = audio::read_sound_file(flac.path);
        // The count is that of the frames the fixture holds, whatever length its header claims.
        ASSERT_EQ(read.frames(), static_cast<std::size_t>(flac.frames));
        // The rate is already one that is kept, so the mean is the whole conversion and no
        // resampling enters the comparison.
        std::vector<float> mean(read.frames());
        for (std::size_t f = 0; f < read.frames(); ++f)
            mean[f] = static_cast<float>((static_cast<double>(read(f, 0)) + read(f, 1)) / 2.0);
        EXPECT_EQ(samples_of(*record.echo_ref_source()), mean);
        const std::string loaded = "AEC Speaker Playback " + name + " loaded: it plays when you record.";
        // A fixture without a note gives the plain message; with one, its line is appended to the
        // same message, so there is one entry either way.
        EXPECT_EQ(timed, (std::vector<std::pair<std::string, int>>{
                             {flac.note.empty() ? loaded : loaded + " " + flac.line(), 8000}}));
        EXPECT_EQ(err.text(), flac.note.empty() ? "" : "[echo-ref] " + flac.line() + "\n");
    }
}

TEST_F(RecorderEchoTest, AStampedClipIsNamedWithoutItsTokenAndClearKeepsTheTakesReference) {
    FileWidget& fw = slot();
    std::vector<std::pair<std::string, int>> timed;
    ctx().timed_status_sink = [&](const QString& text, int ms) { timed.emplace_back(text.toStdString(), ms); };
    // The token is part of the file's real name. It is dropped for the label and the message,
    // while the path and the tool tip keep it.
    const fs::path clip = mono_wav(stamped("Speech", ".wav"));
    ASSERT_TRUE(recorder()._set_echo_reference(SLOT, clip.string()));
    finish_jobs();
    EXPECT_EQ(timed.back(),
              (std::pair<std::string, int>{"AEC Speaker Playback Speech.wav loaded: it plays when you record.", 8000}));
    EXPECT_EQ(name_of(fw), "Speech.wav");
    EXPECT_EQ(views::testing::EchoReferencePaneProbe(echo(fw)).name_label()->toolTip().toStdString(), clip.string());
    // isVisibleTo() tells whether the button would show if the block did, so it works although the
    // window itself is not on screen.
    EXPECT_TRUE(echo(fw).clear_btn()->isVisibleTo(&fw));

    LoadedFile& record = lf(SLOT);
    // Sets what a finished take leaves behind: its own reference, held apart from the slot's
    // source, and the path it came from.
    testing::SliceAccess::fields(record).take_echo_ref.store(
        std::make_shared<const AudioBuffer>(AudioBuffer::vector(std::vector<float>(10, 0.5f))));
    testing::SliceAccess::fields(record).take_echo_ref_path = clip.string();
    echo(fw).clear_btn()->click();  // wired by the track registry
    // Path, samples and rate describe one source and are reset together. The take keeps its
    // reference because it was recorded with it, whatever is chosen for the next one.
    EXPECT_EQ(record.echo_ref_path(), std::nullopt);
    EXPECT_FALSE(record.echo_ref_source());
    EXPECT_EQ(record.echo_ref_source_sr(), 0);
    EXPECT_NE(record.take_echo_ref(), nullptr);
    EXPECT_EQ(record.take_echo_ref_path(), clip.string());
    EXPECT_FALSE(echo(fw).clear_btn()->isVisibleTo(&fw));
    EXPECT_EQ(name_of(fw), "");
}

TEST_F(RecorderEchoTest, LoadClearAndPickDoNothingDuringATakeAndWorkAfterStop) {
    slot();
    const fs::path first = mono_wav("first.wav");
    const fs::path second = mono_wav("second.wav");
    // A shipped clip is local, so picking it needs no download and the later pick can succeed at
    // once.
    library_->shipped = seams_.dir / "shipped";
    fs::create_directories(seams_.dir / "shipped" / "aec_playback");
    const fs::path clip = write_audio(seams_.dir / "shipped" / "aec_playback" / stamped("Tone", ".wav"), 1, 48000, 480,
                                      [](int, int) { return 0.5f; });
    ASSERT_TRUE(recorder()._set_echo_reference(SLOT, first.string()));
    finish_jobs();

    // Setting the path is enough to make the window treat a take as running; no worker is needed.
    testing::SliceAccess::recording_path(recorder()) = SLOT;
    // The refused Load opens no dialog and so leaves this answer in the queue. The Load after Stop
    // is the one that takes it.
    seams_.dialogs->file_names.push_back(QString::fromStdString(second.string()));
    recorder()._on_echo_ref_load_clicked(SLOT);
    recorder()._on_echo_ref_clear_clicked(SLOT);
    recorder()._on_aec_sample_clicked(SLOT, "Tone");
    // Runs whatever the three refused calls might have queued, so that the check below would see a
    // late change.
    finish_jobs();
    EXPECT_TRUE(seams_.dialogs->calls.empty()) << "no dialog during a take";
    EXPECT_EQ(lf(SLOT).echo_ref_path(), first.string());

    // With no path set the take is over, and the same three calls now go through.
    testing::SliceAccess::recording_path(recorder()).reset();
    recorder()._on_echo_ref_load_clicked(SLOT);
    finish_jobs();
    EXPECT_EQ(lf(SLOT).echo_ref_path(), second.string());
    recorder()._on_aec_sample_clicked(SLOT, "Tone");
    finish_jobs();
    EXPECT_EQ(lf(SLOT).echo_ref_path(), clip.string());
    recorder()._on_echo_ref_clear_clicked(SLOT);
    EXPECT_EQ(lf(SLOT).echo_ref_path(), std::nullopt);

    // A slot that is gone: nothing, and no read.
    EXPECT_FALSE(recorder()._set_echo_reference("<live>/Recording 9", first.string()));
}

TEST_F(RecorderEchoTest, AReadShowsOnTheTrackWhileItComesAndOnlyTheSlotsNewestPickLands) {
    FileWidget& fw = slot();
    const fs::path first = mono_wav("first.wav");
    ASSERT_TRUE(recorder()._set_echo_reference(SLOT, first.string()));
    finish_jobs();
    std::vector<std::string> timed;
    ctx().timed_status_sink = [&](const QString& text, int) { timed.push_back(text.toStdString()); };
    views::testing::EchoReferencePaneProbe pane(echo(fw));
    // The two files differ in level and rate, so the samples on the track tell which read landed:
    // 0.5 at 48 kHz or 0.125 at 32.
    const fs::path a = mono_wav("a.wav", 48000, 480, 0.5f);
    const fs::path b = mono_wav(stamped("b", ".wav"), 32000, 320, 0.125f);

    ASSERT_TRUE(recorder()._set_echo_reference(SLOT, a.string()));
    // The job has not run yet, so the label must come from the pick itself.
    EXPECT_TRUE(pane.reading_label()->isVisibleTo(&fw));
    EXPECT_EQ(pane.reading_label()->text(), QString::fromUtf8("Reading a.wav…"));
    EXPECT_EQ(lf(SLOT).echo_ref_path(), first.string()) << "the old source stays meanwhile";
    EXPECT_EQ(name_of(fw), "first.wav");
    // A second pick before the first has come: the first is dropped.
    ASSERT_TRUE(recorder()._set_echo_reference(SLOT, b.string()));
    // The label follows the newest pick at once, and shows the name without its token.
    EXPECT_EQ(pane.reading_label()->text(), QString::fromUtf8("Reading b.wav…"));
    // Both reads may finish here, but only the result of the second pick is accepted.
    finish_jobs();
    EXPECT_EQ(lf(SLOT).echo_ref_path(), b.string());
    // 320 frames at 32 kHz, unconverted, since that is one of the rates that are kept.
    EXPECT_EQ(track(fw), (std::pair<std::vector<float>, int>{std::vector<float>(320, 0.125f), 32000}));
    // A single entry shows that the dropped read was not announced either.
    EXPECT_EQ(timed, std::vector<std::string>{"AEC Speaker Playback b.wav loaded: it plays when you record."});
    EXPECT_FALSE(pane.reading_label()->isVisibleTo(&fw) || pane.reading_bar()->isVisibleTo(&fw));

    // Clear while a read is on its way: the read goes with the source.
    ASSERT_TRUE(recorder()._set_echo_reference(SLOT, a.string()));
    // Clear has to cancel the pending read as well, or the source would come back when the read
    // lands.
    echo(fw).clear_btn()->click();
    EXPECT_FALSE(pane.reading_label()->isVisibleTo(&fw));
    finish_jobs();
    EXPECT_EQ(lf(SLOT).echo_ref_path(), std::nullopt);

    // The slot closed while its read is on its way: nothing lands and nothing is said.
    ASSERT_TRUE(recorder()._set_echo_reference(SLOT, a.string()));
    // Removes the record and its widget while the job is still queued, so the result finds no slot
    // under its key.
    files()._on_file_remove_requested(SLOT);
    finish_jobs();
    // The one message is still that of the second pick; neither the cleared nor the closed slot
    // added another.
    EXPECT_EQ(timed.size(), 1u);

    // The window closed while a read is on its way: the read ends on its own, reaching nothing.
    slot();
    ASSERT_TRUE(recorder()._set_echo_reference(SLOT, a.string()));
    // Emptied while the window's context still exists, since ctx() cannot be used after the reset
    // below.
    ctx().timed_status_sink = {};
    window_.reset();
    // The queued read runs now, with no window left, so it may use only what it carries itself.
    seams_.manual->run_all();
    // Handles whatever the read posted, which is when a result addressed to the closed window
    // would do harm.
    QCoreApplication::processEvents();
    EXPECT_EQ(seams_.manual->pending(), 0u);
}

// The read runs beside the event loop: a 1 ms timer on the GUI thread keeps turning while a minute
// of two-channel 44.1 kHz audio is read, mixed and resampled on a worker, and the source that
// lands is the whole read's. The longest gap between its turns is recorded, not held to a time
// (bench_gui_long_jobs measures an hour's).
TEST(RecorderEchoRead, TheWindowKeepsTurningWhileAReferenceIsRead) {
    // Qt needs its application object before the first widget, and this test has no fixture to
    // make it.
    views::testing::test_application();
    // Real threads instead of the manual launcher: with jobs run by hand on this thread, there
    // would be nothing to measure.
    testing::TestSeams seams(testing::Launching::threads);
    MainWindow window(seams.deps());
    testing::MainWindowProbe probe(window);
    // Registered before the slot is made, because the slot's block is created with this kit
    // selected.
    const LoopbackKit kit;
    probe.register_file(testing::recording(SLOT, 12, 48000, 0));
    const FileWidget& fw = probe.files()._create_file_widget(SLOT, testing::SliceAccess::record(probe.files(), SLOT),
                                                             true, true, kit.family);
    // 2,646,000 frames of two sines at different frequencies, so a mean that left out a channel
    // would not match.
    const fs::path file = write_audio(seams.dir / "minute.wav", 2, 44100, 60 * 44100, [](int f, int c) {
        return 0.3f * static_cast<float>(std::sin(0.001 * f * (c + 1)));
    });
    // The expected result is worked out before the timer starts, so the test's own long read does
    // not count as a gap.
    int rate = 0;
    const AudioBuffer read = audio::read_sound_file(file, &rate);
    AudioBuffer mean = AudioBuffer::vector(read.frames());
    for (std::size_t f = 0; f < read.frames(); ++f)
        mean(f, 0) = static_cast<float>((0.0 + read(f, 0) + read(f, 1)) / 2.0);
    const AudioBuffer expected = signal::resample_oneshot(mean.view(), 44100, 48000);

    using Clock = std::chrono::steady_clock;
    int turns = 0;
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    QTimer tick;
    tick.setInterval(1);
    // Runs on the GUI thread, so these counters need no lock. Anything that holds up the event
    // loop shows as a longer gap between two turns.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
        ++turns;
    });
    tick.start();
    // Measured from here, just before the read is started.
    last = Clock::now();
    ASSERT_TRUE(probe.recorder()._set_echo_reference(SLOT, file.string()));
    const LoadedFile& record = testing::SliceAccess::record(probe.files(), SLOT);
    // No event has been handled since the call, so a source already present would mean that the
    // call itself had done the reading.
    EXPECT_FALSE(record.echo_ref_source()) << "nothing read on the GUI thread";
    // The time is only a limit for a read that never lands; the wait ends as soon as the source is
    // there.
    ASSERT_TRUE(
        views::testing::pump_until([&] { return record.echo_ref_source().has_value(); }, std::chrono::seconds(60)));
    tick.stop();
    const double longest_ms = std::chrono::duration<double, std::milli>(longest).count();
    RecordProperty("longest_gui_gap_ms", std::to_string(longest_ms));
    // Three turns are a low bar on purpose: enough to show that the loop was running, without
    // depending on the machine's speed.
    EXPECT_GE(turns, 3) << "the timer turned " << turns << " times; longest gap " << longest_ms << " ms";
    // Asserted first, because the comparison of bytes below reads the expected size from both
    // buffers.
    ASSERT_EQ(record.echo_ref_source()->frames(), expected.frames());
    EXPECT_EQ(std::memcmp(record.echo_ref_source()->data(), expected.data(), expected.byte_size()), 0);
    EXPECT_EQ(record.echo_ref_source_sr(), 48000);
    // The progress bar may disappear after the source has landed, so this is waited for too.
    EXPECT_TRUE(views::testing::pump_until([&] {
        return !views::testing::EchoReferencePaneProbe(testing::SliceAccess::echo_pane(fw))
                    .reading_bar()
                    ->isVisibleTo(&fw);
    }));
    // Lets the remaining work end before the window and the locals go.
    ASSERT_TRUE(probe.settle());
}

// ---- the clips menu ----

TEST_F(RecorderEchoTest, TheMenuListsTheClipsMarksThoseToDownloadAndAPickLoadsEachItsWay) {
    FileWidget& fw = slot();
    // An empty list still gets one entry, switched off, so the menu is not blank.
    EXPECT_EQ(menu_entries(fw), std::vector<std::string>{"(no sample audio available) (off)"});

    const std::string remote = "aec_playback/" + stamped("Speech & Noise", ".wav");
    library_->publish(remote);
    // The clips come from the manifest the Samples menu last loaded.
    probe().plugins()._populate_samples_menu(*ctx().ui.samples_menu);
    // Stands in for the download. It makes the folder first, as the cache starts out empty, and
    // writes at 16 kHz so that the clip can be told from the local one at 48.
    library_->fetch = [](const fs::path& target) {
        fs::create_directories(target.parent_path());
        write_audio(target, 1, 16000, 160, [](int, int) { return 0.125f; });
    };
    library_->shipped = seams_.dir / "shipped";
    fs::create_directories(seams_.dir / "shipped" / "aec_playback");
    const fs::path local = write_audio(
        seams_.dir / "shipped" / "aec_playback" / stamped("Pink Noise", ".flac"), 1, 48000, 480,
        [](int, int) { return 0.5f; }, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    // The ampersand is doubled because Qt takes a single one in a menu text as the mark of a
    // shortcut letter. The icon marks the clip that is not on disk yet.
    EXPECT_EQ(menu_entries(fw), (std::vector<std::string>{"Pink Noise", "Speech && Noise [icon]"}));

    pick(fw, "Pink Noise");
    EXPECT_TRUE(library_->downloaded.empty()) << "a local clip loads at once";
    EXPECT_EQ(lf(SLOT).echo_ref_path(), local.string());

    // Two jobs follow from this one click: the download, then the read of the cached file.
    pick(fw, "Speech && Noise");
    ASSERT_EQ(library_->downloaded.size(), 1u);
    const fs::path cached = seams_.dir / "cache" / "aec_playback" / "Speech & Noise.wav";
    EXPECT_EQ(lf(SLOT).echo_ref_path(), cached.string()) << "loaded from the cache once it is in";
    // The rate written by the fake download, which shows that the cached file was the one read.
    EXPECT_EQ(lf(SLOT).echo_ref_source_sr(), 16000);
    // Once cached, the clip loses its download icon.
    EXPECT_EQ(menu_entries(fw), (std::vector<std::string>{"Pink Noise", "Speech && Noise"}));

    // The cached copy goes stale after the menu was built: the pick downloads it again.
    recorder()._populate_aec_sample_menu(SLOT);
    // Forgets the cached copy but leaves the built menu alone. The action is then triggered
    // directly, because pick() would refill the menu and the stale entry would be gone.
    library_->cached.clear();
    for (QAction* action : echo(fw).sample_menu()->actions())
        if (action->text() == "Speech && Noise") action->trigger();
    finish_jobs();
    // The second download shows that the cache is checked at the click, not when the menu was
    // filled.
    EXPECT_EQ(library_->downloaded.size(), 2u);

    // A label gone since the menu was built: nothing.
    recorder()._on_aec_sample_clicked(SLOT, "Vanished");
    EXPECT_EQ(library_->downloaded.size(), 2u);
}

// ---- the track ----

TEST_F(RecorderEchoTest, TheTrackShowsOnlyForALoopbackKitAndRelinksAndRestretchesWhenItFlips) {
    // The kit without a loopback comes first and is therefore current, so the track starts hidden.
    // One processor track gives the block a stretch of 1.
    FileWidget& fw = block("/x/desk.wav", {"External", kit_.family}, 8, 4800, false, 1);
    panes()._restretch_files();
    recorder()._refresh_echo_ref_pane(&fw);
    EXPECT_FALSE(echo(fw).isVisibleTo(&fw));
    EXPECT_EQ(stretch_of(fw), 1);

    fw.set_selected_hardware(kit_.family);
    // The refresh is where the change takes effect: it shows the track, links its time axis and
    // gives the block its new share, 1 + 1 = 2.
    recorder()._refresh_echo_ref_pane(&fw);
    EXPECT_TRUE(echo(fw).isVisibleTo(&fw));
    EXPECT_EQ(stretch_of(fw), 2) << "one more share of the height";
    EXPECT_EQ(views::testing::EchoReferencePaneProbe(echo(fw)).x_link_plot(), fw.processor_panes().front()->plot())
        << "linked to the leading track";
    // isHidden() reads the widget's own flag, which is set even while its window is not shown.
    EXPECT_FALSE(ctx().ui.aec_device_combo->isHidden()) << "the AEC Speaker list shows";

    // The way back is tested as well, so that the extra share and the device list do not outlive
    // the track.
    fw.set_selected_hardware("External");
    recorder()._refresh_echo_ref_pane(&fw);
    EXPECT_FALSE(echo(fw).isVisibleTo(&fw));
    EXPECT_EQ(stretch_of(fw), 1);
    EXPECT_TRUE(ctx().ui.aec_device_combo->isHidden());
}

TEST_F(RecorderEchoTest, ARecordingShowsItsLoopbackColumnOrSaysItHasNone) {
    FileWidget& wide = block("/x/eight.wav", {kit_.family}, 8, 480);
    LoadedFile& eight = lf("/x/eight.wav");
    AudioBuffer audio = eight.audio();
    // This buffer shares its samples with the record, so writing here changes the recording
    // itself. Index 6 is the column the kit reads as its loopback, and the label counts from 1:
    // "channel 7".
    for (std::size_t f = 0; f < audio.frames(); ++f) audio(f, 6) = static_cast<float>(f) / 1000.0f;
    recorder()._refresh_echo_ref_pane(&wide);
    EXPECT_EQ(name_of(wide), "channel 7");
    EXPECT_TRUE(shows_plot(wide));
    const auto [samples, rate] = track(wide);
    ASSERT_EQ(samples.size(), 480u);
    EXPECT_EQ(samples[0], 0.0f);
    // 479 / 1000 has no exact float, hence the comparison with a tolerance; the sample at 0 is
    // exact.
    EXPECT_FLOAT_EQ(samples[479], 0.479f);
    EXPECT_EQ(rate, 48000);

    // With four columns there is no index 6 to show.
    FileWidget& narrow = block("/x/four.wav", {kit_.family}, 4, 480);
    recorder()._refresh_echo_ref_pane(&narrow);
    EXPECT_EQ(placeholder(narrow), "(this file has no AEC Speaker Playback channel)");
    // While a file is loading, the track does not yet claim that the channel is missing and shows
    // the neutral text.
    testing::SliceAccess::fields(lf("/x/four.wav")).loading.store(true);
    recorder()._refresh_echo_ref_pane(&narrow);
    EXPECT_EQ(placeholder(narrow), "(no AEC Speaker Playback)") << "still loading";
}

TEST_F(RecorderEchoTest, ASlotShowsItsSourceThenItsTakesReferenceThenANewSource) {
    FileWidget& fw = slot();
    recorder()._refresh_echo_ref_pane(&fw);
    EXPECT_EQ(placeholder(fw), "(load the audio the AEC Speaker will play while you record)");
    EXPECT_EQ(name_of(fw), "");
    EXPECT_FALSE(echo(fw).clear_btn()->isVisibleTo(&fw));

    // A single sample: the axis stops at 1 ms.
    const fs::path one = mono_wav("one.wav", 16000, 1);
    ASSERT_TRUE(recorder()._set_echo_reference(SLOT, one.string()));
    finish_jobs();
    EXPECT_TRUE(shows_plot(fw));
    // Asks for ten seconds. One sample at 16 kHz lasts 0.0625 ms, too short for an axis, so the
    // range is cut to the 1 ms minimum instead.
    echo(fw).plot()->main_lane().view_box().set_x_range(0.0, 10.0);
    EXPECT_LE(echo(fw).plot()->main_lane().view_box().x_range().hi, 0.001 + 1e-12);
    EXPECT_EQ(track(fw), (std::pair<std::vector<float>, int>{{0.25f}, 16000}));

    // A take made with that source: its reference over the take, zeros past the reference's end.
    LoadedFile& record = lf(SLOT);
    // A take of 8 frames, longer than the 3 samples of its reference.
    testing::SliceAccess::set_audio(record, AudioBuffer::matrix(8, 12));
    testing::SliceAccess::fields(record).take_echo_ref.store(
        std::make_shared<const AudioBuffer>(AudioBuffer::vector(std::vector<float>{1, 2, 3})));
    // The same path as the current source, which is how the track knows that the take was made
    // with it and shows the take's reference.
    testing::SliceAccess::fields(record).take_echo_ref_path = one.string();
    // Three samples and five zeros fill the 8 frames, at the take's 48 kHz and not the source's
    // 16.
    EXPECT_EQ(track(fw), (std::pair<std::vector<float>, int>{{1, 2, 3, 0, 0, 0, 0, 0}, 48000}));
    // A live take is still growing, so there is no end to fill up to.
    testing::SliceAccess::fields(record).live.store(true);
    EXPECT_EQ(track(fw).first, (std::vector<float>{1, 2, 3})) << "while live: the reference's own length";
    testing::SliceAccess::fields(record).live.store(false);
    // A reference reaching past the take's end: its own samples as far as the take goes, not a copy.
    const auto longer = std::make_shared<const AudioBuffer>(AudioBuffer::vector(std::vector<float>(10, 0.5f)));
    testing::SliceAccess::fields(record).take_echo_ref.store(longer);
    const std::optional<AudioBuffer> shown = recorder()._echo_ref_track_audio(fw, record).first;
    ASSERT_TRUE(shown);
    EXPECT_EQ(samples_of(*shown), std::vector<float>(8, 0.5f));
    // The same address means that the shortened track is a view into the reference, so showing it
    // copies nothing.
    EXPECT_EQ(shown->data(), longer->data());

    // Another source loaded after the take: that source at its own rate.
    const fs::path other = mono_wav("other.wav", 32000, 4, 0.75f);
    ASSERT_TRUE(recorder()._set_echo_reference(SLOT, other.string()));
    finish_jobs();
    // The path no longer matches that of the take, so the new source wins, with its 4 samples and
    // without padding to the take's length.
    EXPECT_EQ(track(fw), (std::pair<std::vector<float>, int>{{0.75f, 0.75f, 0.75f, 0.75f}, 32000}));

    EXPECT_EQ(panes()._find_echo_ref_pane(echo(fw).proc_id()).first, &echo(fw));
    const FileWidget& tracked = block("/x/t.wav", {"External"}, 1, 480, false, 1);
    // An ordinary track's id is not an echo track's, and the answer is then a pair of nulls.
    EXPECT_EQ(panes()._find_echo_ref_pane(tracked.processor_panes().front()->proc_id()),
              (std::pair<const EchoReferencePane*, const FileWidget*>{nullptr, nullptr}));
}

// ---- click-to-play ----

TEST_F(RecorderEchoTest, AClickPlaysTheTrackFromTheClampedTimeOrTheLockAndTakesTheActiveMark) {
    FileWidget& fw = slot();
    // Four seconds long, so that the lock at 3.5 s used below falls inside it.
    ASSERT_TRUE(recorder()._set_echo_reference(SLOT, mono_wav("ref.wav", 48000, 4 * 48000).string()));
    finish_jobs();
    FileWidget& other = block("/x/other.wav", {"External"}, 1, 48000, false, 1);
    const ProcessorPane& playing = *other.processor_panes().front();
    // Another file's track is set playing first, so the click on the echo track has a mark to take
    // away.
    render()._set_proc_audio(playing.proc_id(), AudioBuffer::vector(std::vector<float>(4800, 0.1f)), 48000);
    playback()._on_proc_clicked(playing.proc_id(), 0.0);
    ASSERT_TRUE(ctx().player->is_playing());

    // Before the start: playhead and player are held at 0, while the status line repeats the time
    // as it was clicked, -0.200.
    recorder()._on_echo_ref_pane_clicked(SLOT, -0.2);
    EXPECT_EQ(playback().active_proc(), echo(fw).proc_id());
    EXPECT_EQ(echo(fw).plot()->playhead().x, 0.0);
    EXPECT_EQ(ctx().player->position_seconds(), 0.0);
    EXPECT_TRUE(ctx().player->is_playing());
    EXPECT_EQ(statuses_.back(), "Recording 1: AEC Speaker Playback  ▶  from -0.200 s");
    EXPECT_FALSE(playing.plot()->playhead().visible) << "the other file's track lost its mark";

    // A locked time wins over the clicked one, so the click at 1.0 starts at 3.5.
    testing::SliceAccess::lock_time(playback()) = 3.5;
    recorder()._on_echo_ref_pane_clicked(SLOT, 1.0);
    EXPECT_EQ(statuses_.back(), "Recording 1: AEC Speaker Playback  ▶  from 3.500 s");
    EXPECT_NEAR(ctx().player->position_seconds(), 3.5, 1e-3);

    // Paused first, so that a refused click which started playback anyway would be seen.
    ctx().player->pause();
    testing::SliceAccess::recording_path(recorder()) = SLOT;
    recorder()._on_echo_ref_pane_clicked(SLOT, 1.0);
    EXPECT_EQ(statuses_.back(), "Playback is unavailable while recording — stop the recorder first.");
    EXPECT_FALSE(ctx().player->is_playing());
}

// ---- the picture ----

TEST_F(RecorderEchoTest, ASlotsTrackDrawsItsSourceInTheEchoColour) {
    window_->resize(1200, 700);
    // The pixels are read here, so this test does need the window on screen, and at a fixed size
    // because the threshold below depends on the picture's width.
    window_->show();
    FileWidget& fw = slot();
    ASSERT_TRUE(
        recorder()._set_echo_reference(SLOT, write_audio(seams_.dir / "sine.wav", 1, 48000, 48000, [](int f, int) {
                                                 // 0.01 radians a sample make about 76 cycles in the
                                                 // one second shown, dense enough for the trace to
                                                 // cover a broad band.
                                                 return 0.8f * static_cast<float>(std::sin(f * 0.01));
                                             }).string()));
    finish_jobs();
    // Gives the event loop time to lay out and paint before the picture is taken.
    views::testing::pump_for(std::chrono::milliseconds(50));
    EchoReferencePane& pane = echo(fw);
    ASSERT_TRUE(pane.isVisible());
    const QImage shot = views::testing::grab_png(pane, "recorder_slot_echo_track");
    const QColor trace(EchoReferencePane::COLOR);
    // A tolerance of 30 in each colour channel also counts pixels blended a little with the
    // background.
    const int traced = views::testing::count_pixels(shot, [&](QColor c) {
        return std::abs(c.red() - trace.red()) < 30 && std::abs(c.green() - trace.green()) < 30 &&
               std::abs(c.blue() - trace.blue()) < 30;
    });
    // On average more than ten coloured pixels in each column of the picture, which a flat line
    // would not reach.
    EXPECT_GT(traced, shot.width() * 10) << "the waveform fills the plot";
    EXPECT_EQ(name_of(fw), "sine.wav");
}

}  // namespace
}  // namespace tarkel::gui
