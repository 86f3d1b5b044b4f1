#pragma once
#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/part_files.h"
#include "foundation/process_folders.h"
#include "foundation/process_memory.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>  // RatioReporter derives from benchmark::ConsoleReporter
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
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

// ---- temporary folders: removed on every way out but SIGKILL, swept at the next start ----

namespace detail {

inline constexpr std::size_t FOLDER_SLOTS = 16;
inline constexpr std::size_t FOLDER_PATH_BYTES = 4096;
inline constexpr std::array<int, 3> ENDING_SIGNALS = {SIGINT, SIGTERM, SIGHUP};

// The folders a signal handler removes, shared with it through lock-free atomics and fixed
// buffers: 0 free, 1 being filled, 2 listed.
struct FolderSlot {
    std::atomic<int> state{0};
    char path[FOLDER_PATH_BYTES]{};
};
inline std::array<FolderSlot, FOLDER_SLOTS> listed_folders;
// What each ending signal did before the bench's handler: a program's own handler runs after it.
inline std::array<struct sigaction, ENDING_SIGNALS.size()> earlier_actions{};

// ---- signal context: async-signal-safe calls only (openat, getdents64, fstatat, unlinkat) ----

// Removes the entry `name` of the folder `parent` (a descriptor) and, for a folder, everything
// in it, 64 levels deep at most; what cannot be removed stays. Whether the entry is gone.
inline bool remove_now(int parent, const char* name, int depth) noexcept {
    struct stat status {};
    if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(status.st_mode)) return ::unlinkat(parent, name, 0) == 0;
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0 && depth < 64) {
        // Removing entries while reading the folder may hide others from the reading: read it
        // again from its start until a reading removes nothing more.
        for (bool removed = true; removed;) {
            removed = false;
            ::lseek(folder, 0, SEEK_SET);
            alignas(8) char entries[2048];
            for (long n; (n = ::getdents64(folder, entries, sizeof entries)) > 0;) {
                for (long at = 0; at < n;) {
                    const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
                    at += entry->d_reclen;
                    const char* child = entry->d_name;
                    if (child[0] == '.' && (child[1] == '\0' || (child[1] == '.' && child[2] == '\0'))) continue;
                    if (remove_now(folder, child, depth + 1)) removed = true;
                }
            }
        }
    }
    if (folder >= 0) ::close(folder);
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// Every folder listed now; async-signal-safe.
inline void remove_listed_folders() noexcept {
    for (FolderSlot& slot : listed_folders)
        if (slot.state.load(std::memory_order_acquire) == 2) (void)remove_now(AT_FDCWD, slot.path, 0);
}

extern "C" inline void remove_folders_on_signal(int signal_number) {
    remove_listed_folders();
    foundation::remove_listed_parts();
    for (std::size_t i = 0; i < ENDING_SIGNALS.size(); ++i) {
        if (ENDING_SIGNALS[i] != signal_number) continue;
        const struct sigaction& earlier = earlier_actions[i];
        if (earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN && !(earlier.sa_flags & SA_SIGINFO)) {
            earlier.sa_handler(signal_number);
            return;
        }
    }
    // The default action now, as if no handler had been there.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal_number, &fallback, nullptr);
    ::raise(signal_number);
}

// ---- any thread ----

// Once a process: the handler of SIGINT, SIGTERM and SIGHUP (one the program ignores stays so).
inline void remove_folders_on_ending_signals() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (std::size_t i = 0; i < ENDING_SIGNALS.size(); ++i) {
            if (::sigaction(ENDING_SIGNALS[i], nullptr, &earlier_actions[i]) != 0 ||
                earlier_actions[i].sa_handler == SIG_IGN)
                continue;
            struct sigaction action {};
            action.sa_handler = remove_folders_on_signal;
            ::sigemptyset(&action.sa_mask);
            ::sigaction(ENDING_SIGNALS[i], &action, nullptr);
        }
    });
}

}  // namespace detail

