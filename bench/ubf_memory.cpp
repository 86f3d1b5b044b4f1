// The command line's own run, the "full" preset found blind, on a 4-capsule recording at 16 kHz of 1,
// 10 and 60 minutes and an 8-capsule one at 48 kHz of 60 minutes: each run in a process of its own
// (the ubf entry point on a WAV file written to the temporary folder beforehand and deleted after),
// in rounds that alternate the order of the lengths so that every length sees the same moments of a
// shared machine. Prints, per length, the median peak resident set against its bound (1 GB for four
// capsules, 1.5 GB for eight at 48 kHz, at every length: the recording is read as the run goes) and
// the median seconds per minute of recording (a run linear in length takes the same at every
// length), with the load average seen, and whether the longest length's time per minute stays
// within 1.5 times the shortest's. A length whose peak, extrapolated from the shorter ones, would
// not fit in 80% of the memory the machine has available is not run, and the line says so: a run
// past it would take the machine's memory from everything else on it. Each round also generates a
// device calibration from a 10-minute four-capsule take at 48 kHz in a process of its own, whose
// peak is held to twice the take's capsules in single precision and 512 MB.
//
// Then the 60-minute 4-capsule run in pairs: on the machine as it is and beside a balloon process
// that keeps the memory available at or under TARKEL_BENCH_LEFT_MB (2500 MB by default, never under
// 2048), in alternating order, the recording's pages dropped from the cache before each. The
// balloon follows what others take and give back throughout; each run tells the least and the most
// memory available it saw while it ran, and a pair whose tight run saw more than 3 GB is unsettled
// and does not count. Pairs run until three are settled (at most TARKEL_BENCH_TIGHT_ROUNDS, 6 by
// default). Prints the tight run's time against the other's (target: at most 2 times), the bytes it
// read from the disk, less the recording's, against the bytes of the scratch files it made (target:
// at most 2.5 times), and what each run wrote to the disk (the bytes it dirtied less those its
// files' ends let go unwritten, /proc/self/io) against those scratch bytes (target: at most 1.3).
#include "audio/sound_file.h"
#include "bench/bench_support.h"
#include "bench/noise_recording.h"
#include "dod_calibrator/ubf/cli/ubf_main.h"
#include "dod_calibrator/ubf/product/dod_calibrate.h"
#include "dod_calibrator/ubf/product/take.h"
#include "dod_calibrator/ubf/scratch.h"
#include "foundation/command_line_parser.h"
#include "foundation/console.h"
#include "foundation/index_workers.h"
#include "foundation/subprocess.h"
#include "foundation/text.h"
#include "foundation/thread_launcher.h"

#include <benchmark/benchmark.h>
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
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int RATE = 16000;
constexpr std::size_t CAPSULES = 4;
const std::vector<int> MINUTES{1, 10, 60};

