#pragma once
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/scratch.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

// The multichannel spectrum of the offline pipeline, held in double or, with the configuration's
// float32, in single precision at half the memory: on a long take it is the largest array of the
// run. The estimators read it through SpectrumView, which hands out every element as a
// complex<double>, so each computes in double whichever precision holds the values, and a
// single-precision run equals a double run on the spectrum rounded to single.
namespace tarkel::ubf {

/// Read access to a (F, T, M) or (F, T) spectrum held by an NdArray<cd> or an NdArray<cf>, which
/// must outlive the view. Every element reads as complex<double>, the single one widened exactly.
class SpectrumView {
public:
    // Implicit: every estimator taking a spectrum takes either array.
    SpectrumView(const NdArray<cd>& X) : shape_(X.shape()), wide_(X.data()), file_(X.store()) {}    // NOLINT
    SpectrumView(const NdArray<cf>& X) : shape_(X.shape()), narrow_(X.data()), file_(X.store()) {}  // NOLINT
    /// The `shape.size()` values at `values`, row-major.
    SpectrumView(const Shape& shape, const cd* values) : shape_(shape), wide_(values) {}
    SpectrumView(const Shape& shape, const cf* values) : shape_(shape), narrow_(values) {}
    /// The values of a spectrum held in `file`.
    SpectrumView(const Shape& shape, const cd* values, const OutsideStore* file)
        : shape_(shape), wide_(values), file_(file) {}
    SpectrumView(const Shape& shape, const cf* values, const OutsideStore* file)
        : shape_(shape), narrow_(values), file_(file) {}

    [[nodiscard]] const Shape& shape() const noexcept { return shape_; }
    [[nodiscard]] std::size_t rank() const noexcept { return shape_.rank(); }
    [[nodiscard]] std::size_t dim(std::size_t axis) const noexcept { return shape_[axis]; }
    [[nodiscard]] std::size_t size() const noexcept { return shape_.size(); }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }

    /// Element `flat` in row-major order; unchecked.
    [[nodiscard]] cd operator[](std::size_t flat) const noexcept { return wide_ ? wide_[flat] : cd(narrow_[flat]); }
    /// Element (f, t) of a (F, T) spectrum, (f, t, m) of a (F, T, M) one; unchecked.
    [[nodiscard]] cd operator()(std::size_t f, std::size_t t) const noexcept { return (*this)[f * shape_[1] + t]; }
    [[nodiscard]] cd operator()(std::size_t f, std::size_t t, std::size_t m) const noexcept {
        return (*this)[(f * shape_[1] + t) * shape_[2] + m];
    }

    /// The M channels' values of bin f at frame t of a (F, T, M) spectrum, read as (*this)(f, t, m).
    class Cells {
    public:
        [[nodiscard]] cd operator[](std::size_t m) const noexcept { return view_[first_ + m]; }

    private:
        friend class SpectrumView;
        Cells(const SpectrumView& view, std::size_t first) : view_(view), first_(first) {}
        const SpectrumView& view_;
        std::size_t first_;
    };
    [[nodiscard]] Cells cells(std::size_t f, std::size_t t) const noexcept {
        return Cells(*this, (f * shape_[1] + t) * shape_[2]);
    }

    /// How the values are read from now on, when a store holds them, and how they were last said to be.
    void expect(OutsideStore::Access access) const noexcept {
        if (file_) file_->expect(access);
    }
    [[nodiscard]] OutsideStore::Access expected() const noexcept {
        return file_ ? file_->expected() : OutsideStore::Access::in_order;
    }
    /// The store holding the values, or null when they are in memory.
    [[nodiscard]] const OutsideStore* store() const noexcept { return file_; }
    /// The values themselves when held in double, else none.
    [[nodiscard]] const cd* wide_data() const noexcept { return wide_; }
    /// The values themselves when held in single precision, else none.
    [[nodiscard]] const cf* narrow_data() const noexcept { return narrow_; }
    /// The whole spectrum in double.
    [[nodiscard]] NdArray<cd> widened() const {
        NdArray<cd> out(shape_);
        for (std::size_t i = 0; i < size(); ++i) out[i] = (*this)[i];
        return out;
    }

