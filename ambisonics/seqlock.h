#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// A few doubles published whole by one writer thread to any number of readers, neither ever
// waiting for the other nor allocating: the renderer's readout and the player's head orientation,
// which the audio thread and the GUI thread share.
//
// The writer makes the sequence odd, stores the values and makes it even again; a reader copies the
// values between two reads of an equal, even sequence and retries otherwise. Every value is itself
// an atomic, so a torn copy is never undefined behaviour, only retried.
//
//     Seqlock<4> published;
//     published.store({azimuth, directivity, level_db, elevation});   // the one writer
//     const std::array<double, 4> seen = published.load();           // any thread
namespace tarkel::ambisonics {

template <std::size_t N>
class Seqlock {
public:
    explicit Seqlock(const std::array<double, N>& initial = {}) { store(initial); }

    /// Publishes `values` whole. One writer thread at a time.
    void store(const std::array<double, N>& values) noexcept {
        const std::uint64_t sequence = sequence_.load(std::memory_order_relaxed);
        sequence_.store(sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (std::size_t i = 0; i < N; ++i) values_[i].store(values[i], std::memory_order_relaxed);
        sequence_.store(sequence + 2, std::memory_order_release);
    }

    /// The values of one store, never a mix of two. Any thread.
    [[nodiscard]] std::array<double, N> load() const noexcept {
        std::array<double, N> out{};
        for (;;) {
            const std::uint64_t before = sequence_.load(std::memory_order_acquire);
            if (before % 2 != 0) continue;
            for (std::size_t i = 0; i < N; ++i) out[i] = values_[i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == before) return out;
        }
    }

private:
    std::atomic<std::uint64_t> sequence_{0};
    std::array<std::atomic<double>, N> values_{};
};

}  // namespace tarkel::ambisonics
