#include "gui/display_probe.h"

#include "foundation/tests/test_support.h"
#include "gui/tests/x11_test_server.h"
#include "views/tests/virtual_display.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using namespace std::chrono_literals;
using testing::FakeX11Server;
using testing::X11Answer;
using testing::X11Transport;

// An entry of an authority file, written by the X tools' own xauth, for the display `display`.
void add_cookie(const std::filesystem::path& file, const std::string& display, const std::string& hex) {
    if (!std::filesystem::exists(file)) std::ofstream{file};  // else xauth says it makes one
    const std::string command = "xauth -q -f '" + file.string() + "' add '" + display + "' MIT-MAGIC-COOKIE-1 " + hex;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
}

// Every way an X server fails, over servers of the test's own, told apart from one that answers,
// locally and over TCP. A server that holds the connection is given a short bound: it never
// answers, however long it is given; those that answer get the program's bound, which a loaded
// machine still keeps.
TEST(DisplayProbe, TellsEachWayAnXServerFailsFromOneThatAnswers) {
    const tarkel::testing::EnvGuard no_cookies("XAUTHORITY", "");
    struct Row {
        const char* name;
        X11Answer answer;
        X11Transport transport;
        std::chrono::milliseconds bound;
        std::optional<std::string> fault;
    };
    const std::vector<Row> rows = {
        {"a local server that answers", X11Answer::accepts, X11Transport::local, DISPLAY_ANSWER_BOUND, std::nullopt},
        {"a TCP server that answers", X11Answer::accepts, X11Transport::tcp, DISPLAY_ANSWER_BOUND, std::nullopt},
        {"a server that holds", X11Answer::holds, X11Transport::local, 300ms, "does not answer within 0.3 s"},
        {"a TCP server that holds", X11Answer::holds, X11Transport::tcp, 300ms, "does not answer within 0.3 s"},
        {"a server that closes", X11Answer::closes, X11Transport::local, DISPLAY_ANSWER_BOUND,
         "closed the connection without answering"},
        {"a server that wants a cookie", X11Answer::refuses, X11Transport::local, DISPLAY_ANSWER_BOUND,
         "refused the connection: " + std::string(testing::AUTHORIZATION_REQUIRED)},
        {"a server that answers garbage", X11Answer::garbage, X11Transport::tcp, DISPLAY_ANSWER_BOUND,
         "answers, but not in the X11 protocol"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FakeX11Server server(row.answer, row.transport);
        EXPECT_EQ(display_fault(DisplayServer::x11, server.display(), row.bound), row.fault);
        if (row.transport == X11Transport::local) {
            EXPECT_EQ(display_fault(DisplayServer::x11, "unix/" + server.display() + ".0", row.bound), row.fault)
                << "the same through unix/, with a screen";
        }
    }
    // Where nothing listens, or the value names no display.
    std::string nobody;
    {
        const FakeX11Server gone(X11Answer::accepts);
        nobody = gone.display();
    }
    for (const std::string& value : {nobody, std::string("localhost"), nobody + ".x", std::string(":")}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(display_fault(DisplayServer::x11, value), "does not answer");
    }
}

// The set-up carries the display's cookie as the X library sends it: from XAUTHORITY, else from
// ~/.Xauthority, the entry of this host and this display, none from an empty XAUTHORITY. The
// bytes expected are those of a little-endian machine: 'l', protocol 11.0, the name's and the
// data's lengths, then each padded to four bytes.
TEST(DisplayProbe, SendsTheDisplaysCookieAsTheXLibraryDoes) {
    const tarkel::testing::TempDir home;
    const FakeX11Server local(X11Answer::accepts);
    const FakeX11Server tcp(X11Answer::accepts, X11Transport::tcp);
    const std::string cookie = "00112233445566778899aabbccddeeff";
    const std::string other = "ffeeddccbbaa99887766554433221100";
    const std::filesystem::path file = home / "cookies";
    add_cookie(file, local.display(), cookie);
    add_cookie(file, ":" + std::to_string(std::stol(local.display().substr(1)) + 1), other);  // another display's
    add_cookie(file, "unix" + tcp.display().substr(tcp.display().find(':')), cookie);  // the loopback is this host
    std::filesystem::copy_file(file, home / ".Xauthority");

    const std::string without = std::string("l\0\x0b\0\0\0\0\0\0\0\0\0", 12);
    const std::string with = std::string("l\0\x0b\0\0\0\x12\0\x10\0\0\0", 12) + "MIT-MAGIC-COOKIE-1" +
                             std::string(2, '\0') + tarkel::testing::from_hex(cookie);
    struct Row {
        const char* name;
        std::optional<std::string> xauthority;  // none: unset
        const FakeX11Server& server;
        std::string request;
    };
    const std::vector<Row> rows = {
        {"XAUTHORITY", file.string(), local, with},
        {"the home's file", std::nullopt, local, with},
        {"TCP to the loopback", file.string(), tcp, with},
        {"an empty XAUTHORITY", "", local, without},
        {"a file that is not there", (home / "none").string(), local, without},
    };
    const tarkel::testing::EnvGuard own_home("HOME", home.path().string());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const tarkel::testing::EnvGuard xauthority("XAUTHORITY", row.xauthority);
        const std::size_t before = row.server.requests().size();
        EXPECT_EQ(display_fault(DisplayServer::x11, row.server.display()), std::nullopt);
        const std::vector<std::string> requests = row.server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back(), row.request);
    }
}

