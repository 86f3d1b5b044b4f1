#include "foundation/part_files.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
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

bool is_part_name(const std::string& name) {
    // "<name>.XXXXXX.part": a stem, a dot, six letters or digits, ".part".
    constexpr std::size_t tail = 1 + 6 + 5;
    if (name.size() <= tail || !name.ends_with(".part") || name[name.size() - tail] != '.') return false;
    for (std::size_t i = name.size() - tail + 1; i < name.size() - 5; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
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
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        if (!entry.is_regular_file(ignored) || !is_part_name(entry.path().filename().string())) continue;
        const auto written = entry.last_write_time(ignored);
        if (!ignored && written < before) std::filesystem::remove(entry.path(), ignored);
    }
}

}  // namespace tarkel::foundation
