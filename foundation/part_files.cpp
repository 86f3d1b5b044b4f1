#include "foundation/part_files.h"

#include "foundation/process_folders.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

namespace tarkel::foundation {
namespace {

// ---- shared with the signal handler: lock-free atomics and fixed buffers only ----

constexpr std::size_t SLOTS = 64;
constexpr std::size_t PATH_BYTES = 4096;

enum SlotState : int { free_slot, filling, listed };

struct Slot {
    std::atomic<int> state{free_slot};
    char path[PATH_BYTES]{};
};

std::array<Slot, SLOTS> slots;

constexpr std::array<int, 3> ENDING_SIGNALS = {SIGINT, SIGTERM, SIGHUP};

// This process's record in the journal, as the exit handler removes it: its file, then its folder.
std::atomic<bool> record_kept{false};
char record_file[PATH_BYTES]{};
char record_folder[PATH_BYTES]{};

// ---- signal context: async-signal-safe calls only ----

}  // namespace

void remove_listed_parts() noexcept {
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == listed) ::unlink(slot.path);
}

namespace {

// ---- at exit: the process's own threads may still run ----

extern "C" void remove_parts_when_exiting() {
    remove_listed_parts();
    if (record_kept.load(std::memory_order_acquire)) {
        ::unlink(record_file);
        ::rmdir(record_folder);
    }
}

void remove_parts_at_exit() {
    static std::once_flag registered;
    // quick_exit, which a program takes when its workers will not stop, runs no atexit handler.
    std::call_once(registered, [] {
        std::atexit(remove_parts_when_exiting);
        std::at_quick_exit(remove_parts_when_exiting);
    });
}

extern "C" void on_ending_signal(int signal_number) {
    remove_listed_parts();
    // The default action now, as if no handler had been there.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal_number, &fallback, nullptr);
    ::raise(signal_number);
}

// ---- any thread ----

const std::filesystem::file_time_type PROCESS_START = std::filesystem::file_time_type::clock::now();

constexpr std::string_view PART_SUFFIX = ".part";

bool all_letters_or_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

/// "<name>.XXXXXX.part", as siblings were named before they told their writer: a stem, a dot, six
/// letters or digits, ".part".
bool is_anonymous_part(std::string_view name) {
    constexpr std::size_t tail = 1 + 6 + PART_SUFFIX.size();
    return name.size() > tail && name.ends_with(PART_SUFFIX) && name[name.size() - tail] == '.' &&
           all_letters_or_digits(name.substr(name.size() - tail + 1, 6));
}

struct Writer {
    pid_t pid;
    std::uint64_t start;
};

template <class Number>
std::optional<Number> digits_of(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

/// The writer "<name>.<pid>-<start time>-XXXXXX.part" names, read from its end: the name before it
/// may hold dots and hyphens of its own.
std::optional<Writer> writer_of(std::string_view name) {
    if (!name.ends_with(PART_SUFFIX)) return std::nullopt;
    name.remove_suffix(PART_SUFFIX.size());
    if (name.size() < 7 || name[name.size() - 7] != '-' || !all_letters_or_digits(name.substr(name.size() - 6)))
        return std::nullopt;
    name.remove_suffix(7);
    const std::size_t dash = name.rfind('-');
    const std::size_t dot = dash == std::string_view::npos || dash == 0 ? dash : name.rfind('.', dash - 1);
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const auto pid = digits_of<pid_t>(name.substr(dot + 1, dash - dot - 1));
    const auto start = digits_of<std::uint64_t>(name.substr(dash + 1));
    if (!pid || *pid <= 0 || !start) return std::nullopt;
    return Writer{*pid, *start};
}

// ---- the journal of the folders written in ----

constexpr std::string_view JOURNAL_PREFIX = "run-";
constexpr const char* RECORD_NAME = "folders";

struct Journal {
    std::mutex mutex;
    std::filesystem::path record;    // this process's record; empty while it keeps none
    std::set<std::string> recorded;  // the folders written into it
};

// Guarded by its mutex; never destroyed, as a sibling may be made while the program's statics are.
Journal& journal() {
    static Journal* const kept = new Journal;
    return *kept;
}

}  // namespace

void _journal_part_folder(const std::filesystem::path& folder) noexcept {
    // Each folder goes into this process's record once, absolute, ended by a zero byte (a name may
    // hold any other).
    try {
        Journal& kept = journal();
        const std::lock_guard lock(kept.mutex);
        if (kept.record.empty()) return;
        std::error_code error;
        const std::string absolute = std::filesystem::absolute(folder, error).lexically_normal().string();
        if (error || !kept.recorded.insert(absolute).second) return;
        std::ofstream(kept.record, std::ios::binary | std::ios::app)
            .write(absolute.c_str(), static_cast<std::streamsize>(absolute.size() + 1));
    } catch (...) {
        // A folder left out of the record costs its stale siblings only their sweep at the next start.
    }
}

void _list_part(const std::filesystem::path& path) noexcept {
    const std::string& text = path.native();
    if (text.size() >= PATH_BYTES) return;
    for (Slot& slot : slots) {
        int expected = free_slot;
        if (!slot.state.compare_exchange_strong(expected, filling, std::memory_order_acq_rel)) continue;
        std::memcpy(slot.path, text.c_str(), text.size() + 1);
        slot.state.store(listed, std::memory_order_release);
        return;
    }
}

void journal_part_folders(const std::filesystem::path& journal_folder) {
    std::error_code error;
    std::filesystem::create_directories(journal_folder, error);
    if (error) return;
    for (const std::filesystem::path& ended : ended_process_folders(journal_folder, JOURNAL_PREFIX)) {
        std::ifstream record(ended / RECORD_NAME, std::ios::binary);
        for (std::string folder; std::getline(record, folder, '\0');)
            if (!folder.empty()) sweep_stale_parts(folder);
        std::filesystem::remove_all(ended, error);
    }
    Journal& kept = journal();
    const std::lock_guard lock(kept.mutex);
    if (!kept.record.empty()) return;
    std::filesystem::path mine;
    try {
        mine = make_process_folder(journal_folder, JOURNAL_PREFIX);
    } catch (const std::filesystem::filesystem_error&) {
        return;
    }
    const std::filesystem::path record = mine / RECORD_NAME;
    if (record.native().size() >= PATH_BYTES) return;
    std::memcpy(record_folder, mine.c_str(), mine.native().size() + 1);
    std::memcpy(record_file, record.c_str(), record.native().size() + 1);
    record_kept.store(true, std::memory_order_release);
    remove_parts_at_exit();
    kept.record = record;
}

void _unlist_part(const std::filesystem::path& path) noexcept {
    // Each sibling has a name of its own, so only its owner ever takes this slot off.
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == listed && path.native() == slot.path) {
            slot.state.store(free_slot, std::memory_order_release);
            return;
        }
}

void remove_parts_on_termination() {
    remove_parts_at_exit();
    for (const int signal_number : ENDING_SIGNALS) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) != 0) continue;
        if (current.sa_handler != SIG_DFL && current.sa_handler != on_ending_signal) continue;
        struct sigaction action {};
        action.sa_handler = on_ending_signal;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
    }
}

void sweep_stale_parts(const std::filesystem::path& folder) {
    const auto quiet_since = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10);
    const auto before = std::min(PROCESS_START, quiet_since);
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code ignored;
        if (!name.ends_with(PART_SUFFIX) || !it->is_regular_file(ignored)) continue;
        bool gone = false;
        if (const std::optional<Writer> writer = writer_of(name)) {
            gone = process_has_ended(writer->pid, writer->start);
        } else if (is_anonymous_part(name)) {
            const auto written = it->last_write_time(ignored);
            gone = !ignored && written < before;
        }
        if (gone) std::filesystem::remove(it->path(), ignored);
    }
}

std::string _part_mark() {
    const pid_t pid = ::getpid();
    const std::optional<std::uint64_t> start = process_start_time(pid);
    return start ? "." + std::to_string(pid) + "-" + std::to_string(*start) + "-" : ".";
}

}  // namespace tarkel::foundation