// A real X server: a private Xvfb answers; one started with an authority file answers the client
// that brings its cookie and refuses, with its own reason, the one that brings none.
TEST(DisplayProbe, ARealXServerAnswersAndRefusesAClientWithoutItsCookie) {
    const tarkel::testing::TempDir dir;
    const char* given = std::getenv("DISPLAY");
    const tarkel::testing::EnvGuard keep_display("DISPLAY", given ? std::optional<std::string>(given) : std::nullopt);
    const tarkel::testing::EnvGuard no_cookies("XAUTHORITY", "");
    {
        views::testing::VirtualDisplay open;
        if (const auto why = open.start()) GTEST_SKIP() << *why;
        EXPECT_EQ(display_fault(DisplayServer::x11, std::getenv("DISPLAY")), std::nullopt);
    }
    const std::string cookie = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    // The server takes every cookie of its file, whatever display the entry names; a client looks
    // its display's up.
    add_cookie(dir / "server", ":0", cookie);
    views::testing::VirtualDisplay guarded;
    if (const auto why = guarded.start({"-auth", (dir / "server").string()})) GTEST_SKIP() << *why;
    const std::string display = std::getenv("DISPLAY");
    EXPECT_EQ(display_fault(DisplayServer::x11, display),
              "refused the connection: " + std::string(testing::AUTHORIZATION_REQUIRED));
    add_cookie(dir / "client", display, cookie);
    const tarkel::testing::EnvGuard cookies("XAUTHORITY", (dir / "client").string());
    EXPECT_EQ(display_fault(DisplayServer::x11, display), std::nullopt);
}

// Qt's platform plugins are found by the key their metadata lists, not by their file's name, in
// the plugin path given or Qt's own folders, in any letter case.
TEST(DisplayProbe, FindsAPlatformPluginByTheKeyItsMetadataLists) {
    const tarkel::testing::TempDir dir;
    const std::filesystem::path fake = dir / "platforms";
    std::filesystem::create_directories(fake);
    // A plugin of another key under a Wayland plugin's name, and a file that is no plugin at all.
    std::filesystem::copy_file(TARKEL_FAKE_PLATFORM_PLUGIN, fake / "libqwayland-generic.so");
    (void)dir.write("platforms/libqwayland-egl.so", "not a plugin");
    struct Row {
        const char* name;
        std::string platform, plugin_path;
        bool installed;
    };
    const std::vector<Row> rows = {
        {"Qt's own X11 plugin", "xcb", "", true},
        {"in another letter case", "OffScreen", "", true},
        {"no such platform", "tarkel-none", "", false},
        {"a plugin of the plugin path", "tarkel-test", fake.string(), true},
        {"the same without the path", "tarkel-test", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform_plugin_installed(row.platform, row.plugin_path), row.installed);
    }
    if (!platform_plugin_installed("wayland", "")) {
        EXPECT_FALSE(platform_plugin_installed("wayland", fake.string())) << "a file's name is no plugin";
    }
}

}  // namespace
}  // namespace tarkel::gui
