#pragma once
#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/process_memory.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>  // RatioReporter derives from benchmark::ConsoleReporter
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// What the benchmark programs share: after the usual table each prints ratios against baselines
// measured in the same run, so it keeps every benchmark's time while the table is printed.
namespace tarkel::bench {

/// The positive whole number the environment variable `name` holds, else `fallback`: how a run
/// asks a bench for more rounds or a longer recording.
[[nodiscard]] inline int env_count(const char* name, int fallback) {
    const char* text = std::getenv(name);
    const int value = text ? std::atoi(text) : fallback;
    return value > 0 ? value : fallback;
}

// ---- verdicts: only figures that held still decide a target ----
//
// This machine's speed changes between processes and within one (a virtual processor shares its
// core with other work on the host): in one process of four a native side ran 2.7x slower
// throughout, and the ratio against it read as a target met. A verdict therefore names the load
// it ran at (the range it went through over the run), and what it rests on must hold within
// SETTLED_MOVE between the rounds of the process and against the last process that measured it;
// otherwise the line says "unsettled" and what moved, in place of "target met" or "target
// missed". Sides measured in the same rounds, which alternate them, are judged by their ratio
// round by round: a load that slows both alike leaves it standing, while one side running slower
// than the last process did moves it. A lone side is judged by its own figures. (A change that
// moves a ratio by more than that reads as unsettled once, in the first run after it.) A figure
// of a single round gives no verdict at all.
//
//   " (" + reporter.verdict(ratio <= 2.0, {"ours", "fftw"}) + ")"
//     -> " (target met at load 3.10 on 15 cores)"
//     -> " (unsettled at load 2.40-9.80 on 15 cores: ours / fftw moved 31% between rounds)"

/// The most a figure or a ratio may move, as a fraction, between rounds or processes and still
/// decide.
inline constexpr double SETTLED_MOVE = 0.25;

/// One side of a verdict: its seconds in each round (or stretch of rounds) of this process, and
/// its figure in the last process that measured it, when one did.
struct SideFigures {
    std::string name;
    std::vector<double> rounds;
    std::optional<double> earlier;
};

/// The median of `figures`, which are not empty.
[[nodiscard]] inline double median_of(std::vector<double> figures) {
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() / 2];
}

/// "target met at <load>" or "target missed at <load>" when what it rests on held still, else
/// "unsettled at <load>: <what> moved <n>% between rounds, <what> moved <n>% since the last run"
/// for each figure that did not. With two or more sides of as many rounds, what it rests on is the
/// ratio of the first side to each other one, round by round ("<first> / <other>"); a lone side,
/// or sides of unequal rounds, each side's own figures. A side of a single round cannot show that
/// it held still: such a line is no verdict, "no verdict at <load>: <name> ran one round".
[[nodiscard]] inline std::string settled_verdict(bool met, const std::vector<SideFigures>& sides,
                                                 std::string_view load) {
    auto moved = [](double a, double b) { return std::max(a, b) / std::min(a, b) - 1.0; };
    auto percent = [](double move) { return std::to_string(std::lround(move * 100.0)) + "%"; };
    std::vector<std::string> single, moves;
    // One figure per round and, when the last process had one, that process's figure.
    auto judge = [&](const std::string& name, const std::vector<double>& rounds, std::optional<double> earlier) {
        const auto [low, high] = std::minmax_element(rounds.begin(), rounds.end());
        if (const double move = moved(*low, *high); move > SETTLED_MOVE)
            moves.push_back(name + " moved " + percent(move) + " between rounds");
        if (earlier)
            if (const double move = moved(median_of(rounds), *earlier); move > SETTLED_MOVE)
                moves.push_back(name + " moved " + percent(move) + " since the last run");
    };
    for (const SideFigures& side : sides)
        if (side.rounds.size() < 2) single.push_back(side.name + " ran one round");
    const bool paired = sides.size() >= 2 && std::all_of(sides.begin(), sides.end(), [&](const SideFigures& side) {
                            return side.rounds.size() == sides.front().rounds.size() &&
                                   std::all_of(side.rounds.begin(), side.rounds.end(), [](double v) { return v > 0; });
                        });
    if (single.empty() && paired) {
        const SideFigures& first = sides.front();
        for (std::size_t k = 1; k < sides.size(); ++k) {
            const SideFigures& other = sides[k];
            std::vector<double> ratios;
            for (std::size_t i = 0; i < first.rounds.size(); ++i) ratios.push_back(first.rounds[i] / other.rounds[i]);
            std::optional<double> earlier;
            if (first.earlier && other.earlier && *other.earlier > 0) earlier = *first.earlier / *other.earlier;
            judge(first.name + " / " + other.name, ratios, earlier);
        }
    } else if (single.empty()) {
        for (const SideFigures& side : sides) judge(side.name, side.rounds, side.earlier);
    }
    auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
        return text;
    };
    if (!single.empty()) return "no verdict at " + std::string(load) + ": " + joined(single);
    if (!moves.empty()) return "unsettled at " + std::string(load) + ": " + joined(moves);
    return std::string(met ? "target met" : "target missed") + " at " + std::string(load);
}

