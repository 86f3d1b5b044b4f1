#include "foundation/file_io.h"
#include "foundation/tests/program_child.h"
#include "foundation/tests/test_support.h"
#include "gui/tests/x11_test_server.h"
#include "tools/gui_screenshots/scenes.h"

#include <gtest/gtest.h>
#include <QtCore/QProcess>
#include <QtGui/QImageReader>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ToolRun {
    int status;
    std::string err;
};

// The tool run from `folder` (none: the test's own folder), with `home` (none: the test's own) as
// HOME and its .local/share as XDG_DATA_HOME.
ToolRun run_tool(const QStringList& args, const std::filesystem::path& folder = {},
                 const std::filesystem::path& home = {}) {
    QProcess tool;
    if (!folder.empty()) tool.setWorkingDirectory(QString::fromStdString(folder.string()));
    if (!home.empty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home.string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString((home / ".local" / "share").string()));
        tool.setProcessEnvironment(env);
    }
    tool.start(GUI_SCREENSHOTS, args);
    // Only a guard against a hang: drawing every picture scene takes under a minute alone and
    // several beside a whole test run on a busy machine.
    if (!tool.waitForFinished(600000)) return {-1, "did not finish"};
    return {tool.exitCode(), tool.readAllStandardError().toStdString()};
}

// Every file below `folder` with its bytes, and every folder (as "<folder>").
std::map<std::string, std::string> contents(const std::filesystem::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        found[std::filesystem::relative(entry.path(), folder).string()] =
            entry.is_directory() ? "<folder>" : tarkel::foundation::read_file(entry.path());
    return found;
}

// --list names every scene once, window scenes first, so a reader finds each picture's name.
TEST(GuiScreenshots, ListsEverySceneOnce) {
    QProcess tool;
    tool.start(GUI_SCREENSHOTS, {"--list"});
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    QStringList names = QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(static_cast<std::size_t>(names.size()),
              tarkel::tools::scenes().size() + tarkel::tools::picture_scenes().size());
    EXPECT_EQ(names.front(), "empty");
    for (const char* name : {"demo", "apply_doa_result", "polar_window_first_run", "ambisonics_window_no_output"})
        EXPECT_TRUE(names.contains(name)) << name;
    EXPECT_EQ(names.removeDuplicates(), 0);
}

TEST(GuiScreenshots, WritesTheEmptySceneAtTheRequestedSize) {
    tarkel::testing::TempDir dir;
    const auto out = dir / "shots";
    // Wider than the toolbar row's least width (its device pickers alone need 600 px).
    const ToolRun run = run_tool({QString::fromStdString(out.string()), "--size", "1000x360", "--scene", "empty"});
    ASSERT_EQ(run.status, 0) << run.err;
    QImageReader png(QString::fromStdString((out / "empty.png").string()));
    EXPECT_EQ(png.format(), "png");
    EXPECT_EQ(png.size(), QSize(1000, 360));
}

