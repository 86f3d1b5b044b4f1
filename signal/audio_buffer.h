#pragma once
#include "foundation/error.h"

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

// The audio buffer of the processing chain: float32 samples, frames x channels, interleaved
// (frame-major: sample (f, c) sits at f * channels + c). A mono signal comes in two shapes that
// hold the same samples but are not the same thing to the code that receives them: a plain vector
// (one dimension) and a one-column matrix. Several operations answer in the shape they were given,
// so the buffer carries that shape with it.
//
//   AudioBuffer stereo = AudioBuffer::matrix(48000, 2);
//   stereo(10, 1) = 0.5f;
//   AudioView first_second = stereo.view().slice(0, 48000);   // no copy
//   AudioBuffer mono = AudioBuffer::vector(std::vector<float>(16000, 0.0f));
namespace tarkel::signal {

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

/// An owned buffer of interleaved float32 samples with its shape (see the top of this file).
class AudioBuffer {
public:
    /// An empty plain vector.
    AudioBuffer() = default;
    /// A copy of the viewed samples, same shape.
    explicit AudioBuffer(AudioView view)
        : samples_(view.samples().begin(), view.samples().end()),
          frames_(view.frames()),
          channels_(view.channels()),
          is_vector_(view.is_vector()) {}

    /// A plain vector of `frames` zeros.
    static AudioBuffer vector(std::size_t frames) { return AudioBuffer(std::vector<float>(frames), frames, 1, true); }
    /// A plain vector holding `samples`.
    static AudioBuffer vector(std::vector<float> samples) {
        const std::size_t frames = samples.size();
        return AudioBuffer(std::move(samples), frames, 1, true);
    }
    /// `frames` x `channels` zeros.
    static AudioBuffer matrix(std::size_t frames, std::size_t channels) {
        return AudioBuffer(std::vector<float>(frames * channels), frames, channels, false);
    }
    /// `interleaved` as frames x `channels`; throws InternalError when its size is no
    /// multiple of `channels` (or `channels` is 0 and it is not empty).
    static AudioBuffer matrix(std::vector<float> interleaved, std::size_t channels) {
        if (channels == 0 ? !interleaved.empty() : interleaved.size() % channels != 0)
            throw InternalError("interleaved samples do not fill whole frames");
        const std::size_t frames = channels == 0 ? 0 : interleaved.size() / channels;
        return AudioBuffer(std::move(interleaved), frames, channels, false);
    }

    std::size_t frames() const noexcept { return frames_; }
    /// 1 for a plain vector.
    std::size_t channels() const noexcept { return channels_; }
    /// True for a plain vector (one dimension), false for frames x channels (also one column).
    bool is_vector() const noexcept { return is_vector_; }
    float* data() noexcept { return samples_.data(); }
    const float* data() const noexcept { return samples_.data(); }
    std::span<float> samples() noexcept { return samples_; }
    std::span<const float> samples() const noexcept { return samples_; }
    float& operator()(std::size_t frame, std::size_t channel) { return samples_[frame * channels_ + channel]; }
    float operator()(std::size_t frame, std::size_t channel) const { return samples_[frame * channels_ + channel]; }

    AudioView view() const noexcept {
        return is_vector_ ? AudioView::vector(samples_) : AudioView::matrix(samples_.data(), frames_, channels_);
    }
    operator AudioView() const noexcept { return view(); }  // NOLINT: a buffer is usable wherever a view is

    /// The same samples as a plain vector; throws InternalError unless there is one channel.
    AudioBuffer as_vector() && {
        if (channels_ != 1)
            throw InternalError("only a one-channel buffer can become a plain vector");
        is_vector_ = true;
        return std::move(*this);
    }
    /// The same samples as frames x channels (a plain vector becomes one column).
    AudioBuffer as_matrix() && {
        is_vector_ = false;
        return std::move(*this);
    }

    /// Appends the frames of `more`; throws InternalError when its channel count differs.
    /// The shape of this buffer stays.
    void append(AudioView more) {
        if (more.channels() != channels_)
            throw InternalError("cannot join buffers of different channel counts");
        samples_.insert(samples_.end(), more.samples().begin(), more.samples().end());
        frames_ += more.frames();
    }

private:
    AudioBuffer(std::vector<float> samples, std::size_t frames, std::size_t channels, bool is_vector)
        : samples_(std::move(samples)), frames_(frames), channels_(channels), is_vector_(is_vector) {}

    std::vector<float> samples_;
    std::size_t frames_ = 0;
    std::size_t channels_ = 1;
    bool is_vector_ = true;
};

}  // namespace tarkel::signal
