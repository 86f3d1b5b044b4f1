#pragma once
#include "dod_calibrator/ubf/ndarray.h"  // NdArray taken by reference

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// What the enhancer asks of a capture before any work: process() refuses through these at its
// front end, and the command line and the take loader ask them first, naming the file.
namespace tarkel::ubf {

/// The most channels the enhancer works on: its beamformer and estimators are built for up to
/// eight capsules.
inline constexpr std::size_t MAX_CHANNELS = 8;

/// Throws UbfError "the enhancer takes 1 to 8 channels, got 12" unless `count` is 1 to
/// MAX_CHANNELS: asked before any work, so a wrong file is refused at once, not after minutes. A
/// non-empty `hint` follows the message after "; ".
void require_channel_count(std::size_t count, std::string_view hint = {});

/// Throws UbfError "<what>: sample 1200 of channel 2 is not a finite number" for the first NaN or
/// infinite sample of x ((n) or (n, M), samples and channels counted from 0, the channel by
/// `channel_names` when given): one such sample would otherwise turn every covariance into NaN.
void require_finite(const NdArray<double>& x, std::string_view what, std::span<const std::int64_t> channel_names = {});

/// Throws the UbfError of require_finite for sample `sample` of channel `channel`: for a check
/// over samples not held in one double array.
[[noreturn]] void throw_not_finite(std::string_view what, std::size_t sample, std::int64_t channel);
/// As require_finite, over only the columns `columns` of x, each named by its own column number: a
/// capsule the run leaves out may hold anything. A negative or missing column is left to the
/// caller's own check of the list.
void require_finite_columns(const NdArray<double>& x, std::string_view what, std::span<const std::int64_t> columns);
void require_finite_columns(const NdArray<float>& x, std::string_view what, std::span<const std::int64_t> columns);

}  // namespace tarkel::ubf