/// "load 3.10 on 15 cores", or "load 2.40-9.80 on 15 cores" for the range of one-minute load
/// averages seen over the run, none where the system did not say ("load unknown on 15 cores").
[[nodiscard]] inline std::string load_range_text(std::optional<std::pair<double, double>> range, unsigned cores) {
    std::string load = "unknown";
    if (range) {
        load = foundation::format_fixed(range->first, 2);
        if (foundation::format_fixed(range->second, 2) != load)
            load += "-" + foundation::format_fixed(range->second, 2);
    }
    return "load " + load + " on " + std::to_string(cores) + " cores";
}

/// The one-minute load averages of /proc/loadavg (the queue of runnable work over the last minute,
/// this program's included) this process has seen: sampled at every round's end and every verdict,
/// so a verdict names what its rounds ran through, not only the moment it was printed.
class LoadRange {
public:
    [[nodiscard]] static LoadRange& of_this_process() {
        static LoadRange range;
        return range;
    }
    /// Reads the load now into the range.
    void sample() {
        std::ifstream file("/proc/loadavg");
        std::string average;
        if (!(file >> average)) return;
        const auto value = foundation::parse_real(average, foundation::NumberText::ascii);
        if (!value) return;
        range_ = range_ ? std::pair{std::min(range_->first, *value), std::max(range_->second, *value)}
                        : std::pair{*value, *value};
    }
    [[nodiscard]] std::optional<std::pair<double, double>> range() const { return range_; }

private:
    std::optional<std::pair<double, double>> range_;
};

/// The machine's load as a verdict names it: the range this process has seen, the load now
/// included, and the processors there are (load_range_text).
[[nodiscard]] inline std::string load_text() {
    LoadRange& range = LoadRange::of_this_process();
    range.sample();
    return load_range_text(range.range(), std::thread::hardware_concurrency());
}

/// What the last process of this very program measured, by figure name, and what this one
/// measures, kept in a small file in the temporary folder named after the program's path (another
/// build of it keeps its own). Read when first asked; rewritten whole at each new figure.
class ProcessRecord {
public:
    [[nodiscard]] static ProcessRecord& of_this_program() {
        static ProcessRecord record;
        return record;
    }
    /// The figure the last process that measured `name` kept, or none.
    [[nodiscard]] std::optional<double> earlier(const std::string& name) const {
        const auto found = earlier_.find(name);
        if (found == earlier_.end()) return std::nullopt;
        return found->second;
    }
    /// Keeps this process's figure of `name` for the next process. A record that cannot be
    /// written leaves the next process without the comparison, nothing worse.
    void note(const std::string& name, double seconds) {
        now_[name] = seconds;
        std::map<std::string, double> kept = earlier_;
        for (const auto& [key, value] : now_) kept[key] = value;
        std::string text;
        for (const auto& [key, value] : kept) text += key + "\t" + foundation::repr_real(value) + "\n";
        try {
            foundation::write_file_atomically(path_, text);
        } catch (const std::exception&) {
        }
    }

private:
    ProcessRecord() {
        std::error_code error;
        const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
        path_ = std::filesystem::temp_directory_path(error) /
                ("tarkel-bench-" + std::to_string(std::hash<std::string>{}(program)) + ".tsv");
        std::ifstream file(path_);
        for (std::string line; std::getline(file, line);) {
            const auto tab = line.rfind('\t');
            if (tab == std::string::npos) continue;
            if (const auto value =
                    foundation::parse_real(std::string_view(line).substr(tab + 1), foundation::NumberText::ascii);
                value && *value > 0)
                earlier_[line.substr(0, tab)] = *value;
        }
    }
    std::filesystem::path path_;
    std::map<std::string, double> earlier_, now_;
};

