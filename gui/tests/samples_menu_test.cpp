// File > Load Sample Recording as the window builds it: one entry per clip over a fake sample
// library and the program's kit registry, the download icon, the release channel and the demo
// sample set the build stamps beside the program.
#include "doa/doa_score.h"
#include "foundation/digest.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "gui/model/sample_menu.h"
#include "gui/model/tests/fake_sample_library.h"
#include "gui/tests/recording_files.h"
#include "gui/tests/window_test.h"
#include "kits/kit_registry.h"
#include "samples/sample_library.h"
#include "tarkel_test_paths.h"
#include "views/painted_icons.h"
#include "views/tests/event_loop_turns.h"
#include "views/tests/qt_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::gui::testing {
namespace {

namespace fs = std::filesystem;

const std::string T(64, 'a');
const std::string U(64, 'b');

std::string label_of(const std::string& family) { return kits::kit_registry().hardware_display_label(family); }

class SamplesMenuTest : public WindowTest {
protected:
    SamplesMenuTest() { library().shipped = seams_.dir / "mirror"; }
    FakeSampleLibrary& library() { return *seams_.samples; }
    QMenu& menu() { return *ctx().ui.samples_menu; }
    void rebuild() { probe().plugins()._populate_samples_menu(menu()); }
    fs::path mirror_file(const std::string& name) {
        const fs::path path = *library().shipped / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "clip";
        return path;
    }
    // The menu as lines: "text", "text [icon]", a submenu "title >" followed by its entries indented.
    static std::vector<std::string> lines_of(const QMenu& menu, const std::string& indent = "") {
        std::vector<std::string> lines;
        for (const QAction* action : menu.actions()) {
            const std::string text = action->text().toStdString();
            if (action->menu()) {
                lines.push_back(indent + text + " >");
                for (std::string& line : lines_of(*action->menu(), indent + "  ")) lines.push_back(std::move(line));
            } else {
                lines.push_back(indent + text + (action->icon().isNull() ? "" : " [icon]"));
            }
        }
        return lines;
    }
};

TEST_F(SamplesMenuTest, NoSamplesAnywhereLeaveTheMenuEmptyAndDisabled) {
    rebuild();
    EXPECT_TRUE(menu().actions().isEmpty());
    EXPECT_FALSE(menu().isEnabled());
}

TEST_F(SamplesMenuTest, TheMenuReadsLikeTheKitDropDownWithIconsOnWhatMustBeDownloaded) {
    ctx()._is_dev_channel = true;
    const std::string quad = label_of("Tarkel Quad");
    mirror_file(quad + "." + T + ".wav");
    mirror_file("Speech & Noise.wav");
    library().publish(label_of("Tolkar VMQ2210") + "." + T + ".flac");
    library().publish(label_of("Tolkar VMQ2200") + "." + T + ".flac");
    library().publish("Office 3quest SNR=38dB." + T + ".wav");
    library().publish("Office 3quest SNR=32dB." + U + ".wav");
    library().cached.insert("Office 3quest SNR=32dB." + U + ".wav");
    rebuild();

    EXPECT_EQ(lines_of(menu()), (std::vector<std::string>{
                                    quad,
                                    label_of("Tolkar") + " >",
                                    "  VMQ2200 [icon]",
                                    "  VMQ2210 [icon]",
                                    "Office 3quest SNR=38dB [icon]",
                                    "Office 3quest SNR=32dB",
                                    "Speech && Noise",
                                }));
    EXPECT_TRUE(menu().isEnabled());
    EXPECT_EQ(probe().plugins().sample_manifest(), library().entries) << "the window keeps what it loaded";

    // The icon is the window's one download icon, made once.
    const QIcon& icon = probe().plugins()._sample_download_icon();
    EXPECT_EQ(&icon, &probe().plugins()._sample_download_icon());
    EXPECT_EQ(menu().actions()[1]->menu()->actions()[0]->icon().cacheKey(), icon.cacheKey());
}

// Drawn: the icon column beside the entry to download holds the icon; beside the local one it is
// the menu's background.
TEST_F(SamplesMenuTest, TheDownloadIconIsDrawnBesideTheEntryToDownloadOnly) {
    mirror_file("Local take.wav");
    library().publish("Remote take." + T + ".wav");
    rebuild();
    menu().popup(QPoint(0, 0));
    views::testing::pump_for(std::chrono::milliseconds(50));
    const QImage picture = menu().grab().toImage();
    menu().hide();

    ASSERT_EQ(menu().actions().size(), 2);
    const auto icon_pixels = [&](const QAction* action) {
        const QRect row = menu().actionGeometry(const_cast<QAction*>(action));
        const QColor background = picture.pixelColor(row.right() - 2, row.center().y());
        int differing = 0;
        for (int y = row.top() + 2; y < row.bottom() - 1; ++y)
            for (int x = row.left() + 2; x < row.left() + row.height(); ++x)  // past the frame
                if (picture.pixelColor(x, y) != background) ++differing;
        return differing;
    };
    EXPECT_EQ(menu().actions()[0]->text(), "Local take");
    EXPECT_EQ(icon_pixels(menu().actions()[0]), 0);
    EXPECT_GT(icon_pixels(menu().actions()[1]), 20) << "the download arrow";
}

TEST_F(SamplesMenuTest, TheStableChannelHidesTheClipsOfADevelopmentKit) {
    const std::string aec = label_of("Speakerphone AEC");
    ASSERT_EQ(_kit_hint_for_sample(aec, sample_kit_view(kits::kit_registry(), [](const std::string&) { return true; })),
              "Speakerphone AEC");
    library().publish(aec + "." + T + ".wav");

    ctx()._is_dev_channel = false;
    rebuild();
    EXPECT_TRUE(menu().actions().isEmpty());
    EXPECT_FALSE(menu().isEnabled());

    ctx()._is_dev_channel = true;
    rebuild();
    EXPECT_EQ(lines_of(menu()), std::vector<std::string>{aec + " [icon]"});
}

TEST_F(SamplesMenuTest, AnUnusableIndexMarksEveryManifestClipWithoutALocalCopy) {
    library().publish("Desk." + T + ".wav");
    fs::create_directories(library().cache);
    std::ofstream(library().cache / samples::INDEX_NAME) << "{ not json";
    std::ofstream(library().cache / "Desk.wav") << "clip";
    rebuild();
    EXPECT_EQ(lines_of(menu()), std::vector<std::string>{"Desk [icon]"});
}

// ---- picks and downloads ----

class SamplePickTest : public SamplesMenuTest {
protected:
    SamplePickTest() {
        library().fetch = [](const fs::path& target) { (void)recording_at(target); };
    }
    static fs::path recording_at(const fs::path& path) {
        fs::create_directories(path.parent_path());
        return write_recording(path, 1, 480);
    }
    fs::path mirror_recording(const std::string& name) { return recording_at(*library().shipped / name); }
    // Runs the batch (and one its end starts) and what it posted, and deletes its finished dialog.
    void finish_batch() {
        finish_jobs();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The recordings opened, by path, in order, once the openings started have run.
    std::vector<std::string> opened() {
        finish_opening();
        std::vector<std::string> out;
        for (const auto& [key, record] : files().registry().items()) out.push_back(record->path());
        return out;
    }
    QProgressDialog* dialog() { return window_->findChild<QProgressDialog*>(); }
    void pick(const std::string& name) { probe().plugins()._on_sample_menu_triggered(name, std::nullopt); }
    std::string cached(const std::string& name) { return (library().cache / name).string(); }
    // Batches started so far (opening a recording starts its own load worker).
    std::size_t batches() const { return std::ranges::count(seams_.manual->started(), "sample-download"); }
    bool shown(const std::string& status) const { return std::ranges::find(statuses_, status) != statuses_.end(); }
};

TEST_F(SamplePickTest, EachKindOfClipOpensItsWay) {
    const std::string labels = "Kit_labels." + U + ".txt";
    mirror_recording("Plain.wav");                                 // mirror only
    mirror_recording("Older." + U + ".wav");                       // the manifest has another token
    const fs::path whole = mirror_recording("Kit." + T + ".wav");  // with its labels beside it
    std::ofstream(*library().shipped / labels) << "0\t1\tA\n";
    const fs::path bare = mirror_recording("Bare." + T + ".wav");  // its labels are not beside it
    for (const std::string& key : {"Older." + T + ".wav", "Kit." + T + ".wav", labels, "Bare." + T + ".wav",
                                   "Bare_labels." + U + ".txt", "Remote." + T + ".wav"})
        library().publish(key);
    rebuild();

    pick("Gone.wav");
    EXPECT_EQ(statuses_.back(), "This sample is no longer available online — check for an application update.");
    pick("Plain.wav");
    pick("Older.wav");
    pick("Kit.wav");
    EXPECT_EQ(opened(),
              (std::vector<std::string>{(*library().shipped / "Plain.wav").string(),
                                        (*library().shipped / ("Older." + U + ".wav")).string(), whole.string()}));
    EXPECT_EQ(batches(), 0u) << "no download for those";
    EXPECT_EQ(dialog(), nullptr);

    // The cache route, the mirror's copy adopted and the missing labels downloaded.
    pick("Bare.wav");
    ASSERT_NE(dialog(), nullptr);
    finish_batch();
    EXPECT_EQ(library().adopted, std::vector<samples::RemoteSample>{library().entries[3].second});
    EXPECT_EQ(library().downloaded, std::vector<samples::RemoteSample>{library().entries[4].second});
    EXPECT_EQ(opened().back(), cached("Bare.wav"));

    // A manifest-only clip downloads, then opens; once current in the cache it opens at once.
    pick("Remote.wav");
    finish_batch();
    EXPECT_EQ(opened().back(), cached("Remote.wav"));
    const std::size_t downloads = library().downloaded.size();
    pick("Remote.wav");
    EXPECT_EQ(batches(), 2u);
    EXPECT_EQ(library().downloaded.size(), downloads);
    EXPECT_EQ(opened().back(), cached("Remote.wav"));
    EXPECT_EQ(dialog(), nullptr) << "the finished batch's dialog is gone";
}

TEST_F(SamplePickTest, ACacheOnlyClipWithoutManifestOpensFromTheCache) {
    (void)recording_at(library().cache / "Kept.wav");
    rebuild();
    pick("Kept.wav");
    EXPECT_EQ(opened(), std::vector<std::string>{cached("Kept.wav")});
}

TEST_F(SamplePickTest, AFailedClipOpensNothingAFailedSidecarStillOpensTheClip) {
    library().publish("Desk." + T + ".wav");
    library().publish("Desk_labels." + U + ".txt");
    library().publish("Hall." + T + ".wav");
    library().before["Desk." + T + ".wav"] = [] {
        throw samples::SampleDownloadError("download failed for Desk: HTTP Error 500");
    };
    library().before["Hall." + T + ".wav"] = [] { throw samples::SampleDownloadError("HTTP Error 404", true); };
    rebuild();

    pick("Desk.wav");
    finish_batch();
    EXPECT_EQ(statuses_.back(), "Sample download failed: download failed for Desk: HTTP Error 500");
    EXPECT_TRUE(opened().empty());
    EXPECT_EQ(dialog(), nullptr) << "the failure closed the dialog";

    library().before.clear();
    library().cached.insert("Desk." + T + ".wav");
    (void)recording_at(library().cache / "Desk.wav");
    library().before["Desk_labels." + U + ".txt"] = [] { throw std::runtime_error("disk full"); };
    pick("Desk.wav");
    finish_batch();
    EXPECT_TRUE(shown("Sample download failed: disk full"));
    EXPECT_EQ(opened(), std::vector<std::string>{cached("Desk.wav")}) << "the clip itself is current";

    library().before["Hall." + T + ".wav"] = [] { throw samples::SampleDownloadError("HTTP Error 404", true); };
    pick("Hall.wav");
    finish_batch();
    EXPECT_TRUE(shown("This sample is no longer available online — check for an application update."));
}

// Sizes 5000 B and 100 B give maxima of 4 and 1 KiB; an unknown size keeps the dialog busy (0-0)
// and drops the progress; more bytes than announced stop at the maximum; counts past 2 GiB arrive
// whole.
TEST_F(SamplePickTest, TheDialogShowsTheBatchSizeAndStopsAtItsMaximum) {
    const std::string clip = "Desk." + T + ".wav";
    library().publish(clip);
    rebuild();
    const struct {
        std::optional<std::uint64_t> size;
        std::uint64_t received;
        int maximum;
        int value;
    } rows[] = {{5000, 3000, 4, 2},
                {100, 100, 1, 0},
                {std::nullopt, 3000, 0, -1},
                {2048, 9000, 2, 2},
                {std::uint64_t{5} << 30, std::uint64_t{5} << 29, 5 << 20, 5 << 19}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size ? std::to_string(*row.size) : "unknown");
        library().cached.clear();
        library().sizes.clear();
        if (row.size) library().sizes[clip] = *row.size;
        library().download_bytes = row.received;
        int maximum = -1;
        int value = -1;
        library().before[clip] = [&] {
            QProgressDialog* dlg = dialog();
            ASSERT_NE(dlg, nullptr);
            EXPECT_TRUE(dlg->isVisible()) << "shown at once, also while its size is unknown";
            EXPECT_EQ(dlg->windowTitle(), "Samples");
            EXPECT_EQ(dlg->labelText(), "Downloading samples…");
            EXPECT_EQ(dlg->windowModality(), Qt::WindowModal);
            QCoreApplication::processEvents();  // the size the batch posted before this transfer
            maximum = dlg->maximum();
            QObject::connect(dlg->findChild<QProgressBar*>(), &QProgressBar::valueChanged, dlg,
                             [&](int shown) { value = shown; });
        };
        pick("Desk.wav");
        finish_batch();
        EXPECT_EQ(maximum, row.maximum);
        EXPECT_EQ(value, row.value);
        EXPECT_EQ(dialog(), nullptr) << "closed and deleted at the end";
    }
}

TEST_F(SamplePickTest, TheBarIsFilledToTheShareReceived) {
    PluginsSlice& plugins = probe().plugins();
    plugins._start_sample_download({samples::RemoteSample("Desk." + T + ".wav", T)}, [] {});
    plugins._on_sample_dl_total(4);
    plugins._on_sample_dl_progress(2048);
    auto* bar = dialog()->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    bar->setTextVisible(false);  // the percentage would sit on the boundary
    const QImage picture = bar->grab().toImage();
    const QColor filled = picture.pixelColor(picture.width() / 4, picture.height() / 2);
    const QColor empty = picture.pixelColor(picture.width() * 3 / 4, picture.height() / 2);
    EXPECT_EQ(bar->value(), 2);
    EXPECT_NE(filled, empty);
    EXPECT_GT(filled.blue(), filled.red() + 60) << "the left half is the highlight's fill";
    EXPECT_LT(std::abs(empty.red() - empty.blue()), 30) << "the right half is the bar's grey or white";
}

TEST_F(SamplePickTest, CancelStopsTheBatchKeepsWhatCameAndRunsNothing) {
    library().publish("Desk." + T + ".wav");
    library().publish("Desk_labels." + U + ".txt");
    library().before["Desk_labels." + U + ".txt"] = [this] { dialog()->findChild<QPushButton*>()->click(); };
    rebuild();
    pick("Desk.wav");
    finish_batch();
    EXPECT_TRUE(shown("Sample download cancelled."));
    EXPECT_TRUE(opened().empty());
    EXPECT_TRUE(library().cached.contains("Desk." + T + ".wav")) << "the entry before the cancel stays";
    EXPECT_FALSE(fs::exists(library().cache / "Desk_labels.txt"));

    // The batch is over: the next pick starts one again, and a second pick while it runs is ignored.
    library().before.clear();
    pick("Desk.wav");
    pick("Desk.wav");
    EXPECT_EQ(batches(), 2u);
    finish_batch();
    EXPECT_EQ(opened(), std::vector<std::string>{cached("Desk.wav")});
}

// What the batch posts, its reports and its end (which opens the clip), runs within one turn of
// the event loop: no handler turns a loop of its own (as QProgressDialog::setValue would once
// the modal dialog shows).
TEST_F(SamplePickTest, TheBatchsReportsAndItsEndTurnNoEventLoop) {
    const std::string clip = "Desk." + T + ".wav";
    library().publish(clip);
    library().sizes[clip] = 4096;
    library().download_bytes = 2048;
    rebuild();
    pick("Desk.wav");
    ASSERT_NE(dialog(), nullptr);
    int value = -1;
    QObject::connect(dialog()->findChild<QProgressBar*>(), &QProgressBar::valueChanged, dialog(),
                     [&](int shown) { value = shown; });
    finish_work();  // the batch ran; what it posted waits
    views::testing::EventLoopTurns turns;
    turns.turn();
    EXPECT_EQ(turns.most_in_one_turn(), 1) << "a handler turned the event loop";
    EXPECT_EQ(value, 2) << "the report reached the bar before the end";
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(opened(), std::vector<std::string>{cached("Desk.wav")});
}

// The record is released before `on_done` runs, so a completion may start the next batch: its own
// dialog, its own end, and the first batch's dialog gone.
TEST_F(SamplePickTest, ACompletionCanStartTheNextBatch) {
    PluginsSlice& plugins = probe().plugins();
    const samples::RemoteSample first("First." + T + ".wav", T);
    const samples::RemoteSample second("Second." + U + ".wav", U);
    std::vector<std::string> ends;
    plugins._start_sample_download({first}, [&] {
        ends.push_back("first");
        plugins._start_sample_download({second}, [&] { ends.push_back("second"); });
    });
    ASSERT_NE(dialog(), nullptr);
    const QPointer<QProgressDialog> first_dialog(dialog());
    finish_batch();

    EXPECT_EQ(ends, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(batches(), 2u);
    EXPECT_EQ(library().downloaded, (std::vector<samples::RemoteSample>{first, second}));
    EXPECT_FALSE(plugins.sample_dl()) << "the second batch's end released it too";
    EXPECT_TRUE(first_dialog.isNull());
    EXPECT_EQ(dialog(), nullptr);
}

// The demo sample set the build lays out beside the program: stamped by content, listed by the
// manifest, each clip named after its kit (the Tarkel Quad's, the Pellow's) so it opens on it, with
// its sidecars beside it and nothing to download.
TEST_F(SamplesMenuTest, TheShippedDemoClipsAreStampedListedAndOpenOnTheirKitsWithNoDownload) {
    const fs::path bin = TARKEL_TEST_BIN_DIR;
    const fs::path mirror = bin / "sample_audio";
    const samples::Manifest manifest = samples::parse_manifest(foundation::read_file(bin / samples::MANIFEST_NAME));
    ASSERT_EQ(manifest.size(), 5u);
    for (const auto& [key, entry] : manifest) {
        SCOPED_TRACE(key);
        EXPECT_EQ(foundation::sha256_hex(foundation::read_file(mirror / key)), entry.sha256());
    }

    FakeSampleLibrary& library = this->library();
    library.entries = manifest;
    library.shipped = mirror;
    const SampleInventory inventory = _collect_sample_files(mirror, library.cache, manifest);
    struct Clip {
        std::string kit;
        std::size_t at;        // the clip's place in the manifest
        std::size_t sidecars;  // labels, and the Pellow take's transcript
    };
    for (const Clip& clip : {Clip{"Tarkel Quad", 0, 1}, Clip{"Pellow", 2, 2}}) {
        SCOPED_TRACE(clip.kit);
        const SampleFileInfo* info = inventory.find(label_of(clip.kit) + ".wav");
        ASSERT_NE(info, nullptr);
        const SampleResolution resolved = _resolve_sample_file(*info, library, library.cache, {});
        EXPECT_EQ(resolved.path, mirror / manifest[clip.at].first);
        EXPECT_FALSE(resolved.download);
        EXPECT_EQ(_kit_hint_for_sample(label_of(clip.kit),
                                       sample_kit_view(kits::kit_registry(), [](const std::string&) { return true; })),
                  clip.kit);
        const std::vector<samples::RemoteSample> sidecars = _sample_sidecar_entries(manifest[clip.at].first, manifest);
        ASSERT_EQ(sidecars.size(), clip.sidecars);
        for (std::size_t k = 0; k < sidecars.size(); ++k)
            EXPECT_EQ(sidecars[k].path(), manifest[clip.at + 1 + k].first);
    }

    rebuild();
    EXPECT_EQ(label_of("Tarkel Quad"), "Tarkel Quad") << "the names the build stamps";
    EXPECT_EQ(label_of("Pellow"), "XYZ + Omni Tarkel (Pellow)");
    EXPECT_EQ(lines_of(menu()), (std::vector<std::string>{"Tarkel Quad", "XYZ + Omni Tarkel (Pellow)"}));
}

// Picking the Pellow demo in the menu loads the take on the Pellow kit, whose block offers the
// Ambisonics window.
TEST_F(SamplePickTest, ThePellowDemoOpensOnThePellowKit) {
    const fs::path bin = TARKEL_TEST_BIN_DIR;
    FakeSampleLibrary& library = this->library();
    library.entries = samples::parse_manifest(foundation::read_file(bin / samples::MANIFEST_NAME));
    library.shipped = bin / "sample_audio";
    rebuild();
    QAction* pellow = nullptr;
    for (QAction* action : menu().actions())
        if (action->text() == QString::fromStdString(label_of("Pellow"))) pellow = action;
    ASSERT_NE(pellow, nullptr);
    pellow->trigger();
    ASSERT_EQ(opened().size(), 1u);
    EXPECT_EQ(fs::path(opened()[0]).parent_path(), bin / "sample_audio");
    ASSERT_FALSE(files().blocks().empty());
    EXPECT_EQ(files().blocks().back()->selected_hardware().toStdString(), "Pellow");
    // Opened in place, with the demo's DoA labels beside it: Apply DoA over it is scored.
    EXPECT_EQ(foundation::read_file(doa::labels_path_for(opened()[0])),
              foundation::read_file(bin / "assets/demo/pellow_demo.txt"));
}

}  // namespace
}  // namespace tarkel::gui::testing