    /// Channel `m` of the last axis in double, that axis dropped: (F, T, M) gives (F, T); in memory,
    /// or held as array_in holds an array of its size in `place`.
    [[nodiscard]] NdArray<cd> channel(std::size_t m) const { return channel_into(m, NdArray<cd>(channel_shape(m))); }
    [[nodiscard]] NdArray<cd> channel(std::size_t m, const ScratchPlace& place) const {
        return channel_into(m, array_in<cd>(place, channel_shape(m)));
    }
    /// Frame `t` in double: (F) or (F, M). Reads only that frame's values.
    [[nodiscard]] NdArray<cd> frame(std::size_t t) const {
        signal::require_frame(shape_, t);
        NdArray<cd> out(shape_.without(1));
        const std::size_t inner = rank() == 3 ? shape_[2] : 1;
        for (std::size_t f = 0; f < shape_[0]; ++f)
            for (std::size_t m = 0; m < inner; ++m) out[f * inner + m] = (*this)[(f * shape_[1] + t) * inner + m];
        return out;
    }

private:
    [[nodiscard]] Shape channel_shape(std::size_t m) const {
        signal::require_channel(m, shape_[rank() - 1]);
        return shape_.without(rank() - 1);
    }
    [[nodiscard]] NdArray<cd> channel_into(std::size_t m, NdArray<cd> out) const {
        const std::size_t M = shape_[rank() - 1];
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = (*this)[i * M + m];
        return out;
    }

    Shape shape_;
    const cd* wide_ = nullptr;
    const cf* narrow_ = nullptr;
    const OutsideStore* file_ = nullptr;  // holds the values when set
};

/// The value `v` rounded to single precision, part by part.
[[nodiscard]] inline cf to_single(const cd& v) noexcept {
    return {static_cast<float>(v.real()), static_cast<float>(v.imag())};
}

/// The spectrum a run holds: in double, or in single precision when made single; in memory, or in
/// a scratch file (scratch.h) when a long take's would not fit beside the rest of the run. A copy
/// is always held in memory.
class Spectrum {
public:
    Spectrum() = default;
    explicit Spectrum(NdArray<cd> wide) : wide_(std::move(wide)) {}
    explicit Spectrum(NdArray<cf> narrow) : narrow_(std::move(narrow)), single_(true) {}
    /// Zeros of `shape` in `file`, which holds at least that many values of the precision chosen.
    Spectrum(const Shape& shape, bool single, std::shared_ptr<ScratchMapping> file)
        : single_(single), file_(std::move(file)), file_shape_(shape) {}
    Spectrum(const Spectrum& other) : wide_(other.wide_), narrow_(other.narrow_), single_(other.single_) {
        if (!other.file_) return;
        if (single_)
            narrow_ = NdArray<cf>(other.file_shape_, {other.narrow_data(), other.narrow_data() + other.size()});
        else
            wide_ = NdArray<cd>(other.file_shape_, {other.wide_data(), other.wide_data() + other.size()});
    }
    Spectrum(Spectrum&&) noexcept = default;
    Spectrum& operator=(const Spectrum& other) { return *this = Spectrum(other); }
    Spectrum& operator=(Spectrum&&) noexcept = default;
    ~Spectrum() = default;

    /// Holds `values` as they are, in double and in memory: what a stage makes of the spectrum
    /// (dereverberation) keeps the precision it was made in.
    Spectrum& operator=(NdArray<cd> values) {
        wide_ = std::move(values);
        narrow_ = NdArray<cf>{};
        single_ = false;
        file_.reset();
        return *this;
    }

    /// How the stages read the spectrum from now on, for a spectrum held in a scratch file.
    void expect(OutsideStore::Access access) const noexcept {
        if (file_) file_->expect(access);
    }