/// A side's figures with the last process's, noting this process's median for the next one.
/// Programs that time their sides by hand (alternating rounds of their own) name them here and
/// take verdict_now on them.
[[nodiscard]] inline SideFigures recorded_side(const std::string& name, std::vector<double> rounds) {
    ProcessRecord& record = ProcessRecord::of_this_program();
    SideFigures side{name, std::move(rounds), record.earlier(name)};
    if (!side.rounds.empty()) record.note(name, median_of(side.rounds));
    return side;
}

/// settled_verdict at this machine's load now.
[[nodiscard]] inline std::string verdict_now(bool met, const std::vector<SideFigures>& sides) {
    return settled_verdict(met, sides, load_text());
}

/// The console table, plus each benchmark's real time per iteration in seconds, by the name it was
/// registered under (without the suffixes options add, such as "/real_time"). With repetitions it
/// is their median, which also serves when only the aggregates are reported; over several rounds,
/// the median of the rounds' figures.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // The library reports a benchmark's repetitions before their aggregates, so the
            // median, when there is one, replaces the last repetition. An aggregate's
            // accumulated time is scaled so that dividing by its iterations gives a per-iteration
            // time as well.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || run.iterations == 0 || (run.run_type != Run::RT_Iteration && !median)) continue;
            round_[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
        }
    }
    /// Closes a round of every benchmark: the next figures go into the next round.
    void end_round() {
        for (const auto& [name, seconds] : round_) rounds_[name].push_back(seconds);
        round_.clear();
        LoadRange::of_this_process().sample();
    }
    /// The benchmark's seconds per iteration; none when it did not run (filtered out, failed).
    [[nodiscard]] std::optional<double> seconds(const std::string& name) const {
        const auto found = rounds_.find(name);
        if (found == rounds_.end()) return std::nullopt;
        return median_of(found->second);
    }
    /// The verdict `met` on the figures of the benchmarks `names` (settled_verdict): each of them
    /// measured in every round, the rounds alternating the sides, and checked against the last
    /// process's figure. A benchmark that did not run is left out.
    [[nodiscard]] std::string verdict(bool met, std::initializer_list<std::string> names) const {
        std::vector<SideFigures> sides;
        for (const std::string& name : names)
            if (const auto found = rounds_.find(name); found != rounds_.end())
                sides.push_back(recorded_side(name, found->second));
        return verdict_now(met, sides);
    }

private:
    std::map<std::string, double> round_;                // this round's figure of each benchmark
    std::map<std::string, std::vector<double>> rounds_;  // every closed round's
};

/// Why this program's times say nothing about the targets, or none for an optimised build. The
/// sanitizers slow instrumented code (the project's templates) several times more than the
/// system libraries it is compared with, and assertions cost time in inner loops.
[[nodiscard]] constexpr const char* build_that_distorts_times() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "sanitizers";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(undefined_behavior_sanitizer)
    return "sanitizers";
#endif
#endif
#ifndef NDEBUG
    return "assertions (NDEBUG not set)";
#else
    return nullptr;
#endif
}

/// How a program's two sides (ours and a peer, or a budget's baseline) share the machine's
/// changing load. Most programs register each side as a benchmark of its own: those run in rounds,
/// every benchmark once a round in registration order, so the sides alternate and neither runs in
/// a quiet or busy stretch alone; the verdicts take the median of the rounds. A program that pairs
/// the sides inside one benchmark (each round runs both, the order alternating) runs one round.
enum class Rounds { interleaved, paired_inside };

/// Rounds of a program whose sides are benchmarks of their own.
inline constexpr int kInterleavedRounds = 5;

/// Runs the registered benchmarks with the command line's options into `reporter`, then, in a
/// build whose times do not count, says so above the ratios the program prints next. False,
/// having said why, for an option the library does not know.
[[nodiscard]] inline bool run_benchmarks(int& argc, char** argv, RatioReporter& reporter,
                                         Rounds rounds = Rounds::interleaved) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    const int count = rounds == Rounds::interleaved ? kInterleavedRounds : 1;
    for (int round = 0; round < count; ++round) {
        std::cout.flush();
        if (count > 1)
            foundation::write_out("\nround " + std::to_string(round + 1) + " of " + std::to_string(count) + "\n");
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.end_round();
    }
    benchmark::Shutdown();
    // The table went through std::cout; what follows goes straight to the descriptor.
    std::cout.flush();
    if (const char* distortion = build_that_distorts_times()) {
        foundation::write_out(std::string("\nnote: this build has ") + distortion +
                              " compiled in, so its times and the target verdicts below do not count; "
                              "measure in an optimised build with NDEBUG and no sanitizers\n");
    }
    return true;
}

