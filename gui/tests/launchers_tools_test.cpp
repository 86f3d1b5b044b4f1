#include "calibration/dod_error.h"
#include "calibration/dod_reader.h"
#include "dod_calibrator/ubf/product/product.h"
#include "foundation/error.h"
#include "foundation/tests/test_support.h"
#include "foundation/thread_launcher.h"
#include "gui/launchers_slice.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "kits/kit_registry.h"
#include "views/dialogs.h"
#include "views/dod_calibration_progress.h"

#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

namespace tarkel::gui::testing {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Calibration files as a registry would take them: a known file gives its label (again when it
// is loaded again), any other is refused with its reason. The loading runs on the window's worker,
// which the manual launcher keeps until a test runs it.
class LaunchersToolsTest : public WindowTest {
protected:
    LaunchersToolsTest() {
        ctx()._is_dev_channel = true;
        ctx().deps.load_dod_calibration = [this](const fs::path& path) -> std::string {
            asked_.push_back(path.filename().string());
            if (on_load) on_load(path);
            if (path.filename() == "desk.dod") return "Vavoroziziv Uzizevirar · Desk";
            if (path.filename() == "room.dod") return "Vavoroziziv Uzizevirar · Room (custom)";
            // A file the system cannot read is refused with its path leading, as the registry words it.
            if (path.filename() == "gone.dod")
                throw kits::KitRegistryError(path.string() + ": No such file or directory");
            throw kits::KitRegistryError(path.filename().string() + " holds no calibration");
        };
    }
    LaunchersSlice& launchers() { return probe().launchers(); }
    std::vector<views::testing::ScriptedDialogs::Call>& calls() { return seams_.dialogs->calls; }
    /// Runs the loading the window started, if any, to its report; the bound only keeps a broken
    /// runner from hanging the suite.
    void finish_loading() {
        while (seams_.manual->run_named("dod-load")) {
        }
        EXPECT_TRUE(
            views::testing::pump_until([this] { return !launchers().tool_job_running(); }, std::chrono::minutes(1)));
    }
    void load(const Strings& paths) {
        launchers()._load_dod_paths(paths);
        finish_loading();
    }
    Strings asked_;
    std::function<void(const fs::path&)> on_load;  // runs on the loading's worker
};

TEST_F(LaunchersToolsTest, LoadingReportsTheTakenKitsThenTheRefusedFilesByName) {
    load({"/cal/desk.dod", "/cal/sub/broken.dod", "/cal/room.dod", "/cal/desk.dod", "/x/bad.dod", "/x/gone.dod"});
    EXPECT_EQ(asked_, (Strings{"desk.dod", "broken.dod", "room.dod", "desk.dod", "bad.dod", "gone.dod"}));
    EXPECT_EQ(statuses_,
              (Strings{"Calibration loaded: Tarkel > Vavoroziziv Uzizevirar > Desk, Vavoroziziv Uzizevirar > "
                       "Room (custom), Vavoroziziv Uzizevirar > Desk"}));
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].kind, "warning");
    EXPECT_EQ(calls()[0].caption.toStdString(), "Load Vavoroziziv Uzizevirar Calibration");
    EXPECT_EQ(calls()[0].dir_or_text.toStdString(),
              "These calibrations could not be loaded:\n\n"
              "• broken.dod: broken.dod holds no calibration\n"
              "• bad.dod: bad.dod holds no calibration\n"
              "• gone.dod: No such file or directory")
        << "each file named once";
}