    [[nodiscard]] bool single() const noexcept { return single_; }
    /// The values, row-major: the single-precision ones when single, else the double ones; the
    /// other pointer is null. The writable ones serve a stage that rewrites the spectrum in place.
    [[nodiscard]] const cf* narrow_data() const noexcept {
        if (!single_) return nullptr;
        return file_ ? reinterpret_cast<const cf*>(file_->data()) : narrow_.data();
    }
    [[nodiscard]] const cd* wide_data() const noexcept {
        if (single_) return nullptr;
        return file_ ? reinterpret_cast<const cd*>(file_->data()) : wide_.data();
    }
    [[nodiscard]] cf* narrow_data() noexcept { return const_cast<cf*>(std::as_const(*this).narrow_data()); }
    [[nodiscard]] cd* wide_data() noexcept { return const_cast<cd*>(std::as_const(*this).wide_data()); }
    [[nodiscard]] SpectrumView view() const {
        return single_ ? SpectrumView(shape(), narrow_data(), file_.get())
                       : SpectrumView(shape(), wide_data(), file_.get());
    }
    operator SpectrumView() const { return view(); }  // NOLINT: usable wherever a view is

    [[nodiscard]] const Shape& shape() const noexcept {
        if (file_) return file_shape_;
        return single_ ? narrow_.shape() : wide_.shape();
    }
    [[nodiscard]] std::size_t rank() const noexcept { return shape().rank(); }
    [[nodiscard]] std::size_t dim(std::size_t axis) const noexcept { return shape()[axis]; }
    [[nodiscard]] std::size_t size() const noexcept { return shape().size(); }
    /// One element, as SpectrumView reads it; a loop over many takes a view once instead.
    [[nodiscard]] cd operator[](std::size_t flat) const { return view()[flat]; }
    [[nodiscard]] cd operator()(std::size_t f, std::size_t t, std::size_t m) const { return view()(f, t, m); }
    /// Sets element `flat` (row-major), or (f, t, m), rounded to single precision when held so.
    void set(std::size_t flat, const cd& v) {
        if (single_)
            narrow_data()[flat] = to_single(v);
        else
            wide_data()[flat] = v;
    }
    void set(std::size_t f, std::size_t t, std::size_t m, const cd& v) { set((f * dim(1) + t) * dim(2) + m, v); }

    [[nodiscard]] NdArray<cd> channel(std::size_t m) const { return view().channel(m); }
    [[nodiscard]] NdArray<cd> channel(std::size_t m, const ScratchPlace& place) const {
        return view().channel(m, place);
    }
    [[nodiscard]] NdArray<cd> frame(std::size_t t) const { return view().frame(t); }

    /// Keeps the channels of the last axis in the order given (a channel may repeat), at the
    /// precision held, where it is held while that needs no more room.
    void select_channels(std::span<const std::size_t> channels) {
        if (file_ && channels.size() > dim(rank() - 1)) *this = Spectrum(*this);
        if (file_) {
            single_ ? keep_in_file(narrow_data(), channels) : keep_in_file(wide_data(), channels);
        } else if (single_) {
            narrow_ = narrow_.select_channels(channels);
        } else {
            wide_ = wide_.select_channels(channels);
        }
    }
    void select_channels(std::initializer_list<std::size_t> channels) {
        select_channels(std::span<const std::size_t>(channels.begin(), channels.size()));
    }

private:
    // The file's cells rewritten front to back, each cell's kept values read before it is written:
    // no more channels than before, so no cell is written past the start of the next one.
    template <class C>
    void keep_in_file(C* values, std::span<const std::size_t> channels) {
        const std::size_t M = dim(rank() - 1), kept = channels.size();
        for (const std::size_t c : channels)
            if (c >= M) (void)NdArray<C>(Shape{M}).select_channels(channels);  // its own refusal
        const std::size_t cells = M ? size() / M : 0;
        std::vector<C> cell(kept);
        for (std::size_t i = 0; i < cells; ++i) {
            for (std::size_t j = 0; j < kept; ++j) cell[j] = values[i * M + channels[j]];
            std::copy(cell.begin(), cell.end(), values + i * kept);
        }
        file_shape_ = file_shape_.with(rank() - 1, kept);
    }

    NdArray<cd> wide_;
    NdArray<cf> narrow_;
    bool single_ = false;
    std::shared_ptr<ScratchMapping> file_;  // holds the values when set
    Shape file_shape_;
};

}  // namespace tarkel::ubf