/// Two sides timed inside one benchmark, a round per iteration: each round times a stretch of the
/// baseline and the same stretch of the measured side right after (or before: the order
/// alternates), and keeps the ratio of the two. The speed of this machine's processors changes
/// between runs and within one (a virtual processor shares its core with other work on the host:
/// the same native code runs 1.8x slower at times, for seconds), so sides benchmarked one after
/// the other can compare a fast moment with a slow one; a round's two halves see the same moment.
/// Verdicts take the median round. Rounds add up over the program's runs of the benchmark.
/// Register the benchmark with UseManualTime: a round's iteration time is both halves together.
class PairedRounds {
public:
    /// Times one round of `baseline` and `measured`, `before_each` (when given) run untimed before
    /// either side.
    void round(benchmark::State& bench, const std::function<void()>& baseline, const std::function<void()>& measured,
               const std::function<void()>& before_each = {}) {
        const auto timed = [&before_each](const std::function<void()>& side) {
            if (before_each) before_each();
            return seconds_of(side);
        };
        double baseline_s = 0, measured_s = 0;
        if (baseline_first_) {
            baseline_s = timed(baseline);
            measured_s = timed(measured);
        } else {
            measured_s = timed(measured);
            baseline_s = timed(baseline);
        }
        baseline_first_ = !baseline_first_;
        LoadRange::of_this_process().sample();
        ratios_.push_back(measured_s / baseline_s);
        baseline_.push_back(baseline_s);
        measured_.push_back(measured_s);
        baseline_seconds_ += baseline_s;
        measured_seconds_ += measured_s;
        bench.SetIterationTime(baseline_s + measured_s);
    }
    [[nodiscard]] bool empty() const { return ratios_.empty(); }
    [[nodiscard]] std::size_t rounds() const { return ratios_.size(); }
    /// The measured side's time over the baseline's below which `fraction` of the rounds lie.
    [[nodiscard]] double ratio(double fraction) const {
        std::vector<double> sorted = ratios_;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5)];
    }
    /// The median round's ratio with the spread around it: "1.23x slower (median; 10% of rounds
    /// below 1.1x, 10% above 1.4x)".
    [[nodiscard]] std::string spread() const {
        using foundation::format_g;
        return format_g(ratio(0.5), 4) + "x slower (median; 10% of rounds below " + format_g(ratio(0.1), 4) +
               "x, 10% above " + format_g(ratio(0.9), 4) + "x)";
    }
    /// Each side's seconds summed over every round.
    [[nodiscard]] double baseline_seconds() const { return baseline_seconds_; }
    [[nodiscard]] double measured_seconds() const { return measured_seconds_; }
    /// The verdict `met` on these rounds (settled_verdict), the sides named `baseline_name` and
    /// `measured_name`. Rounds may differ in their work (a second of audio after another), so a
    /// side's figure per round is its mean over each of STRETCHES runs of consecutive rounds.
    [[nodiscard]] std::string verdict(bool met, const std::string& baseline_name,
                                      const std::string& measured_name) const {
        return verdict_now(met, {recorded_side(baseline_name, stretches(baseline_)),
                                 recorded_side(measured_name, stretches(measured_))});
    }
    static constexpr std::size_t STRETCHES = 4;

private:
    static double seconds_of(const std::function<void()>& side) {
        const auto t0 = std::chrono::steady_clock::now();
        side();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // A side's mean round in each of STRETCHES runs of consecutive rounds (fewer with fewer rounds).
    static std::vector<double> stretches(const std::vector<double>& rounds) {
        const std::size_t count = std::min(STRETCHES, rounds.size());
        std::vector<double> means;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t from = rounds.size() * i / count, to = rounds.size() * (i + 1) / count;
            double sum = 0;
            for (std::size_t r = from; r < to; ++r) sum += rounds[r];
            means.push_back(sum / static_cast<double>(to - from));
        }
        return means;
    }
    std::vector<double> ratios_;
    std::vector<double> baseline_, measured_;  // each side's seconds, round by round
    double baseline_seconds_ = 0, measured_seconds_ = 0;
    bool baseline_first_ = true;
};

/// This process's peak resident set since it started or since the last reset_peak_rss, in bytes
/// (VmHWM of /proc/self/status); 0 where the system does not say.
[[nodiscard]] inline std::uint64_t peak_rss() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}
/// Starts peak_rss afresh from the resident set of now.
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