/// A folder of this process's own in the temporary folder, named as foundation's process folders
/// are ("tarkel-bench-<pid>-<start time>-XXXXXX"), for a program's recordings, outputs and private
/// home. It goes with everything in it when this goes, and when SIGINT, SIGTERM or SIGHUP end the
/// program (which left an hour's recordings behind for good); what a SIGKILL or a crash leaves, the
/// first of these a later bench program makes sweeps. At most 16 at once are removed on a signal.
/// Throws std::filesystem::filesystem_error when it cannot be made.
class TempFolder {
public:
    TempFolder() {
        static constexpr std::string_view PREFIX = "tarkel-bench-";
        static std::once_flag swept;
        const std::filesystem::path parent = std::filesystem::temp_directory_path();
        std::call_once(swept, [&parent] { foundation::sweep_process_folders(parent, PREFIX); });
        detail::remove_folders_on_ending_signals();
        path_ = foundation::make_process_folder(parent, PREFIX);
        const std::string& text = path_.native();
        if (text.size() >= detail::FOLDER_PATH_BYTES) return;
        for (detail::FolderSlot& slot : detail::listed_folders) {
            int expected = 0;
            if (!slot.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) continue;
            std::memcpy(slot.path, text.c_str(), text.size() + 1);
            slot.state.store(2, std::memory_order_release);
            slot_ = &slot;
            return;
        }
    }
    ~TempFolder() {
        if (slot_) slot_->state.store(0, std::memory_order_release);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
    detail::FolderSlot* slot_ = nullptr;
};

// ---- verdicts: a target is met or missed only where no round could say otherwise ----
//
// This machine's speed changes between processes and within one (a virtual processor shares its
// core with other work on the host; the load of the other developers' builds runs from 15 to 40
// on its 15 cores), so a figure is measured in rounds and judged by where its rounds put its
// median: the interval that holds the median of such rounds nine times in ten (the k-th lowest and
// the k-th highest round, k from the binomial law, which needs nothing of how the rounds spread:
// the whole range up to 7 rounds, the 2nd lowest to the 2nd highest of 8, the 6th of 20).
// Wholly on the target's side, the target is met; wholly past it, missed; across it the line says
// "unsettled" and where its rounds put the figure. The margin decides, not the spread alone: rounds
// that move by half far from the target decide, rounds a hair apart across it do not. Fewer than
// three rounds decide nothing. A figure the last process of the program also measured is
// unsettled as well when that process's median lies on the other side of the target: in one
// process of four a native side ran 2.7 times slower throughout, and the ratio against it read as
// a target met. (A change that moves a figure across its target so reads as unsettled once, in the
// first run after it.) Every verdict names the load it ran at, the range it went through.
//
// A worst-case target ("no GUI-thread stall over 33 ms") is judged on its worst round instead
// (in_every_round): missed as soon as one round is past it, met once three rounds or more all
// meet it; its line prints the worst round beside the bound.
//
//   " (" + out.verdict({{"ours / fftw", reporter.ratio_rounds("ours", "fftw"), at_most(2.0)}}) + ")"
//     -> " (target met at load 18.10-23.40 on 15 cores)"
//     -> " (unsettled at load 18.10-23.40 on 15 cores: ours / fftw 1.93 to 2.11 in 9 rounds, either
//         side of 2)"
//
// A figure that no round reported (its side failed or printed nothing) has no verdict: its line
// says "not measured: <why>", and the program ends with a status that is not 0.

/// What a target holds a figure to: at most or at least its bound, in the median round or (for a
/// worst case) in every round.
struct Target {
    enum class Side { at_most, at_least };
    Side side;
    double bound;
    bool every_round = false;
    /// Whether `figure` lies on the target's side of its bound.
    [[nodiscard]] bool met_by(double figure) const { return side == Side::at_most ? figure <= bound : figure >= bound; }
};
[[nodiscard]] constexpr Target at_most(double bound) { return {Target::Side::at_most, bound}; }
[[nodiscard]] constexpr Target at_least(double bound) { return {Target::Side::at_least, bound}; }
/// `target` held by every round, judged on the worst: a worst-case target.
[[nodiscard]] constexpr Target in_every_round(Target target) {
    target.every_round = true;
    return target;
}

/// One figure held to its target: its value in each round of this process and, when the last
/// process of the program measured it, that process's median.
struct Check {
    std::string name;  ///< what the line calls it, and what the next process finds it under
    std::vector<double> rounds;
    Target target;
    std::optional<double> earlier = std::nullopt;
};

/// The fewest rounds that decide a target.
inline constexpr std::size_t LEAST_DECIDING_ROUNDS = 3;

/// The median of `figures`: the upper of the middle two for an even count; NaN for none, which a
/// line prints as "nan" beside its "not measured".
[[nodiscard]] inline double median_of(std::vector<double> figures) {
    if (figures.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() / 2];
}

/// The highest of `figures`, a worst round; NaN for none, as median_of.
[[nodiscard]] inline double highest_of(const std::vector<double>& figures) {
    if (figures.empty()) return std::numeric_limits<double>::quiet_NaN();
    return *std::max_element(figures.begin(), figures.end());
}

/// The lowest and the highest that the median of rounds like `rounds` (not empty) may be, nine
/// times in ten: the k-th lowest and k-th highest of them, k the largest for which fewer than one
/// time in twenty would the median lie below the k-th lowest (and as often above the k-th
/// highest), at least 1 (the whole range).
[[nodiscard]] inline std::pair<double, double> median_interval(std::vector<double> rounds) {
    std::sort(rounds.begin(), rounds.end());
    const std::size_t n = rounds.size();
    // The median lies below the k-th lowest round when at most k - 1 rounds fall below it, as
    // often as at most k - 1 of n fair coin tosses come up heads.
    // (In logarithms: 0.5 to the thousandth power is no double.)
    const auto n_real = static_cast<double>(n);
    std::size_t k = 1;
    double at_most = 0.0;
    for (std::size_t j = 0; 2 * (j + 1) < n; ++j) {
        const auto j_real = static_cast<double>(j);
        at_most += std::exp(std::lgamma(n_real + 1) - std::lgamma(j_real + 1) - std::lgamma(n_real - j_real + 1) -
                            n_real * std::log(2.0));  // now P(at most j heads)
        if (at_most > 0.05) break;
        k = j + 1;
    }
    return {rounds[k - 1], rounds[n - k]};
}

/// What a verdict decided, and its text.
struct Verdict {
    enum class Outcome { met, missed, unsettled };
    Outcome outcome;
    std::string text;
};

/// The verdict on `checks` together, at `load` (load_text): "target met at <load>" when every one
/// is met, "target missed at <load>" when one is missed (naming those missed when there are
/// several), else "unsettled at <load>: " and, for each undecided one, "<name> <low> to <high> in
/// <n> rounds, either side of <bound>", "<name> <low> to <high> in <n> rounds here, <median> in the
/// last run, either side of <bound>" or "<name> ran <n> rounds, too few to decide". A worst-case
/// check (in_every_round) is missed by any round past its bound, whatever the count, and undecided
/// only with fewer than three rounds, all meeting it.
[[nodiscard]] inline Verdict settled_verdict(const std::vector<Check>& checks, std::string_view load) {
    using foundation::format_g;
    std::vector<std::string> missed, undecided;
    for (const Check& check : checks) {
        const std::size_t n = check.rounds.size();
        if (check.target.every_round && std::any_of(check.rounds.begin(), check.rounds.end(),
                                                    [&](double figure) { return !check.target.met_by(figure); })) {
            missed.push_back(check.name);
            continue;
        }
        if (n < LEAST_DECIDING_ROUNDS) {
            undecided.push_back(check.name + " ran " + std::to_string(n) + (n == 1 ? " round" : " rounds") +
                                ", too few to decide");
            continue;
        }
        if (check.target.every_round) continue;  // every round met it
        const auto [low, high] = median_interval(check.rounds);
        const bool met = check.target.met_by(low) && check.target.met_by(high);
        const bool past = !check.target.met_by(low) && !check.target.met_by(high);
        const std::string range =
            check.name + " " + format_g(low, 3) + " to " + format_g(high, 3) + " in " + std::to_string(n) + " rounds";
        const std::string across = "either side of " + format_g(check.target.bound, 3);
        if (!met && !past) {
            undecided.push_back(range + ", " + across);
        } else if (check.earlier && check.target.met_by(*check.earlier) != met) {
            undecided.push_back(range + " here, " + format_g(*check.earlier, 3) + " in the last run, " + across);
        } else if (past) {
            missed.push_back(check.name);
        }
    }
    const auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
        return text;
    };
    const std::string at = " at " + std::string(load);
    if (!missed.empty())
        return {Verdict::Outcome::missed, "target missed" + at + (checks.size() > 1 ? ": " + joined(missed) : "")};
    if (!undecided.empty()) return {Verdict::Outcome::unsettled, "unsettled" + at + ": " + joined(undecided)};
    return {Verdict::Outcome::met, "target met" + at};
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

/// `f` of each round's figure.
template <class F>
[[nodiscard]] std::vector<double> per_round(const std::vector<double>& rounds, F f) {
    std::vector<double> out;
    for (const double figure : rounds) out.push_back(f(figure));
    return out;
}
/// A time in seconds as a line prints it, in milliseconds to three digits.
[[nodiscard]] inline std::string ms(double seconds) { return foundation::format_g(seconds * 1e3, 3) + " ms"; }
/// Rounds timed in seconds, in milliseconds: a verdict judges a figure in the unit its line prints
/// it, so an unsettled one says where its rounds put the figure in that unit.
[[nodiscard]] inline std::vector<double> in_ms(const std::vector<double>& seconds) {
    return per_round(seconds, [](double s) { return s * 1e3; });
}
/// `f` of the two figures of each round both sides ran, round by round.
template <class F>
[[nodiscard]] std::vector<double> per_round(const std::vector<double>& a, const std::vector<double>& b, F f) {
    std::vector<double> out;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) out.push_back(f(a[i], b[i]));
    return out;
}

