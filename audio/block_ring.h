#pragma once
#include <atomic>
#include <cstddef>
#include <vector>

// A bounded queue of audio blocks between one producer (a capture callback on the audio thread)
// and one consumer (a worker), with every slot allocated up front: the producer never allocates,
// locks or waits, and a block that finds the ring full is simply not queued.
//
//     BlockRing ring(150, 4, 2048);                 // 150 blocks of 4 rows, up to 2048 frames each
//     if (BlockRing::Block* slot = ring.slot_to_fill()) {   // producer; null when full
//         copy_rows_into(slot->row(0), ...);
//         slot->frames = n;
//         ring.publish();
//     }
//     if (const BlockRing::Block* block = ring.front()) {   // consumer; null when empty
//         use(block->row(0), block->frames);
//         ring.pop();
//     }
//
// Thread: slot_to_fill/publish on the producer, front/pop/clear on the consumer (or on anyone
// once the producer has stopped); size() anywhere.
namespace tarkel::audio {

class BlockRing {
public:
    /// One queued block: `rows` rows of `max_frames` samples each, the first `frames` used.
    struct Block {
        std::vector<float> samples;
        std::size_t frames = 0;
        std::size_t max_frames = 0;
        [[nodiscard]] float* row(std::size_t r) { return samples.data() + r * max_frames; }
        [[nodiscard]] const float* row(std::size_t r) const { return samples.data() + r * max_frames; }
    };

    BlockRing(std::size_t capacity, std::size_t rows, std::size_t max_frames) : slots_(capacity) {
        for (Block& block : slots_) {
            block.samples.resize(rows * max_frames);
            block.max_frames = max_frames;
        }
    }
    BlockRing(const BlockRing&) = delete;
    BlockRing& operator=(const BlockRing&) = delete;

    [[nodiscard]] std::size_t capacity() const { return slots_.size(); }
    [[nodiscard]] std::size_t max_frames() const { return slots_.empty() ? 0 : slots_[0].max_frames; }
    [[nodiscard]] std::size_t size() const {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
    }

    /// The free slot the producer fills next; null when the ring is full.
    [[nodiscard]] Block* slot_to_fill() {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= slots_.size()) return nullptr;
        return &slots_[head % slots_.size()];
    }
    /// Queues the slot slot_to_fill() returned.
    void publish() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    /// The oldest queued block; null when the ring is empty.
    [[nodiscard]] const Block* front() const {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (head_.load(std::memory_order_acquire) == tail) return nullptr;
        return &slots_[tail % slots_.size()];
    }
    /// Frees the block front() returned.
    void pop() { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    /// Frees every queued block.
    void clear() { tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release); }

private:
    std::vector<Block> slots_;
    std::atomic<std::size_t> head_{0};  // written by the producer
    std::atomic<std::size_t> tail_{0};  // written by the consumer
};

}  // namespace tarkel::audio
