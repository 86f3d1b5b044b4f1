/*
 * Reserves inaccessible address space in the constructor, then lets rows() open a growing prefix
 * of it for reading and writing. backed_bytes_ marks where that prefix ends and never moves back.
 * Handles share ownership of the whole reservation through first_, so the samples can outlive the
 * buffer object.
 */
#include "signal/growing_audio_buffer.h"

#include "foundation/process_memory.h"
#include "signal/block_release.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace tarkel::signal {
namespace {

// Memory is backed this much at a time at least, so that a reader adding a piece per call makes
// few calls to the system.
constexpr std::size_t BACKING_STEP_BYTES = std::size_t{8} << 20;

std::size_t page_bytes() {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

// Rounds up to a page multiple: with 4096-byte pages, 5000 gives 8192 and 8192 stays 8192.
std::size_t whole_pages(std::size_t bytes) {
    const std::size_t page = page_bytes();
    return bytes / page * page + (bytes % page != 0 ? page : 0);
}

}  // namespace

GrowingAudioBuffer::GrowingAudioBuffer(std::size_t max_frames, std::size_t channels, std::string what)
    : max_frames_(max_frames), channels_(std::max<std::size_t>(channels, 1)), what_(std::move(what)) {
    if (what_.empty()) what_ = samples_name(max_frames_, channels_);
    // Dividing the limit avoids a product that could wrap; the page subtracted leaves whole_pages
    // room to round up.
    if (max_frames_ > (std::numeric_limits<std::size_t>::max() - page_bytes()) / sizeof(float) / channels_)
        throw out_of_memory(max_frames_, channels_);
    // At least one byte, because mmap rejects a length of zero.
    reserved_bytes_ = whole_pages(std::max<std::size_t>(max_frames_ * channels_ * sizeof(float), 1));
    // Address space alone: no memory is committed until rows() asks for it.
    void* reserved = ::mmap(nullptr, reserved_bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) throw out_of_memory(max_frames_, channels_);
    if (reserved_bytes_ >= LARGE_BLOCK_BYTES) (void)::madvise(reserved, reserved_bytes_, MADV_HUGEPAGE);
    first_ = std::shared_ptr<float>(static_cast<float*>(reserved),
                                    [bytes = reserved_bytes_](float* samples) { release_block(samples, bytes); });
}

AudioBuffer GrowingAudioBuffer::rows(std::size_t frames) {
    if (frames > max_frames_) throw out_of_memory(frames, channels_);
    const std::size_t wanted = frames * channels_ * sizeof(float);
    if (wanted > backed_bytes_) {
        // Grows by a full step where the reservation allows: with 8 MiB backed, a request for 9
        // MiB backs 16 MiB.
        std::size_t backed =
            std::min(reserved_bytes_, whole_pages(std::max(wanted, backed_bytes_ + BACKING_STEP_BYTES)));
        // Where memory is short, no more than the rows asked for.
        if (const std::optional<std::uint64_t> free = foundation::free_memory_bytes()) {
            // Still above backed_bytes_, since wanted is, so the subtractions below cannot wrap.
            if (backed - backed_bytes_ > *free) backed = whole_pages(wanted);
            if (backed - backed_bytes_ > *free)
                throw memory_shortage(what_, backed, backed_bytes_, *free, Need::so_far);
        }
        // Page-aligned, as mprotect requires, because backed_bytes_ counts whole pages.
        auto* from = reinterpret_cast<char*>(first_.get()) + backed_bytes_;
        if (::mprotect(from, backed - backed_bytes_, PROT_READ | PROT_WRITE) != 0)
            throw out_of_memory(frames, channels_);
        // Recorded after mprotect succeeds, so a failed call leaves the count unchanged.
        backed_bytes_ = backed;
    }
    return AudioBuffer(first_, frames, channels_, channels_, false);
}

}  // namespace tarkel::signal
