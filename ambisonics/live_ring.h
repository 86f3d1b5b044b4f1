#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

// The queue of captured blocks between a live capture and the output stream, which run at
// different block sizes: the capture hands over whatever the host chooses, the output asks for
// HOP frames. Blocks keep their identity (the oldest whole blocks are dropped while more than the
// backlog is queued, only the front block is ever split), but they live as stretches of one frame
// ring made once, with a fixed queue of their lengths, so neither audio thread allocates.
//
// The output takes nothing until `prime` frames have gathered, and after an underrun (the frames
// found followed by zero rows) waits for `prime` frames again.
//
//     LiveRing ring(4 * 12288, 12288, 2048);          // made once, before the streams open
//     ring.push(captured, frames, channels, columns, lock);   // the input thread
//     ring.take(1024, block);                         // the output thread, holding `lock`
//
// Threads: one input thread pushes; take(), clear() and the queries run with the player's lock
// held (push takes it itself); clear() only while no capture runs.
namespace tarkel::ambisonics {

class LiveRing {
public:
    /// Frames of each block: W, L, R, Z.
    static constexpr std::size_t COLUMNS = 4;

    /// A ring of `capacity` frames (at least `backlog`) queueing at most `backlog` frames, or one
    /// block, and priming at `prime` frames.
    LiveRing(std::size_t capacity, std::size_t backlog, std::size_t prime);

    /// Appends the `columns` of `frames` interleaved frames of `channels` as one block, then drops
    /// the oldest whole blocks while more than the backlog and more than one block are queued. A
    /// block longer than the ring keeps its newest frames. The copy is made before `lock` is taken
    /// whenever the ring's free part holds it. Every column must be below `channels`.
    void push(const float* interleaved, std::size_t frames, std::size_t channels,
              const std::array<int, COLUMNS>& columns, std::mutex& lock);

    /// `frames` × 4 rows into `out`: zeros while unprimed and short of `prime` frames; else whole
    /// front blocks while they fit, then the front block split, then zero rows after an underrun
    /// (which unprimes). `frames` × 4 must fit `out`.
    void take(std::size_t frames, std::span<float> out);

    /// Empty and unprimed.
    void clear();

    [[nodiscard]] std::size_t frames() const { return queued_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::size_t blocks() const { return count_; }
    /// The queued blocks' lengths, oldest first (allocates: not for the audio threads).
    [[nodiscard]] std::vector<std::size_t> block_lengths() const;
    [[nodiscard]] bool primed() const { return primed_; }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }

private:
    struct Block {
        std::size_t start;  // the first frame's place in the ring
        std::size_t length;
    };

    /// Copies rows of the captured block into the ring from frame `at` on.
    void copy_in(std::size_t at, const float* interleaved, std::size_t first_row, std::size_t rows,
                 std::size_t channels, const std::array<int, COLUMNS>& columns);
    void drop_front();

    std::size_t capacity_;
    std::size_t backlog_;
    std::size_t prime_;
    std::vector<float> samples_;
    std::vector<Block> queue_;  // a circular queue of at most capacity_ blocks
    std::size_t first_ = 0;     // the front block's slot
    std::size_t count_ = 0;
    std::size_t tail_ = 0;  // where the next block goes; moved by the input thread alone
    // Frames queued: written under the lock, read before it by the input thread, for which it
    // only ever overstates what is used (the output side only frees).
    std::atomic<std::size_t> queued_{0};
    bool primed_ = false;
};

}  // namespace tarkel::ambisonics