TEST(GuiScreenshots, WritesAWindowSceneWithAPictureOfEachFileWidget) {
    tarkel::testing::TempDir dir;
    const auto out = dir / "shots";
    const ToolRun run = run_tool({QString::fromStdString(out.string()), "--scene", "file_widgets"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(QImageReader(QString::fromStdString((out / "file_widgets.png").string())).size(), QSize(1500, 800));
    for (const char* name : {"file_widgets_file_1.png", "file_widgets_file_2.png"}) {
        SCOPED_TRACE(name);
        QImageReader png(QString::fromStdString((out / name).string()));
        EXPECT_EQ(png.format(), "png");
        EXPECT_GT(png.size().width(), 1000);
    }
    EXPECT_FALSE(std::filesystem::exists(out / "file_widgets_file_3.png"));
    EXPECT_FALSE(std::filesystem::exists(out / "file_widgets_window_1.png")) << "the scene opens no window";
}

TEST(GuiScreenshots, WritesTheWindowASceneOpenedBesideTheMainWindow) {
    tarkel::testing::TempDir dir;
    const auto out = dir / "shots";
    const ToolRun run = run_tool({QString::fromStdString(out.string()), "--scene", "live_doa_window"});
    ASSERT_EQ(run.status, 0) << run.err;
    QImageReader png(QString::fromStdString((out / "live_doa_window_window_1.png").string()));
    EXPECT_EQ(png.format(), "png");
    // The camera window at its own size: its 640 x 480 picture with the controls above it.
    EXPECT_GE(png.size().width(), 640);
    EXPECT_GT(png.size().height(), 480);
    EXPECT_FALSE(std::filesystem::exists(out / "live_doa_window_window_2.png"));
}

// Run from a folder of its own, as from a checkout: the shipped files come from beside the tool.
TEST(GuiScreenshots, WritesEveryPictureSceneAtItsOwnSizeFromAnyFolder) {
    tarkel::testing::TempDir dir;
    const auto out = dir / "shots";
    const ToolRun run = run_tool({"shots", "--size", "640x360"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    struct Picture {
        const char* name;
        QSize size;
    };
    for (const Picture& row : {Picture{"score_figure", {2800, 1100}},
                               Picture{"waveform_plot_stereo", {900, 260}},
                               Picture{"waveform_plot_filling", {900, 140}},
                               Picture{"waveform_plot_spectrogram", {900, 300}},
                               Picture{"plot_log_axis", {700, 320}},
                               Picture{"doa_sphere_view", {494, 390}},
                               Picture{"doa_sphere_elevations", {988, 390}},
                               Picture{"empty_hint", {1200, 600}},
                               Picture{"toolbar_buttons", {420, 48}},
                               Picture{"track_panes", {1500, 400}},
                               Picture{"echo_reference_panes", {1200, 420}},
                               Picture{"linked_panes", {1200, 420}},
                               Picture{"transcription_window_rows", {760, 620}},
                               Picture{"transcription_window", {760, 620}},
                               Picture{"transcription_window_other_words", {760, 620}},
                               Picture{"polar_window", {1000, 780}},
                               Picture{"ambisonics_room_speakers", {1280, 720}},
                               Picture{"ambisonics_room_talker", {1280, 720}},
                               Picture{"ambisonics_room_mouth", {1280, 720}},
                               Picture{"ambisonics_room_overview", {1280, 720}},
                               Picture{"ambisonics_window_playing", {1100, 720}}}) {
        SCOPED_TRACE(row.name);
        QImageReader png(QString::fromStdString((out / (std::string(row.name) + ".png")).string()));
        EXPECT_EQ(png.format(), "png");
        EXPECT_EQ(png.size(), row.size);
    }
    // The selector's, the EQ editor's, the track settings' and the kit drop-down's pictures take the size of what they
    // show, open popups included.
    for (const char* name :
         {"selector_faces", "selector_rows", "selector_kit_photo", "selector_popup_modes", "selector_popup_kits",
          "selector_scrolling_list", "eq_editor", "eq_editor_16k_flat", "track_settings",
          "track_settings_direction_dev", "track_settings_empty", "track_settings_no_kit", "file_widget_kit_popup",
          "track_metrics",
          // The progress line widens the window as a run goes.
          "transcription_window_running",
          // The cropped figures take the size of what is drawn on them.
          "plot_polar_panel", "plot_mesh_colorbar", "polar_figure_polar", "polar_figure_heatmap",
          "polar_figure_sensitivity", "polar_figure_noise", "polar_figure_snr", "polar_window_stimuli",
          // A dialog over the main window, which is as wide as its toolbar row.
          "ambisonics_preparing", "ambisonics_reading_tables",
          // As wide as brings its time line's end under its top row's last list.
          "ambisonics_window"}) {
        SCOPED_TRACE(name);
        QImageReader png(QString::fromStdString((out / (std::string(name) + ".png")).string()));
        EXPECT_EQ(png.format(), "png");
        EXPECT_GT(png.size().width(), 100);
        EXPECT_GT(png.size().height(), 50);
    }
}

// A scene that names parts of its picture writes them beside it, each a rectangle of its pixels.
TEST(GuiScreenshots, WritesThePartsASceneNamesBesideItsPicture) {
    tarkel::testing::TempDir dir;
    const auto out = dir / "shots";
    const ToolRun run = run_tool({QString::fromStdString(out.string()), "--scene", "dunt_update_no_image"});
    ASSERT_EQ(run.status, 0) << run.err;
    const QSize size = QImageReader(QString::fromStdString((out / "dunt_update_no_image.png").string())).size();
    std::istringstream lines(tarkel::foundation::read_file(out / "dunt_update_no_image.regions"));
    std::string name;
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(lines >> name >> x >> y >> w >> h);
    EXPECT_EQ(name, "dialog");
    const QRect dialog(x, y, w, h);
    EXPECT_FALSE(dialog.isEmpty());
    EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(dialog)) << x << " " << y << " " << w << " " << h;
    EXPECT_FALSE(lines >> name) << "one part";
}

// The user's own folders, named by HOME and XDG_DATA_HOME, hold a downloaded model, a calibration
// and the settings; the scenes that make files in the data folder (a model over which Clear Cache
// counts, a take folder in the samples) leave them alone, and leave a data folder given to the
// tool as they found it. One given that holds what a scene would make is refused, not written over.
TEST(GuiScreenshots, ScenesLeaveTheUsersFoldersAndTheDataFolderTheyAreGivenAsTheyFoundThem) {
    tarkel::testing::TempDir dir;
    const std::filesystem::path home = dir / "home";
    const std::filesystem::path data = home / ".local" / "share" / "TarkelStudio";
    (void)dir.write("home/.local/share/TarkelStudio/models/ggml-small.bin", "the user's model");
    (void)dir.write("home/.local/share/TarkelStudio/dod_calibrations/desk.dod", "the user's calibration");
    (void)dir.write("home/.local/share/TarkelStudio/settings.ini", "[General]\nlanguage=fr\n");
    const auto users = contents(home);
    const auto given = dir / "given";
    std::filesystem::create_directories(given);
    const QString shots = QString::fromStdString((dir / "shots").string());
    for (const char* scene : {"clear_cache_question", "dod_calibration_dialog"}) {
        SCOPED_TRACE(scene);
        const ToolRun own = run_tool({shots, "--scene", scene}, {}, home);
        EXPECT_EQ(own.status, 0) << own.err;
        EXPECT_EQ(contents(home), users) << "the user's folders are never the tool's";
        const ToolRun run = run_tool({shots, "--scene", scene, "--data-dir", QString::fromStdString(given.string())});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(contents(given).empty()) << "what the scene made is gone";
    }
    const ToolRun over = run_tool({shots, "--scene", "clear_cache_question", "--data-dir",
                                   QString::fromStdString((home / ".local" / "share").string())});
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.err.find("gui_screenshots: " + (data / "models" / "ggml-small.bin").string() +
                            " already exists: the scene leaves it alone\n"),
              std::string::npos)
        << over.err;
    EXPECT_EQ(contents(home), users);
}

// A run of the tool with `args` killed with SIGKILL, which no program can answer, while `made`
// stands (stopped as soon as it is seen, and killed only if it is still there), tried again when a
// run ended before it was seen (on a busy machine the scene's files stand for a tenth of a second).
// Whether one was killed.
bool killed_while_it_stands(const std::vector<std::string>& args, const std::filesystem::path& made,
                            const std::filesystem::path& scratch) {
    bool killed = false;
    for (int attempt = 0; attempt < 3 && !killed; ++attempt) {
        tarkel::testing::ProgramChild run(GUI_SCREENSHOTS, args, scratch);
        (void)tarkel::testing::eventually(
            [&] {
                if (!std::filesystem::exists(made)) {
                    siginfo_t ended{};  // done before it was seen: try again
                    ::waitid(P_PID, static_cast<id_t>(run.pid()), &ended, WEXITED | WNOHANG | WNOWAIT);
                    return ended.si_pid != 0;
                }
                ::kill(run.pid(), SIGSTOP);
                siginfo_t stopped{};
                ::waitid(P_PID, static_cast<id_t>(run.pid()), &stopped, WSTOPPED | WEXITED | WNOWAIT);
                killed = stopped.si_code == CLD_STOPPED && std::filesystem::exists(made);
                ::kill(run.pid(), killed ? SIGKILL : SIGCONT);
                return killed;
            },
            std::chrono::minutes(5));
        (void)run.wait();
    }
    return killed;
}

// A run stopped while its scene's files stand in the data folder (a Ctrl-C, a kill, here SIGKILL)
// leaves them, marked as its own: the next run of the scene removes them and draws its picture,
// and what it made goes again when it is done.
TEST(GuiScreenshots, TheNextRunRemovesWhatAnInterruptedRunLeftInTheDataFolder) {
    tarkel::testing::TempDir dir;
    const std::filesystem::path given = dir / "given";
    std::filesystem::create_directories(given);
    const std::filesystem::path model = given / "TarkelStudio" / "models" / "ggml-small.bin";
    const std::vector<std::string> args = {(dir / "shots").string(), "--scene", "clear_cache_question", "--data-dir",
                                           given.string()};
    ASSERT_TRUE(killed_while_it_stands(args, model, dir.path())) << "no run was seen with its model made";
    ASSERT_TRUE(std::filesystem::exists(model)) << "the killed run's model is left";

    const ToolRun next = run_tool({QString::fromStdString(args[0]), "--scene", "clear_cache_question", "--data-dir",
                                   QString::fromStdString(given.string())});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(contents(given).empty()) << "what the killed run and the next one made is gone";
}

// A user's file put into the sample folder a killed run left: the next run removes nothing of the
// folder and says why, and once the user has taken the file out it removes what the killed run
// made there and draws its picture.
TEST(GuiScreenshots, AUsersFileInTheFolderAKilledRunLeftSurvivesTheNextRun) {
    tarkel::testing::TempDir dir;
    const std::filesystem::path given = dir / "given";
    std::filesystem::create_directories(given);
    const std::filesystem::path folder = given / "TarkelStudio" / "sample_audio" / "bench7";
    const std::vector<std::string> args = {(dir / "shots").string(), "--scene", "dod_calibration_dialog", "--data-dir",
                                           given.string()};
    ASSERT_TRUE(killed_while_it_stands(args, folder / "bench7_labels.txt", dir.path()))
        << "no run was seen with its take made";
    const std::filesystem::path mine = folder / "my_take.wav";
    tarkel::foundation::write_file_atomically(mine, "the user's take");
    const auto left = contents(folder);

    QStringList again;
    for (const std::string& arg : args) again << QString::fromStdString(arg);
    const ToolRun refused = run_tool(again);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("gui_screenshots: " + folder.string() +
                               " holds my_take.wav, which no run of the tool made: the scene leaves it alone\n"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(contents(folder), left) << "nothing of the folder removed";

    std::filesystem::remove(mine);
    const ToolRun next = run_tool(again);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(contents(given).empty()) << "what the killed run and the next one made is gone";
}

// A data folder holding plug-ins, as a user's does: each scene waits for them to come in, as a
// user waits for "Loading plugins…" to go, and draws its picture (scenes that pick a slot or a
// kit the moment the window shows, on a thread of the window's or on a worker the scene runs
// itself), leaving the folder as it was.
TEST(GuiScreenshots, ScenesOverADataFolderWithPluginsWaitForThemAndDrawTheirPictures) {
    tarkel::testing::TempDir dir;
    const std::filesystem::path given = dir / "given";
    std::filesystem::create_directories(given / "TarkelStudio" / "plugins");
    std::filesystem::copy_file(PLUGIN_KIT, given / "TarkelStudio" / "plugins" / "simd_kit.vmp2");
    const auto before = contents(given);
    const QString shots = QString::fromStdString((dir / "shots").string());
    for (const char* scene : {"live_recording_take", "live_recording_exported", "echo_reference_slot",
                              "live_doa_window", "calibration_loaded", "plugin_load_report", "window_toolbar"}) {
        SCOPED_TRACE(scene);
        const ToolRun run = run_tool({shots, "--scene", scene, "--data-dir", QString::fromStdString(given.string())});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(std::filesystem::exists(dir / "shots" / (std::string(scene) + ".png")));
        EXPECT_EQ(contents(given), before);
    }
}

// A folder that cannot be made: the one whose making failed, with the system's reason for it, in
// one line of its own (a write into it would have said the picture's file is missing).
TEST(GuiScreenshots, NamesTheFolderItCannotMakeWithTheReasonAndFails) {
    tarkel::testing::TempDir dir;
    const auto plain = dir.write("plain_file", "x");
    const auto dangling = dir / "dangling";
    std::filesystem::create_symlink(dir / "nowhere", dangling);
    struct Row {
        const char* name;
        std::filesystem::path shots;
        std::string line;
    };
    for (const Row& row : {
             Row{"under a plain file", plain / "shots",
                 "gui_screenshots: cannot make " + (plain / "shots").string() + ": Not a directory\n"},
             Row{"under a link to nothing", dangling / "shots",
                 "gui_screenshots: cannot make " + (dangling / "shots").string() + ": No such file or directory\n"},
             Row{"a plain file in its place", plain,
                 "gui_screenshots: cannot make " + plain.string() + ": File exists\n"},
         }) {
        SCOPED_TRACE(row.name);
        const ToolRun run = run_tool({QString::fromStdString(row.shots.string()), "--scene", "empty"});
        EXPECT_EQ(run.status, 1);
        const auto at = run.err.find("gui_screenshots: ");
        ASSERT_NE(at, std::string::npos) << run.err;
        EXPECT_TRUE(at == 0 || run.err[at - 1] == '\n') << "one line of its own: " << run.err;
        EXPECT_EQ(run.err.substr(at), row.line);
    }
}

// An unknown scene among those named is refused before anything is drawn or the folder made.
TEST(GuiScreenshots, AnUnknownSceneIsNamedAndMakesNoFolder) {
    tarkel::testing::TempDir dir;
    const auto shots = dir / "shots";
    const QString out = QString::fromStdString(shots.string());
    for (const QStringList& args :
         {QStringList{out, "--scene", "nosuch"}, QStringList{out, "--scene", "empty", "--scene", "nosuch"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("gui_screenshots: no scene named 'nosuch'\n"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(shots));
    }
}

// Each scene named is drawn, window and picture scenes alike, and no other.
TEST(GuiScreenshots, DrawsEverySceneItIsNamed) {
    tarkel::testing::TempDir dir;
    const auto out = dir / "shots";
    const ToolRun run = run_tool({QString::fromStdString(out.string()), "--scene", "waveform_plot_stereo", "--scene",
                                  "empty", "--scene", "empty"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(out)) written.push_back(entry.path().filename());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"empty.png", "waveform_plot_stereo.png"}));
}

// The manual's figures are drawn as the build draws them (tools/user_manual/CMakeLists.txt: from
// the tool's folder, offscreen, with a data folder of their own) whatever DISPLAY names, on a
// display of the tool's own: one that does not exist, as one left by an ssh session, and one
// whose server takes the connection and never answers. The room of the Ambisonics window's figure
// needs OpenGL, which the offscreen platform has only through an X display.
TEST(GuiScreenshots, DrawsTheManualsFiguresOnADisplayOfItsOwnWhateverDisplayNames) {
    const tarkel::gui::testing::FakeX11Server silent(tarkel::gui::testing::X11Answer::holds);
    tarkel::testing::TempDir dir;
    for (const std::string& display : {std::string(":77"), silent.display()}) {
        SCOPED_TRACE(display);
        const auto figures = dir / "figures";
        QProcess tool;
        tool.setWorkingDirectory(QString::fromStdString(std::filesystem::path(GUI_SCREENSHOTS).parent_path().string()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(display));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        tool.setProcessEnvironment(env);
        tool.start(GUI_SCREENSHOTS, {QString::fromStdString(figures.string()), "--scene", "ambisonics_window",
                                     "--data-dir", QString::fromStdString((dir / "share").string())});
        // Only a guard against a hang, which a display that never answers made of the build.
        ASSERT_TRUE(tool.waitForFinished(600000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        EXPECT_EQ(QImageReader(QString::fromStdString((figures / "ambisonics_window.png").string())).format(), "png");
        std::filesystem::remove_all(figures);
    }
}

// A wrong command line says what is wrong with it above the usage; help is the usage alone.
TEST(GuiScreenshots, RefusesABadCommandLineSayingWhy) {
    const std::string usage =
        "usage: gui_screenshots <dir> [--size WxH] [--scene NAME]... [--data-dir DIR] | gui_screenshots --list\n";
    struct Case {
        const char* name;
        QStringList args;
        int status;
        std::string err;
    };
    for (const Case& row : {
             Case{"no folder", {}, 2, "gui_screenshots: missing <dir>\n" + usage},
             Case{"size without x",
                  {"d", "--size", "10"},
                  2,
                  "gui_screenshots: --size takes WxH, each from 1 to 16384, not 10\n" + usage},
             Case{"zero size",
                  {"d", "--size", "0x10"},
                  2,
                  "gui_screenshots: --size takes WxH, each from 1 to 16384, not 0x10\n" + usage},
             Case{"size as the last word", {"d", "--size"}, 2, "gui_screenshots: --size needs a value\n" + usage},
             Case{"data folder as the last word",
                  {"d", "--data-dir"},
                  2,
                  "gui_screenshots: --data-dir needs a value\n" + usage},
             Case{"unknown option", {"d", "--bogus"}, 2, "gui_screenshots: unknown option --bogus\n" + usage},
             Case{"two folders", {"d", "e"}, 2, "gui_screenshots: unexpected argument e\n" + usage},
             Case{"list with more", {"--list", "d"}, 2, "gui_screenshots: --list takes no other argument\n" + usage},
             Case{"help", {"d", "--help"}, 0, ""},
         }) {
        SCOPED_TRACE(row.name);
        const ToolRun run = run_tool(row.args);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.err, row.err);
    }
    QProcess help;
    help.start(GUI_SCREENSHOTS, {"-h"});
    ASSERT_TRUE(help.waitForFinished(120000));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_EQ(help.readAllStandardOutput().toStdString(), usage);
}

}  // namespace
