#pragma once
#include "foundation/error.h"
#include "signal/out_of_memory.h"  // what the allocating calls throw

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// The audio buffer of the processing chain and the GUI: float32 samples, frames x channels,
// interleaved (frame-major: sample (f, c) sits at f * channels + c). A mono signal comes in two
// shapes that hold the same samples but are not the same thing to the code that receives them: a
// plain vector (one dimension) and a one-column matrix. Several operations answer in the shape they
// were given, so the buffer carries that shape with it.
//
// A buffer is a handle on shared samples, as a shared_ptr is on its object: a copy of a buffer is a
// second handle on the same samples, and the samples live as long as the last handle on them. So a
// recording, the render cache, a pane and the player hold one block of samples between them, and a
// recording whose buffer is replaced leaves the old block intact for whoever still holds it.
// rows() and column() are handles on part of the samples; a column of a wider buffer is strided
// (its samples lie `channels` apart), so it cannot be handed out as an AudioView or a span, and
// copy() makes contiguous samples of it. Whoever writes samples that other handles see (a file's
// loader, a render's partial output) says so; everyone else treats samples as read-only.
//
// New samples are zeros that cost no memory until written: a block of LARGE_BLOCK_BYTES or more is
// mapped straight from the system as untouched pages, asked to come as huge pages where the kernel
// offers them (a recording read into it faults far less often) and memory is plentiful (see
// asks_huge_pages), smaller ones come from calloc. So
// a recording's buffer for several minutes of many channels is committed only as its rows fill. A
// request for more bytes than the machine has, or a large block (any block named for a file) past
// what the process may take now (require_memory), is refused with OutOfMemory before anything is
// allocated.
//
//   AudioBuffer stereo = AudioBuffer::matrix(48000, 2);
//   stereo(10, 1) = 0.5f;
//   AudioView first_second = stereo.view().slice(0, 48000);   // no copy
//   AudioBuffer right = stereo.column(1);                      // no copy; keeps the samples alive
//   AudioBuffer mono = AudioBuffer::vector(std::vector<float>(16000, 0.0f));
namespace tarkel::signal {

/// From this size on, new samples are mapped pages, with the huge-page advice where it pays (see above).
inline constexpr std::size_t LARGE_BLOCK_BYTES = std::size_t{32} << 20;

/// Whether a new block of `bytes` (LARGE_BLOCK_BYTES or more) asks for huge pages, when the system
/// could still give `available` bytes (none: it does not say) on a machine of `physical` bytes: only
/// when the block leaves at least a quarter of the machine's memory available. Where memory is
/// short, few free huge pages are left whole, and a fault in a block with the advice has the
/// kernel compact memory on the faulting thread first, which costs more than the small pages'
/// faults it saves.
[[nodiscard]] bool asks_huge_pages(std::size_t bytes, std::optional<std::uint64_t> available, std::uint64_t physical);

/// A read-only, non-owning look at contiguous interleaved samples, with the shape of a buffer.
/// Valid only while the samples it points to live.
class AudioView {
public:
    /// An empty plain vector.
    AudioView() = default;
    /// A plain vector over `samples`.
    static AudioView vector(std::span<const float> samples) {
        return AudioView(samples.data(), samples.size(), 1, true);
    }
    /// `frames` x `channels` interleaved samples starting at `interleaved`.
    static AudioView matrix(const float* interleaved, std::size_t frames, std::size_t channels) {
        return AudioView(interleaved, frames, channels, false);
    }

    std::size_t frames() const noexcept { return frames_; }
    /// 1 for a plain vector.
    std::size_t channels() const noexcept { return channels_; }
    /// True for a plain vector (one dimension), false for frames x channels (also one column).
    bool is_vector() const noexcept { return is_vector_; }
    const float* data() const noexcept { return data_; }
    std::span<const float> samples() const noexcept { return {data_, frames_ * channels_}; }
    float operator()(std::size_t frame, std::size_t channel) const { return data_[frame * channels_ + channel]; }

    /// Frames first_frame ... first_frame + n_frames - 1, same shape; throws InternalError past the end.
    AudioView slice(std::size_t first_frame, std::size_t n_frames) const {
        if (first_frame > frames_ || n_frames > frames_ - first_frame)
            throw InternalError("audio slice beyond the end of the buffer");
        return AudioView(data_ + first_frame * channels_, n_frames, channels_, is_vector_);
    }

private:
    AudioView(const float* data, std::size_t frames, std::size_t channels, bool is_vector)
        : data_(data), frames_(frames), channels_(channels), is_vector_(is_vector) {}

    const float* data_ = nullptr;
    std::size_t frames_ = 0;
    std::size_t channels_ = 1;
    bool is_vector_ = true;
};

/// A handle on interleaved float32 samples with their shape (see the top of this file). Handles
/// may be copied to and used on any thread; one handle object is not to be assigned on one thread
/// while another uses it.
class AudioBuffer {
public:
    /// An empty plain vector.
    AudioBuffer() = default;
    /// New samples holding a copy of the viewed ones, same shape. Throws OutOfMemory.
    explicit AudioBuffer(AudioView view);