// A talker (a 170 Hz tone and its harmonics, on for three seconds in four) on every capsule, one
// sample later and 5 % quieter from each to the next, under independent uniform noise.
std::vector<float> take(int minutes) {
    const std::size_t n = static_cast<std::size_t>(minutes) * 60 * RATE;
    std::vector<float> x = tarkel::bench::lcg_noise(n * CAPSULES, 7, 0.005f);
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

std::filesystem::path wav_of(int minutes) {
    return std::filesystem::temp_directory_path() / ("bench_ubf_memory_" + std::to_string(minutes) + "min.wav");
}

// A figure of this process's /proc/self/io so far: "read_bytes", "write_bytes" (bytes it dirtied,
// counted as it dirties them) or "cancelled_write_bytes" (of those, the bytes never written because
// their file went first).
double io_bytes(const std::string& name) {
    std::ifstream in("/proc/self/io");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return std::strtod(line.c_str() + name.size() + 1, nullptr);
    return 0.0;
}

// The bytes this process has had written to the disk so far.
double written_to_disk() { return io_bytes("write_bytes") - io_bytes("cancelled_write_bytes"); }

// The least and the most memory available while a side runs, read every 10 ms.
class AvailableWatch {
public:
    AvailableWatch()
        : reader_(tarkel::foundation::start_thread("available-watch", [this](const std::stop_token& stop) {
              while (!stop.stop_requested()) {
                  const std::uint64_t now = tarkel::bench::available_bytes();
                  lowest_ = std::min<std::uint64_t>(lowest_, now);
                  highest_ = std::max<std::uint64_t>(highest_, now);
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })) {}
    // Stops the watch: what it saw is final.
    std::pair<double, double> seen() {
        reader_ = tarkel::foundation::WorkerThread();
        return {static_cast<double>(lowest_.load()), static_cast<double>(highest_.load())};
    }

private:
    std::atomic<std::uint64_t> lowest_{UINT64_MAX}, highest_{0};
    tarkel::foundation::WorkerThread reader_;  // last: stopped before the figures go
};

// What a side prints last, for run_side: "peak=" its peak resident set in bytes, "seconds=" its
// time, "read=" the bytes it had read from the disk, "written=" those it wrote, "scratch=" the
// bytes of the scratch files it made, and "lowest=" and "highest=" the memory available while it ran.
void print_figures(double seconds, double read = 0.0, double written = 0.0, std::pair<double, double> available = {}) {
    std::printf("peak=%llu seconds=%.6f read=%.0f written=%.0f scratch=%llu lowest=%.0f highest=%.0f\n",
                static_cast<unsigned long long>(tarkel::bench::peak_rss()), seconds, read, written,
                static_cast<unsigned long long>(tarkel::ubf::take_scratch_tally().made), available.first,
                available.second);
}

// A process of its own: ubf on `input`, then its figures (print_figures).
int side(const std::string& input) {
    const std::string output = input + ".out.wav";
    const std::vector<std::string> args{input, output, "--preset", "full", "--quiet"};
    tarkel::foundation::CommandLineOutput text;
    const double read_before = io_bytes("read_bytes"), written_before = written_to_disk();
    AvailableWatch watch;
    const auto start = std::chrono::steady_clock::now();
    const int status = tarkel::ubf::ubf_main(args, text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::pair<double, double> available = watch.seen();
    // The scratch files' ends, which let their unwritten pages go, are counted too.
    tarkel::ubf::wait_for_scratch_released();
    const double written = written_to_disk() - written_before;
    std::filesystem::remove(output);
    if (status != 0) {
        std::fprintf(stderr, "%s", text.err.c_str());
        return status;
    }
    print_figures(seconds, io_bytes("read_bytes") - read_before, written, available);
    return 0;
}

constexpr int TAKE_RATE = 48000, TAKE_MINUTES = 10;
constexpr std::size_t TAKE_CAPSULES = 4;

std::filesystem::path take_folder() { return std::filesystem::temp_directory_path() / "bench_ubf_memory_take"; }

// A calibration take: the reference stimulus is noise swelling and fading three times a second in
// the first half and silent in the second; the capsules hear it (one omni, three gradients, one of
// them reversed) under faint noise of their own, which is all the second half, the noise-only span,
// holds.
void write_take(const std::filesystem::path& folder) {
    const std::size_t n = static_cast<std::size_t>(TAKE_MINUTES) * 60 * TAKE_RATE;
    const std::vector<float> noise = tarkel::bench::lcg_noise(n / 2, 11, 0.1f),
                             hiss = tarkel::bench::lcg_noise(n * TAKE_CAPSULES, 13, 1e-3f);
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
    tarkel::audio::write_float_sound_file(folder / "t_reference.wav", tarkel::signal::AudioView::vector(ref),
                                          TAKE_RATE);
    tarkel::audio::write_float_sound_file(folder / "t_dut.wav",
                                          tarkel::signal::AudioView::matrix(dut.data(), n, TAKE_CAPSULES), TAKE_RATE);
    const std::string label(tarkel::ubf::take::STD_LABEL);
    const int seconds = TAKE_MINUTES * 60;
    std::ofstream(folder / "t_labels.txt")
        << "0.0\t" << seconds << "\t" << label << "\n0.0\t" << seconds / 2 - 1 << "\t" << label << " clean prefix\n"
        << seconds / 2 + 0.5 << "\t" << seconds - 0.5 << "\t" << label << " noise only\n";
}

// A process of its own: the calibration of the take in `folder`, then "peak=" and "seconds=" as side.
int calibration_side(const std::filesystem::path& folder) {
    const std::filesystem::path out = folder / "out";
    const auto start = std::chrono::steady_clock::now();
    try {
        (void)tarkel::ubf::dod_calibrate::generate_calibration(folder, {0, 1, 2, 3}, "Bench", out);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove_all(out);
    print_figures(seconds);
    return 0;
}

struct Figures {
    std::vector<double> peak_bytes, seconds, read_bytes, written_bytes, scratch_bytes, lowest_bytes, highest_bytes;
};
std::map<int, Figures> figures;
Figures calibration;
std::map<int, std::string> not_run;
std::vector<double> load_seen;

double load_average() {
    std::ifstream in("/proc/loadavg");
    double one_minute = -1.0;
    in >> one_minute;
    return one_minute;
}

double available_bytes() { return static_cast<double>(tarkel::bench::available_bytes()); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The bound on a run's peak at every length: the recording streams, and its long arrays are held in
// scratch files.
constexpr double BOUND_BYTES = 1e9;

// The bound on a calibration's peak: twice the float32 size of the channels it uses, and 512 MB.
double calibration_bound_bytes() {
    return 2.0 * static_cast<double>(TAKE_MINUTES) * 60.0 * TAKE_RATE * TAKE_CAPSULES * sizeof(float) + 512e6;
}

// The hour of eight capsules at 48 kHz, dense noise in 16-bit samples, and the bound on its peak.
constexpr int EIGHT_MINUTES = 60, EIGHT_RATE = 48000, EIGHT_CAPSULES = 8;
constexpr double EIGHT_BOUND_BYTES = 1.5e9;
Figures eight;

std::filesystem::path eight_wav() {
    return std::filesystem::temp_directory_path() / "bench_ubf_memory_8_capsules_60min.wav";
}

// The peak of `minutes`, on the line through the two longest lengths measured so far.
double predicted_peak(int minutes) {
    std::vector<int> done;
    for (const auto& [length, seen] : figures)
        if (!seen.peak_bytes.empty()) done.push_back(length);
    if (done.size() < 2) return 0.0;
    const int a = done[done.size() - 2], b = done.back();
    const double pa = median(figures[a].peak_bytes), pb = median(figures[b].peak_bytes);
    return pb + (pb - pa) / (b - a) * (minutes - b);
}

// This program again as `flag` `input`, its peak and seconds added to `seen`.
void run_side(const char* flag, const std::filesystem::path& input, const std::string& name, Figures& seen) {
    const tarkel::foundation::ProcessOutcome outcome = tarkel::foundation::run_process(
        {std::filesystem::canonical("/proc/self/exe").string(), flag, input.string()}, std::chrono::minutes(30));
    const std::size_t at = outcome.stdout_tail.rfind("peak=");
    const std::size_t sec = outcome.stdout_tail.rfind("seconds=");
    if (!outcome.succeeded() || at == std::string::npos || sec == std::string::npos)
        throw std::runtime_error(name + " failed: " + outcome.stderr_tail.substr(0, 2000));
    seen.peak_bytes.push_back(std::strtod(outcome.stdout_tail.c_str() + at + 5, nullptr));
    seen.seconds.push_back(std::strtod(outcome.stdout_tail.c_str() + sec + 8, nullptr));
    const std::size_t read = outcome.stdout_tail.rfind("read="), made = outcome.stdout_tail.rfind("scratch=");
    const std::size_t written = outcome.stdout_tail.rfind("written=");
    if (read != std::string::npos)
        seen.read_bytes.push_back(std::strtod(outcome.stdout_tail.c_str() + read + 5, nullptr));
    if (written != std::string::npos)
        seen.written_bytes.push_back(std::strtod(outcome.stdout_tail.c_str() + written + 8, nullptr));
    if (made != std::string::npos)
        seen.scratch_bytes.push_back(std::strtod(outcome.stdout_tail.c_str() + made + 8, nullptr));
    const std::size_t lowest = outcome.stdout_tail.rfind("lowest="), highest = outcome.stdout_tail.rfind("highest=");
    if (lowest != std::string::npos)
        seen.lowest_bytes.push_back(std::strtod(outcome.stdout_tail.c_str() + lowest + 7, nullptr));
    if (highest != std::string::npos)
        seen.highest_bytes.push_back(std::strtod(outcome.stdout_tail.c_str() + highest + 8, nullptr));
}

void run_length(int minutes) {
    if (not_run.contains(minutes)) return;
    const double predicted = predicted_peak(minutes);
    if (predicted > 0.8 * available_bytes()) {
        not_run[minutes] = "not run: its predicted peak " + tarkel::foundation::format_g(predicted / 1e9, 3) +
                           " GB is more than 80% of the " + tarkel::foundation::format_g(available_bytes() / 1e9, 3) +
                           " GB the machine has available";
        return;
    }
    const std::filesystem::path wav = wav_of(minutes);
    {
        const std::vector<float> x = take(minutes);
        tarkel::audio::write_pcm16_wav(wav, tarkel::signal::AudioView::matrix(x.data(), x.size() / CAPSULES, CAPSULES),
                                       RATE);
    }
    run_side("--side", wav, "the " + std::to_string(minutes) + "-minute side", figures[minutes]);
    std::filesystem::remove(wav);
}

// One round: every length, shortest first in odd rounds and longest first in even ones (a length
// is only predicted from the shorter ones, so the first round always runs them in order).
void run_rounds(benchmark::State& state) {
    write_take(take_folder());
    tarkel::bench::write_noise_recording(eight_wav(), EIGHT_MINUTES, EIGHT_CAPSULES, EIGHT_RATE,
                                         tarkel::bench::NoiseSamples::pcm16, 0.1f);
    const struct TakeRemover {
        ~TakeRemover() {
            std::filesystem::remove_all(take_folder());
            std::filesystem::remove(eight_wav());
        }
    } remover;
    bool shortest_first = true;
    for (auto _ : state) {
        std::vector<int> order = MINUTES;
        if (!shortest_first) std::reverse(order.begin(), order.end());
        const auto start = std::chrono::steady_clock::now();
        try {
            for (const int minutes : order) run_length(minutes);
            run_side("--side", eight_wav(), "the 8-capsule side", eight);
            run_side("--calibration-side", take_folder(), "the calibration side", calibration);
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        load_seen.push_back(load_average());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        shortest_first = !shortest_first;
    }
}

constexpr int TIGHT_MINUTES = 60;
// A pair whose tight run saw more memory available than this is unsettled.
constexpr double SETTLED_AVAILABLE = 3e9;
constexpr std::size_t SETTLED_PAIRS = 3;
Figures as_is, tight;
Figures as_is_all, tight_all;  // every pair's, settled or not
std::size_t pairs_run = 0;
std::vector<double> unsettled_highest;  // the most available in each unsettled pair's tight run

// The most memory the balloon leaves available.
double ceiling_bytes() { return std::max(2048, tarkel::bench::env_count("TARKEL_BENCH_LEFT_MB", 2500)) * 1e6; }

// Drops the file's pages from the page cache, so that each run reads its recording from the disk.
void drop_cached(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + file.string());
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Pairs of runs of the longest take, on the machine as it is and beside the balloon, which goes
// with its run, in alternating order, until SETTLED_PAIRS pairs are settled.
void run_tight_rounds(benchmark::State& state) {
    const std::filesystem::path wav = wav_of(TIGHT_MINUTES);
    const struct WavRemover {
        const std::filesystem::path& wav;
        ~WavRemover() { std::filesystem::remove(wav); }
    } remover{wav};
    {
        const std::vector<float> x = take(TIGHT_MINUTES);
        tarkel::audio::write_pcm16_wav(wav, tarkel::signal::AudioView::matrix(x.data(), x.size() / CAPSULES, CAPSULES),
                                       RATE);
    }
    const double wav_bytes = static_cast<double>(std::filesystem::file_size(wav));
    const std::string name = "the " + std::to_string(TIGHT_MINUTES) + "-minute side";
    const auto max_pairs = static_cast<std::size_t>(tarkel::bench::env_count("TARKEL_BENCH_TIGHT_ROUNDS", 6));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        try {
            while (tight.seconds.size() < SETTLED_PAIRS && pairs_run < max_pairs) {
                Figures free_side, tight_side;
                const auto run_free = [&] {
                    drop_cached(wav);
                    run_side("--side", wav, name, free_side);
                };
                const auto run_tight = [&] {
                    // What the balloon leaves lies between its left and that and its slack: the
                    // ceiling is what it lets pass.
                    const tarkel::bench::Balloon balloon(static_cast<std::uint64_t>(ceiling_bytes()) -
                                                         tarkel::bench::Balloon::SLACK);
                    drop_cached(wav);
                    balloon.settle();
                    run_side("--side", wav, name + " with memory tight", tight_side);
                    // What the run read beside its recording came back from its scratch files.
                    tight_side.read_bytes.back() = std::max(0.0, tight_side.read_bytes.back() - wav_bytes);
                };
                if (pairs_run % 2 == 0) {
                    run_free();
                    run_tight();
                } else {
                    run_tight();
                    run_free();
                }
                ++pairs_run;
                for (auto [into, from] : {std::pair{&as_is_all, &free_side}, std::pair{&tight_all, &tight_side}}) {
                    into->seconds.push_back(from->seconds.back());
                    into->read_bytes.push_back(from->read_bytes.back());
                    into->written_bytes.push_back(from->written_bytes.back());
                    into->scratch_bytes.push_back(from->scratch_bytes.back());
                    into->lowest_bytes.push_back(from->lowest_bytes.back());
                }
                if (tight_side.highest_bytes.back() > SETTLED_AVAILABLE) {
                    unsettled_highest.push_back(tight_side.highest_bytes.back());
                    continue;
                }
                for (auto [into, from] : {std::pair{&as_is, &free_side}, std::pair{&tight, &tight_side}}) {
                    into->seconds.push_back(from->seconds.back());
                    into->read_bytes.push_back(from->read_bytes.back());
                    into->written_bytes.push_back(from->written_bytes.back());
                    into->scratch_bytes.push_back(from->scratch_bytes.back());
                }
                tight.lowest_bytes.push_back(tight_side.lowest_bytes.back());
                tight.highest_bytes.push_back(tight_side.highest_bytes.back());
            }
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// The lines of the memory-tight pairs.
std::string tight_line() {
    using tarkel::bench::recorded_side;
    using tarkel::bench::verdict_now;
    using tarkel::foundation::format_g;
    if (pairs_run == 0) return {};
    const auto gb = [](double bytes) { return format_g(bytes / 1e9, 3) + " GB"; };
    std::string text = "\nubf full preset, 4 capsules at 16 kHz, " + std::to_string(TIGHT_MINUTES) + " min, " +
                       std::to_string(pairs_run) +
                       " alternating pairs on the machine as it is and beside a balloon keeping the memory "
                       "available at or under " +
                       gb(ceiling_bytes()) + ": " + std::to_string(tight.seconds.size()) + " settled";
    if (!unsettled_highest.empty())
        text += ", " + std::to_string(unsettled_highest.size()) + " unsettled (their tight runs saw up to " +
                gb(*std::max_element(unsettled_highest.begin(), unsettled_highest.end())) + " available, over " +
                gb(SETTLED_AVAILABLE) + ")";
    text += "\n";
    if (tight.seconds.size() < SETTLED_PAIRS) {
        // What the pairs measured all the same, for what it is worth.
        std::vector<double> slower, read_back, written;
        for (std::size_t i = 0; i < tight_all.seconds.size(); ++i) {
            slower.push_back(tight_all.seconds[i] / as_is_all.seconds[i]);
            read_back.push_back(tight_all.read_bytes[i] / std::max(tight_all.scratch_bytes[i], 1.0));
            written.push_back(std::max(as_is_all.written_bytes[i] / std::max(as_is_all.scratch_bytes[i], 1.0),
                                       tight_all.written_bytes[i] / std::max(tight_all.scratch_bytes[i], 1.0)));
        }
        return text + "  fewer than " + std::to_string(SETTLED_PAIRS) + " settled pairs: no verdict; over all " +
               std::to_string(pairs_run) + " pairs, unsettled: with memory tight " +
               format_g(median(tight_all.seconds), 4) + " s against " + format_g(median(as_is_all.seconds), 4) +
               " s (" + format_g(median(slower), 3) + " times), lowest memory available " +
               gb(*std::min_element(tight_all.lowest_bytes.begin(), tight_all.lowest_bytes.end())) + ", read back " +
               format_g(median(read_back), 3) + " times and written " + format_g(median(written), 3) + " times the " +
               format_g(median(tight_all.scratch_bytes) / 1e9, 4) + " GB of scratch files made, at " +
               tarkel::bench::load_text() + "\n";
    }
    std::vector<double> slower, read_back, written_free, written_tight, written_most;
    for (std::size_t i = 0; i < tight.seconds.size(); ++i) {
        slower.push_back(tight.seconds[i] / as_is.seconds[i]);
        read_back.push_back(tight.read_bytes[i] / std::max(tight.scratch_bytes[i], 1.0));
        written_free.push_back(as_is.written_bytes[i] / std::max(as_is.scratch_bytes[i], 1.0));
        written_tight.push_back(tight.written_bytes[i] / std::max(tight.scratch_bytes[i], 1.0));
        written_most.push_back(std::max(written_free.back(), written_tight.back()));
    }
    const double ratio = median(slower), reread = median(read_back), wrote = median(written_most);
    text += "  with memory tight " + format_g(median(tight.seconds), 4) + " s against " +
            format_g(median(as_is.seconds), 4) + " s: " + format_g(ratio, 3) +
            " times (at most 2: " + verdict_now(ratio <= 2.0, {recorded_side("tight 60 min slower", slower)}) +
            "); memory available during the tight runs lowest " +
            gb(*std::min_element(tight.lowest_bytes.begin(), tight.lowest_bytes.end())) + ", highest " +
            gb(*std::max_element(tight.highest_bytes.begin(), tight.highest_bytes.end())) + "\n";
    text += "  read back with memory tight " + format_g(median(tight.read_bytes) / 1e9, 4) + " GB against " +
            format_g(median(tight.scratch_bytes) / 1e9, 4) + " GB of scratch files made: " + format_g(reread, 3) +
            " times (at most 2.5: " + verdict_now(reread <= 2.5, {recorded_side("tight 60 min read back", read_back)}) +
            ")\n";
    text += "  written to the disk " + format_g(median(as_is.written_bytes) / 1e9, 4) + " GB with memory free, " +
            format_g(median(tight.written_bytes) / 1e9, 4) + " GB with memory tight, against " +
            format_g(median(tight.scratch_bytes) / 1e9, 4) +
            " GB of scratch files made: " + format_g(median(written_free), 3) + " and " +
            format_g(median(written_tight), 3) +
            " times (at most 1.3: " + verdict_now(wrote <= 1.3, {recorded_side("60 min written", written_most)}) +
            ")\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--side") return side(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--calibration-side") return calibration_side(argv[2]);
    benchmark::RegisterBenchmark("ubf_full_4_capsules_16k/1_10_60_minutes", run_rounds)
        ->Unit(benchmark::kSecond)
        ->UseManualTime()
        ->Iterations(2);
    benchmark::RegisterBenchmark("ubf_full_4_capsules_16k/60_minutes_memory_tight", run_tight_rounds)
        ->Unit(benchmark::kSecond)
        ->UseManualTime()
        ->Iterations(1);
    tarkel::bench::RatioReporter reporter;
    if (!tarkel::bench::run_benchmarks(argc, argv, reporter, tarkel::bench::Rounds::paired_inside)) return 1;

    using tarkel::foundation::format_g;
    using tarkel::foundation::write_out;
    if (!load_seen.empty())
        write_out("\nubf full preset, 4 capsules at 16 kHz, " + std::to_string(load_seen.size()) +
                  " rounds alternating the order of the lengths (load average " + format_g(median(load_seen), 3) +
                  " on " + std::to_string(tarkel::foundation::machine_cores()) + " cores):\n");
    for (const int minutes : MINUTES) {
        const std::string label = "  " + std::to_string(minutes) + " min: ";
        if (const auto skipped = not_run.find(minutes); skipped != not_run.end()) {
            write_out(label + skipped->second + "\n");
            continue;
        }
        const Figures& seen = figures[minutes];
        if (seen.peak_bytes.empty()) continue;
        const double peak = median(seen.peak_bytes), bound = BOUND_BYTES;
        write_out(
            label + "peak " + format_g(peak / 1e6, 5) + " MB (" + format_g(peak / 1e6 / minutes, 4) +
            " MB per minute; bound " + format_g(bound / 1e6, 5) + " MB: " +
            tarkel::bench::verdict_now(peak <= bound, {tarkel::bench::recorded_side(label + "peak", seen.peak_bytes)}) +
            "), " + format_g(median(seen.seconds) / minutes, 4) + " s per minute of recording\n");
    }
    // Time per minute of recording is the same at every length for a run linear in length: the
    // longest length run against the shortest, round by round (the rounds run every length).
    std::vector<int> ran;
    for (const int minutes : MINUTES)
        if (!figures[minutes].seconds.empty()) ran.push_back(minutes);
    if (ran.size() >= 2) {
        const int shortest = ran.front(), longest = ran.back();
        auto per_minute = [](const Figures& seen, int minutes) {
            std::vector<double> each;
            for (const double seconds : seen.seconds) each.push_back(seconds / minutes);
            return each;
        };
        const std::vector<double> long_rounds = per_minute(figures[longest], longest);
        const std::vector<double> short_rounds = per_minute(figures[shortest], shortest);
        const double ratio = median(long_rounds) / median(short_rounds);
        const std::string label =
            "  time per minute, " + std::to_string(longest) + " min over " + std::to_string(shortest) + " min: ";
        write_out(
            label + format_g(ratio, 3) + " (linear within 1.5: " +
            tarkel::bench::verdict_now(ratio <= 1.5, {tarkel::bench::recorded_side(label + "long", long_rounds),
                                                      tarkel::bench::recorded_side(label + "short", short_rounds)}) +
            ")\n");
    }
    if (!eight.peak_bytes.empty()) {
        const std::string label = "  " + std::to_string(EIGHT_MINUTES) + " min of " + std::to_string(EIGHT_CAPSULES) +
                                  " capsules at " + std::to_string(EIGHT_RATE / 1000) + " kHz: ";
        const double peak = median(eight.peak_bytes);
        write_out(label + "peak " + format_g(peak / 1e6, 5) + " MB (bound " + format_g(EIGHT_BOUND_BYTES / 1e6, 5) +
                  " MB: " +
                  tarkel::bench::verdict_now(peak <= EIGHT_BOUND_BYTES,
                                             {tarkel::bench::recorded_side(label + "peak", eight.peak_bytes)}) +
                  "), " + format_g(median(eight.seconds), 4) + " s, " + format_g(median(eight.scratch_bytes) / 1e9, 4) +
                  " GB of scratch files made\n");
    }
    if (!calibration.peak_bytes.empty()) {
        const std::string label = "  calibration of a " + std::to_string(TAKE_MINUTES) + "-minute take, " +
                                  std::to_string(TAKE_CAPSULES) + " capsules at " + std::to_string(TAKE_RATE / 1000) +
                                  " kHz: ";
        const double peak = median(calibration.peak_bytes), bound = calibration_bound_bytes();
        write_out(label + "peak " + format_g(peak / 1e6, 5) + " MB (bound " + format_g(bound / 1e6, 5) + " MB: " +
                  tarkel::bench::verdict_now(peak <= bound,
                                             {tarkel::bench::recorded_side(label + "peak", calibration.peak_bytes)}) +
                  "), " + format_g(median(calibration.seconds), 4) + " s\n");
    }
    write_out(tight_line());
    return 0;
}
