// The command line's own run, the "full" preset found blind, on a 4-capsule recording at 16 kHz of 1,
// 10 and 60 minutes: each run in a process of its own (the ubf entry point on a WAV file written to
// the temporary folder beforehand and deleted after), in rounds that alternate the order of the
// lengths so that every length sees the same moments of a shared machine. Prints, per length, the
// median peak resident set against the bound (2 x the float32 size of the channels + 512 MB) and the
// median seconds per minute of recording (a run linear in length takes the same at every length),
// with the load average seen, and whether the longest length's time per minute stays within 1.5
// times the shortest's. A length whose peak, extrapolated from the shorter ones, would not fit
// in 80% of the memory the machine has available is not run, and the line says so: a run past it would
// take the machine's memory from everything else on it. Each round also generates a device
// calibration from a 10-minute four-capsule take at 48 kHz in a process of its own, whose peak is held
// to the same bound on the take's capsules.
//
// Then the 60-minute run with memory tight: once on the machine as it is, once beside a balloon
// process holding all but TARKEL_BENCH_LEFT_MB (2560 by default, never under 2048) of the available
// memory, the recording's pages dropped from the cache before each. Prints the tight run's time
// against the other's (target: at most 2 times) and the bytes it read from the disk, less the
// recording's, against the bytes of the scratch files it made (target: at most 3 times): a run
// whose scratch does not fit in memory reads each page back about once. TARKEL_BENCH_TIGHT_ROUNDS
// sets the rounds (2 by default).
#include "audio/sound_file.h"
#include "bench/bench_support.h"
#include "dod_calibrator/ubf/cli/ubf_main.h"
#include "dod_calibrator/ubf/product/dod_calibrate.h"
#include "dod_calibrator/ubf/product/take.h"
#include "dod_calibrator/ubf/scratch.h"
#include "foundation/command_line_parser.h"
#include "foundation/console.h"
#include "foundation/index_workers.h"
#include "foundation/subprocess.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

// The bytes this process has had read from the disk so far (read_bytes of /proc/self/io).
double read_from_disk() {
    std::ifstream in("/proc/self/io");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("read_bytes:", 0) == 0) return std::strtod(line.c_str() + 11, nullptr);
    return 0.0;
}

// What a side prints last, for run_side: "peak=" its peak resident set in bytes, "seconds=" its
// time, "read=" the bytes it had read from the disk and "scratch=" the bytes of the scratch files
// it made.
void print_figures(double seconds, double read = 0.0) {
    std::printf("peak=%llu seconds=%.6f read=%.0f scratch=%llu\n",
                static_cast<unsigned long long>(tarkel::bench::peak_rss()), seconds, read,
                static_cast<unsigned long long>(tarkel::ubf::take_scratch_tally().made));
}

