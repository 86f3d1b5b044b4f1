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
#include <cstring>
#include <optional>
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

// ---- signal context: async-signal-safe calls only ----

}  // namespace

void remove_listed_parts() noexcept {
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == listed) ::unlink(slot.path);
}

namespace {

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

}  // namespace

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

void _unlist_part(const std::filesystem::path& path) noexcept {
    // Each sibling has a name of its own, so only its owner ever takes this slot off.
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == listed && path.native() == slot.path) {
            slot.state.store(free_slot, std::memory_order_release);
            return;
        }
}

void remove_parts_on_termination() {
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
