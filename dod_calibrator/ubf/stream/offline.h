#pragma once
#include "dod_calibrator/ubf/calfile.h"
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/ndarray.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The streaming enhancer driven from a whole recording instead of a live source, for auditioning
// and scoring the real-time path: the calibrated capsules are picked out of a wider recording by
// their column numbers, and a fresh stream runs over it block by block. The result is aligned with
// the input and exactly as long: the stream drops its own start-up samples and its flush returns
// what is still owed.
//
//   const std::vector<double> y = run_offline(recording, cal);   // recording: n × C columns
namespace tarkel::ubf {

/// The columns `channels` of `x` (n samples, or n × C), in that order, repeats kept, as a new
/// n × len(channels) array of the same element type. Throws UbfError "calibration needs
/// channel(s) [5, 6], the input has 4" for column numbers outside 0..C-1 (negative ones listed
/// alike), and for a recording of more than two dimensions.
template <class T>
[[nodiscard]] NdArray<T> select_channels(const NdArray<T>& x, std::span<const std::int64_t> channels);

/// The enhanced mono signal of `x` through a new UBFStream(cal, cfg, sr), `block` rows per
/// process call, then one flush: n samples for n in (none for an empty recording). `cfg` null
/// means a default configuration, `sr` absent or 0 the calibration's rate. Throws UbfError "block
/// must be at least 1 (it is 0)", select_channels' refusals, and whatever the stream refuses; no
/// partial output is returned.
template <class T>
[[nodiscard]] std::vector<double> run_offline(const NdArray<T>& x, std::shared_ptr<const CalFile> cal,
                                              std::shared_ptr<UBFConfig> cfg = nullptr,
                                              std::optional<std::int64_t> sr = std::nullopt, std::int64_t block = 4800);

}  // namespace tarkel::ubf