/// The console table, plus each benchmark's real time per iteration in seconds in each pass, by
/// the name it was registered under (without the suffixes options add, such as "/real_time").
/// With repetitions it is their median, which also serves when only the aggregates are reported.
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
            ran_.insert(run.run_name.function_name);
            if (run.error_occurred) {
                Failure& failure = failures_[run.run_name.function_name];
                if (failure.passes.empty() || failure.passes.back() != passes_.size())
                    failure.passes.push_back(passes_.size());
                if (failure.message.empty()) failure.message = run.error_message;
                continue;
            }
            if (run.iterations == 0 || (run.run_type != Run::RT_Iteration && !median)) continue;
            pass_[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
        }
    }
    /// Closes a pass of every benchmark: the next figures go into the next round.
    void end_round() {
        passes_.push_back(std::exchange(pass_, {}));
        LoadRange::of_this_process().sample();
    }
    /// A benchmark that failed (SkipWithError): what it said first, and the passes it failed in
    /// (counted from 0).
    struct Failure {
        std::string message;
        std::vector<std::size_t> passes;
    };
    /// Every benchmark that failed in a pass, by name.
    [[nodiscard]] const std::map<std::string, Failure>& failures() const { return failures_; }
    /// Why the benchmark `name` has no figure: what it said as it failed, else that it reported none.
    [[nodiscard]] std::string why_not_measured(const std::string& name) const {
        const auto found = failures_.find(name);
        return found != failures_.end() && !found->second.message.empty() ? found->second.message
                                                                          : "no round reported a figure";
    }
    /// The passes closed so far.
    [[nodiscard]] std::size_t passes() const { return passes_.size(); }
    /// Whether the benchmark `name` ran at all, failing or not: the command line's filter may
    /// leave some out.
    [[nodiscard]] bool ran(const std::string& name) const { return ran_.contains(name); }
    /// The benchmark's seconds per iteration in each round it ran; none when it never ran
    /// (filtered out, failed).
    [[nodiscard]] std::vector<double> rounds(const std::string& name) const {
        std::vector<double> out;
        for (const auto& pass : passes_)
            if (const auto found = pass.find(name); found != pass.end()) out.push_back(found->second);
        return out;
    }
    /// The median of rounds(); none when the benchmark never ran.
    [[nodiscard]] std::optional<double> seconds(const std::string& name) const {
        const std::vector<double> all = rounds(name);
        if (all.empty()) return std::nullopt;
        return median_of(all);
    }
    /// `a`'s time over `b`'s in each round that ran both: sides registered one after the other run
    /// side by side in every round.
    [[nodiscard]] std::vector<double> ratio_rounds(const std::string& a, const std::string& b) const {
        std::vector<double> out;
        for (const auto& pass : passes_) {
            const auto x = pass.find(a), y = pass.find(b);
            if (x != pass.end() && y != pass.end() && y->second > 0) out.push_back(x->second / y->second);
        }
        return out;
    }

