#pragma once
#include "foundation/tests/child_process.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// An X server of the test's own, for tests that need OpenGL (the offscreen platform has none
// without a display to reach): a private Xvfb on the first free display number, reached over its
// local socket only, killed with the test. Start it before the application exists, which reads
// DISPLAY once; the Qt platform stays offscreen:
//
//     VirtualDisplay display;
//     if (const auto why = display.start()) ...  // skip: no OpenGL to test with
//     test_application();
//
// A test program whose every test draws on it registers a DisplayForEveryTest.
namespace tarkel::views::testing {

class VirtualDisplay {
public:
    VirtualDisplay() = default;
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay() { stop(); }

    /// Starts the server, with `options` after its own (such as "-auth FILE"), and points DISPLAY
    /// at it; the reason it could not, or none.
    std::optional<std::string> start(const std::vector<std::string>& options = {}) {
        std::string program;
        for (const char* candidate : {"/usr/bin/Xvfb", "/bin/Xvfb", "/usr/local/bin/Xvfb"})
            if (::access(candidate, X_OK) == 0) program = candidate;
        if (program.empty()) return "Xvfb is not installed";
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) return "cannot make a pipe for Xvfb's display number";
        const std::string fd = std::to_string(pipe_fds[1]);
        std::vector<std::string> args = {program, "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "1280x1024x24"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) {
            ::close(pipe_fds[0]);
            ::close(pipe_fds[1]);
            return "cannot fork Xvfb";
        }
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
            if (::getppid() != parent) ::_exit(127);
            ::close(pipe_fds[0]);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        const std::optional<std::string> number = read_display_number(pipe_fds[0]);
        ::close(pipe_fds[0]);
        if (!number) {
            stop();
            return "Xvfb did not name its display within 10 s";
        }
        ::setenv("DISPLAY", (":" + *number).c_str(), 1);
        return std::nullopt;
    }

    void stop() {
        if (pid_ <= 0) return;
        tarkel::testing::end_child(pid_);
        pid_ = -1;
    }

private:
    // Xvfb writes the display number and a newline once it accepts clients.
    static std::optional<std::string> read_display_number(int fd) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (text.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char buffer[32];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) return std::nullopt;  // Xvfb ended without a display
            text.append(buffer, static_cast<std::size_t>(got));
        }
        text.erase(text.find('\n'));
        if (text.empty()) return std::nullopt;
        return text;
    }

    pid_t pid_ = -1;
};

/// The Qt platform of a program run on the display: offscreen, or xcb for a program whose Qt 3D
/// windows draw only on a real screen.
enum class DisplayPlatform { offscreen, xcb };

/// The private display of a test program whose every test draws on it, registered once at
/// namespace scope of one of its files: started before the first test (not when GoogleTest only
/// lists the tests), with `platform` selected, and ended after the last; `no_display` gets the
/// reason there is none, for the tests to fail or skip on.
///
///     std::optional<std::string> no_display;
///     [[maybe_unused]] const auto* const display =
///         ::testing::AddGlobalTestEnvironment(new DisplayForEveryTest(no_display, DisplayPlatform::xcb));
class DisplayForEveryTest final : public ::testing::Environment {
public:
    DisplayForEveryTest(std::optional<std::string>& no_display, DisplayPlatform platform)
        : no_display_(no_display), platform_(platform) {}
    void SetUp() override {
        no_display_ = display_.start();
        if (platform_ == DisplayPlatform::xcb) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    void TearDown() override { display_.stop(); }

private:
    std::optional<std::string>& no_display_;
    DisplayPlatform platform_;
    VirtualDisplay display_;
};

}  // namespace tarkel::views::testing
