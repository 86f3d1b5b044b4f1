#include "signal/audio_buffer.h"

#include "foundation/process_memory.h"
#include "signal/block_release.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tarkel::signal {
namespace {

// Copies `from` into contiguous samples at `to`, frame by frame when it is strided.
void copy_samples(const AudioBuffer& from, float* to) {
    if (from.is_contiguous()) {
        if (from.byte_size() != 0) std::memcpy(to, from.data(), from.byte_size());
        return;
    }
    for (std::size_t f = 0; f < from.frames(); ++f)
        for (std::size_t c = 0; c < from.channels(); ++c) *to++ = from(f, c);
}

}  // namespace

bool asks_huge_pages(std::size_t bytes, std::optional<std::uint64_t> available, std::uint64_t physical) {
    if (!available) return true;
    return *available >= bytes && *available - bytes >= physical / 4;
}

AudioBuffer::AudioBuffer(AudioView view)
    : AudioBuffer(zeros(view.frames(), view.channels()), view.frames(), view.channels(), view.channels(),
                  view.is_vector()) {
    if (view.frames() != 0 && view.channels() != 0)
        std::memcpy(first_.get(), view.data(), view.frames() * view.channels() * sizeof(float));
}

std::shared_ptr<float> AudioBuffer::zeros(std::size_t frames, std::size_t channels, std::string_view what) {
    if (frames == 0 || channels == 0) return nullptr;
    // Refused before asking: an allocator may hand out far more than the machine has and fail only
    // when the pages are touched, long after the load that asked has reported success. A file's
    // samples and a large block are weighed against what the process may take now, a small block
    // against the machine.
    if (!what.empty()) require_memory(what, static_cast<std::uint64_t>(frames) * channels * sizeof(float));
    const std::uint64_t limit = foundation::physical_memory_bytes().value_or(std::numeric_limits<std::uint64_t>::max());
    if (frames > std::numeric_limits<std::size_t>::max() / sizeof(float) / channels ||
        static_cast<std::uint64_t>(frames) * channels * sizeof(float) > limit)
        throw out_of_memory(frames, channels);
    const std::size_t bytes = frames * channels * sizeof(float);
    if (bytes >= LARGE_BLOCK_BYTES) {
        if (what.empty()) {
            // Named only when refused: the check runs for every large block.
            if (const std::optional<std::uint64_t> free = foundation::free_memory_bytes(); free && bytes > *free)
                throw memory_shortage(samples_name(frames, channels), bytes, 0, *free, Need::whole);
        }
        // Fresh pages cost a fault each, about a millisecond per megabyte of 4 KiB pages; huge
        // pages, where the kernel offers them, take 512 times fewer. Anonymous pages are zeros.
        void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw out_of_memory(frames, channels);
        if (asks_huge_pages(bytes, foundation::available_memory_bytes(), limit))
            (void)::madvise(mapped, bytes, MADV_HUGEPAGE);  // a kernel without them keeps small pages
        return std::shared_ptr<float>(static_cast<float*>(mapped),
                                      [bytes](float* samples) { release_block(samples, bytes); });
    }
    auto* block = static_cast<float*>(std::calloc(frames * channels, sizeof(float)));
    if (block == nullptr) throw out_of_memory(frames, channels);
    return std::shared_ptr<float>(block, [](float* samples) { std::free(samples); });
}

std::shared_ptr<float> AudioBuffer::adopt(std::vector<float> samples) {
    auto owner = std::make_shared<std::vector<float>>(std::move(samples));
    float* first = owner->data();
    return std::shared_ptr<float>(std::move(owner), first);
}

float* AudioBuffer::contiguous_start() const {
    if (!is_contiguous()) throw InternalError("a strided column has no contiguous samples; copy() it first");
    return first_.get();
}

AudioBuffer AudioBuffer::rows(std::size_t first_frame, std::size_t n_frames) const {
    if (first_frame > frames_ || n_frames > frames_ - first_frame)
        throw InternalError("audio rows beyond the end of the buffer");
    if (n_frames == 0 || channels_ == 0) return AudioBuffer(nullptr, n_frames, channels_, frame_stride_, is_vector_);
    return AudioBuffer(std::shared_ptr<float>(first_, first_.get() + first_frame * frame_stride_), n_frames, channels_,
                       frame_stride_, is_vector_);
}

AudioBuffer AudioBuffer::column(std::size_t channel) const {
    if (channel >= channels_) throw InternalError("audio column beyond the buffer's channels");
    if (frames_ == 0) return AudioBuffer(nullptr, 0, 1, frame_stride_, true);
    return AudioBuffer(std::shared_ptr<float>(first_, first_.get() + channel), frames_, 1, frame_stride_, true);
}

AudioBuffer AudioBuffer::copy() const {
    AudioBuffer out(zeros(frames_, channels_), frames_, channels_, channels_, is_vector_);
    if (out.first_) copy_samples(*this, out.first_.get());
    return out;
}

void AudioBuffer::append(AudioView more) {
    if (more.channels() != channels_) throw InternalError("cannot join buffers of different channel counts");
    AudioBuffer joined(zeros(frames_ + more.frames(), channels_), frames_ + more.frames(), channels_, channels_,
                       is_vector_);
    if (joined.first_) {
        copy_samples(*this, joined.first_.get());
        std::copy(more.samples().begin(), more.samples().end(), joined.first_.get() + frames_ * channels_);
    }
    *this = std::move(joined);
}

}  // namespace tarkel::signal