    /// A plain vector of `frames` zeros. Throws OutOfMemory, naming `what` (a file's name) where
    /// given, as zeros() does.
    static AudioBuffer vector(std::size_t frames, std::string_view what = {}) {
        return AudioBuffer(zeros(frames, 1, what), frames, 1, 1, true);
    }
    /// A plain vector holding `samples`.
    static AudioBuffer vector(std::vector<float> samples) {
        const std::size_t frames = samples.size();
        return AudioBuffer(adopt(std::move(samples)), frames, 1, 1, true);
    }
    /// `frames` x `channels` zeros. Throws OutOfMemory, naming `what` (a file's name) where given,
    /// as zeros() does.
    static AudioBuffer matrix(std::size_t frames, std::size_t channels, std::string_view what = {}) {
        return AudioBuffer(zeros(frames, channels, what), frames, channels, channels, false);
    }
    /// `interleaved` as frames x `channels`; throws InternalError when its size is no
    /// multiple of `channels` (or `channels` is 0 and it is not empty).
    static AudioBuffer matrix(std::vector<float> interleaved, std::size_t channels) {
        if (channels == 0 ? !interleaved.empty() : interleaved.size() % channels != 0)
            throw InternalError("interleaved samples do not fill whole frames");
        const std::size_t frames = channels == 0 ? 0 : interleaved.size() / channels;
        return AudioBuffer(adopt(std::move(interleaved)), frames, channels, channels, false);
    }

    std::size_t frames() const noexcept { return frames_; }
    /// 1 for a plain vector.
    std::size_t channels() const noexcept { return channels_; }
    /// True for a plain vector (one dimension), false for frames x channels (also one column).
    bool is_vector() const noexcept { return is_vector_; }
    /// False only for a column of a buffer of several channels, whose samples are strided.
    bool is_contiguous() const noexcept { return frame_stride_ == channels_ || frames_ <= 1; }
    /// frames x channels x 4: what the samples this handle shows weigh.
    std::size_t byte_size() const noexcept { return frames_ * channels_ * sizeof(float); }

    /// The first sample (null for none) and the distance in floats from one frame to the next,
    /// for code that walks a strided column in place.
    const float* first_sample() const noexcept { return first_.get(); }
    std::size_t frame_stride() const noexcept { return frame_stride_; }

    /// The samples, interleaved; these throw InternalError for a strided buffer (is_contiguous()).
    float* data() { return contiguous_start(); }
    const float* data() const { return contiguous_start(); }
    std::span<float> samples() { return {contiguous_start(), frames_ * channels_}; }
    std::span<const float> samples() const { return {contiguous_start(), frames_ * channels_}; }
    float& operator()(std::size_t frame, std::size_t channel) { return first_.get()[frame * frame_stride_ + channel]; }
    float operator()(std::size_t frame, std::size_t channel) const {
        return first_.get()[frame * frame_stride_ + channel];
    }

    /// A look at the samples; throws InternalError for a strided buffer. Valid while a handle on
    /// the samples lives.
    AudioView view() const {
        return is_vector_ ? AudioView::vector(samples()) : AudioView::matrix(data(), frames_, channels_);
    }
    operator AudioView() const { return view(); }  // NOLINT: a buffer is usable wherever a view is

    /// Frames first_frame ... first_frame + n_frames - 1 as a handle on the same samples, same
    /// shape; throws InternalError past the end.
    AudioBuffer rows(std::size_t first_frame, std::size_t n_frames) const;
    /// Column `channel` as a plain vector on the same samples (strided when the buffer has several
    /// channels); throws InternalError for a column the buffer does not have.
    AudioBuffer column(std::size_t channel) const;
    /// New contiguous samples with the same shape and values. Throws OutOfMemory.
    AudioBuffer copy() const;
    /// Whether both handles show the very same samples in the same shape.
    bool same_samples(const AudioBuffer& other) const noexcept {
        return first_.get() == other.first_.get() && frames_ == other.frames_ && channels_ == other.channels_ &&
               frame_stride_ == other.frame_stride_ && is_vector_ == other.is_vector_;
    }

    /// The same samples as a plain vector; throws InternalError unless there is one channel.
    AudioBuffer as_vector() && {
        if (channels_ != 1) throw InternalError("only a one-channel buffer can become a plain vector");
        is_vector_ = true;
        return std::move(*this);
    }
    /// The same samples as frames x channels (a plain vector becomes one column).
    AudioBuffer as_matrix() && {
        is_vector_ = false;
        return std::move(*this);
    }

    /// Moves this handle to new samples holding its frames followed by those of `more`; other
    /// handles keep the old samples. Throws InternalError when the channel counts differ and
    /// OutOfMemory. The shape of this buffer stays.
    void append(AudioView more);

private:
    friend class GrowingAudioBuffer;  // hands out rows of its reservation

    AudioBuffer(std::shared_ptr<float> first, std::size_t frames, std::size_t channels, std::size_t frame_stride,
                bool is_vector)
        : first_(std::move(first)),
          frames_(frames),
          channels_(channels),
          frame_stride_(frame_stride),
          is_vector_(is_vector) {}

    /// frames x channels zero samples, or null for none. Throws OutOfMemory: for samples sized from
    /// a file, named by `what`, a block of any size is weighed against what the process may take
    /// now first, in require_memory()'s words for `what`; unnamed, only a large block is, as
    /// samples_name() words it.
    static std::shared_ptr<float> zeros(std::size_t frames, std::size_t channels, std::string_view what = {});
    static std::shared_ptr<float> adopt(std::vector<float> samples);
    float* contiguous_start() const;

    std::shared_ptr<float> first_;  // this handle's first sample (null for none); owns the whole block
    std::size_t frames_ = 0;
    std::size_t channels_ = 1;
    std::size_t frame_stride_ = 1;  // samples from one frame to the next
    bool is_vector_ = true;
};

}  // namespace tarkel::signal
