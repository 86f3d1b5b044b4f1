/*
 * Queues audio frames between a pushing and a taking side, as a ring of samples plus a ring of
 * block records that say where each pushed block lies. Pushing drops whole old blocks to limit the
 * backlog; taking gives silence until enough is queued. push locks the given mutex for its
 * bookkeeping, while take, clear and block_lengths lock nothing, so a caller on another thread
 * must hold that mutex.
 */
#include "ambisonics/live_ring.h"

#include <algorithm>

namespace tarkel::ambisonics {

// The ring is never smaller than the backlog. A block has at least one frame, so capacity_ records
// are enough.
LiveRing::LiveRing(std::size_t capacity, std::size_t backlog, std::size_t prime)
    : capacity_(std::max(capacity, backlog)),
      backlog_(backlog),
      prime_(prime),
      samples_(capacity_ * COLUMNS, 0.0f),
      queue_(capacity_) {}

void LiveRing::copy_in(std::size_t at, const float* interleaved, std::size_t first_row, std::size_t rows,
                       std::size_t channels, const std::array<int, COLUMNS>& columns) {
    for (std::size_t r = 0; r < rows; ++r) {
        const float* frame = interleaved + (first_row + r) * channels;
        float* slot = samples_.data() + ((at + r) % capacity_) * COLUMNS;
        for (std::size_t c = 0; c < COLUMNS; ++c) slot[c] = frame[static_cast<std::size_t>(columns[c])];
    }
}

void LiveRing::push(const float* interleaved, std::size_t frames, std::size_t channels,
                    const std::array<int, COLUMNS>& columns, std::mutex& lock) {
    if (frames == 0) return;
    // Only a block longer than the whole ring loses frames: its newest ones are kept.
    const std::size_t skip = frames > capacity_ ? frames - capacity_ : 0;
    const std::size_t rows = frames - skip;
    // A concurrent take only lowers queued_, so the room seen here can only grow, and the copy
    // into free slots can run before locking.
    const bool staged = rows <= capacity_ - queued_.load(std::memory_order_relaxed);
    if (staged) copy_in(tail_, interleaved, skip, rows, channels, columns);

    const std::lock_guard<std::mutex> hold(lock);
    if (!staged) {
        // Make room first; the backlog rule below would drop these oldest blocks anyway.
        while (count_ > 0 && queued_.load(std::memory_order_relaxed) + rows > capacity_) drop_front();
        if (count_ == 0) tail_ = 0;
        copy_in(tail_, interleaved, skip, rows, channels, columns);
    }
    queue_[(first_ + count_) % capacity_] = Block{tail_, rows};
    ++count_;
    tail_ = (tail_ + rows) % capacity_;
    // Old blocks now go until the backlog is met, but the newest stays: blocks of 60 and 50 with a
    // backlog of 100 leave 50.
    queued_.store(queued_.load(std::memory_order_relaxed) + rows, std::memory_order_relaxed);
    while (queued_.load(std::memory_order_relaxed) > backlog_ && count_ > 1) drop_front();
}

// Needs count_ > 0. The samples stay in place; only the records move on.
void LiveRing::drop_front() {
    const Block& front = queue_[first_];
    queued_.store(queued_.load(std::memory_order_relaxed) - front.length, std::memory_order_relaxed);
    first_ = (first_ + 1) % capacity_;
    --count_;
}

void LiveRing::take(std::size_t frames, std::span<float> out) {
    const std::span<float> rows = out.first(frames * COLUMNS);
    // Once primed, playback continues below prime_ until it runs dry.
    if (!primed_ && queued_.load(std::memory_order_relaxed) < prime_) {
        std::fill(rows.begin(), rows.end(), 0.0f);
        return;
    }
    primed_ = true;
    std::size_t got = 0;
    while (got < frames && count_ > 0) {
        Block& front = queue_[first_];
        const std::size_t part = std::min(front.length, frames - got);
        for (std::size_t r = 0; r < part; ++r) {
            const float* slot = samples_.data() + ((front.start + r) % capacity_) * COLUMNS;
            std::copy(slot, slot + COLUMNS, rows.begin() + static_cast<std::ptrdiff_t>((got + r) * COLUMNS));
        }
        got += part;
        if (part == front.length) {
            drop_front();
        } else {
            front.start = (front.start + part) % capacity_;
            front.length -= part;
            queued_.store(queued_.load(std::memory_order_relaxed) - part, std::memory_order_relaxed);
        }
    }
    // A shortfall ends in silence: 256 frames asked with 100 queued give 100 and 156 zeros.
    // Playback then waits for prime_ frames again.
    if (got < frames) {
        std::fill(rows.begin() + static_cast<std::ptrdiff_t>(got * COLUMNS), rows.end(), 0.0f);
        primed_ = false;
    }
}

void LiveRing::clear() {
    first_ = 0;
    count_ = 0;
    tail_ = 0;
    queued_.store(0, std::memory_order_relaxed);
    primed_ = false;
}

std::vector<std::size_t> LiveRing::block_lengths() const {
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < count_; ++i) lengths.push_back(queue_[(first_ + i) % capacity_].length);
    return lengths;
}

}  // namespace tarkel::ambisonics