// Many refused files: the warning names the first ten by file name and counts the rest, each line
// cut where it would take more than two of the box's; the log holds every one by its whole path.
TEST_F(LaunchersToolsTest, ManyRefusedFilesAreCountedPastTheFirstTenAndAllListedInTheLog) {
    Strings paths;
    for (int i = 1; i <= 1500; ++i) paths.push_back("/cal/take " + std::to_string(i) + ".dod");
    const std::string long_name(200, 'x');
    paths[1] = "/cal/" + long_name + ".dod";
    const tarkel::testing::CapturedStderr log;
    load(paths);
    ASSERT_EQ(calls().size(), 1u);
    std::string shown = "These calibrations could not be loaded:\n\n• take 1.dod: take 1.dod holds no calibration\n• " +
                        long_name.substr(0, 150) + "…";
    for (int i = 3; i <= 10; ++i)
        shown += "\n• take " + std::to_string(i) + ".dod: take " + std::to_string(i) + ".dod holds no calibration";
    EXPECT_EQ(calls()[0].dir_or_text.toStdString(), shown + "\n…and 1490 more; Help ▸ View Logs lists them all.");
    std::string logged;
    for (const std::string& path : paths)
        logged += "[dod] not loaded: " + path + ": " + fs::path(path).filename().string() + " holds no calibration\n";
    EXPECT_EQ(log.text(), logged);

    // Ten are named without a count.
    calls().clear();
    load(Strings(paths.begin() + 2, paths.begin() + 12));
    ASSERT_EQ(calls().size(), 1u);
    const std::string ten = calls()[0].dir_or_text.toStdString();
    EXPECT_TRUE(ten.ends_with("• take 12.dod: take 12.dod holds no calibration")) << ten;
    EXPECT_EQ(std::count(ten.begin(), ten.end(), '\n'), 11) << ten;
}

// The warning for 1,500 refused files as the program's own dialogs show it: a box that fits the
// screen, its OK button drawn inside it, where the whole list made one 21,086 pixels tall.
TEST_F(LaunchersToolsTest, TheWarningForManyRefusedFilesFitsTheScreenWithItsButton) {
    Strings paths;
    for (int i = 1; i <= 1500; ++i)
        paths.push_back("/cal/measurement take " + std::to_string(i) + " of the long bench session.dod");
    load(paths);
    ASSERT_EQ(calls().size(), 1u);
    QRect screen, frame, button;
    int width = 0;
    QImage picture;
    QColor ground;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        screen = box->screen()->availableGeometry();
        frame = box->frameGeometry();
        width = box->width();
        button = QRect(ok->mapTo(box, QPoint(0, 0)), ok->size());
        ground = ok->palette().color(QPalette::Button);
        picture = box->grab().toImage();
        ok->click();
    });
    views::QtDialogs program_dialogs;
    static_cast<views::Dialogs&>(program_dialogs).warning(window_.get(), calls()[0].caption, calls()[0].dir_or_text);
    ASSERT_FALSE(picture.isNull()) << "the box was never shown";
    // Its frame as tall as the screen at most; as wide as Qt's ceiling for a box's width, which
    // is the whole screen's on a small one like the offscreen platform's.
    EXPECT_LE(frame.height(), screen.height());
    EXPECT_LE(width, screen.width());
    EXPECT_TRUE(QRect(QPoint(0, 0), picture.size()).contains(button)) << "the button lies inside the box";
    // The button's label is drawn: ink unlike the button's face.
    int ink = 0;
    for (int y = button.top(); y <= button.bottom(); ++y)
        for (int x = button.left(); x <= button.right(); ++x)
            if (std::abs(picture.pixelColor(x, y).lightness() - ground.lightness()) > 80) ++ink;
    EXPECT_GT(ink, 20) << "of " << button.width() * button.height() << " pixels";
}

TEST_F(LaunchersToolsTest, NothingTakenShowsOnlyTheWarningAndNoListShowsNothing) {
    load({});
    EXPECT_TRUE(statuses_.empty());
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(seams_.manual->started().empty()) << "no job for no file";
    load({"/cal/bad.dod"});
    EXPECT_TRUE(statuses_.empty());
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].dir_or_text.toStdString(),
              "These calibrations could not be loaded:\n\n• bad.dod: bad.dod holds no calibration");
}

