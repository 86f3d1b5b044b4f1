// One real run of the PortAudio binding: a private PulseAudio server with a null sink, reached
// through ALSA's "pulse" device; a tone played by the echo-reference player must come back through
// the capture broker from the sink's monitor source. Skipped where PulseAudio is not installed.
#include "audio/audio_broker.h"
#include "audio/portaudio_backend.h"
#include "audio/reference_player.h"
#include "audio/tests/library_leaks.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>
#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarkel::audio {
namespace {

namespace fs = std::filesystem;

// A PulseAudio server of the test's own, on a socket in a temporary folder; killed with the test.
class PulseServer {
public:
    PulseServer() = default;
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;
    ~PulseServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            for (int i = 0; i < 200 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
    }

    /// Starts the server; the reason it could not, or none.
    std::optional<std::string> start() {
        std::string program;
        for (const char* candidate : {"/usr/bin/pulseaudio", "/bin/pulseaudio", "/usr/local/bin/pulseaudio"})
            if (::access(candidate, X_OK) == 0)
                program = candidate;
        if (program.empty())
            return "PulseAudio is not installed";
        fs::create_directories(dir_ / "pulse");
        socket_ = dir_ / "native";
        std::ofstream(dir_ / "client.conf") << "autospawn = no\n";

        const std::string home = "HOME=" + dir_.string();
        const std::string runtime = "XDG_RUNTIME_DIR=" + dir_.string();
        const std::string pulse_runtime = "PULSE_RUNTIME_PATH=" + (dir_ / "pulse").string();
        const std::string protocol = "module-native-protocol-unix socket=" + socket_.string() + " auth-anonymous=1";
        const std::string log = "--log-target=file:" + (dir_ / "server.log").string();
        std::vector<std::string> args = {program,         "-n",   "--daemonize=no", "--exit-idle-time=-1",
                                         "--use-pid-file=no", log, "-L",            protocol,
                                         "-L",            "module-null-sink sink_name=tarkel_null"};
        std::vector<std::string> env = {home, runtime, pulse_runtime, "PATH=/usr/bin:/bin"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0)
            return "cannot fork the PulseAudio server";
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
            if (::getppid() != parent)
                ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(socket_)) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return "the PulseAudio server did not start in this environment";
            }
            if (std::chrono::steady_clock::now() > deadline)
                return "the PulseAudio server did not open its socket within 10 s";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
        ::setenv("PULSE_CLIENTCONFIG", (dir_ / "client.conf").string().c_str(), 1);
        return std::nullopt;
    }

private:
    tarkel::testing::TempDir folder_;  // removed after the server is gone
    fs::path dir_ = folder_.path();
    pid_t pid_ = -1;
    fs::path socket_;
};

// Magnitude of one frequency in the signal (Goertzel), normalised by the length.
double tone_level(const std::vector<float>& x, double hz, double rate) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (float v : x) {
        const double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(x.size());
}

TEST(PulseAudioSmoke, AToneThroughANullSinkComesBackThroughTheBroker) {
    PulseServer server;
    if (const auto why = server.start())
        GTEST_SKIP() << *why;

    testing::LibraryLeaksIgnored library_leaks;
    PortAudioBackend backend;
    int pulse = -1;
    for (int i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info != nullptr && std::string(info->name) == "pulse" && info->maxInputChannels > 0 &&
            info->maxOutputChannels > 0)
            pulse = i;
    }
    if (pulse < 0)
        GTEST_SKIP() << "ALSA offers no 'pulse' device (the PulseAudio plug-in for ALSA is missing)";

    constexpr std::size_t capacity = 48000 * 6;
    std::vector<float> captured(capacity);
    std::atomic<std::size_t> filled{0};
    InputBroker broker(backend);
    Subscriber handle = broker.subscribe(make_subscriber([&](const CaptureBlock& block, std::string_view) {
                                             const std::size_t at = filled.load();
                                             const std::size_t n = std::min(block.frames, capacity - at);
                                             if (block.format == SampleFormat::float32) {
                                                 std::copy_n(block.float32().begin(), n, captured.begin() + at);
                                             } else {
                                                 for (std::size_t i = 0; i < n; ++i)
                                                     captured[at + i] = static_cast<float>(block.int32()[i]) * 4.656613e-10f;
                                             }
                                             filled.store(at + n);
                                         }),
                                         pulse, 1, 48000);

    std::vector<float> tone(48000 * 3 / 2);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48000.0));
    ReferencePlayer player(backend, signal::AudioView::vector(tone), 48000, pulse);
    player.start();
    EXPECT_TRUE(player.finished().wait(10.0)) << "the reference player never reached its end";
    const std::size_t wanted = filled.load() + 48000 / 2;
    (void)tarkel::testing::eventually([&] { return filled.load() >= std::min(wanted, capacity); }, std::chrono::seconds(5));
    EXPECT_FALSE(broker.check_first_callback_timeout());
    broker.unsubscribe(handle);
    player.stop();
    EXPECT_FALSE(broker.is_open());

    captured.resize(filled.load());
    ASSERT_GT(captured.size(), 48000u) << "less than a second was captured";
    // The tone arrives after some latency: judge the loudest 0.25 s window.
    double best_tone = 0.0;
    double best_other = 0.0;
    for (std::size_t start = 0; start + 12000 <= captured.size(); start += 6000) {
        const std::vector<float> window(captured.begin() + static_cast<std::ptrdiff_t>(start),
                                        captured.begin() + static_cast<std::ptrdiff_t>(start + 12000));
        const double level = tone_level(window, 1000.0, 48000.0);
        if (level > best_tone) {
            best_tone = level;
            best_other = tone_level(window, 1500.0, 48000.0);
        }
    }
    // Played at amplitude 0.5 through a unity null sink; allow a volume and resampling loss of 6 dB.
    EXPECT_GT(best_tone, 0.25) << "the played tone was not captured";
    EXPECT_LT(best_other, 0.1 * best_tone) << "the capture is not the tone";
}

}  // namespace
}  // namespace tarkel::audio
