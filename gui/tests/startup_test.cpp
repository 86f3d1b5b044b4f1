#include "gui/startup.h"

#include "audio/platform_support.h"
#include "audio/tests/fake_backend.h"
#include "foundation/console.h"
#include "foundation/error.h"
#include "foundation/file_io.h"
#include "foundation/i18n.h"
#include "foundation/tests/program_child.h"
#include "foundation/tests/test_support.h"
#include "foundation/version.h"
#include "gui/display_probe.h"
#include "gui/entry.h"
#include "gui/main_window.h"
#include "gui/tests/x11_test_server.h"
#include "gui/window_context.h"
#include "kits/tarkel_config.h"
#include "plugin_hosts/tests/wasm_module_bytes.h"
#include "tarkel_test_paths.h"
#include "views/plot_painter.h"
#include "views/tests/qt_test_support.h"
#include "views/tests/virtual_display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QCursor>
#include <QtGui/QGlyphRun>
#include <QtGui/QGuiApplication>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarkel::gui {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Whether the kit registry has been used: it installs itself for the kit configuration on first use.
bool kit_registry_loaded() {
    try {
        (void)kits::default_recording_panes_for_family("Dunt");
        return true;
    } catch (const InternalError&) {
        return false;
    }
}

// Ends a death test's child with `status`, or with 3 after naming the first check that failed.
[[noreturn]] void exit_child(int status, const std::string& failed_check) {
    if (!failed_check.empty()) {
        std::fprintf(stderr, "child check failed: %s\n", failed_check.c_str());
        status = 3;
    }
    std::fflush(nullptr);
    std::_Exit(status);
}

TEST(UpdateChannel, IsStoredOnFirstStartAndKeptAfterwards) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    ensure_update_channel(settings);
    EXPECT_EQ(settings.value("update_channel").toString(), "stable");
    settings.setValue("update_channel", "nightly");
    ensure_update_channel(settings);
    EXPECT_EQ(settings.value("update_channel").toString(), "nightly");
}

TEST(StartupPaths, KeepExistingRecordingsAsTypedInOrder) {
    tarkel::testing::TempDir dir;
    for (const char* name : {"b.WAV", "sub/a.flac", "notes.txt", "kit.vmp2", "c.wav"}) (void)dir.write(name, "x");
    std::filesystem::create_directories(dir / "folder.wav");
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path().string())));
    const QString absolute = QString::fromStdString((dir / "c.wav").string());
    struct Row {
        const char* name;
        QStringList arguments;  // after the program name
        QStringList kept;
    };
    const std::vector<Row> rows = {
        {"capitals, relative paths and command-line order",
         {"sub/a.flac", "b.WAV", absolute},
         {"sub/a.flac", "b.WAV", absolute}},
        {"a missing .flac, a folder named a.wav, .txt and a plug-in dropped",
         {"missing.flac", "folder.wav", "notes.txt", "kit.vmp2", "b.WAV"},
         {"b.WAV"}},
        {"nothing to keep", {"notes.txt"}, {}},
        {"the program name alone", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(_startup_paths(QStringList{"sub/a.flac"} + row.arguments), row.kept) << "the program name is skipped";
    }
    QDir::setCurrent(previous);
}