// The files are read on a worker: the click returns with nothing read, behind a window-modal
// progress window naming the file being read, and the other tools wait for the loading's end.
// Cancel ends it after the file being read; what was taken by then is reported as taken.
TEST_F(LaunchersToolsTest, LoadingRunsOnAWorkerBehindAProgressWindowThatCancelsBetweenFiles) {
    launchers()._load_dod_paths({"/cal/desk.dod", "/cal/room.dod", "/cal/bad.dod"});
    EXPECT_TRUE(asked_.empty()) << "nothing read on the GUI thread";
    EXPECT_TRUE(launchers().tool_job_running());
    auto* dialog = window_->findChild<QProgressDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Load Vavoroziziv Uzizevirar Calibration");
    EXPECT_EQ(dialog->labelText().toStdString(), "Reading desk.dod…");
    {
        // The line is drawn: the label holds ink unlike the dialog's ground.
        const auto* label = dialog->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        const QImage picture = dialog->grab().toImage();
        const int ground = dialog->palette().color(QPalette::Window).lightness();
        int ink = 0;
        for (int y = label->geometry().top(); y <= label->geometry().bottom(); ++y)
            for (int x = label->geometry().left(); x <= label->geometry().right(); ++x)
                if (std::abs(picture.pixelColor(x, y).lightness() - ground) > 80) ++ink;
        EXPECT_GT(ink, 40) << "of " << label->geometry().width() * label->geometry().height() << " pixels";
    }
    launchers()._load_dod_paths({"/cal/room.dod"});
    EXPECT_EQ(statuses_, (Strings{"Wait for the running job to finish first."}));

    auto* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text().toStdString(), "Cancel");
    on_load = [cancel = QPointer<QPushButton>(cancel)](const fs::path&) {
        if (cancel) cancel->click();  // the user's click while the first file is read
    };
    finish_loading();
    EXPECT_EQ(asked_, (Strings{"desk.dod"}));
    EXPECT_EQ(statuses_.back(), "Calibration loaded: Tarkel > Vavoroziziv Uzizevirar > Desk");
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(window_->findChild<QProgressDialog*>(), nullptr);
}

TEST_F(LaunchersToolsTest, ARunningToolJobRefusesLoadingByMenuAndByDrop) {
    testing::SliceAccess::tool_job_running(launchers()) = true;
    seams_.dialogs->file_lists.push_back({"/cal/desk.dod"});
    launchers()._on_load_dod_clicked();
    launchers()._load_dod_paths({"/cal/desk.dod"});
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(seams_.manual->started().empty());
    EXPECT_EQ(statuses_, (Strings(2, "Wait for the running job to finish first.")));

    testing::SliceAccess::tool_job_running(launchers()) = false;
    launchers()._on_load_dod_clicked();
    finish_loading();
    EXPECT_EQ(asked_, (Strings{"desk.dod"}));
}

TEST_F(LaunchersToolsTest, TheMenuEntryOpensInTheLastChosenFolder) {
    launchers()._on_load_dod_clicked();  // cancelled: nothing stored, nothing loaded
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].kind, "open_file_names");
    EXPECT_EQ(calls()[0].caption.toStdString(), "Load Vavoroziziv Uzizevirar Calibration");
    EXPECT_EQ(calls()[0].dir_or_text.toStdString(), kits::user_dod_dir().string());
    EXPECT_EQ(calls()[0].filter.toStdString(), "Vavoroziziv Uzizevirar calibrations (*.dod)");
    EXPECT_FALSE(ctx().settings.contains("last_dod_out_dir"));
    EXPECT_TRUE(asked_.empty());

    seams_.dialogs->file_lists.push_back({"/a/room.dod", "/b/desk.dod"});
    launchers()._on_load_dod_clicked();
    finish_loading();
    EXPECT_EQ(asked_, (Strings{"room.dod", "desk.dod"}));
    launchers()._on_load_dod_clicked();
    ASSERT_EQ(calls().size(), 3u);
    EXPECT_EQ(calls()[2].dir_or_text.toStdString(), "/b");
}

// Files the program's own registry refuses, as a user picks them: each is named once in its line,
// a refusal from the text with its line number, and a source whose sizes multiply past what it
// could hold (4 MiB of a product of 349,523 factors) is refused at its first factor, in a line of
// a few dozen characters.
TEST_F(LaunchersToolsTest, TheRegistrysRefusalsNameEachFileOnceWithTheLineTheTextFailsAt) {
    ctx().deps.load_dod_calibration = load_dod_into_program_registry;
    const std::string head = "static const float x[";
    std::string factors = head;
    while (factors.size() + 20 < calibration::DOD_MAX_BYTES) factors += "999999999 * ";
    factors += "1] = {};\n";
    const fs::path empty = seams_.dir.write("empty.dod", "");
    const fs::path product = seams_.dir.write("product.dod", factors);
    load({empty.string(), product.string()});
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].dir_or_text.toStdString(),
              "These calibrations could not be loaded:\n\n"
              "• empty.dod: line 1: no vmblock_generalized_beamformer_calib_t in the file\n"
              "• product.dod: line 1: x declares '999999999' values, more than the file could hold");
    EXPECT_TRUE(statuses_.empty());
}

