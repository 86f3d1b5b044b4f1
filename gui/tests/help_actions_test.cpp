/*
 * Drives the Help entries and folder commands of a real main window built over test seams, and
 * checks what a user would notice: a URL handed to the desktop, a status bar message or a dialog.
 * Tests set the seams first and then build the window, because it takes its dependencies from them
 * at construction; a seam replaced later is followed by another build. Whether the desktop accepts
 * a file depends on a recorder being alive, since without one the open is expected to be refused.
 * The icon test at the end needs no window and works on the application-wide icon.
 */
#include "foundation/logging_setup.h"
#include "foundation/runtime_paths.h"
#include "foundation/tests/test_support.h"
#include "gui/desktop_handoff.h"
#include "gui/model/shipped_assets.h"
#include "gui/tests/main_window_probe.h"
#include "kits/kit_registry.h"
#include "updater/updater.h"
#include "views/info_dialogs.h"

#include <gtest/gtest.h>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QKeySequence>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QStatusBar>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;
using testing::TestSeams;

// Stands in for the desktop's file handler while it is installed, recording each URL it is given.
class DesktopRecorder : public QObject {
    Q_OBJECT

public:
    // Qt keeps one handler per scheme for the whole process and calls the slot by its name, so
    // renaming open() breaks this only at run time. Recorders do not stack: a second one replaces
    // the first, and destroying either leaves no handler.
    DesktopRecorder() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~DesktopRecorder() override { QDesktopServices::unsetUrlHandler("file"); }
    std::vector<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

// Counts the update checks that reach it and ignores the rest, so a test can tell a click that got
// through from one that was stopped before the updater.
class CountingUpdater final : public updater::Updater {
public:
    void configure(std::string, std::string, std::function<bool()>, std::function<void()>, std::string) override {}
    void init() override {}
    void cleanup() override {}
    void set_lang(std::string) override {}
    void check_update_with_ui() override { ++checks; }
    int checks = 0;
};

// Creates missing parent folders and replaces earlier content. The temporary stream closes at the
// end of its statement, so the text is on disk before the caller's next line.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A missing file reads as an empty string, so a comparison fails in the test instead of an
// exception ending it.
std::string read(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// A window over fakes with its real status bar, which shows "Earlier." before each action, so a
// success shows as the message left standing.
class HelpActions : public ::testing::Test {
protected:
    HelpActions() { views::testing::test_application(); }
    // The new window is constructed before the old one is destroyed, so on a second call both
    // exist for a moment.
    void build() { window_ = std::make_unique<MainWindow>(seams_.deps()); }
    ShellSlice& shell() { return window_->shell(); }
    // The message is read as soon as the action returns, so one shown by a later event is not
    // seen. An action that merely cleared the bar would return an empty string, not "Earlier."
    QString run(const std::function<void(ShellSlice&)>& action) {
        window_->statusBar()->showMessage("Earlier.");
        action(shell());
        return window_->statusBar()->currentMessage();
    }
    static QString text(const fs::path& path) { return QString::fromStdString(path.string()); }

    // Declared before the window so that it is destroyed after it: the window's dependencies came
    // from here.
    TestSeams seams_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(HelpActions, EachFileActionOpensItsFileOrSaysWhyNot) {
    const fs::path results = seams_.dir / "benchmark_results.csv";
    // Looks at the disk on each call, so one window serves both the row without results and the
    // later rows that have them.
    seams_.benchmark_results_path = [&]() -> std::optional<fs::path> {
        if (fs::exists(results)) return results;
        return std::nullopt;
    };
    build();
    const fs::path log = foundation::get_log_path();
    const fs::path settings = seams_.settings_path;
    const QString refused = "no application is registered for this file";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void(ShellSlice&)> action;
        bool desktop_accepts;
        QString status;                  // "Earlier." when nothing is shown
        std::optional<fs::path> handed;  // what the desktop got
    };
    const auto view_logs = [](ShellSlice& s) { s._on_view_logs_clicked(); };
    const auto view_settings = [](ShellSlice& s) { s._on_view_settings_clicked(); };
    const auto open_benchmark = [](ShellSlice& s) { s._on_open_benchmark_clicked(); };
    // Order matters: the rows share their files, and each "opened" row relies on the file written
    // by the "refused" row above it. The rows for a missing file have an accepting desktop, so
    // their message cannot come from a refusal.
    const std::vector<Case> cases = {
        {"no log", [&] { fs::remove(log); }, view_logs, true, "Log file not found: " + text(log), std::nullopt},
        {"the log, refused", [&] { write(log, "line\n"); }, view_logs, false, "Failed to open log file: " + refused,
         log},
        {"the log, opened", [] {}, view_logs, true, "Earlier.", log},
        {"no results", [] {}, open_benchmark, true, "No benchmark results found.", std::nullopt},
        {"the results, refused", [&] { write(results, "RetVal\n"); }, open_benchmark, false,
         "Could not open " + text(results) + ": " + refused, results},
        {"the results, opened", [] {}, open_benchmark, true, "Earlier.", results},
        {"the settings, refused", [&] { write(settings, ""); }, view_settings, false,
         "Failed to open settings file: " + refused, settings},
        {"the settings, opened", [] {}, view_settings, true, "Earlier.", settings},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        row.arrange();
        // Lives for one row only. Its destructor removes the handler, so the next row starts with
        // a refusing desktop unless it asks for its own recorder.
        std::optional<DesktopRecorder> desktop;
        if (row.desktop_accepts) desktop.emplace();
        EXPECT_EQ(run(row.action), row.status);
        if (desktop) {
            // Stops the test before front() is called on an empty list, and also catches a file
            // handed over twice.
            ASSERT_EQ(desktop->urls.size(), row.handed ? 1u : 0u);
            if (row.handed) {
                EXPECT_EQ(desktop->urls.front(), QUrl::fromLocalFile(text(*row.handed)));
            }
        }
    }
    // The path comes from get_log_path() and not from the seams, so the test removes the log it
    // wrote.
    fs::remove(log);
}

// The three folder commands over a data folder that does not exist yet: each creates its folder with
// every parent and hands it to the desktop, showing nothing; a refusing desktop and a plain file in
// the folder's place are named in the status bar.
TEST_F(HelpActions, EachFolderCommandCreatesItsFolderAndOpensItOrSaysWhyNot) {
    tarkel::testing::TempDir data;
    // Set before the window is built and before the rows below ask for their folders, so a path
    // derived from the variable lands under the temporary folder.
    tarkel::testing::EnvGuard home("XDG_DATA_HOME", (data / "fresh").string());
    build();
    const auto open_plugins = [this](ShellSlice&) { window_->plugins()._on_open_plugins_folder_clicked(); };
    const auto open_dod = [this](ShellSlice&) { window_->plugins()._on_open_dod_folder_clicked(); };
    const auto open_samples = [this](ShellSlice&) { window_->plugins()._on_open_samples_folder_clicked(); };
    const struct {
        const char* name;
        std::function<void(ShellSlice&)> action;
        fs::path folder;
        QString refused;
    } rows[] = {
        {"plugins", open_plugins, PluginsSlice::_plugins_dir(), "Failed to open plugins folder: "},
        {"calibrations", open_dod, kits::user_dod_dir(), "Failed to open the Vavoroziziv Uzizevirar folder: "},
        {"samples", open_samples, seams_.samples->cache, "Failed to open samples folder: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Removing the shared parent as well makes the command create the whole chain. The row's
        // own folder is removed separately because it need not lie under it: the samples cache
        // comes from the seams.
        fs::remove_all(data / "fresh");
        fs::remove_all(row.folder);
        {
            // The inner scope ends the recorder before the next run, which needs a desktop without
            // a handler.
            DesktopRecorder desktop;
            EXPECT_EQ(run(row.action), "Earlier.");
            ASSERT_EQ(desktop.urls.size(), 1u);
            EXPECT_EQ(desktop.urls.front(), QUrl::fromLocalFile(text(row.folder)));
            EXPECT_TRUE(fs::is_directory(row.folder));
        }
        // No desktop handler offscreen: refused, the folder kept.
        EXPECT_EQ(run(row.action), row.refused + "no file manager is registered");
        EXPECT_TRUE(fs::is_directory(row.folder));

        fs::remove_all(row.folder);
        write(row.folder, "not a folder");
        // An accepting desktop is installed here, so the failure can only come from the folder;
        // the empty URL list then shows that nothing was handed over.
        DesktopRecorder desktop;
        const QString failure = run(row.action);
        // The system's own wording stands in the middle of the message, so only its start and end
        // are compared.
        EXPECT_TRUE(failure.startsWith(row.refused)) << failure.toStdString();
        EXPECT_TRUE(failure.endsWith(text(row.folder))) << "the reason names the folder";
        EXPECT_TRUE(desktop.urls.empty());
        fs::remove(row.folder);
    }
}

TEST_F(HelpActions, ViewSettingsWritesPendingKeysFirstAndNamesAMissingFile) {
    build();
    // The test calls no sync and turns no event loop before the action, so finding the key in the
    // file afterwards shows that it was written out in time.
    window_->context().settings.setValue("probe_key", "set just now");
    DesktopRecorder desktop;
    EXPECT_EQ(run([](ShellSlice& s) { s._on_view_settings_clicked(); }), "Earlier.");
    ASSERT_EQ(desktop.urls.size(), 1u);
    // Reads the file the desktop was given, not the path in the seams, so the right file and its
    // content are checked together.
    EXPECT_NE(read(desktop.urls.front().toLocalFile().toStdString()).find("probe_key=set just now"), std::string::npos);

    // A settings file that can never exist: its folder is a file.
    write(seams_.dir / "blocker", "");
    seams_.settings_path = seams_.dir / "blocker" / "settings.ini";
    // A new window picks up the changed path. The recorder is still installed, so the message
    // below cannot be a refusal by the desktop.
    build();
    EXPECT_EQ(run([](ShellSlice& s) { s._on_view_settings_clicked(); }),
              "Settings file not found: " + text(seams_.settings_path));
}

TEST_F(HelpActions, ManualsOpenThroughTheDesktopOrSayWhatIsMissing) {
    build();
    // Each failure names the folder, where a reader finds the manual or sees that it is gone.
    EXPECT_EQ(run([](ShellSlice& s) { s._open_manual("No Such Manual"); }),
              QString::fromUtf8("User manual not found: No Such Manual.pdf in ") +
                  text(seams_.dir / "program" / "assets" / "manuals") +
                  QString::fromUtf8(" — please reinstall the application."));
    const fs::path manual = seams_.dir / "Kit Manual.pdf";
    // The content is not parsed here: the file only has to exist. This first open runs before a
    // recorder is installed and is therefore refused; the same call succeeds once there is one.
    write(manual, "%PDF");
    EXPECT_EQ(
        run([&](ShellSlice& s) { s._open_manual_path(manual); }),
        "Failed to open Kit Manual.pdf in " + text(seams_.dir.path()) + ": no application is registered for this file");
    DesktopRecorder desktop;
    EXPECT_EQ(run([&](ShellSlice& s) { s._open_manual_path(manual); }), "Earlier.");
    EXPECT_EQ(desktop.urls, std::vector<QUrl>{QUrl::fromLocalFile(text(manual))});
}

// The manuals the build writes beside the program: the F1 entry hands the program's own PDF to
// the desktop, and each bundled kit of the stable channel's drop-down lists its own below it.
TEST_F(HelpActions, TheBuiltManualsAreOfferedAndOpenThroughTheDesktop) {
    // Replaces the seams' folders with the program's own, so this test depends on the manuals
    // having been built.
    seams_.shipped_folders = foundation::shipped_folders();
    build();
    // Compared with Qt's standard help key and not a literal F1, because Qt maps that key
    // differently on macOS.
    EXPECT_EQ(shell().app_manual_action()->shortcut(), QKeySequence(QKeySequence::HelpContents));
    DesktopRecorder desktop;
    // Goes through the menu action and not the slot, so its connection is tested too. A disabled
    // action would do nothing and fail the count below.
    shell().app_manual_action()->trigger();
    ASSERT_EQ(desktop.urls.size(), 1u);
    const fs::path opened = desktop.urls.front().toLocalFile().toStdString();
    EXPECT_EQ(opened.filename(), "Velmora Tarkel Interface.pdf");
    EXPECT_EQ(read(opened).substr(0, 5), "%PDF-");

    QStringList kits;
    for (const auto& [action, name] : shell().kit_manual_actions()) kits << name;
    // Sorted so that the check does not depend on the menu's order. The trigger further down takes
    // the unsorted first entry, so only its being a PDF is checked, not which kit it belongs to.
    kits.sort();
    ASSERT_EQ(kits, (QStringList{"Modules Tarkel (Tolkar)", "Sound Tracking (Wadrel)", "Tarkel Quad", "USB Earbuds",
                                 "XYZ + Omni Tarkel (Pellow)"}));
    shell().kit_manual_actions().front().first->trigger();
    ASSERT_EQ(desktop.urls.size(), 2u);
    EXPECT_EQ(read(desktop.urls.back().toLocalFile().toStdString()).substr(0, 5), "%PDF-");
}

TEST_F(HelpActions, CheckForUpdateCallsTheUpdaterOnlyInAnInstalledBuild) {
    const auto updater = std::make_shared<CountingUpdater>();
    seams_.updater = updater;
    build();
    EXPECT_EQ(run([](ShellSlice& s) { s._on_check_update_clicked(); }),
              "Software update only works in the installed build, not when running from source.");
    // An updater was present, so a count of zero shows that the kind of build stopped the check
    // and not a missing updater.
    EXPECT_EQ(updater->checks, 0);

    seams_.installed_build = true;
    build();
    EXPECT_EQ(run([](ShellSlice& s) { s._on_check_update_clicked(); }), "Earlier.");
    // The same updater serves both windows, so its count goes from 0 to 1 with this click alone.
    EXPECT_EQ(updater->checks, 1);

    seams_.updater = nullptr;
    build();
    EXPECT_EQ(run([](ShellSlice& s) { s._on_check_update_clicked(); }), "Earlier.") << "no updater, nothing to do";
}

TEST_F(HelpActions, EachInformationDialogUseBuildsANewDialogOverTheWindow) {
    // The dialog is given away and soon destroyed, so what the assertions need is copied out while
    // it is being made.
    struct Made {
        InfoDialogKind kind;
        QWidget* parent;
        QString title;
    };
    std::vector<Made> made;
    seams_.info_dialog = [&](InfoDialogKind kind, QWidget* parent) {
        auto dialog = std::make_unique<QDialog>(parent);
        dialog->setWindowTitle(QCoreApplication::translate("ChangelogDialog", "Changelog"));
        made.push_back({kind, parent, dialog->windowTitle()});
        // Queued before the modal loop exists and run on that loop's first turn; without it the
        // click would not return. With the dialog as context, the timer is dropped if the dialog
        // goes first.
        QTimer::singleShot(0, dialog.get(), &QDialog::reject);  // closes its modal loop at once
        return dialog;
    };
    build();
    shell()._on_changelog_clicked();
    shell()._on_licenses_clicked();
    views::testing::MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    shell()._on_changelog_clicked();
    QCoreApplication::removeTranslator(&translator);
    // Three clicks must give three entries: a changelog dialog kept and shown again would leave
    // two.
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].kind, InfoDialogKind::changelog);
    EXPECT_EQ(made[1].kind, InfoDialogKind::licenses);
    EXPECT_EQ(made[2].kind, InfoDialogKind::changelog);
    for (const Made& m : made) EXPECT_EQ(m.parent, window_.get());
    EXPECT_EQ(made[0].title, "Changelog");
    EXPECT_EQ(made[2].title, views::testing::MarkingTranslator::mark("Changelog")) << "built in the language now";

    seams_.info_dialog = nullptr;
    build();
    shell()._on_changelog_clicked();  // no dialog in this build: nothing happens
}

// The Help entries over the real dialogs and shipped folders of a test's own: each opens its dialog
// modal over the window; a file that cannot be read opens nothing, leaves one crash report and a
// window that goes on answering.
TEST_F(HelpActions, TheInformationEntriesOpenTheRealDialogsOrReportAnUnreadableFile) {
    tarkel::testing::TempDir dir;
    const foundation::ShippedFolders folders{dir / "bin", dir / "src"};
    write(dir / "bin/CHANGELOG.txt", "2026.11.6\n");
    write(dir / "bin/THIRD_PARTY_LICENSES.txt", "notices\n");
    // A dialog is constructed at each use, so the licences file rewritten further down is picked
    // up without building another window.
    seams_.info_dialog = [&](InfoDialogKind kind, QWidget* parent) -> std::unique_ptr<QDialog> {
        if (kind == InfoDialogKind::changelog) return std::make_unique<ChangelogDialog>(parent, folders);
        return std::make_unique<LicensesDialog>(parent, folders);
    };
    build();
    ASSERT_TRUE(shell().changelog_action()->isEnabled());
    ASSERT_TRUE(shell().licenses_action()->isEnabled());
    QStringList seen;
    // Must be called before the trigger, which returns only when its dialog closes. A wrong parent
    // adds an extra entry to the list, so the comparison of the whole list fails.
    auto close_modal = [&] {
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            seen << (modal ? QString(modal->metaObject()->className()) + " " + modal->windowTitle() : "none");
            if (modal && modal->parentWidget() != window_.get()) seen << "not over the window";
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        });
    };
    close_modal();
    shell().changelog_action()->trigger();
    close_modal();
    shell().licenses_action()->trigger();
    EXPECT_EQ(seen, (QStringList{"ChangelogDialog Changelog", "LicensesDialog Third-Party Licenses"}));

    // The byte E9 opens a three-byte sequence in UTF-8, but a newline follows where a continuation
    // byte is required, so decoding fails.
    write(dir / "bin/THIRD_PARTY_LICENSES.txt", "caf\xE9\n");
    tarkel::testing::CapturedStderr err;
    seen.clear();
    // No closer is queued this time: with no modal loop to run it, it would stay pending and fire
    // inside the next dialog's loop.
    shell().licenses_action()->trigger();
    EXPECT_TRUE(seen.isEmpty()) << "no dialog opened";
    // Hides the fixture's text() for the rest of the test, which is why the path below is
    // converted with string().
    const std::string text = err.text();
    EXPECT_NE(text.find("!!! CRASH unhandled exception"), std::string::npos) << text;
    EXPECT_NE(text.find("cannot read " + (dir / "bin/THIRD_PARTY_LICENSES.txt").string() + ": not valid UTF-8"),
              std::string::npos)
        << text;
    close_modal();
    shell().changelog_action()->trigger();
    EXPECT_EQ(seen, QStringList{"ChangelogDialog Changelog"});
}

