#pragma once
#include "gui/tests/main_window_probe.h"  // TestSeams and the window held by ShownWindow
#include "views/tests/qt_test_support.h"

#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImage>  // what a picture scene draws

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace tarkel::views {
class CascadingComboBox;
class DoaCameraWindow;
class DoaWindow;
}

namespace tarkel::tools {

/// The stand-in benchmark tables shipped beside the tool, where the program finds its own; `folder`
/// is not read.
[[nodiscard]] std::shared_ptr<const kits::BenchmarkData> shipped_benchmark_tables(const std::filesystem::path& folder);

// What a scene makes in the data folder (a folder given with --data-dir may be a user's own, or
// the manual's build's, which scenes draw into side by side) carries the mark of the run that
// made it, the tool's process by its id and start time: a file named by the mark in a folder,
// the mark's text as the last bytes of a file. A run stopped before its scene was done (Ctrl-C, a
// signal, a kill) leaves its things marked, and the next run that wants one of them removes it as
// its own: its maker has ended. What carries no mark, or the mark of a run still going, it leaves
// alone.

/// The folders a scene makes for what it writes into the data folder: the missing ones down to
/// `folder`, and those an ended run of the tool made and left, each marked by this run while the
/// scene lasts and removed again when the scene is done if it then holds nothing but marks
/// (another run drawing into the same data folder, as the manual's build does, may use it too, and
/// the last to be done removes it); one that holds more (what a refused scene found there) keeps
/// this run's mark, so that a later run still takes it for the tool's. A folder no run of the tool
/// made is left as it is.
class MadeFolders {
public:
    explicit MadeFolders(const std::filesystem::path& folder);
    ~MadeFolders();
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;

private:
    std::vector<std::filesystem::path> made_;  // deepest first
};

/// A folder for the files a scene's picture shows, `name` in the program's samples folder (that of
/// the data folder, where a user's own takes may sit), so that a figure names no temporary folder.
/// Each file the scene, or the program it drives, makes there is claimed first in the folder's
/// mark (file()). The folder must not exist yet, unless an ended run of the tool left it or a run
/// still going holds it (it is waited for). What an ended run left goes first: the files its mark
/// claims and what a writer that has ended left half-written; a folder holding anything else (a
/// user's file put into it) is refused, its contents left as they are. When the scene is done,
/// the files it claimed go, and the folder with them unless something else is in it.
class SampleFolder {
public:
    explicit SampleFolder(const std::string& name);
    ~SampleFolder();
    SampleFolder(const SampleFolder&) = delete;
    SampleFolder& operator=(const SampleFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    /// The file `name` (one path component) in the folder, claimed as this run's before anything
    /// makes it, so that a run stopped later leaves it listed for the next. Throws Error when the
    /// mark cannot be written.
    [[nodiscard]] std::filesystem::path file(const std::string& name);

private:
    std::filesystem::path path_;
    MadeFolders folders_;
    std::vector<std::string> claimed_;
};

/// A file of `bytes` bytes, a hole but for the run's mark at its end, for a scene whose picture
/// counts sizes, made whole under a temporary name and renamed into place. It must not exist yet, unless an ended run of the tool left it (it is removed
/// first) or a run still going holds it (it is waited for), so that no scene writes over a file it
/// did not make (a user's downloaded model, in a data folder given to the tool); it goes when the
/// scene is done.
class SparseFile {
public:
    SparseFile(std::filesystem::path path, std::uintmax_t bytes);
    ~SparseFile();
    SparseFile(const SparseFile&) = delete;
    SparseFile& operator=(const SparseFile&) = delete;

private:
    std::filesystem::path path_;
    MadeFolders folders_;
};

/// Waits until the kits of `window`'s start are in: the user's plug-ins of the data folder load on
/// a worker while the window shows, as a user sees "Loading plugins…" go before the window is
/// theirs to use. The worker is the seams' own: one `seams` keeps for a test to run (a manual
/// launcher) is run here. Throws Error when they do not come.
void wait_for_kits(MainWindow& window, gui::testing::TestSeams& seams);

/// A window over the test seams with the benchmark tables `tables` writes into the seams' folder
/// (two platforms by default), shown at `size` with its kits in and settled.
struct ShownWindow {
    using Tables = std::function<std::shared_ptr<const kits::BenchmarkData>(const std::filesystem::path&)>;
    explicit ShownWindow(QSize size, const Tables& tables = gui::testing::two_benchmark_platforms) {
        seams.benchmarks = tables(seams.dir.path());
        window = std::make_unique<MainWindow>(seams.deps());
        window->setWindowState(Qt::WindowNoState);
        window->resize(size);
        window->move(0, 0);
        window->show();
        wait_for_kits(*window, seams);
        views::testing::pump_for(std::chrono::milliseconds(50));
    }
    gui::testing::TestSeams seams;
    std::unique_ptr<MainWindow> window;
};

/// The margin, in the picture's pixels, a figure keeps round a part of a window, so that the
/// widgets' edges show.
inline constexpr int REGION_MARGIN = 6;

/// A part of a picture a figure may show on its own: the rectangle, in the picture's pixels, that
/// a widget or a group of widgets covers there, or a window drawn over the picture.
struct Region {
    std::string name;
    QRect rect;
    /// How far the figure's margin may reach: up to where the widgets round the part begin, inside
    /// the frame the part lies in; for a window drawn over the picture, the window itself.
    QRect bounds;
    /// Whether the part is a window drawn over another (a dialog, a menu, a figure), whose figure
    /// shows that window alone.
    bool window = false;
    /// The rectangle a figure of the part shows, the one the tool writes beside the picture.
    [[nodiscard]] QRect figure() const {
        return rect.adjusted(-REGION_MARGIN, -REGION_MARGIN, REGION_MARGIN, REGION_MARGIN) & bounds;
    }
};

/// A text a widget showed, and where in the picture: the widget's rectangle, or the row, cell,
/// tab or menu entry's that holds it.
struct ShownText {
    QString text;
    QRect rect;
};

/// What a scene draws: the picture, the parts of it a figure may crop to, and every text the
/// widgets drawn on it showed when it was taken, so that what a figure says can be read.
struct Picture {
    // Implicit: most scenes draw a picture and name no part of it.
    Picture(QImage drawn = {}) : image(std::move(drawn)) {}  // NOLINT(google-explicit-constructor)
    QImage image;
    std::vector<Region> regions;
    std::vector<ShownText> texts;