TEST_F(LaunchersToolsTest, TheUserFolderTestComparesResolvedComponents) {
    const fs::path folder = kits::user_dod_dir();
    fs::create_directories(folder / "vendor");
    const fs::path sibling = folder.parent_path() / (folder.filename().string() + "2");
    fs::create_directories(sibling);
    const fs::path link = seams_.dir / "link";
    fs::create_directory_symlink(folder / "vendor", link);
    struct Row {
        fs::path path;
        bool inside;
    };
    const Row rows[] = {
        {folder, true},
        {folder / "vendor" / "deep" / "x.dod", true},  // not there yet
        {link / "x.dod", true},
        {folder / ".." / (folder.filename().string() + "2") / "x.dod", false},
        {sibling / "x.dod", false},
        {folder.parent_path(), false},
        {seams_.dir / "x.dod", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.string());
        EXPECT_EQ(LaunchersSlice::_in_user_dod_dir(row.path), row.inside);
    }
}

// Generate Calibration over a scripted dialog and a generator on a real worker thread: the dialog
// records what it was opened with and answers with `request` (none: cancelled); the generator
// runs `generate` and the registry fake lists every written file as "Vavoroziziv Uzizevirar · <name>".
class DodGenerateTest : public WindowTest {
protected:
    DodGenerateTest() {
        ctx()._is_dev_channel = true;
        ctx().deps.launcher = std::make_shared<foundation::ThreadLauncher>();
        ctx().deps.dod_calibration_dialog = [this](QWidget* parent, const fs::path& out_dir,
                                                   const fs::path& start_dir) {
            opened_.push_back({out_dir, start_dir});
            dialog_parent_ = parent;
            return request_;
        };
        ctx().deps.dod_generator = [this](const DodCalibrationRequest& request, const foundation::JobControl& control) {
            ++generated_;
            return generate_(request, control);
        };
        ctx().deps.load_dod_calibration = [this](const fs::path& path) -> std::string {
            listed_.push_back(path);
            if (listing_refusal_) throw kits::KitRegistryError(*listing_refusal_);
            return "Vavoroziziv Uzizevirar · " + path.stem().string();
        };
        request_ = DodCalibrationRequest{
            seams_.dir / "takes" / "bench7", {0, 1, 2, 3}, "Bench 7", seams_.dir / "out" / "Bench 7.dod"};
    }
    LaunchersSlice& launchers() { return probe().launchers(); }
    /// The menu entry, then the event loop turned until its run (if one started) has ended and
    /// reported; the bound only keeps a broken runner from hanging the suite.
    void calibrate() {
        launchers()._on_dod_calibrate_clicked();
        EXPECT_TRUE(
            views::testing::pump_until([this] { return !launchers().tool_job_running(); }, std::chrono::minutes(1)));
    }
    std::vector<views::testing::ScriptedDialogs::Call>& calls() { return seams_.dialogs->calls; }
    QString setting(const char* key) { return ctx().settings.value(key, QStringLiteral("<absent>")).toString(); }
    static void write_file(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    static std::string read_file(const fs::path& path) {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    struct Opened {
        fs::path out_dir;
        fs::path start_dir;
    };
    // The user's calibration folder, which a run may save into, is in a data folder of the
    // fixture's own.
    const tarkel::testing::OwnDataFolder data_;
    std::vector<Opened> opened_;
    QWidget* dialog_parent_ = nullptr;
    std::optional<DodCalibrationRequest> request_;
    DodGenerator generate_ = [](const DodCalibrationRequest& request, const foundation::JobControl& control) {
        ubf::product::report_share(control, "talker levels", 0.4);
        write_file(request.dest, "DOD1");
        return request.dest;
    };
    int generated_ = 0;
    std::vector<fs::path> listed_;
    std::optional<std::string> listing_refusal_;  // the registry's refusal of the written file
};

TEST_F(DodGenerateTest, ARunListsTheFileAndTellsWhichKitToChoose) {
    const fs::path written = request_->dest;
    calibrate();
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(dialog_parent_, &ctx().window);
    EXPECT_EQ(opened_[0].out_dir, kits::user_dod_dir()) << "first run: the user's calibration folder";
    EXPECT_EQ(opened_[0].start_dir, fs::path()) << "first run: the picker's own start";
    EXPECT_EQ(generated_, 1);
    EXPECT_EQ(listed_, std::vector<fs::path>{written});
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].kind, "information");
    EXPECT_EQ(calls()[0].caption.toStdString(), "Generate Calibration");
    EXPECT_EQ(calls()[0].dir_or_text.toStdString(),
              "Saved " + written.string() +
                  ".\n\nChoose Tarkel > Vavoroziziv Uzizevirar > Bench 7 to use it.\n\n"
                  "It is listed for this session. Copy it into " +
                  kits::user_dod_dir().string() +
                  " to have it at every start, or load it again with File > Load Vavoroziziv Uzizevirar Calibration.");

