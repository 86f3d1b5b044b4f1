#pragma once
#include "foundation/index_workers.h"

#include <cstddef>
#include <functional>
#include <memory>

// The threads one enhancer run shares its per-bin loops over. Frequency bins are independent in
// dereverberation, covariance estimation, beamformer weights and masks, and each bin is computed by
// the same code whichever thread takes it, so a run gives the same bits on any number of threads.
//
// The frames of a spectrum are as independent in the measures that are taken frame by frame (a
// frame's level, its transform), and so are the cells of an elementwise pass; those loops hand out
// blocks of consecutive indices instead, since one frame is too little work to hand out alone. A
// sum over the blocks' results is left to the caller, in index order, so that it too is the same on
// any number of threads.
//
// process() opens a BinWorkersScope for its run; the estimators loop through for_each_bin and
// for_each_block, which use the scope's workers on the thread that opened it and are plain loops
// anywhere else (a call from outside a run, a test of one estimator, a bin body that loops again).
//
//     BinWorkersScope scope(options.threads);
//     for_each_bin(F, [&](std::size_t f) { bin_matrix(out, f) = solve_bin(f); });
//     for_each_block(T, 64, [&](std::size_t begin, std::size_t end) { level_of_frames(begin, end); });
namespace tarkel::ubf {

/// The threads a run uses unless its caller says: the setting TARKEL_UBF_THREADS (a whole number of
/// at least 1), else the machine's cores. Throws UbfError "TARKEL_UBF_THREADS must be a whole number
/// of at least 1, got \"x\"".
[[nodiscard]] std::size_t enhancer_threads();

class BinWorkersScope {
public:
    /// Starts `threads` workers in all (the caller counted), unless a scope is already open on this
    /// thread: a run inside a run (the heavy-wind re-run) keeps the outer one's.
    explicit BinWorkersScope(std::size_t threads);
    ~BinWorkersScope();
    BinWorkersScope(const BinWorkersScope&) = delete;
    BinWorkersScope& operator=(const BinWorkersScope&) = delete;

private:
    std::unique_ptr<foundation::IndexWorkers> own_;
};

/// While it lives, for_each_bin and for_each_block on this thread run as plain loops, the open
/// scope's workers left idle: for loops that come thousands of times a run and each take about a
/// millisecond (the online beamformer's refresh of its weights), where waking the workers and
/// waiting for the last of them costs more than the loop on a busy machine.
class PlainBinsScope {
public:
    PlainBinsScope();
    ~PlainBinsScope();
    PlainBinsScope(const PlainBinsScope&) = delete;
    PlainBinsScope& operator=(const PlainBinsScope&) = delete;

private:
    foundation::IndexWorkers* held_;
};

/// The threads for_each_bin shares its bins over on this thread: the open scope's, else 1.
[[nodiscard]] std::size_t bin_threads();

/// body(f) for every f in 0 .. F - 1, on the open scope's workers, else in order on this thread.
/// Errors as foundation::IndexWorkers::for_each: the lowest bin's.
void for_each_bin(std::size_t F, const std::function<void(std::size_t)>& body);

/// body(begin, end) for the blocks [0, block), [block, 2 block), ... that cover 0 .. n - 1 (the last
/// one shorter; a block of 0 counts as 1), shared as for_each_bin shares bins.
void for_each_block(std::size_t n, std::size_t block, const std::function<void(std::size_t, std::size_t)>& body);

/// The frames of a bin-major array (each bin's `frame_bytes`-byte frames side by side) one worker
/// takes at a time out of T: at least `least`, and as many more as give every worker's stretch of a
/// bin pages of its own, as long as each worker still gets a few blocks. Workers that share a page
/// take turns at its page-table lock whenever it is faulted in, which for an array in a scratch file
/// is every time its droppers have let go of it.
[[nodiscard]] std::size_t frame_block(std::size_t T, std::size_t frame_bytes, std::size_t least);

/// The cells of an elementwise pass one worker takes at a time: enough that handing out a block
/// costs nothing beside its work.
inline constexpr std::size_t CELL_BLOCK = std::size_t{1} << 14;

}  // namespace tarkel::ubf