TEST(WindowIcon, IsTheShippedIconAndAbsentWithoutOne) {
    views::testing::test_application();
    tarkel::testing::TempDir program;
    const foundation::ShippedFolders folders = foundation::shipped_folders_for(true, program.path(), program.path());
    // The icon belongs to the whole application, so one left by another test would spoil the null
    // check below.
    QApplication::setWindowIcon(QIcon());
    EXPECT_FALSE(install_window_icon(folders));
    EXPECT_TRUE(QApplication::windowIcon().isNull());

    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // PNG data under an .ico name: the format is stated because the suffix would otherwise choose
    // it on saving, while Qt's reader can recognise it by content.
    ASSERT_TRUE(red.save(QString::fromStdString((program.path() / "icon.ico").string()), "PNG"));
    EXPECT_TRUE(install_window_icon(folders));
    const QImage shown = QApplication::windowIcon().pixmap(16, 16).toImage();
    ASSERT_FALSE(shown.isNull());
    // The image is one solid colour, so a pixel well inside it stays red even if the icon was
    // scaled.
    EXPECT_EQ(shown.pixelColor(8, 8), QColor(Qt::red));
    // Leaves no icon behind for later tests in the same process.
    QApplication::setWindowIcon(QIcon());
}

}  // namespace
}  // namespace tarkel::gui

#include "help_actions_test.moc"