    // The next run starts where this one took its take and left its file; a file saved in a
    // folder of the user's calibration folder loads at every start, so no copy hint.
    request_->folder = seams_.dir / "takes" / "bench8" / "";
    request_->dest = kits::user_dod_dir() / "bench" / "Bench 8.dod";
    calibrate();
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_EQ(opened_[1].out_dir, seams_.dir / "out");
    EXPECT_EQ(opened_[1].start_dir, seams_.dir / "takes");
    EXPECT_EQ(setting("last_dod_take_dir").toStdString(), (seams_.dir / "takes").string()) << "a trailing / ignored";
    EXPECT_EQ(setting("last_dod_out_dir").toStdString(), (kits::user_dod_dir() / "bench").string());
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[1].dir_or_text.toStdString(),
              "Saved " + request_->dest.string() + ".\n\nChoose Tarkel > Vavoroziziv Uzizevirar > Bench 8 to use it.");
}

TEST_F(DodGenerateTest, ARunningToolJobRefusesGenerationBeforeTheDialog) {
    testing::SliceAccess::tool_job_running(launchers()) = true;
    launchers()._on_dod_calibrate_clicked();
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(statuses_, (Strings{"Wait for the running job to finish first."}));
}

TEST_F(DodGenerateTest, ACancelledDialogChangesNothing) {
    request_.reset();
    calibrate();
    EXPECT_EQ(opened_.size(), 1u);
    EXPECT_EQ(setting("last_dod_take_dir"), "<absent>");
    EXPECT_EQ(setting("last_dod_out_dir"), "<absent>");
    EXPECT_EQ(generated_, 0);
    EXPECT_TRUE(calls().empty());
}

TEST_F(DodGenerateTest, AnExistingFileIsReplacedOnlyOnYesWithTheFoldersStoredEitherWay) {
    write_file(request_->dest, "old");
    seams_.dialogs->buttons = {QMessageBox::No, QMessageBox::Yes};
    calibrate();
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].kind, "question");
    EXPECT_EQ(calls()[0].caption.toStdString(), "Generate Calibration");
    EXPECT_EQ(calls()[0].dir_or_text.toStdString(), "Bench 7.dod already exists. Replace it?");
    EXPECT_EQ(generated_, 0);
    EXPECT_EQ(read_file(request_->dest), "old");
    EXPECT_EQ(setting("last_dod_take_dir").toStdString(), (seams_.dir / "takes").string());
    EXPECT_EQ(setting("last_dod_out_dir").toStdString(), (seams_.dir / "out").string());

    calibrate();
    EXPECT_EQ(generated_, 1);
    EXPECT_EQ(read_file(request_->dest), "DOD1");
    ASSERT_EQ(calls().size(), 3u);
    EXPECT_EQ(calls()[2].kind, "information");
}