// A process of its own: ubf on `input`, then its figures (print_figures).
int side(const std::string& input) {
    const std::string output = input + ".out.wav";
    const std::vector<std::string> args{input, output, "--preset", "full", "--quiet"};
    tarkel::foundation::CommandLineOutput text;
    const double read_before = read_from_disk();
    const auto start = std::chrono::steady_clock::now();
    const int status = tarkel::ubf::ubf_main(args, text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove(output);
    if (status != 0) {
        std::fprintf(stderr, "%s", text.err.c_str());
        return status;
    }
    print_figures(seconds, read_from_disk() - read_before);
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
    std::vector<double> peak_bytes, seconds, read_bytes, scratch_bytes, available_bytes;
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

double float32_bytes(int minutes) { return static_cast<double>(minutes) * 60.0 * RATE * CAPSULES * sizeof(float); }

// The bound on a run's peak: twice the float32 size of the channels it uses, and 512 MB.
double bound_for(double float32) { return 2.0 * float32 + 512e6; }

double bound_bytes(int minutes) { return bound_for(float32_bytes(minutes)); }

double calibration_bound_bytes() {
    return bound_for(static_cast<double>(TAKE_MINUTES) * 60.0 * TAKE_RATE * TAKE_CAPSULES * sizeof(float));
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
    if (read != std::string::npos)
        seen.read_bytes.push_back(std::strtod(outcome.stdout_tail.c_str() + read + 5, nullptr));
    if (made != std::string::npos)
        seen.scratch_bytes.push_back(std::strtod(outcome.stdout_tail.c_str() + made + 8, nullptr));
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
    const struct TakeRemover {
        ~TakeRemover() { std::filesystem::remove_all(take_folder()); }
    } remover;
    bool shortest_first = true;
    for (auto _ : state) {
        std::vector<int> order = MINUTES;
        if (!shortest_first) std::reverse(order.begin(), order.end());
        const auto start = std::chrono::steady_clock::now();
        try {
            for (const int minutes : order) run_length(minutes);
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
constexpr double MIB = 1024.0 * 1024.0;
Figures as_is, tight;

double left_bytes() { return std::max(2048, tarkel::bench::env_count("TARKEL_BENCH_LEFT_MB", 2560)) * MIB; }

// Drops the file's pages from the page cache, so that each run reads its recording from the disk.
void drop_cached(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + file.string());
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Each round: the longest take on the machine as it is, then beside the balloon, which goes with
// the round.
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
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        try {
            drop_cached(wav);
            as_is.available_bytes.push_back(available_bytes());
            run_side("--side", wav, name, as_is);
            const tarkel::bench::Balloon balloon(static_cast<std::uint64_t>(left_bytes()));
            drop_cached(wav);
            balloon.settle();
            tight.available_bytes.push_back(available_bytes());
            run_side("--side", wav, name + " with memory tight", tight);
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        // What the run read beside its recording came back from its scratch files.
        tight.read_bytes.back() = std::max(0.0, tight.read_bytes.back() - wav_bytes);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// The line of the memory-tight rounds.
std::string tight_line() {
    using tarkel::foundation::format_g;
    if (tight.seconds.empty() || tight.seconds.size() != as_is.seconds.size()) return {};
    std::vector<double> slower, read_back;
    for (std::size_t i = 0; i < tight.seconds.size(); ++i) {
        slower.push_back(tight.seconds[i] / as_is.seconds[i]);
        read_back.push_back(tight.read_bytes.at(i) / std::max(tight.scratch_bytes.at(i), 1.0));
    }
    const std::string label = "  " + std::to_string(TIGHT_MINUTES) + " min with memory tight (balloon leaving " +
                              format_g(left_bytes() / MIB, 5) + " MiB): ";
    const double ratio = median(slower), reread = median(read_back);
    return "\nubf full preset, 4 capsules at 16 kHz, " + std::to_string(tight.seconds.size()) +
           " rounds on the machine as it is and with memory tight:\n" + label + format_g(median(tight.seconds), 4) +
           " s with " + format_g(median(tight.available_bytes) / 1e9, 3) + " GB available against " +
           format_g(median(as_is.seconds), 4) + " s with " + format_g(median(as_is.available_bytes) / 1e9, 3) +
           " GB: " + format_g(ratio, 3) + " times (at most 2: " +
           tarkel::bench::verdict_now(ratio <= 2.0, {tarkel::bench::recorded_side("tight 60 min slower", slower)}) +
           "); read back " + format_g(median(tight.read_bytes) / 1e9, 4) + " GB against " +
           format_g(median(tight.scratch_bytes) / 1e9, 4) + " GB of scratch files made: " + format_g(reread, 3) +
           " times (at most 3: " +
           tarkel::bench::verdict_now(reread <= 3.0,
                                      {tarkel::bench::recorded_side("tight 60 min read back", read_back)}) +
           ")\n";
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
        ->Iterations(tarkel::bench::env_count("TARKEL_BENCH_TIGHT_ROUNDS", 2));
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
        const double peak = median(seen.peak_bytes), bound = bound_bytes(minutes);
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