TEST(WaitCursor, IsGoneAfterTheWindowIsBuiltAndAfterItsConstructionThrows) {
    views::testing::test_application();
    bool busy_while_building = false;
    EXPECT_THROW((void)build_under_wait_cursor([&]() -> std::unique_ptr<MainWindow> {
                     busy_while_building = QGuiApplication::overrideCursor() &&
                                           QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
                     throw Error("the main window could not be built");
                 }),
                 Error);
    EXPECT_TRUE(busy_while_building);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(build_under_wait_cursor([] { return std::unique_ptr<MainWindow>(); }), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(InterfaceLooks, GiveEveryPlotTheDarkOnScreenStyle) {
    views::testing::test_application();
    set_interface_looks();
    const views::PlotStyle& style = views::plot_defaults();
    EXPECT_EQ(style.background.hex_text(), "#1e1e1e");
    EXPECT_EQ(style.foreground.hex_text(), "#cccccc");
    EXPECT_FALSE(style.antialias);
    EXPECT_TRUE(QApplication::font().families().contains("Microsoft YaHei UI"));
}

// Every Language entry is drawn in its own script: each of its characters reaches a font that has
// it under the application's font (glyph 0 is the font's "missing" box).
TEST(InterfaceLooks, DrawEveryLanguageNameWithoutAMissingGlyph) {
    views::testing::test_application();
    set_interface_looks();
    for (const auto& [code, native] : foundation::SUPPORTED_LANGUAGES) {
        const QString name = QString::fromUtf8(native.data(), static_cast<qsizetype>(native.size()));
        SCOPED_TRACE(code);
        QTextLayout layout(name, QApplication::font());
        layout.beginLayout();
        (void)layout.createLine();
        layout.endLayout();
        int glyphs = 0;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            SCOPED_TRACE(run.rawFont().familyName().toStdString());
            for (const quint32 glyph : run.glyphIndexes()) {
                EXPECT_NE(glyph, 0u) << name.toStdString();
                ++glyphs;
            }
        }
        EXPECT_GT(glyphs, 0);
    }
}

TEST(GuardedMain, PassesTheExitCodeOnAndReportsAnEscapingError) {
    views::testing::test_application();  // the crash file goes into a data folder of the test's own
    EXPECT_EQ(guarded_main([] { return 0; }), 0);
    EXPECT_EQ(guarded_main([] { return 3; }), 3);

    ::testing::internal::CaptureStderr();
    int status = guarded_main([]() -> int { throw Error("the main window could not be built"); });
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(printed.find("unhandled exception in main()"), std::string::npos) << printed;
    EXPECT_NE(printed.find("the main window could not be built"), std::string::npos) << printed;
}

// A value as the refusal quotes it: its first 80 characters.
std::string shown(const std::string& value) { return value.size() > 80 ? value.substr(0, 80) + "…" : value; }

// Without a display, or with one named that cannot be opened, the program says so in one line
// before the application exists, whose platform would end it in Qt's fatal message and a crash
// report; a platform that needs none starts, and so does one this cannot judge.
TEST(NoDisplay, IsRefusedUnlessAPlatformThatNeedsNoneIsChosenOrADisplayOpens) {
    const std::string head = "TarkelStudio: no display to open (";
    const std::string tail =
        "); run it in a desktop session, or set QT_QPA_PLATFORM=offscreen for a run without a screen";
    using Value = std::optional<std::string_view>;  // none: unset
    struct Row {
        const char* name;
        Value display, wayland;
        std::string_view platform;
        std::vector<std::string_view> args;  // after the program name
        std::optional<std::string> why;      // none: not refused
    };
    // The displays that answer: X11's :0 and Wayland's wayland-0; X11's :9 refuses its client.
    const DisplayFault fault = [](DisplayServer server, std::string_view value) -> std::optional<std::string> {
        if (value == (server == DisplayServer::x11 ? ":0" : "wayland-0")) return std::nullopt;
        if (value == ":9") return "refused the connection: Authorization required";
        return "does not answer";
    };
    // Qt's Wayland plugins: "wayland-egl" only in the folder /qt/platforms.
    const PlatformPluginInstalled installed = [](std::string_view name, std::string_view plugin_path) {
        return name == "wayland" || (name == "wayland-egl" && plugin_path == "/qt/platforms");
    };
    const std::string long_display(3001, 'x');
    const std::vector<Row> rows = {
        {"nothing set", {}, {}, "", {}, "DISPLAY is unset"},
        {"an X display", ":0", {}, "", {}, std::nullopt},
        {"a Wayland display", {}, "wayland-0", "", {}, std::nullopt},
        {"offscreen", {}, {}, "offscreen", {}, std::nullopt},
        {"minimal", {}, {}, "minimal", {}, std::nullopt},
        {"vnc with its options", {}, {}, "vnc:size=800x600", {}, std::nullopt},
        {"the X11 platform needs a display", {}, {}, "xcb", {}, "DISPLAY is unset"},
        {"a list holding one that needs none", {}, {}, "wayland;offscreen", {}, std::nullopt},
        {"the command line's platform", {}, {}, "xcb", {"-platform", "offscreen"}, std::nullopt},
        {"the command line's, with two dashes", {}, {}, "", {"--platform", "minimal"}, std::nullopt},
        {"the command line's over the variable's",
         {},
         {},
         "offscreen",
         {"a.wav", "-platform", "xcb"},
         "DISPLAY is unset"},
        {"a platform option without its value", {}, {}, "", {"-platform"}, "DISPLAY is unset"},
        {"a stale X display", "localhost:10.0", {}, "", {}, "DISPLAY is 'localhost:10.0', which does not answer"},
        {"an X display that refuses",
         ":9",
         {},
         "",
         {},
         "DISPLAY is ':9', which refused the connection: Authorization required"},
        {"an empty DISPLAY", "", {}, "", {}, "DISPLAY is set but empty"},
        {"a DISPLAY of 3,001 characters",
         long_display,
         {},
         "",
         {},
         "DISPLAY is '" + shown(long_display) + "', which does not answer"},
        {"a Wayland display without its socket",
         {},
         "wayland-9",
         "",
         {},
         "WAYLAND_DISPLAY is 'wayland-9', which does not answer"},
        {"neither answers",
         ":7",
         "wayland-9",
         "",
         {},
         "WAYLAND_DISPLAY is 'wayland-9', which does not answer, and DISPLAY is ':7', which does not answer"},
        {"both empty", "", "", "", {}, "WAYLAND_DISPLAY is set but empty, and DISPLAY is set but empty"},
        {"one of two answers", ":7", "wayland-0", "", {}, std::nullopt},
        {"X11 chosen, only Wayland there", {}, "wayland-0", "xcb", {}, "DISPLAY is unset"},
        {"Wayland chosen, only X11 there", ":0", {}, "wayland", {}, "WAYLAND_DISPLAY is unset"},
        {"Wayland chosen, its display silent",
         ":0",
         "wayland-9",
         "wayland-egl",
         {"-platformpluginpath", "/qt/platforms"},
         "WAYLAND_DISPLAY is 'wayland-9', which does not answer"},
        {"a Wayland platform Qt has no plugin of",
         ":0",
         "wayland-0",
         "wayland-egl",
         {},
         "WAYLAND_DISPLAY is 'wayland-0', but Qt has no 'wayland-egl' platform plugin installed"},
        {"its plugin in the command line's plugin path",
         {},
         "wayland-0",
         "wayland-egl",
         {"--platformpluginpath", "/qt/platforms"},
         std::nullopt},
        {"a list of both, one there", ":0", {}, "wayland;xcb", {}, std::nullopt},
        {"a platform this does not judge", {}, {}, "cocoa", {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DisplayEnvironment environment{
            .display = row.display, .wayland_display = row.wayland, .qpa_platform = row.platform};
        EXPECT_EQ(no_display_refusal(environment, row.args, fault, installed),
                  row.why ? std::optional(head + *row.why + tail) : std::nullopt);
    }
    // Without a Wayland plugin, a Wayland display that answers is passed over for X11's, as Qt does.
    const PlatformPluginInstalled none = [](std::string_view, std::string_view) { return false; };
    EXPECT_EQ(no_display_refusal({.display = ":0", .wayland_display = "wayland-0"}, {}, fault, none), std::nullopt);
    EXPECT_EQ(no_display_refusal({.wayland_display = "wayland-0"}, {}, fault, none),
              head + "WAYLAND_DISPLAY is 'wayland-0', but Qt has no 'wayland' platform plugin installed" + tail);
    // QT_QPA_PLATFORM_PLUGIN_PATH is where the plugin is looked for when the command line names none.
    EXPECT_EQ(
        no_display_refusal(
            {.wayland_display = "wayland-0", .qpa_platform = "wayland-egl", .platform_plugin_path = "/qt/platforms"},
            {}, fault, installed),
        std::nullopt);
}

// An X11 display number of this process's own, far above any an X server takes: an even one, so
// that the odd one after it is no test process's either.
long unused_display_number() { return 1'000'000 + 2L * ::getpid(); }

// The probe itself over Wayland sockets of the test's own: one by its path or its name in
// XDG_RUNTIME_DIR, one whose server has gone, and a name with no socket (X11's servers, which
// must answer the set-up too, are display_probe_test.cpp's).
TEST(NoDisplay, AServerAnswersWhenItsSocketTakesAConnection) {
    const tarkel::testing::TempDir dir = tarkel::testing::socket_temp_dir();
    const auto listening = [](sockaddr_un address, socklen_t length) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), length), 0) << std::strerror(errno);
        EXPECT_EQ(::listen(fd, 4), 0);
        return fd;
    };
    const std::filesystem::path socket = dir / "wayland-test";
    const int wayland = listening(tarkel::testing::unix_socket_address(socket), sizeof(sockaddr_un));
    const std::filesystem::path stale = dir / "wayland-gone";
    ::close(listening(tarkel::testing::unix_socket_address(stale), sizeof(sockaddr_un)));
    // For this test alone: the rest of the program keeps the private runtime folder its main made.
    const tarkel::testing::EnvGuard runtime("XDG_RUNTIME_DIR", dir.path().string());

    struct Row {
        const char* name;
        DisplayServer server;
        std::string value;
        bool answers;
    };
    const std::vector<Row> rows = {
        {"a Wayland socket by its path", DisplayServer::wayland, socket.string(), true},
        {"a Wayland socket by its name", DisplayServer::wayland, "wayland-test", true},
        {"a Wayland name with no socket", DisplayServer::wayland, "wayland-none", false},
        {"a Wayland socket whose server has gone", DisplayServer::wayland, stale.string(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(!display_fault(row.server, row.value), row.answers);
    }
    {
        const tarkel::testing::EnvGuard empty("XDG_RUNTIME_DIR", "");
        EXPECT_TRUE(display_fault(DisplayServer::wayland, "wayland-test")) << "no runtime folder to find it in";
    }
    ::close(wayland);
}

// The program itself, started where there is no display, or where the one named cannot be
// opened (X servers of the test's own that hold, close, refuse or answer garbage, a Wayland display
// Qt has no plugin for or whose socket is not there): the line, status 1, nothing else on either
// stream, and no crash file or log left in its data folder.
TEST(NoDisplay, TheProgramSaysWhyItCannotStartAndEndsWithStatusOne) {
    const std::string tail =
        "); run it in a desktop session, or set QT_QPA_PLATFORM=offscreen for a run without a screen\n";
    // A display number no X server of the machine's has, and a socket path that is not there.
    const std::string display = ":" + std::to_string(unused_display_number() + 1);
    struct Row {
        const char* name;
        std::vector<std::string> env;
        std::string why;
    };
    const tarkel::testing::TempDir home;
    const std::string gone = (home / "wayland-gone").string();
    const testing::FakeX11Server holds(testing::X11Answer::holds), closes(testing::X11Answer::closes),
        refuses(testing::X11Answer::refuses), garbage(testing::X11Answer::garbage, testing::X11Transport::tcp);
    // Leading zeros before that number: all zeros would name display 0, which may be live.
    const std::string long_display = ":" + std::string(3000 - (display.size() - 1), '0') + display.substr(1);
    const std::vector<Row> rows = {
        {"nothing set", {"DISPLAY", "WAYLAND_DISPLAY"}, "DISPLAY is unset"},
        {"a stale DISPLAY",
         {"DISPLAY=" + display, "WAYLAND_DISPLAY"},
         "DISPLAY is '" + display + "', which does not answer"},
        {"an empty DISPLAY", {"DISPLAY=", "WAYLAND_DISPLAY"}, "DISPLAY is set but empty"},
        {"a DISPLAY of 3,001 characters",
         {"DISPLAY=" + long_display, "WAYLAND_DISPLAY"},
         "DISPLAY is '" + shown(long_display) + "', which does not answer"},
        {"a server that holds",
         {"DISPLAY=" + holds.display(), "WAYLAND_DISPLAY"},
         "DISPLAY is '" + holds.display() + "', which does not answer within 5 s"},
        {"a server that closes",
         {"DISPLAY=" + closes.display(), "WAYLAND_DISPLAY"},
         "DISPLAY is '" + closes.display() + "', which closed the connection without answering"},
        {"a server that wants a cookie",
         {"DISPLAY=" + refuses.display(), "WAYLAND_DISPLAY"},
         "DISPLAY is '" + refuses.display() +
             "', which refused the connection: " + std::string(testing::AUTHORIZATION_REQUIRED)},
        {"a server that answers garbage",
         {"DISPLAY=" + garbage.display(), "WAYLAND_DISPLAY"},
         "DISPLAY is '" + garbage.display() + "', which answers, but not in the X11 protocol"},
        {"a WAYLAND_DISPLAY with no socket",
         {"DISPLAY", "WAYLAND_DISPLAY=" + gone},
         "WAYLAND_DISPLAY is '" + shown(gone) +
             (platform_plugin_installed("wayland", "") ? "', which does not answer"
                                                       : "', but Qt has no 'wayland' platform plugin installed")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> env = row.env;
        env.insert(env.end(), {"QT_QPA_PLATFORM", "XDG_DATA_HOME=" + home.path().string()});
        const tarkel::testing::ProgramRun run = tarkel::testing::run_program(TARKEL_STUDIO_PATH, {}, env, home.path());
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.err, "TarkelStudio: no display to open (" + row.why + tail);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(home / "TarkelStudio")) << "no log, no crash file";
        std::filesystem::remove_all(home / "TarkelStudio");  // so that a fault shows in its own row alone
    }
}

