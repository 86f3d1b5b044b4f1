// gui_screenshots <dir> [--size WxH] [--scene NAME]... [--data-dir DIR]
// gui_screenshots --list
// Writes <dir>/<scene>.png (the window at WxH, 1500x800 by default) and <dir>/<scene>_file_<n>.png
// (each file widget, n from 1) for each scene named, or for every scene; a picture scene writes
// <dir>/<scene>.png at its own size. A scene that names parts of its picture writes them first to
// <dir>/<scene>.regions, one line each, "<name> <x> <y> <width> <height>" in the picture's pixels:
// the rectangle the user manual's figure of that part shows, the part with a margin round it. --list prints every scene's name, window
// scenes first.
//
// The tool never touches the user's own folders, whatever the environment names: HOME and the XDG
// folders are a temporary folder of its own, removed when it ends. --data-dir DIR takes the place
// of XDG_DATA_HOME for the scenes (their per-user data folder is DIR/TarkelStudio), so that the
// folders a picture shows are not temporary ones (the manual's build gives one); a scene removes
// what it adds there once its picture is taken (tools/gui_screenshots/scenes.h) and writes over
// nothing it did not make. The pictures OpenGL renders are drawn on a private X server of its own,
// whatever DISPLAY names, so that none depends on the user's display.
#include "foundation/console.h"
#include "foundation/error.h"
#include "foundation/error_text.h"
#include "foundation/file_io.h"
#include "foundation/tests/private_user_folders.h"
#include "foundation/text.h"
#include "foundation/tool_usage.h"
#include "gui/tests/main_window_probe.h"
#include "tools/gui_screenshots/scenes.h"
#include "views/image_file.h"
#include "views/plot_painter.h"
#include "views/tests/virtual_display.h"

#include <QtWidgets/QWidget>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using namespace tarkel;

constexpr std::string_view USAGE =
    "usage: gui_screenshots <dir> [--size WxH] [--scene NAME]... [--data-dir DIR] | gui_screenshots --list\n";

struct Options {
    std::filesystem::path dir;
    QSize size = tools::SCENE_WINDOW_SIZE;
    std::vector<std::string> scenes;  // empty: every scene
    std::optional<std::filesystem::path> data_dir;
    bool list = false;
};

std::optional<int> positive(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 16384) return std::nullopt;
    return value;
}

// A command line that is not one of the usage's forms: what is wrong with it.
struct Refusal {
    std::string why;
};

Options parse(const std::vector<std::string_view>& args) {
    Options options;
    if (std::find(args.begin(), args.end(), "--list") != args.end()) {
        if (args.size() != 1) throw Refusal{"--list takes no other argument"};
        options.list = true;
        return options;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--size" || arg == "--scene" || arg == "--data-dir") {
            if (i + 1 == args.size()) throw Refusal{std::string(arg) + " needs a value"};
            const std::string_view value = args[++i];
            if (arg == "--scene") {
                options.scenes.emplace_back(value);
                continue;
            }
            if (arg == "--data-dir") {
                options.data_dir = std::filesystem::absolute(value);
                continue;
            }
            const auto x = value.find('x');
            const auto w = x == std::string_view::npos ? std::nullopt : positive(value.substr(0, x));
            const auto h = x == std::string_view::npos ? std::nullopt : positive(value.substr(x + 1));
            if (!w || !h) throw Refusal{"--size takes WxH, each from 1 to 16384, not " + std::string(value)};
            options.size = QSize(*w, *h);
        } else if (foundation::ToolUsage::is_option(arg)) {
            throw Refusal{"unknown option " + std::string(arg)};
        } else if (!options.dir.empty()) {
            throw Refusal{"unexpected argument " + std::string(arg)};
        } else {
            options.dir = std::string(arg);
        }
    }
    if (options.dir.empty()) throw Refusal{"missing <dir>"};
    return options;
}

// Makes `dir` and its missing parents. A folder that cannot be made names the one whose making
// failed and the system's reason for it ("cannot make /a/file/shots: Not a directory"), which a
// write into it would have worded as a missing file.
void make_folder(const std::filesystem::path& dir) {
    std::filesystem::path made;
    for (auto part = dir.begin(); part != dir.end(); ++part) {
        made /= *part;
        std::error_code ignored;
        // What stands there already is passed: its making is not what fails (a plain file or a
        // broken link fails the folder below it, in the system's words).
        if (std::next(part) != dir.end() && std::filesystem::exists(std::filesystem::symlink_status(made, ignored)))
            continue;
        if (std::filesystem::is_directory(made, ignored)) continue;
        if (::mkdir(made.c_str(), 0777) == 0) continue;
        const int error = errno;
        if (error == EEXIST && std::filesystem::is_directory(made, ignored)) continue;  // made meanwhile
        throw Error("cannot make " + made.string() + ": " + std::system_category().message(error));
    }
}

