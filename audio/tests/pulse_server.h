#pragma once
#include "audio/audio_backend.h"
#include "foundation/tests/child_process.h"
#include "foundation/tests/test_support.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A PulseAudio server of the test's own, for tests of the PortAudio binding on a real sound path
// without a sound card: forked with a private HOME and XDG_RUNTIME_DIR in a temporary folder, a
// null sink, its socket named in PULSE_SERVER for the ALSA "pulse" plug-in, killed with the test.
// Start it before the binding initialises the library, which lists the devices only then:
//
//     PulseServer server;
//     if (const auto why = server.start()) GTEST_SKIP() << *why;
//     PortAudioBackend backend;
//     const auto pulse = pulse_device(backend);
//     if (!pulse) GTEST_SKIP() << NO_PULSE_DEVICE;
//
// While no stream plays into it, a null sink renders 2 s ahead at a time (its largest latency),
// and a capture that opens on its monitor then gets its first block only at the next of those
// renders: up to 2 s later, where a microphone answers within the capture's own latency. A test
// whose capture must deliver before anything plays asks for IdleSink::kept_running.
namespace tarkel::audio::testing {

namespace fs = std::filesystem;

/// How the server's null sink spends the time while nothing plays into it.
enum class IdleSink {
    /// As PulseAudio leaves it: rendering ahead by its largest latency.
    renders_ahead,
    /// Fed silence from the start by a loopback that asks for 20 ms, at 48000 Hz, so that its
    /// monitor delivers like a microphone: the first block within tens of milliseconds.
    kept_running,
};

class PulseServer {
public:
    explicit PulseServer(IdleSink idle = IdleSink::renders_ahead) : idle_(idle) {}
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;
    ~PulseServer() { stop(); }

    /// Ends the server, as a sound server that goes away leaves its clients; nothing when it is
    /// not running.
    void stop() {
        if (pid_ <= 0) return;
        tarkel::testing::end_child(pid_);
        pid_ = -1;
    }

    /// Starts the server; the reason it could not, or none.
    std::optional<std::string> start() {
        std::string program;
        for (const char* candidate : {"/usr/bin/pulseaudio", "/bin/pulseaudio", "/usr/local/bin/pulseaudio"})
            if (::access(candidate, X_OK) == 0) program = candidate;
        if (program.empty()) return "PulseAudio is not installed";
        fs::create_directories(dir_ / "pulse");
        socket_ = dir_ / "native";
        std::ofstream(dir_ / "client.conf") << "autospawn = no\n";

        const std::string home = "HOME=" + dir_.string();
        const std::string runtime = "XDG_RUNTIME_DIR=" + dir_.string();
        const std::string pulse_runtime = "PULSE_RUNTIME_PATH=" + (dir_ / "pulse").string();
        const std::string protocol = "module-native-protocol-unix socket=" + socket_.string() + " auth-anonymous=1";
        const std::string log = "--log-target=file:" + (dir_ / "server.log").string();
        std::vector<std::string> args = {program,
                                         "-n",
                                         "--daemonize=no",
                                         "--exit-idle-time=-1",
                                         "--use-pid-file=no",
                                         log,
                                         "-L",
                                         protocol,
                                         "-L",
                                         "module-null-sink sink_name=tarkel_null"};
        if (idle_ == IdleSink::kept_running) {
            // The loopback joins while the sink is suspended, so that the sink's first render
            // after the resume already keeps the loopback's short latency; the silent source
            // must not become the default one, which the "pulse" capture records.
            args.back() += " rate=48000";
            std::ofstream(dir_ / "kept_running.pa")
                << "suspend-sink tarkel_null 1\n"
                << "load-module module-null-source source_name=tarkel_silence rate=48000\n"
                << "load-module module-loopback source=tarkel_silence sink=tarkel_null latency_msec=20\n"
                << "suspend-sink tarkel_null 0\n"
                << "set-default-source tarkel_null.monitor\n";
            args.push_back("-F");
            args.push_back((dir_ / "kept_running.pa").string());
        }
        std::vector<std::string> env = {home, runtime, pulse_runtime, "PATH=/usr/bin:/bin"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) return "cannot fork the PulseAudio server";
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
            if (::getppid() != parent) ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        bool ended = false;
        const bool opened = tarkel::testing::eventually(
            [&] {
                if (fs::exists(socket_)) return true;
                ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
                return ended;
            },
            std::chrono::seconds(10), [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
        if (ended) {
            pid_ = -1;
            return "the PulseAudio server did not start in this environment";
        }
        if (!opened) return "the PulseAudio server did not open its socket within 10 s";
        ::setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
        ::setenv("PULSE_CLIENTCONFIG", (dir_ / "client.conf").string().c_str(), 1);
        return std::nullopt;
    }

    /// Suspends the null sink, or resumes it, as `pactl suspend-sink` does; why it could not, or none.
    std::optional<std::string> suspend_sink(bool suspended) {
        const tarkel::testing::ProgramRun run = tarkel::testing::run_program(
            "/usr/bin/pactl", {"suspend-sink", "tarkel_null", suspended ? "1" : "0"}, {}, dir_);
        if (run.exit_code != 0) return "pactl suspend-sink failed: " + run.err;
        return std::nullopt;
    }

private:
    IdleSink idle_;
    // Removed after the server is gone; its socket's path fits an address however deep TMPDIR is.
    tarkel::testing::TempDir folder_ = tarkel::testing::socket_temp_dir();
    fs::path dir_ = folder_.path();
    pid_t pid_ = -1;
    fs::path socket_;
};

/// Why a test skips when ALSA lists no "pulse" device.
inline constexpr const char* NO_PULSE_DEVICE =
    "ALSA offers no 'pulse' device (the PulseAudio plug-in for ALSA is missing)";

/// The index of ALSA's "pulse" device when the backend lists it with inputs and outputs.
inline std::optional<int> pulse_device(AudioBackend& backend) {
    const std::vector<DeviceInfo> devices = backend.devices();
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].name == "pulse" && devices[i].max_input_channels > 0 && devices[i].max_output_channels > 0)
            return static_cast<int>(i);
    return std::nullopt;
}

}  // namespace tarkel::audio::testing