// ---- the real start-up, in a process of its own per scenario (startup_probe.cpp) ----

class StartupProbe : public ::testing::Test {
protected:
    tarkel::testing::ProgramRun run(const std::string& scenario, const std::vector<std::string>& args = {},
                                    std::vector<std::string> env = {}, const std::string& platform = "offscreen") {
        env.insert(env.end(), {"TARKEL_STARTUP_PROBE=" + scenario, "XDG_DATA_HOME=" + home_.path().string(),
                               "LOCALAPPDATA=", "QT_QPA_PLATFORM=" + platform, "LC_ALL=C", "LANG=C"});
        return tarkel::testing::run_program(std::string(TARKEL_TEST_BIN_DIR) + "/tarkel_startup_probe", args, env,
                                            home_.path());
    }
    std::string log() const { return foundation::read_file(data_ / "application.log"); }
    bool crash_file_saved() const {
        for (const auto& entry : std::filesystem::directory_iterator(data_))
            if (entry.path().filename().string().starts_with("crash_")) return true;
        return false;
    }
    QSettings stored() const {
        return QSettings(QString::fromStdString((data_ / "settings.ini").string()), QSettings::IniFormat);
    }
    static std::size_t count_of(const std::string& text, const std::string& part) {
        std::size_t count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }

    tarkel::testing::TempDir home_;
    tarkel::testing::TempDir files_;
    std::filesystem::path data_ = home_ / "TarkelStudio";
};