// The picture as <dir>/<name>.png, after the parts it names, so the picture is never older.
void write_picture(const tools::Picture& picture, const std::filesystem::path& dir, std::string_view name) {
    if (!picture.regions.empty()) {
        std::string lines;
        for (const tools::Region& region : picture.regions) {
            const QRect figure = region.figure();
            lines += region.name + " " + std::to_string(figure.x()) + " " + std::to_string(figure.y()) + " " +
                     std::to_string(figure.width()) + " " + std::to_string(figure.height()) + "\n";
        }
        foundation::write_file_atomically(dir / (std::string(name) + ".regions"), lines);
    }
    views::write_png(picture.image, dir / (std::string(name) + ".png"));
}

void shoot(const tools::Scene& scene, const Options& options) {
    tools::SceneWindow shown(scene, options.size);
    MainWindow& window = shown.window;
    gui::testing::MainWindowProbe& probe = shown.probe;
    write_picture(tools::window_picture(scene, probe), options.dir, scene.name);
    int n = 0;
    for (QWidget* file_widget : probe.file_area_widgets())
        views::write_png(file_widget->grab().toImage(),
                         options.dir / (std::string(scene.name) + "_file_" + std::to_string(++n) + ".png"));
    // The windows the scene opened over the main window (a DoA window), each on its own.
    n = 0;
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isWindow() && child->isVisible())
            views::write_png(child->grab().toImage(),
                             options.dir / (std::string(scene.name) + "_window_" + std::to_string(++n) + ".png"));
}

}  // namespace

int main(int argc, char** argv) {
    const tarkel::testing::PrivateUserFolders folders;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const foundation::ToolUsage usage("gui_screenshots", std::string(USAGE));
    if (std::any_of(args.begin(), args.end(), foundation::ToolUsage::asks_for_help)) return usage.help();
    std::optional<Options> options;
    try {
        options = parse(args);
    } catch (const Refusal& refusal) {
        return usage.refuse(refusal.why);
    }
    if (options->list) {
        std::string names;
        for (const auto& scene : tools::scenes()) names += std::string(scene.name) + "\n";
        for (const auto& scene : tools::picture_scenes()) names += std::string(scene.name) + "\n";
        foundation::write_out(names);
        return 0;
    }
    // The room's pictures need OpenGL, which the offscreen platform has only with an X display to
    // reach: a private X server serves, started before the application reads DISPLAY, in place of
    // any the environment names, which may be one left by an ssh session or one that never answers.
    views::testing::VirtualDisplay display;
    if (const auto why = display.start()) {
        ::unsetenv("DISPLAY");
        foundation::write_err("gui_screenshots: no private X display for the pictures OpenGL renders: " + *why + "\n");
    }
    try {
        ::setenv("XDG_DATA_HOME", options->data_dir.value_or(folders.data_home()).c_str(), 1);
        views::testing::test_application();
        views::set_plot_defaults();  // as the program does before its first plot
        const auto named = [&](const auto& scene) {
            return options->scenes.empty() ||
                   std::find(options->scenes.begin(), options->scenes.end(), scene.name) != options->scenes.end();
        };
        // A scene that does not exist is refused before the folder is made.
        for (const std::string& name : options->scenes) {
            const auto is = [&](const auto& scene) { return scene.name == name; };
            if (std::none_of(tools::scenes().begin(), tools::scenes().end(), is) &&
                std::none_of(tools::picture_scenes().begin(), tools::picture_scenes().end(), is))
                throw Error("no scene named " + foundation::quoted(name));
        }
        make_folder(options->dir);
        for (const auto& scene : tools::scenes())
            if (named(scene)) shoot(scene, *options);
        for (const auto& scene : tools::picture_scenes())
            if (named(scene)) write_picture(scene.draw(), options->dir, scene.name);
    } catch (const std::exception& error) {
        foundation::write_err("gui_screenshots: " + foundation::error_text(error) + "\n");
        return 1;
    }
    return 0;
}
