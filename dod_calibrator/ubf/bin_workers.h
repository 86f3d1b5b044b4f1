#pragma once
#include "foundation/index_workers.h"

#include <cstddef>
#include <functional>
#include <memory>

// The threads one enhancer run shares its per-bin loops over. Frequency bins are independent in
// dereverberation, covariance estimation, beamformer weights and masks, and each bin is computed by
// the same code whichever thread takes it, so a run gives the same bits on any number of threads.
//
// process() opens a BinWorkersScope for its run; the estimators loop through for_each_bin, which
// uses the scope's workers on the thread that opened it and is a plain loop anywhere else (a call
// from outside a run, a test of one estimator, a bin body that loops again).
//
//     BinWorkersScope scope(options.threads);
//     for_each_bin(F, [&](std::size_t f) { bin_matrix(out, f) = solve_bin(f); });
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

/// The threads for_each_bin shares its bins over on this thread: the open scope's, else 1.
[[nodiscard]] std::size_t bin_threads();

/// body(f) for every f in 0 .. F - 1, on the open scope's workers, else in order on this thread.
/// Errors as foundation::IndexWorkers::for_each: the lowest bin's.
void for_each_bin(std::size_t F, const std::function<void(std::size_t)>& body);

}  // namespace tarkel::ubf