TEST_F(DodGenerateTest, FailuresShowTheirBox) {
    struct Row {
        const char* what;
        std::function<void()> fail;  // empty: the file is written and the registry refuses it
        std::string refusal;         // the registry's words then
        std::string title;
        std::string text;
    };
    const fs::path dest = request_->dest;
    const Row rows[] = {
        {"refused request",
         [] { throw calibration::DodError("5 capsules: the Vavoroziziv Uzizevirar takes 2, 3, 4, 6, 8"); }, "",
         "Generate Calibration failed", "5 capsules: the Vavoroziziv Uzizevirar takes 2, 3, 4, 6, 8"},
        {"file system",
         [&] { throw fs::filesystem_error("cannot create", dest, std::make_error_code(std::errc::permission_denied)); },
         "", "Generate Calibration failed", dest.string() + ": Permission denied"},
        {"not listed",
         {},
         "no beamformer template for 3 capsules",
         "Generate Calibration",
         "Saved " + dest.string() + ", but it could not be listed: no beamformer template for 3 capsules"},
        {"not listed, the reason naming the file",
         {},
         dest.string() + ": not a text .dod file",
         "Generate Calibration",
         "Saved " + dest.string() + ", but it could not be listed: not a text .dod file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        calls().clear();
        listing_refusal_.reset();
        if (!row.fail) listing_refusal_ = row.refusal;
        generate_ = [&row](const DodCalibrationRequest& request, const foundation::JobControl&) {
            if (row.fail) row.fail();
            write_file(request.dest, "DOD1");
            return request.dest;
        };
        fs::remove_all(dest.parent_path());
        calibrate();
        ASSERT_EQ(calls().size(), 1u);
        EXPECT_EQ(calls()[0].kind, "warning");
        EXPECT_EQ(calls()[0].caption.toStdString(), row.title);
        EXPECT_EQ(calls()[0].dir_or_text.toStdString(), row.text);
    }
}

// The generator blocks until it is asked to stop, so only the progress window's Cancel can end it.
TEST_F(DodGenerateTest, CancelEndsARunningCalibrationWithNoBoxAndNoFile) {
    std::atomic<bool> stopped{false};
    generate_ = [&](const DodCalibrationRequest&, const foundation::JobControl& control) -> fs::path {
        ubf::product::report_share(control, "talker levels", 0.4);
        std::mutex mutex;
        std::condition_variable_any changed;
        std::unique_lock lock(mutex);
        changed.wait(lock, control.stop_token(), [] { return false; });
        stopped = true;
        throw Cancelled();
    };
    struct Seen {
        bool modal = false;
        bool job_running = false;
        std::string seconds;
        std::string stage;
    } seen;
    // Runs inside the progress window's own loop: waits for the stage, lets 2.9 s pass, then
    // presses Cancel once the seconds line shows them.
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* progress = ctx().window.findChild<DodCalibrationProgress*>();
        if (!progress || !progress->isVisible()) return;
        if (progress->stage_label()->text() != "Measuring talker levels… 40%") return;
        if (seen.stage.empty()) {
            seen.modal = progress->windowModality() == Qt::WindowModal;
            seen.job_running = launchers().tool_job_running();
            seen.stage = progress->stage_label()->text().toStdString();
            seams_.clock->advance(2.9);
            return;
        }
        const QString seconds = progress->seconds_label()->text();
        if (seconds == "Calibrating Bench 7 from bench7…" || seconds == "Calibrating Bench 7 from bench7… 0 s") return;
        seen.seconds = progress->seconds_label()->text().toStdString();
        watcher.stop();
        progress->cancel_button()->click();
    });
    watcher.start();
    calibrate();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(seen.modal);
    EXPECT_TRUE(seen.job_running) << "other tools refuse while it runs";
    EXPECT_FALSE(launchers().tool_job_running());
    EXPECT_EQ(seen.stage, "Measuring talker levels… 40%");
    EXPECT_EQ(seen.seconds, "Calibrating Bench 7 from bench7… 2 s");
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(fs::exists(request_->dest));
    EXPECT_TRUE(listed_.empty());
    EXPECT_EQ(ctx().window.findChild<DodCalibrationProgress*>(), nullptr) << "the window goes with the run";
}

}  // namespace
}  // namespace tarkel::gui::testing
