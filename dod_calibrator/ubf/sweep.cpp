/*
 * Turns the rows, frames and cells a loop has finished with into byte ranges for the store behind
 * an array. A Swept is a view that owns nothing: it copies the data pointer and the shape, and
 * without a store it releases nothing. The sweep_bins overloads run the body through for_each_bin
 * and release the row in the same task, once the body has returned.
 */
#include "dod_calibrator/ubf/sweep.h"

#include "dod_calibrator/ubf/bin_workers.h"

#include <algorithm>
#include <utility>

namespace tarkel::ubf {

// cell_bytes_ must follow the same wide or narrow choice as data_, since it scales every offset.
// seen_ can copy frames_ because frames_ is declared before it.
Swept::Swept(const SpectrumView& X) noexcept
    : store_(X.store()),
      data_(X.wide_data() ? reinterpret_cast<const std::byte*>(X.wide_data())
                          : reinterpret_cast<const std::byte*>(X.narrow_data())),
      rows_(X.dim(0)),
      frames_(X.rank() >= 2 ? X.dim(1) : 1),
      seen_(frames_),
      cell_bytes_((X.rank() == 3 ? X.dim(2) : 1) * (X.wide_data() ? sizeof(cd) : sizeof(cf))) {}

Swept Swept::first_frames(std::size_t frames) const noexcept {
    Swept out = *this;
    out.seen_ = std::min(frames, frames_);
    return out;
}

void Swept::let_go(std::size_t first_row, std::size_t last_row, std::size_t first_frame,
                   std::size_t last_frame) const noexcept {
    if (!store_ || first_row >= last_row || first_frame >= last_frame) return;
    // Whole rows lie back to back and go as one range; a part of each row leaves gaps that must
    // stay, so it takes one call per row.
    if (first_frame == 0 && last_frame == frames_) {
        store_->let_go(at(first_row, 0), (last_row - first_row) * frames_ * cell_bytes_);
        return;
    }
    for (std::size_t r = first_row; r < last_row; ++r)
        store_->let_go(at(r, first_frame), (last_frame - first_frame) * cell_bytes_);
}

void Swept::let_go_cells(std::size_t first, std::size_t last) const noexcept {
    if (!store_ || first >= last || seen_ == 0) return;
    if (seen_ == frames_) {
        store_->let_go(at(0, first), (last - first) * cell_bytes_);
        return;
    }
    // Cells count only the swept frames, so a range is split at row ends: with seen_ = 3, cells
    // [2, 7) become frame 2 of row 0, frames 0 to 2 of row 1 and frame 0 of row 2.
    for (std::size_t r = first / seen_; r * seen_ < last; ++r)
        let_go(r, r + 1, std::max(first, r * seen_) - r * seen_, std::min(last, (r + 1) * seen_) - r * seen_);
}

void Swept::will_read(std::size_t first_row, std::size_t last_row, std::size_t first_frame,
                      std::size_t last_frame) const noexcept {
    if (!store_ || first_frame >= last_frame) return;
    for (std::size_t r = first_row; r < last_row; ++r)
        store_->will_read(at(r, first_frame), (last_frame - first_frame) * cell_bytes_);
}

void Swept::expect(OutsideStore::Access access) const noexcept {
    if (store_) store_->expect(access);
}

OutsideStore::Access Swept::expected() const noexcept {
    return store_ ? store_->expected() : OutsideStore::Access::in_order;
}

void sweep_bins(std::size_t begin, std::size_t end, const SweptArrays& swept,
                const std::function<void(std::size_t)>& body) {
    if (begin >= end) return;
    for_each_bin(end - begin, [&](std::size_t b) {
        const std::size_t f = begin + b;
        body(f);
        for (const Swept& array : swept) array.let_go_rows(f, f + 1);
    });
}

void sweep_bins(std::size_t F, const SweptArrays& swept, const std::function<void(std::size_t)>& body) {
    sweep_bins(0, F, swept, body);
}

void sweep_bins(std::span<const std::size_t> bins, const SweptArrays& swept,
                const std::function<void(std::size_t)>& body) {
    for_each_bin(bins.size(), [&](std::size_t b) {
        // The body gets the position, the release the bin: with bins {4, 9}, b = 1 runs body(1)
        // and lets go of row 9.
        body(b);
        for (const Swept& array : swept) array.let_go_rows(bins[b], bins[b] + 1);
    });
}

std::function<void(std::size_t, std::size_t)> letting_go(SweptArrays swept) {
    return [swept = std::move(swept)](std::size_t first, std::size_t count) {
        for (const Swept& array : swept) array.let_go_cells(first, first + count);
    };
}

AcrossBins::AcrossBins(SweptArrays swept) : swept_(std::move(swept)) {
    // The old access is noted before the new one is set, at the same index as its array, which is
    // how the destructor pairs them.
    for (const Swept& array : swept_) {
        before_.push_back(array.expected());
        array.expect(OutsideStore::Access::page_by_page);
    }
}

AcrossBins::~AcrossBins() {
    for (std::size_t i = 0; i < swept_.size(); ++i) swept_[i].expect(before_[i]);
}

}  // namespace tarkel::ubf