private:
    std::map<std::string, double> pass_;                 // this pass's figure of each benchmark
    std::vector<std::map<std::string, double>> passes_;  // every closed pass's
    std::map<std::string, Failure> failures_;
    std::set<std::string> ran_;
};

/// What a program prints once its rounds are done, and how its verdicts stand. run_benchmarks
/// has the program make its summary after every pass from the least it runs (into one that prints
/// nothing, only counting what its verdicts decided) and stops the passes once every verdict is
/// decided; then it has it made once more, printed. A figure it cannot give (not_measured) makes
/// the program's status not 0.
class Summary {
public:
    /// `reporter`, when given, tells why a benchmark has no figure (not_measured).
    explicit Summary(bool printing, const RatioReporter* reporter = nullptr)
        : printing_(printing), reporter_(reporter) {}
    /// Prints `text` when this summary is the one printed.
    void write(const std::string& text) const {
        if (printing_) foundation::write_out(text);
    }
    /// The verdict's text on `checks` together at this machine's load (settled_verdict), each
    /// check held against the last process's median of the same name; the printed summary keeps
    /// this process's medians for the next process. A check without a round is no verdict but
    /// "not measured: no round reported <name>".
    [[nodiscard]] std::string verdict(std::vector<Check> checks) {
        for (const Check& check : checks)
            if (check.rounds.empty()) return not_measured_because("no round reported " + check.name);
        ProcessRecord& record = ProcessRecord::of_this_program();
        for (Check& check : checks) {
            if (!check.earlier) check.earlier = record.earlier(check.name);
            if (printing_) record.note(check.name, median_of(check.rounds));
        }
        const Verdict verdict = settled_verdict(checks, load_text());
        if (verdict.outcome == Verdict::Outcome::unsettled) ++unsettled_;
        return verdict.text;
    }
    /// "not measured: <why>" for the benchmark `name`, which has no figure: what it said as it
    /// failed (RatioReporter::why_not_measured), or that no round reported one. Counted as a
    /// failure; only "not run" for a benchmark the command line's filter left out.
    [[nodiscard]] std::string not_measured(const std::string& name) {
        if (reporter_ && !reporter_->ran(name)) return "not run";
        return not_measured_because(reporter_ ? reporter_->why_not_measured(name) : "no round reported a figure");
    }
    /// "not measured: <why>", counted as a failure.
    [[nodiscard]] std::string not_measured_because(const std::string& why) {
        ++failures_;
        return "not measured: " + why;
    }
    /// Whether every verdict so far decided its target (a figure not measured decides nothing
    /// that more passes would).
    [[nodiscard]] bool decided() const { return unsettled_ == 0; }
    /// The figures not measured so far.
    [[nodiscard]] int failures() const { return failures_; }

private:
    bool printing_;
    const RatioReporter* reporter_;
    int unsettled_ = 0;
    int failures_ = 0;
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

/// When this process started, near enough: the run's time budget counts from here.
inline const std::chrono::steady_clock::time_point PROGRAM_START = std::chrono::steady_clock::now();

/// The per-user cache of a benchmark program and of every program it starts: the build tree's
/// cache/ beside its bin/ (the one the build's own runs use), never the user's, whose WebAssembly
/// code cache a bench would otherwise fill. It stays from run to run, warm as a user's is; a bench
/// that measures a cold start gives its runs a cache folder of their own. Set as the program
/// starts, through XDG_CACHE_HOME, which the programs it starts inherit.
inline const bool CACHE_IN_BUILD_TREE = [] {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return false;
    ::setenv("XDG_CACHE_HOME", (program.parent_path().parent_path() / "cache").c_str(), 1);
    return true;
}();

/// The time within which a program starts its last pass of the benchmarks, counted from its start
/// and leaving it the length of its longest pass: each program's whole run stays within 10 minutes
/// at the machine's usual load.
inline constexpr std::chrono::seconds RUN_BUDGET{8 * 60 + 30};

/// How many times a program runs its registered benchmarks. Each pass runs every benchmark once
/// in registration order, so that sides registered one after the other alternate and neither runs
/// in a quiet or busy stretch alone; a benchmark that pairs its sides inside (PairedRounds) adds its
/// iterations' rounds at each pass. After `least` passes the run goes on only while a verdict is
/// unsettled, at most `most` passes and within RUN_BUDGET.
struct Passes {
    int least = 5;
    int most = 60;
};

/// Runs a benchmark's `body` and makes an error escaping it (a side that failed, a figure it did
/// not print) the benchmark's failure, which run_benchmarks reports, where it would have ended the
/// program in std::terminate.
template <class Body>
void failing_on_error(benchmark::State& state, Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

namespace detail {

/// `summary` made into `out`; an error escaping it (a figure it asked for that no side reported)
/// is one more figure not measured, said on its own line when `out` prints.
inline void make_summary(const std::function<void(Summary&)>& summary, Summary& out) {
    try {
        summary(out);
    } catch (const std::exception& error) {
        out.write("\n" + out.not_measured_because("the summary stopped: " + std::string(error.what())) + "\n");
    }
}

/// A line for each benchmark that failed: "not measured: <name>: <why>" when it failed in every
/// pass, else "<name> failed in <k> of <n> passes: <why>".
inline std::string failure_lines(const RatioReporter& reporter) {
    std::string text;
    for (const auto& [name, failure] : reporter.failures()) {
        const std::size_t k = failure.passes.size(), n = reporter.passes();
        text += k >= n ? "not measured: " + name + ": " + reporter.why_not_measured(name) + "\n"
                       : name + " failed in " + std::to_string(k) + " of " + std::to_string(n) +
                             (n == 1 ? " pass: " : " passes: ") + reporter.why_not_measured(name) + "\n";
    }
    return text;
}

}  // namespace detail

/// Runs the registered benchmarks with the command line's options into `reporter`, pass after pass
/// (Passes), then, in a build whose times do not count, says so, and prints what `summary` makes of
/// the rounds and a line for each benchmark that failed (SkipWithError). False, having said why,
/// for an option the library does not know, for a benchmark that failed in any pass and for a
/// figure the summary could not give (Summary::not_measured, an error escaping it): the program's
/// status is then not 0.
[[nodiscard]] inline bool run_benchmarks(int& argc, char** argv, RatioReporter& reporter, Passes passes,
                                         const std::function<void(Summary&)>& summary) {
    using Clock = std::chrono::steady_clock;
    // The last resort for an error a benchmark let escape (failing_on_error is the way): said in a
    // line, this program's folders removed, status 1, where std::terminate would abort.
    std::set_terminate([] {
        std::string what = "an error escaped a benchmark";
        try {
            if (const std::exception_ptr error = std::current_exception()) std::rethrow_exception(error);
        } catch (const std::exception& error) {
            what += ": " + std::string(error.what());
        } catch (...) {
        }
        std::cout.flush();
        foundation::write_err("\nthe run stopped: " + what + "\n");
        detail::remove_listed_folders();
        std::_Exit(1);
    });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    Clock::duration longest{};
    int pass = 0;
    std::string stopped = "the most passes it runs";
    while (true) {
        ++pass;
        std::cout.flush();
        foundation::write_out("\npass " + std::to_string(pass) + "\n");
        const Clock::time_point start = Clock::now();
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.end_round();
        longest = std::max(longest, Clock::now() - start);
        if (pass >= passes.most) break;
        if (Clock::now() - PROGRAM_START + longest > RUN_BUDGET) {
            stopped = "the time it may take";
            break;
        }
        if (pass >= passes.least) {
            Summary counting(false, &reporter);
            detail::make_summary(summary, counting);
            if (counting.decided()) {
                const int missing = counting.failures();
                stopped = "every verdict decided";
                if (missing > 0)
                    stopped +=
                        ", " + std::to_string(missing) + (missing == 1 ? " figure" : " figures") + " not measured";
                break;
            }
        }
    }
    benchmark::Shutdown();
    // The table went through std::cout; what follows goes straight to the descriptor.
    std::cout.flush();
    const auto minutes = std::chrono::duration<double>(Clock::now() - PROGRAM_START).count() / 60.0;
    foundation::write_out("\n" + std::to_string(pass) + (pass == 1 ? " pass" : " passes") + " in " +
                          foundation::format_fixed(minutes, 1) + " min (" + stopped + ")\n");
    if (const char* distortion = build_that_distorts_times()) {
        foundation::write_out(std::string("\nnote: this build has ") + distortion +
                              " compiled in, so its times and the target verdicts below do not count; "
                              "measure in an optimised build with NDEBUG and no sanitizers\n");
    }
    Summary printed(true, &reporter);
    detail::make_summary(summary, printed);
    const std::string failed = detail::failure_lines(reporter);
    if (!failed.empty()) foundation::write_out("\n" + failed);
    return failed.empty() && printed.failures() == 0;
}

/// Two sides timed inside one benchmark, a round per iteration: each round times a stretch of the
/// baseline and the same stretch of the measured side right after (or before: the order
/// alternates), and keeps the ratio of the two. The speed of this machine's processors changes
/// between runs and within one (a virtual processor shares its core with other work on the host:
/// the same native code runs 1.8x slower at times, for seconds), so sides benchmarked one after
/// the other can compare a fast moment with a slow one; a round's two halves see the same moment.
/// Rounds add up over the program's passes. Register the benchmark with UseManualTime: a round's
/// iteration time is both halves together.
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
        bench.SetIterationTime(baseline_s + measured_s);
    }
    [[nodiscard]] bool empty() const { return ratios_.empty(); }
    [[nodiscard]] std::size_t rounds() const { return ratios_.size(); }
    /// The measured side's time over the baseline's, round by round.
    [[nodiscard]] const std::vector<double>& ratios() const { return ratios_; }
    /// Each side's seconds, round by round.
    [[nodiscard]] const std::vector<double>& baseline_rounds() const { return baseline_; }
    [[nodiscard]] const std::vector<double>& measured_rounds() const { return measured_; }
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
    [[nodiscard]] double baseline_seconds() const { return std::accumulate(baseline_.begin(), baseline_.end(), 0.0); }
    [[nodiscard]] double measured_seconds() const { return std::accumulate(measured_.begin(), measured_.end(), 0.0); }

private:
    static double seconds_of(const std::function<void()>& side) {
        const auto t0 = std::chrono::steady_clock::now();
        side();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    std::vector<double> ratios_;
    std::vector<double> baseline_, measured_;
    bool baseline_first_ = true;
};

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

    explicit Balloon(std::uint64_t left) : left_(left) {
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

    /// Waits until the balloon has taken its fill, the memory available at most its `left` and
    /// SLACK (at most two minutes), then until it has held still for a while (at most ten
    /// seconds). A run started while it still fills begins with the memory free: on this virtual
    /// machine memory that was given back comes back at 0.7-1.5 GB/s, so after a side that ran
    /// with the memory free the balloon took 15-30 s to refill, and a wait for stillness alone
    /// let runs start with 4-8 GB available. A round it refills during, after the memory the last
    /// round's process gave back, competes with it for the memory and the processor, and moved the
    /// sides' times by more than their own. While other builds on the machine take and free memory
    /// by the GiB it never holds still, and waiting longer only kept the memory tight for them
    /// longer.
    void settle() const {
        using std::chrono::steady_clock;
        const auto filling = steady_clock::now();
        while (available_bytes() > left_ + SLACK && steady_clock::now() - filling < std::chrono::minutes(2))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
    std::uint64_t left_;
    pid_t pid_ = -1;
    std::atomic<std::uint64_t>* changes_ = nullptr;
};

}  // namespace tarkel::bench