// A run killed mid-export (SIGKILL, which nothing answers) leaves its export's half-written .part
// beside the target, in a folder no later run need write in again: the next start removes it, and
// leaves the user's files there and the .part of a writer that still runs.
TEST_F(StartupProbe, TheNextStartRemovesTheHalfWrittenExportOfAKilledRunAndNothingElse) {
    (void)files_.write("exp.wav", "the old export");
    (void)files_.write("notes.txt", "the user's notes");
    const foundation::TemporarySibling running(files_ / "other.wav");  // this process's, still writing
    const auto names = [this] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(files_.path()))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> before = names();
    const tarkel::testing::TempDir scratch;
    {
        const tarkel::testing::SiblingWatch watch(files_.path());
        tarkel::testing::ProgramChild killed(
            std::string(TARKEL_TEST_BIN_DIR) + "/tarkel_startup_probe", {}, scratch.path(), std::nullopt,
            {"TARKEL_STARTUP_PROBE=killed mid-export", "TARKEL_PROBE_EXPORT=" + (files_ / "exp.wav").string(),
             "XDG_DATA_HOME=" + home_.path().string(), "LOCALAPPDATA=", "QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(watch.kill_while_writing(killed)) << killed.wait().err;
        EXPECT_EQ(killed.wait().signal, SIGKILL);
    }
    ASSERT_EQ(names().size(), before.size() + 1) << "the killed run's .part is left";

    const tarkel::testing::ProgramRun next = run("drop");
    ASSERT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(names(), before);
    EXPECT_EQ(foundation::read_file(files_ / "exp.wav"), "the old export");
}

// As a drop reaches a window its user sees: shown and painted.
TEST_F(StartupProbe, RecordingsOnTheCommandLineReachOneDropInOrderOnceTheWindowHasPainted) {
    const std::string a = files_.write("a.wav", "RIFF").string();
    const std::string b = files_.write("b.FLAC", "fLaC").string();
    const tarkel::testing::ProgramRun result =
        run("drop", {b, (files_ / "missing.wav").string(), files_.write("notes.txt", "").string(), a});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(count_of(result.out, "[probe] drop "), 1u) << result.out;
    EXPECT_NE(result.out.find("[probe] drop shown=yes painted=yes paths=" + b + "|" + a + "\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(stored().value("update_channel").toString(), "stable") << "written at the first start";
    EXPECT_NE(log().find("=== exited normally at "), std::string::npos);

    const tarkel::testing::ProgramRun none = run("drop", {files_.write("notes.txt", "").string()});
    ASSERT_EQ(none.exit_code, 0) << none.err;
    EXPECT_NE(none.out.find("[probe] the window showed"), std::string::npos);
    EXPECT_EQ(none.out.find("[probe] drop "), std::string::npos) << "no path kept, nothing handed on";
}

// A settings file that is a FIFO, which once held the program's start for good, is neither read
// nor replaced: the program starts on the default settings, says so once in its log for both its
// readers of the file (the start-up and the window), and ends normally, the FIFO left as it was.
TEST_F(StartupProbe, ASettingsFileThatIsAFifoHoldsNothingUp) {
    std::filesystem::create_directories(data_);
    const std::filesystem::path settings = data_ / "settings.ini";
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    const tarkel::testing::ProgramRun result = run("drop");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string text = log();
    EXPECT_EQ(count_of(text, "[settings] "), 1u) << text;
    EXPECT_NE(text.find("[settings] " + settings.string() +
                        ": not a regular file; the default settings are used and the file is left as it is\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("=== exited normally at "), std::string::npos);
    EXPECT_EQ(std::filesystem::symlink_status(settings).type(), std::filesystem::file_type::fifo);
}

// On X11 Qt appends the application display name to every title it hands the server; the titles
// there must be the window's own.
TEST_F(StartupProbe, TheTitlesTheXServerHoldsAreTheWindowsOwn) {
    tarkel::views::testing::VirtualDisplay display;
    if (const auto why = display.start()) GTEST_SKIP() << *why;
    // The X11 platform's session bus connection keeps an allocation to the end that is not ours.
    const tarkel::testing::ProgramRun result = run("titles", {}, {"ASAN_OPTIONS=detect_leaks=0"}, "xcb");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("[probe] title Velmora Tarkel Interface v" + std::string(tarkel::foundation::VERSION) +
                              "\n[probe] title Ambisonics \u2014 pellow_demo.wav\n"),
              std::string::npos)
        << result.out;
}

TEST_F(StartupProbe, AnInstalledBuildConfiguresAndStartsTheUpdaterAndStopsItBeforeTheLogCloses) {
    (void)home_.write("TarkelStudio/settings.ini", "[General]\nupdate_channel=development\n");
    // The variable picks the window's channel only; the feed follows what is stored.
    const tarkel::testing::ProgramRun result = run("updater", {}, {"VMR_UPDATE_CHANNEL=stable"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string text = log();
    const std::string feed =
        "/software_downloads/download.php?file=TarkelStudio&query=manifest&update_channel=development"
        "&os=linux&arch=" +
        audio::ARCH() + " key=";
    const auto configure = text.find("[probe] configure url=https://");
    const auto init = text.find("[probe] init\n");
    const auto cleanup = text.find("[probe] cleanup\n");
    const auto exited = text.find("=== exited normally at ");
    ASSERT_NE(configure, std::string::npos) << text;
    EXPECT_NE(text.find(feed, configure), std::string::npos) << text;
    EXPECT_NE(text.find(" lang=en can_shutdown=yes\n", configure), std::string::npos) << text;
    EXPECT_LT(configure, init);
    EXPECT_LT(init, cleanup);
    EXPECT_LT(cleanup, exited) << "the updater stops first, then the log closes";
    EXPECT_EQ(stored().value("update_channel").toString(), "development") << "the stored value is kept";
}

// The window closes while a call into the audio device hangs: the broker and the binding let go of
// it after their bound, and the program exits with its own status, the call left to the process's end.
TEST_F(StartupProbe, ADeviceThatHangsAsTheProgramEndsDoesNotHoldItsExit) {
    const tarkel::testing::ProgramRun ran = run("hung device at quit");
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_NE(ran.out.find("[probe] the window showed\n[probe] the device hangs\n"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find("[probe] the device answered"), std::string::npos) << "the exit waited for the call";
    EXPECT_EQ(count_of(ran.err, "[broker] " + std::string(audio::DEVICE_NOT_ANSWERING) + "\n"), 1u) << ran.err;
}

TEST_F(StartupProbe, AWindowThatCannotBeBuiltEndsWithStatusOneAndTheCrashReport) {
    const tarkel::testing::ProgramRun result = run("throwing window");
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(result.out.find("[probe] the window showed"), std::string::npos);
    const std::string text = log();
    EXPECT_NE(text.find("unhandled exception in main()"), std::string::npos) << text;
    EXPECT_NE(text.find("no audio binding"), std::string::npos) << text;
    EXPECT_EQ(text.find("=== exited normally"), std::string::npos) << "no quit, so no clean-exit line";
    EXPECT_TRUE(crash_file_saved());
}

// An installed program finds its kit module beside itself: a copy of the probe next to a module
// that is no WebAssembly at all still starts, and the line that says why its kits are missing is
// in application.log, written before the log's banner could have been.
TEST_F(StartupProbe, AShippedKitModuleThatWillNotLoadIsReportedInTheLog) {
    const std::filesystem::path program = files_ / "bin" / "tarkel_startup_probe";
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file(std::string(TARKEL_TEST_BIN_DIR) + "/tarkel_startup_probe", program);
    (void)files_.write("bin/vmblock_tarkels.vmp2", "not a module");
    const tarkel::testing::ProgramRun result =
        tarkel::testing::run_program(program.string(), {},
                                     {"TARKEL_STARTUP_PROBE=drop", "XDG_DATA_HOME=" + home_.path().string(),
                                      "LOCALAPPDATA=", "QT_QPA_PLATFORM=offscreen", "LC_ALL=C", "LANG=C"},
                                     home_.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string text = log();
    const auto banner = text.find("=== Velmora Tarkel Interface v");
    const auto line =
        text.find("[plugin] bundled kit module not loaded: vmblock_tarkels.vmp2: not a valid wasm module");
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_EQ(banner, 0u) << text;
    EXPECT_LT(banner, line);
}

// Modules past the engine's limits in the plugins folder, which the start instantiated before
// anyone asked for them (two million functions held 2.3 GB, 33 tables of 2^24 elements took the
// window to 4.4 GB), are skipped in their lines while the kits of the others come in, and cost
// the start little more memory than a folder without them. On the interpreter, so that neither
// start's peak holds a compiler that a busy machine started for one run and not for the other.
TEST_F(StartupProbe, ModulesPastTheEnginesLimitsCostTheStartLittle) {
    using wasm_rt::testing::module_bytes;
    const std::filesystem::path plugins = data_ / "plugins";
    std::filesystem::create_directories(plugins);
    std::filesystem::copy_file(WASM_SINGLE_KIT, plugins / "a.vmp2");
    const std::vector<std::string> env = {"TARKEL_WASM_ENGINE=interpreter"};
    const tarkel::testing::ProgramRun plain = run("kits in", {}, env);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;

    std::ofstream(plugins / "functions.vmp2", std::ios::binary) << module_bytes({.functions = 1'999'999});
    std::ofstream(plugins / "tables.vmp2", std::ios::binary)
        << module_bytes({.tables = 33, .table_elements = 10'000'000});
    const tarkel::testing::ProgramRun hostile = run("kits in", {}, env);
    ASSERT_EQ(hostile.exit_code, 0) << hostile.err;
    EXPECT_NE(hostile.out.find("[probe] the window showed"), std::string::npos) << hostile.out;
    const std::string text = log();
    EXPECT_NE(text.find("[plugin] skipped functions.vmp2: not a valid wasm module: at byte 22: the module declares "
                        "2000000 functions, more than the limit of 1000000\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[plugin] skipped tables.vmp2: asks for 330 M table elements, more than the limit of 16 M\n"),
              std::string::npos)
        << text;
    EXPECT_LT(hostile.peak_rss_bytes, plain.peak_rss_bytes + (std::uint64_t{64} << 20))
        << hostile.peak_rss_bytes / 1048576 << " MiB against " << plain.peak_rss_bytes / 1048576 << " MiB";
}

// What ALSA says about the devices its configuration names that it cannot open (on this machine,
// without a sound card, some ninety lines; here also a card the test's own configuration adds),
// and what JACK says about a server that does not run (here one of a name no server has, which
// JACK is told not to start), goes to the log, not to standard error.
TEST_F(StartupProbe, WhatTheSoundLibrariesSayAboutMissingCardsAndServersGoesToTheLogOnly) {
    (void)home_.write(".asoundrc", "pcm.tarkel_missing {\n    type plug\n    slave.pcm \"hw:63\"\n}\n");
    const tarkel::testing::ProgramRun result = run("sound library", {},
                                                   {"HOME=" + home_.path().string(), "JACK_NO_START_SERVER=1",
                                                    "JACK_DEFAULT_SERVER=tarkel-absent-" + std::to_string(::getpid())});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("[probe] the window showed"), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find("ALSA lib"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Cannot connect to server"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("jack server"), std::string::npos) << result.err;
    const std::string text = log();
    EXPECT_NE(text.find("[alsa:debug] confmisc.c:"), std::string::npos) << text;
    EXPECT_NE(text.find(":(snd_config_get_card) Cannot get card index for 63\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("ALSA lib"), std::string::npos) << "in the log's own form";
    EXPECT_NE(text.find("[jack:debug] Cannot connect to server socket"), std::string::npos) << text;
    EXPECT_NE(text.find("[jack:debug] jack server is not running or cannot be started\n"), std::string::npos) << text;
}

TEST_F(StartupProbe, AQtFatalMessageIsPrintedReportedAndAborts) {
    const tarkel::testing::ProgramRun result = run("fatal");
    EXPECT_EQ(result.signal, SIGABRT) << result.err;
    EXPECT_NE(result.err.find("[qt:fatal] probe fatal"), std::string::npos) << result.err;
    EXPECT_NE(log().find("!!! CRASH Qt fatal error: probe fatal"), std::string::npos) << log();
    EXPECT_TRUE(crash_file_saved());
}

// The children of the death tests below, each in a fresh process where nothing has loaded the kit
// registry or the benchmark tables yet.

[[noreturn]] void entry_over_a_failing_binding() {
    views::testing::test_application();  // only for its data folder: the crash file lands there
    int argc = 1;
    char name[] = "TarkelStudio";
    char* argv[] = {name, nullptr};
    const int status = program_main(argc, argv, []() -> std::shared_ptr<audio::AudioBackend> {
        throw audio::AudioDeviceError("Error initialising PortAudio: no host API [PaErrorCode -9999]");
    });
    exit_child(status, kit_registry_loaded() ? "the kit registry loaded after the failed binding" : "");
}

[[noreturn]] void load_time_work_then_a_window_without_seams() {
    views::testing::test_application();
    std::string failed;
    auto check = [&](bool ok, const char* what) {
        if (!ok && failed.empty()) failed = what;
    };
    auto no_binding = [] {
        try {
            (void)load_time_audio_backend();
            return false;
        } catch (const InternalError&) {
            return true;
        }
    };
    check(no_binding(), "no binding before the load-time work");
    {
        const audio::AudioBackend* made = nullptr;
        const LoadTimeServices services = load_time_services([&] {
            check(!kit_registry_loaded(), "the binding is made before the kit registry loads");
            foundation::write_err("[test] the binding is made\n");
            auto fake = std::make_shared<audio::testing::FakeBackend>();
            made = fake.get();
            return fake;
        });
        check(services.audio_backend.get() == made, "the services hold the binding");
        check(kit_registry_loaded(), "the kit registry loaded");
        check(load_time_audio_backend().get() == made, "the binding is the program's");
        MainWindow window;
        check(window.context().deps.audio_backend.get() == made, "the window is built over the binding");
    }
    check(no_binding(), "no binding once its holders are gone");
    exit_child(0, failed);
}

TEST(LoadTimeDeathTest, PortAudioFailingToStartEndsTheEntryWithTheCrashReportBeforeAnythingElseLoads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(entry_over_a_failing_binding(), ::testing::ExitedWithCode(1),
                AllOf(HasSubstr("unhandled exception in main()"),
                      HasSubstr("Error initialising PortAudio: no host API"), Not(HasSubstr("[benchmarks]"))));
}

TEST(LoadTimeDeathTest, TheBindingComesFirstAndTheWindowWithoutSeamsIsBuiltOverIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(load_time_work_then_a_window_without_seams(), ::testing::ExitedWithCode(0),
                ::testing::ContainsRegex("\\[test\\] the binding is made\n.*\\[benchmarks\\] "));
}

}  // namespace
}  // namespace tarkel::gui