    /// Adds what `widget` and every visible widget inside it show (window titles, labels, buttons,
    /// fields, lists, tabs, tables, menus and status bars), `top` (a window, whose popups count as
    /// its own) drawn with its top-left at `at` of the picture.
    void read(const QWidget& widget, const QWidget& top, QPoint at = {});
    /// The same for `top` itself.
    void read(const QWidget& top, QPoint at = {}) { read(top, top, at); }
    /// Names the rectangle that `parts` cover together, `top` (a window, whose popups count as
    /// its own) drawn with its top-left at `at` of the picture.
    void mark(std::string name, const QWidget& top, const std::vector<const QWidget*>& parts, QPoint at = {});
    /// Names `rect`, in `top`'s coordinates, `top` drawn at `at`. Its figure's margin stops short
    /// of every widget of `top` round it and inside the frame of a widget that holds it; a widget
    /// the part cuts through (a table, the room's view) is cut at the part's own edge.
    void mark(std::string name, const QWidget& top, const QRect& rect, QPoint at = {});
    /// Names `window`, in the picture's pixels, a window drawn over the picture, so that a figure
    /// of it shows the window alone.
    void mark_window(std::string name, const QRect& window);
    /// The region named `name`; throws Error when there is none.
    [[nodiscard]] const Region& region(std::string_view name) const;
};

/// `top` grabbed as it stands, with what it shows read.
[[nodiscard]] Picture grabbed(QWidget& top);

/// One named arrangement of a fresh main window: what it loads, selects or shows before the
/// picture is taken. `arrange` may start work; the tool waits until nothing is in flight but the
/// `workers_left` it means to go on (a take's capture). `mark` names the parts of the window's
/// picture a figure shows.
struct Scene {
    std::string_view name;
    std::function<void(gui::testing::MainWindowProbe&)> arrange;
    std::size_t workers_left = 0;
    std::function<void(gui::testing::MainWindowProbe&, Picture&)> mark = {};
};

/// The probed window's last block, to drive as a user does; throws Error when there is none.
[[nodiscard]] FileWidget& last_block(gui::testing::MainWindowProbe& probe);

/// The Input list filled on a Linux machine: a sound card, a headset that takes 16 kHz only, the
/// Quonn board in raw mode at two rates (selected, as a new board is) and a microphone that takes
/// no pipeline rate.
void input_devices(gui::testing::MainWindowProbe& probe);

/// Arranges `scene` on the probed window, waits until no work but its `workers_left` is in flight,
/// shows what the workers posted and lets layout and paint settle: the window is then as the
/// picture shows it, however fast the build runs. Throws Error when the work does not settle.
void arrange_and_settle(const Scene& scene, gui::testing::MainWindowProbe& probe);

/// The probed window's picture once `scene` is arranged on it, with what it shows and the parts
/// the scene names.
[[nodiscard]] Picture window_picture(const Scene& scene, gui::testing::MainWindowProbe& probe);

/// The size the tool shows the main window at unless told otherwise.
inline constexpr QSize SCENE_WINDOW_SIZE{1500, 800};

/// The main window as the tool shoots a window scene: over fresh test seams, shown at `size` with
/// its kits in and `scene` arranged and settled.
struct SceneWindow {
    explicit SceneWindow(const Scene& scene, QSize size = SCENE_WINDOW_SIZE) {
        window.setWindowState(Qt::WindowNoState);
        window.resize(size);
        window.show();
        wait_for_kits(window, seams);
        arrange_and_settle(scene, probe);
    }
    gui::testing::TestSeams seams{gui::testing::Launching::threads};
    MainWindow window{seams.deps()};
    gui::testing::MainWindowProbe probe{window};
};

/// Every scene, in the order the tool writes them.
[[nodiscard]] const std::vector<Scene>& scenes();

/// One named picture of a single element drawn on its own, without a main window: a widget
/// built, shown and grabbed at its own size, or a figure rendered as its PNG file would be.
struct PictureScene {
    std::string_view name;
    std::function<Picture()> draw;
};

/// The window's picture with `top` (a dialog over it, shown) drawn centred on it inside a plain
/// frame, since the offscreen platform draws no window frames; the dialog is its region "dialog".
[[nodiscard]] Picture centred_over(QWidget& window, QWidget& top);

/// Each scripted call of `kinds` ("critical", "warning" or "information") the dialogs of `seams`
/// make, shown as the program's own box over `window`, as wide as its lines, and pictured into
/// `picture` centred over the window (centred_over).
void picture_box(gui::testing::TestSeams& seams, QWidget& window, Picture& picture, std::vector<std::string> kinds);

/// Each warning the window of `shown` asks for, shown as the program's dialogs make it, grabbed into
/// `picture` (tools/gui_screenshots/shell_scenes.cpp).
void picture_warnings(ShownWindow& shown, QImage& picture);

/// Every picture scene, in the order the tool writes them, after the window scenes.
[[nodiscard]] const std::vector<PictureScene>& picture_scenes();

/// The cascading selector's pictures: faces, rows, the photo popup, open popups, the scrolling list.
[[nodiscard]] std::vector<PictureScene> selector_scenes();

/// `host` (shown) with `combo`'s popup open, the entry showing `open` (a submenu's header; "" for
/// none) opened and the one showing `hover` hovered: the window and every popup over it, the
/// selector's list its region "popup", a window over the host.
[[nodiscard]] Picture popup_picture(QWidget& host, views::CascadingComboBox& combo, const QString& hover,
                                    const QString& open, const char* name);

/// The main window's toolbar row and its menus open.
[[nodiscard]] std::vector<PictureScene> shell_scenes();

/// The EQ editor and the track settings dialog it is opened from: its rows, DEV labels, EQ buttons.
[[nodiscard]] std::vector<PictureScene> eq_scenes();

/// Track panes configured as a user leaves them: settings summary, cost figures, polar button, an export.
[[nodiscard]] std::vector<PictureScene> track_scenes();

/// The DoA camera canvas's pictures.
[[nodiscard]] std::vector<PictureScene> doa_scenes();
/// The live camera window's picture; `inspect` sees the window just before the grab.
[[nodiscard]] Picture doa_camera_window_live(const std::function<void(views::DoaCameraWindow&)>& inspect = {});
/// The live sphere window's picture, `stalled`: once its stream has stopped delivering; `inspect`
/// sees the window just before the grab.
[[nodiscard]] Picture doa_sphere_window(const std::function<void(views::DoaWindow&)>& inspect = {},
                                        bool stalled = false);

/// The transcription window: its rows, its scores and word diffs, a run in progress.
[[nodiscard]] std::vector<PictureScene> transcription_scenes();

/// The burned-in DoA video's frame.
[[nodiscard]] std::vector<PictureScene> doa_post_scenes();
/// The Polar Pattern window: a run's figures with its warnings, and its stimulus selector open.
[[nodiscard]] std::vector<PictureScene> polar_scenes();
/// The measurement room's 3-D scene rendered offscreen (views::RoomPicture): needs OpenGL, which
/// the tool gets from a private X server when no display is set.
[[nodiscard]] std::vector<PictureScene> room_scenes();
[[nodiscard]] std::vector<PictureScene> ambisonics_window_scenes();
/// The Generate Calibration dialog over takes it writes, and the run's progress window.
[[nodiscard]] std::vector<PictureScene> calibration_scenes();
/// Two calibration files written by the calibration writer and loaded as the File menu loads them,
/// on the development channel, over a two-channel recording: the status line names both kits and
/// the recording's kit drop-down shows the first.
void calibration_loaded(gui::testing::MainWindowProbe& probe);
/// Apply DoA's progress dialog over the window, and its refusal of a recording it cannot take.
[[nodiscard]] std::vector<PictureScene> apply_doa_scenes();
/// The Dunt firmware dialog with no image installed, ready, flashing at 40 %, flashed and after a
/// failed flash.
[[nodiscard]] std::vector<PictureScene> dunt_scenes();
/// The windows over the shipped kits, demo recordings and stand-in benchmark tables, and a scored
/// Apply DoA pass over the Pellow demo take.
[[nodiscard]] std::vector<PictureScene> shipped_scenes();

}  // namespace tarkel::tools