/// `count` samples of uniform noise in [-amplitude, amplitude): a linear congruential generator,
/// so a seed gives the same samples on every machine and in every run.
[[nodiscard]] inline std::vector<float> lcg_noise(std::size_t count, std::uint32_t seed, float amplitude) {
    std::vector<float> out(count);
    for (float& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

// ---- memory tight: a balloon process holding what other work leaves ----

/// The memory the system has available now, in bytes (0 where it cannot tell).
[[nodiscard]] inline std::uint64_t available_bytes() { return foundation::available_memory_bytes().value_or(0); }

namespace detail {

// The memory a balloon's block holds.
inline constexpr std::size_t BALLOON_BLOCK = std::size_t{64} << 20;

// Holds all but `left` bytes of the available memory in touched 64 MiB blocks until it is
// killed; gives blocks back at once when less is left, takes more when others free theirs, all
// that they freed at once: while other builds let go of some GiB, taking a block at a time left the
// memory available over 3 GB for seconds. Each block taken or given back counts in `changes`,
// which the benchmark watches.
[[noreturn]] inline void balloon(std::uint64_t left, std::atomic<std::uint64_t>* changes) {
    std::ofstream("/proc/self/oom_score_adj") << "1000";
    constexpr std::size_t BLOCK = BALLOON_BLOCK;
    std::vector<void*> held;
    while (true) {
        const std::uint64_t available = available_bytes();
        if (available < left) {
            for (std::uint64_t freed = 0; freed < left - available && !held.empty(); freed += BLOCK) {
                ::munmap(held.back(), BLOCK);
                held.pop_back();
                changes->fetch_add(1, std::memory_order_relaxed);
            }
        } else if (available > left + 2 * BLOCK) {
            // Populated by the system as it is mapped, faster than touched page by page.
            std::uint64_t taken = 0;
            for (; taken + 2 * BLOCK < available - left; taken += BLOCK) {
                void* block =
                    ::mmap(nullptr, BLOCK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
                if (block == MAP_FAILED) break;
                held.push_back(block);
                changes->fetch_add(1, std::memory_order_relaxed);
            }
            if (taken > 0) continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace detail

/// A balloon process of a memory-tight benchmark, holding all but `left` bytes of the available
/// memory from its making to its end. It follows the others' needs: it gives memory back as soon as
/// less than that is left, and it is the first the kernel kills when memory runs out. Its memory is
/// its own process's, which the system kills with the benchmark's however that ends, a kill
/// included.
class Balloon {
public:
    /// The available memory the balloon lets pass `left` before it takes a block: what it leaves
    /// others lies between `left` and `left` + SLACK.
    static constexpr std::uint64_t SLACK = 2 * detail::BALLOON_BLOCK;

    explicit Balloon(std::uint64_t left) {
        // Shared with the balloon's process, which counts its changes there.
        void* shared = ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) throw std::runtime_error("no memory to share with the balloon");
        changes_ = new (shared) std::atomic<std::uint64_t>(0);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Killed with the benchmark, also when the benchmark was killed before this line.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(0);
            detail::balloon(left, changes_);
        }
        settle();
    }
    ~Balloon() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::munmap(changes_, sizeof(std::atomic<std::uint64_t>));
    }
    Balloon(const Balloon&) = delete;
    Balloon& operator=(const Balloon&) = delete;

    /// Waits until the balloon has held still for a while (at most ten seconds): a round it
    /// refills during, after the memory the last round's process gave back, competes with it for
    /// the memory and the processor, and moved the sides' times by more than their own. While
    /// other builds on the machine take and free memory by the GiB it never holds still, and
    /// waiting longer only kept the memory tight for them longer.
    void settle() const {
        using std::chrono::steady_clock;
        constexpr auto STILL = std::chrono::milliseconds(500);
        const auto start = steady_clock::now();
        std::uint64_t seen = changes_->load(std::memory_order_relaxed);
        auto since = start;
        while (steady_clock::now() - start < std::chrono::seconds(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::uint64_t now = changes_->load(std::memory_order_relaxed);
            if (now != seen) {
                seen = now;
                since = steady_clock::now();
            } else if (steady_clock::now() - since >= STILL &&
                       (seen > 0 || steady_clock::now() - start >= std::chrono::seconds(5))) {
                return;  // a balloon that never moved has found too little memory to take any
            }
        }
    }

    /// Blocks the balloon has taken or given back so far.
    [[nodiscard]] std::uint64_t changes() const { return changes_->load(std::memory_order_relaxed); }

private:
    pid_t pid_ = -1;
    std::atomic<std::uint64_t>* changes_ = nullptr;
};

}  // namespace tarkel::bench
