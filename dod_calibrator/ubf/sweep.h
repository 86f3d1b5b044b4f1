#pragma once
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/spectrum.h"  // SpectrumView, one of the arrays swept

#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

// A long take's arrays live in scratch files (scratch.h), whose pages a pass must let go of as it
// finishes with them: left to the files' droppers, a pass of every worker piles resident pages up
// faster than they go. The sweeps here take the arrays a stage's loop reads and writes and let each
// go as the loop is done with it, a bin's row after the bin, a block of cells after the block, a
// batch of frames after the batch, so that a stage's body is its numerics alone. An array in memory
// has nothing to let go of, and letting go never changes a value.
//
//     sweep_bins(F, {X, Y}, [&](std::size_t f) { beam_bin(X, w, f, Y.data() + f * T); });
//     mean_of(Y.size(), [&](std::size_t i) { return std::norm(Y[i]); }, letting_go({Y}));
namespace tarkel::ubf {

/// An array a sweep reads or writes, seen as rows of frames of cells: a (F, T, M) array's bin f is
/// row f, its cell (f, t) the M values of frame t; a (F, T) array's cells are its values, a (n)
/// array's rows and cells both. A sweep may read only the first frames of each row.
class Swept {
public:
    // Implicit: a sweep takes its arrays as they are.
    template <class T>
    Swept(const NdArray<T>& a) noexcept  // NOLINT
        : store_(a.store()),
          data_(reinterpret_cast<const std::byte*>(a.data())),
          rows_(a.dim(0)),
          frames_(a.rank() >= 2 ? a.dim(1) : 1),
          seen_(frames_),
          cell_bytes_((a.rank() == 3 ? a.dim(2) : 1) * sizeof(T)) {}
    Swept(const SpectrumView& X) noexcept;  // NOLINT

    /// The same array, of whose rows the sweep reads the first `frames` frames.
    [[nodiscard]] Swept first_frames(std::size_t frames) const noexcept;

    /// Lets go of frames [first_frame, last_frame) of rows [first_row, last_row).
    void let_go(std::size_t first_row, std::size_t last_row, std::size_t first_frame,
                std::size_t last_frame) const noexcept;
    /// Lets go of rows [first, last), the frames swept of each.
    void let_go_rows(std::size_t first, std::size_t last) const noexcept { let_go(first, last, 0, seen_); }
    /// Lets go of cells [first, last) of the frames swept, row after row.
    void let_go_cells(std::size_t first, std::size_t last) const noexcept;
    /// Lets go of frames [first, last) of every row.
    void let_go_frames(std::size_t first, std::size_t last) const noexcept { let_go(0, rows_, first, last); }
    /// Starts bringing frames [first_frame, last_frame) of rows [first_row, last_row) into memory;
    /// returns at once.
    void will_read(std::size_t first_row, std::size_t last_row, std::size_t first_frame,
                   std::size_t last_frame) const noexcept;
    /// The same for every row.
    void will_read_frames(std::size_t first, std::size_t last) const noexcept { will_read(0, rows_, first, last); }
    /// The frames of each row.
    [[nodiscard]] std::size_t frames() const noexcept { return frames_; }
    /// How the array is read from now on, and how it was last said to be.
    void expect(OutsideStore::Access access) const noexcept;
    [[nodiscard]] OutsideStore::Access expected() const noexcept;

private:
    // The bytes of frames [first, last) of row r.
    [[nodiscard]] const std::byte* at(std::size_t r, std::size_t frame) const noexcept {
        return data_ + (r * frames_ + frame) * cell_bytes_;
    }

    const OutsideStore* store_ = nullptr;  // none: in memory, nothing to let go of
    const std::byte* data_ = nullptr;
    std::size_t rows_ = 0, frames_ = 0, seen_ = 0, cell_bytes_ = 0;
};

/// The arrays a sweep reads and writes.
using SweptArrays = std::vector<Swept>;

/// body(f) for every bin f in [begin, end) on the run's workers (for_each_bin), row f of each of
/// `swept` let go once body(f) is done.
void sweep_bins(std::size_t begin, std::size_t end, const SweptArrays& swept,
                const std::function<void(std::size_t)>& body);
/// The same for the bins 0 .. F - 1.
void sweep_bins(std::size_t F, const SweptArrays& swept, const std::function<void(std::size_t)>& body);
/// The same for the bins listed: body(b) for each position b in `bins`, row bins[b] let go after it.
void sweep_bins(std::span<const std::size_t> bins, const SweptArrays& swept,
                const std::function<void(std::size_t)>& body);

/// A pass over cells' `read(first, count)` (mean_of, means_of): cells [first, first + count) of
/// each of `swept` let go.
[[nodiscard]] std::function<void(std::size_t, std::size_t)> letting_go(SweptArrays swept);

/// While it lives, `swept` are read page by page (a pass frame after frame across every bin); the
/// reading each expected before comes back at its end.
class AcrossBins {
public:
    explicit AcrossBins(SweptArrays swept);
    AcrossBins(const AcrossBins&) = delete;
    AcrossBins& operator=(const AcrossBins&) = delete;
    ~AcrossBins();

private:
    SweptArrays swept_;
    std::vector<OutsideStore::Access> before_;
};

/// A pass over a (F, T, M) spectrum frame after frame, each frame across the bins [bin_begin,
/// bin_end): while it lives, a spectrum held in a scratch file is read page by page (AcrossBins),
/// and the frames ahead of the pass are read in ahead of it, a window of every bin's frames at a
/// time, where read ahead on each fault the pass would bring in every bin's later pages long before
/// it came back for them, and with memory tight they would be gone again by then.
///
///     const FramePass pass(X, 0, F);
///     for (std::size_t t = 0; t < T; ++t) { pass.at(t); /* read frame t */ }
class FramePass {
public:
    static constexpr std::size_t WINDOW_FRAMES = 1024;

    FramePass(const SpectrumView& X, std::size_t bin_begin, std::size_t bin_end)
        : X_(X), bin_begin_(bin_begin), bin_end_(bin_end), across_({X_}) {}

    /// The pass is at frame `t`: at a window's first frame, the next window is read in (and at the
    /// first frame the first one too), so that each window is asked for once. Safe from several
    /// threads at once.
    void at(std::size_t t) const noexcept {
        if (t % WINDOW_FRAMES != 0) return;
        const std::size_t T = X_.frames();
        const std::size_t from = t == 0 ? 0 : std::min(t + WINDOW_FRAMES, T);
        X_.will_read(bin_begin_, bin_end_, from, std::min(t + 2 * WINDOW_FRAMES, T));
    }

private:
    Swept X_;
    std::size_t bin_begin_, bin_end_;
    AcrossBins across_;
};

}  // namespace tarkel::ubf
