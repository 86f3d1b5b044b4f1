#pragma once
#include "audio/sound_file.h"
#include "bench/bench_support.h"
#include "bench/side_process.h"
#include "dod_calibrator/ubf/cli/ubf_main.h"
#include "dod_calibrator/ubf/product/dod_calibrate.h"
#include "dod_calibrator/ubf/product/take.h"
#include "dod_calibrator/ubf/scratch.h"
#include "foundation/command_line_parser.h"
#include "foundation/thread_launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// What the memory benches of the command line's "full" preset share: the recordings they feed it,
// written to the temporary folder, and the sides that run it, each in a process of its own (this
// program again, under --side or --calibration-side), which print their figures for the bench.
namespace tarkel::bench::ubf_memory {

inline constexpr int RATE = 16000;
inline constexpr std::size_t CAPSULES = 4;

/// A talker (a 170 Hz tone and its harmonics, on for three seconds in four) on every capsule, one
/// sample later and 5 % quieter from each to the next, under independent uniform noise: `minutes`
/// at RATE, CAPSULES interleaved.
inline std::vector<float> take(int minutes) {
    const std::size_t n = static_cast<std::size_t>(minutes) * 60 * RATE;
    std::vector<float> x = lcg_noise(n * CAPSULES, 7, 0.005f);
    std::vector<float> talker(n + CAPSULES, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / RATE;
        if (std::fmod(t, 4.0) >= 3.0) continue;
        for (int k = 1; k <= 8; ++k)
            talker[i + CAPSULES] += static_cast<float>(0.05 * std::sin(2.0 * std::numbers::pi * 170.0 * k * t) / k);
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t m = 0; m < CAPSULES; ++m)
            x[i * CAPSULES + m] += (1.0f - 0.05f * static_cast<float>(m)) * talker[i + CAPSULES - m];
    return x;
}

/// This program's folder of recordings and takes (TempFolder), which the sides write their outputs
/// into beside their inputs.
inline const std::filesystem::path& scratch() {
    static const TempFolder folder;
    return folder.path();
}

/// The 16-bit recording of take(`minutes`) in scratch().
inline std::filesystem::path wav_of(int minutes) {
    return scratch() / ("bench_ubf_memory_" + std::to_string(minutes) + "min.wav");
}

/// Writes wav_of(`minutes`).
inline void write_take(int minutes) {
    const std::vector<float> x = take(minutes);
    audio::write_pcm16_wav(wav_of(minutes), signal::AudioView::matrix(x.data(), x.size() / CAPSULES, CAPSULES), RATE);
}

// A figure of this process's /proc/self/io so far: "read_bytes", "write_bytes" (bytes it dirtied,
// counted as it dirties them) or "cancelled_write_bytes" (of those, the bytes never written because
// their file went first).
inline double io_bytes(const std::string& name) {
    std::ifstream in("/proc/self/io");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return std::strtod(line.c_str() + name.size() + 1, nullptr);
    return 0.0;
}

// The bytes this process has had written to the disk so far.
inline double written_to_disk() { return io_bytes("write_bytes") - io_bytes("cancelled_write_bytes"); }

// The least and the most memory available while a side runs, read every 10 ms.
class AvailableWatch {
public:
    AvailableWatch()
        : reader_(foundation::start_thread("available-watch", [this](const std::stop_token& stop) {
              while (!stop.stop_requested()) {
                  const std::uint64_t now = available_bytes();
                  lowest_ = std::min<std::uint64_t>(lowest_, now);
                  highest_ = std::max<std::uint64_t>(highest_, now);
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })) {}
    // Stops the watch: what it saw is final.
    std::pair<double, double> seen() {
        reader_ = foundation::WorkerThread();
        return {static_cast<double>(lowest_.load()), static_cast<double>(highest_.load())};
    }

private:
    std::atomic<std::uint64_t> lowest_{UINT64_MAX}, highest_{0};
    foundation::WorkerThread reader_;  // last: stopped before the figures go
};

// What a side prints last: "peak=" its peak resident set in bytes, "seconds=" its time, "read=" the
// bytes it had read from the disk, "written=" those it wrote, "scratch=" the bytes of the scratch
// files it made, and "lowest=" and "highest=" the memory available while it ran.
inline void print_figures(double seconds, double read = 0.0, double written = 0.0,
                          std::pair<double, double> available = {}) {
    std::printf("peak=%llu seconds=%.6f read=%.0f written=%.0f scratch=%llu lowest=%.0f highest=%.0f\n",
                static_cast<unsigned long long>(foundation::peak_resident_set_bytes().value_or(0)), seconds, read,
                written, static_cast<unsigned long long>(ubf::take_scratch_tally().made), available.first,
                available.second);
}

// A process of its own: ubf on `input`, then its figures (print_figures).
inline int side(const std::string& input) {
    const std::string output = input + ".out.wav";
    const std::vector<std::string> args{input, output, "--preset", "full", "--quiet"};
    foundation::CommandLineOutput text;
    const double read_before = io_bytes("read_bytes"), written_before = written_to_disk();
    AvailableWatch watch;
    const auto start = std::chrono::steady_clock::now();
    const int status = ubf::ubf_main(args, text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::pair<double, double> available = watch.seen();
    // The scratch files' ends, which let their unwritten pages go, are counted too.
    ubf::wait_for_scratch_released();
    const double written = written_to_disk() - written_before;
    std::filesystem::remove(output);
    if (status != 0) {
        std::fprintf(stderr, "%s", text.err.c_str());
        return status;
    }
    print_figures(seconds, io_bytes("read_bytes") - read_before, written, available);
    return 0;
}

inline constexpr int TAKE_RATE = 48000, TAKE_MINUTES = 10;
inline constexpr std::size_t TAKE_CAPSULES = 4;

inline std::filesystem::path take_folder() { return scratch() / "bench_ubf_memory_take"; }

// A calibration take: the reference stimulus is noise swelling and fading three times a second in
// the first half and silent in the second; the capsules hear it (one omni, three gradients, one of
// them reversed) under faint noise of their own, which is all the second half, the noise-only span,
// holds.
inline void write_calibration_take(const std::filesystem::path& folder) {
    const std::size_t n = static_cast<std::size_t>(TAKE_MINUTES) * 60 * TAKE_RATE;
    const std::vector<float> noise = lcg_noise(n / 2, 11, 0.1f), hiss = lcg_noise(n * TAKE_CAPSULES, 13, 1e-3f);
    std::vector<float> ref(n, 0.0f), dut(n * TAKE_CAPSULES);
    for (std::size_t i = 0; i < n / 2; ++i)
        ref[i] =
            noise[i] *
            static_cast<float>(1.0 + 0.9 * std::sin(2.0 * std::numbers::pi * 3.0 * static_cast<double>(i) / TAKE_RATE));
    for (std::size_t i = 0; i < n; ++i) {
        const float g = i > 0 && i + 1 < n ? ref[i] - (ref[i - 1] + ref[i] + ref[i + 1]) / 3.0f : 0.0f;
        const std::array<float, TAKE_CAPSULES> heard{ref[i], g, -g, 0.5f * g};
        for (std::size_t m = 0; m < TAKE_CAPSULES; ++m)
            dut[i * TAKE_CAPSULES + m] = heard[m] + hiss[i * TAKE_CAPSULES + m];
    }
    std::filesystem::create_directories(folder);
    audio::write_float_sound_file(folder / "t_reference.wav", signal::AudioView::vector(ref), TAKE_RATE);
    audio::write_float_sound_file(folder / "t_dut.wav", signal::AudioView::matrix(dut.data(), n, TAKE_CAPSULES),
                                  TAKE_RATE);
    const std::string label(ubf::take::STD_LABEL);
    const int seconds = TAKE_MINUTES * 60;
    std::ofstream(folder / "t_labels.txt")
        << "0.0\t" << seconds << "\t" << label << "\n0.0\t" << seconds / 2 - 1 << "\t" << label << " clean prefix\n"
        << seconds / 2 + 0.5 << "\t" << seconds - 0.5 << "\t" << label << " noise only\n";
}

// A process of its own: the calibration of the take in `folder`, then "peak=" and "seconds=" as side.
inline int calibration_side(const std::filesystem::path& folder) {
    const std::filesystem::path out = folder / "out";
    const auto start = std::chrono::steady_clock::now();
    try {
        (void)ubf::dod_calibrate::generate_calibration(folder, {0, 1, 2, 3}, "Bench", out);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove_all(out);
    print_figures(seconds);
    return 0;
}

/// The side a bench's process was started as, run to its exit status; none for the bench itself.
[[nodiscard]] inline std::optional<int> run_as_side(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--side") return side(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--calibration-side") return calibration_side(argv[2]);
    return std::nullopt;
}

/// The figures of a side's runs, one a run.
struct Figures {
    std::vector<double> peak_bytes, seconds, read_bytes, written_bytes, scratch_bytes, lowest_bytes, highest_bytes;
};

/// This program again as `flag` `input` (run_as_side), its figures added to `seen`.
inline void run_side(const char* flag, const std::filesystem::path& input, Figures& seen) {
    const std::map<std::string, double> figures = side_figures({flag, input.string()}, "peak");
    seen.peak_bytes.push_back(figures.at("peak"));
    seen.seconds.push_back(figures.at("seconds"));
    seen.read_bytes.push_back(figures.at("read"));
    seen.written_bytes.push_back(figures.at("written"));
    seen.scratch_bytes.push_back(figures.at("scratch"));
    seen.lowest_bytes.push_back(figures.at("lowest"));
    seen.highest_bytes.push_back(figures.at("highest"));
}

/// Drops the file's pages from the page cache, so that a run reads its recording from the disk.
inline void drop_cached(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + file.string());
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

}  // namespace tarkel::bench::ubf_memory
