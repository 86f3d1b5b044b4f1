#pragma once
#include "signal/invalid_argument.h"  // thrown by the checks below

#include <algorithm>
#include <array>
#include <complex>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Dense arrays: row-major (the last axis varies fastest), rank 1 to 4, of double, float,
// complex<double> or complex<float>. The enhancer hands spectra around as (bins, frames) and
// (bins, frames, channels) arrays and covariance sets as (bins, channels, channels); the polar
// toolkit holds impulse responses as (angles, channels, taps) and banks of signals as (rows,
// samples). Element (f, t, m) of an (F, T, M) array sits at (f * T + t) * M + m.
//
// An NdArray is a value: a copy copies the elements, a move hands them over for free. A routine
// that may return its input unchanged (a smoother switched off) takes the array by value and
// returns that very array, so a caller that moves its array in pays nothing. Its elements live in
// memory, or in an OutsideStore (a long take's array in a mapped scratch file) that the array
// holds alive; a copy of either lives in memory.
//
//   NdArray<cd> X(Shape{513, 95, 4});          // zeros
//   X(10, 3, 2) = cd(1.0, -0.5);               // unchecked, for loops
//   X.at(600, 0, 0);                           // InvalidArgument: index 600 is outside axis 0 of length 513
//   NdArray<cd> frame = X.frame(3);            // (513, 4)
//   NdArray<cd> two = X.select_channels({2, 0});  // (513, 95, 2): channels 2 and 0, in that order
//   std::span<const cd> bins = X.row(7);       // the last axis at flat position 7: X(0, 1, :)
//
// The enhancer spells these through dod_calibrator/ubf/ndarray.h; its per-bin Eigen views live in
// dod_calibrator/ubf/bin_views.h.
namespace tarkel::signal {

template <class T>
inline constexpr bool is_complex_v = false;
template <class T>
inline constexpr bool is_complex_v<std::complex<T>> = true;

/// The extent of each axis of an array, rank 1 to 4.
class Shape {
public:
    static constexpr std::size_t MAX_RANK = 4;

    /// One axis of length 0.
    Shape() = default;
    /// Throws InvalidArgument for a rank outside 1 to 4.
    Shape(std::initializer_list<std::size_t> dims) : Shape(std::span<const std::size_t>(dims.begin(), dims.size())) {}
    explicit Shape(std::span<const std::size_t> dims) : rank_(dims.size()) {
        if (dims.empty() || dims.size() > MAX_RANK)
            throw InvalidArgument("arrays have 1 to 4 axes, not " + std::to_string(dims.size()));
        for (std::size_t i = 0; i < dims.size(); ++i) dims_[i] = dims[i];
    }

    [[nodiscard]] std::size_t rank() const noexcept { return rank_; }
    [[nodiscard]] std::size_t operator[](std::size_t axis) const noexcept { return dims_[axis]; }
    [[nodiscard]] std::span<const std::size_t> dims() const noexcept { return {dims_.data(), rank_}; }
    /// The number of elements: the product of the extents.
    [[nodiscard]] std::size_t size() const noexcept {
        std::size_t n = 1;
        for (std::size_t i = 0; i < rank_; ++i) n *= dims_[i];
        return n;
    }
    /// A possibly negative axis (counting from the end) as an index 0 .. rank - 1. Throws InvalidArgument
    /// "axis 3 is outside this 2-dimensional array".
    [[nodiscard]] std::size_t axis(int axis) const {
        const int rank = static_cast<int>(rank_);
        if (axis < -rank || axis >= rank)
            throw InvalidArgument("axis " + std::to_string(axis) + " is outside this " + std::to_string(rank_) +
                                  "-dimensional array");
        return static_cast<std::size_t>(axis < 0 ? axis + rank : axis);
    }
    /// The shape without `axis`; a rank-1 shape cannot lose its axis.
    [[nodiscard]] Shape without(std::size_t axis) const {
        if (rank_ < 2) throw InvalidArgument("a one-dimensional array has no axis to drop");
        std::array<std::size_t, MAX_RANK> dims{};
        std::size_t n = 0;
        for (std::size_t i = 0; i < rank_; ++i)
            if (i != axis) dims[n++] = dims_[i];
        return Shape(std::span<const std::size_t>(dims.data(), n));
    }
    /// The shape with `axis` set to `extent`.
    [[nodiscard]] Shape with(std::size_t axis, std::size_t extent) const {
        Shape out = *this;
        out.dims_[axis] = extent;
        return out;
    }
    /// The extents joined by 'x': "513x95".
    [[nodiscard]] std::string text() const {
        std::string out;
        for (std::size_t i = 0; i < rank_; ++i) {
            if (i) out += 'x';
            out += std::to_string(dims_[i]);
        }
        return out;
    }
    bool operator==(const Shape& other) const noexcept {
        if (rank_ != other.rank_) return false;
        for (std::size_t i = 0; i < rank_; ++i)
            if (dims_[i] != other.dims_[i]) return false;
        return true;
    }

private:
    std::array<std::size_t, MAX_RANK> dims_{};
    std::size_t rank_ = 1;
};

/// "channel 4 is outside channels 0..3" (or "... outside no channels" for an empty axis): the
/// one wording of an index past the end of its range.
[[nodiscard]] inline std::string outside_text(const std::string& item, std::size_t index, const std::string& range,
                                              std::size_t count) {
    const std::string where = count ? range + " 0.." + std::to_string(count - 1) : "no " + range;
    return item + " " + std::to_string(index) + " is outside " + where;
}

/// Memory outside the heap that holds arrays' elements, such as a mapped scratch file. An array over
/// it holds it alive. What it is told of its readers (what they are done with, what they read next
/// and how) only decides what it keeps resident, never a value.
class OutsideStore {
public:
    /// How the readers of a store read it from now on, so that a fault brings in what they read
    /// next: a pass in memory order (a bin after another, an elementwise sweep) is read ahead; a
    /// pass frame after frame across every bin is read page by page, since read ahead would bring in
    /// each bin's later pages long before the pass came back for them.
    enum class Access { page_by_page, in_order };

    virtual ~OutsideStore() = default;
    /// Lets go of the resident pages wholly inside the `bytes` from `begin`; their values stay.
    virtual void let_go(const void* begin, std::size_t bytes) const noexcept = 0;
    /// Starts bringing the pages of the `bytes` from `begin` into memory, for a pass about to read
    /// them; returns at once. Nothing, for a store that has no slower place to bring them from.
    virtual void will_read(const void* /*begin*/, std::size_t /*bytes*/) const noexcept {}
    /// How the store is read from now on; nothing, for a store that has no slower place.
    virtual void expect(Access /*access*/) const noexcept {}
    /// The reading last expected.
    [[nodiscard]] virtual Access expected() const noexcept { return Access::in_order; }
};

/// Refuses a frame `t` that an array of `shape` lacks, or a shape that is no (bins, frames[, channels]).
inline void require_frame(const Shape& shape, std::size_t t) {
    if (shape.rank() < 2 || shape.rank() > 3)
        throw InvalidArgument("a frame is taken of a (bins, frames[, channels]) array");
    if (t >= shape[1]) throw InvalidArgument(outside_text("frame", t, "frames", shape[1]));
}

/// Refuses a channel `m` past the `channels` of the last axis.
inline void require_channel(std::size_t m, std::size_t channels) {
    if (m >= channels) throw InvalidArgument(outside_text("channel", m, "channels", channels));
}

namespace detail {

// The elements of an NdArray: a vector of its own, or a stretch of an OutsideStore. A copy is a
// vector either way; a move hands over the vector's buffer or the store.
template <class T>
class ArrayValues {
public:
    ArrayValues() = default;
    explicit ArrayValues(std::size_t n) : owned_(n), data_(owned_.data()), size_(n) {}
    explicit ArrayValues(std::vector<T> values)
        : owned_(std::move(values)), data_(owned_.data()), size_(owned_.size()) {}
    ArrayValues(T* values, std::size_t n, std::shared_ptr<const OutsideStore> store)
        : data_(values), size_(n), store_(std::move(store)) {}
    ArrayValues(const ArrayValues& other) : ArrayValues(std::vector<T>(other.begin(), other.end())) {}
    ArrayValues(ArrayValues&& other) noexcept
        : owned_(std::move(other.owned_)),
          data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          store_(std::move(other.store_)) {}
    ArrayValues& operator=(ArrayValues other) noexcept {
        owned_.swap(other.owned_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        store_.swap(other.store_);
        return *this;
    }
    ~ArrayValues() = default;

    [[nodiscard]] T* data() noexcept { return data_; }
    [[nodiscard]] const T* data() const noexcept { return data_; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] const T* begin() const noexcept { return data_; }
    [[nodiscard]] const T* end() const noexcept { return data_ + size_; }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    [[nodiscard]] const OutsideStore* store() const noexcept { return store_.get(); }

private:
    std::vector<T> owned_;
    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::shared_ptr<const OutsideStore> store_;
};

}  // namespace detail

template <class T>
class NdArray {
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, float> || std::is_same_v<T, std::complex<double>> ||
                      std::is_same_v<T, std::complex<float>>,
                  "NdArray holds double, float, complex<double> or complex<float>");

public:
    using value_type = T;

    /// An empty one-dimensional array.
    NdArray() = default;
    /// Zeros of `shape`.
    explicit NdArray(Shape shape) : shape_(shape), values_(shape.size()) {}
    /// `values` in row-major order; throws InvalidArgument when their count is not the shape's size.
    NdArray(Shape shape, std::vector<T> values) : NdArray(Held{}, shape, detail::ArrayValues<T>(std::move(values))) {}
    /// `shape` filled with `fill` (a named maker: a constructor would take NdArray(shape, {1.0}) for
    /// a fill rather than one value).
    static NdArray full(Shape shape, T fill) { return NdArray(shape, std::vector<T>(shape.size(), fill)); }
    /// A one-dimensional array of `values`.
    static NdArray vector(std::vector<T> values) {
        const Shape shape{values.size()};
        return NdArray(shape, std::move(values));
    }
    /// The `shape.size()` elements at `values`, which `store` holds (zeros, for an array made new)
    /// for as long as the array, or one it is moved into, lives.
    static NdArray in_store(Shape shape, T* values, std::shared_ptr<const OutsideStore> store) {
        return NdArray(Held{}, shape, detail::ArrayValues<T>(values, shape.size(), std::move(store)));
    }

    [[nodiscard]] const Shape& shape() const noexcept { return shape_; }
    [[nodiscard]] std::size_t rank() const noexcept { return shape_.rank(); }
    [[nodiscard]] std::size_t dim(std::size_t axis) const noexcept { return shape_[axis]; }
    [[nodiscard]] std::size_t size() const noexcept { return values_.size(); }
    [[nodiscard]] bool empty() const noexcept { return values_.empty(); }
    [[nodiscard]] T* data() noexcept { return values_.data(); }
    [[nodiscard]] const T* data() const noexcept { return values_.data(); }
    [[nodiscard]] std::span<T> values() & noexcept { return {values_.data(), values_.size()}; }
    [[nodiscard]] std::span<const T> values() const& noexcept { return {values_.data(), values_.size()}; }
    // A span of a temporary would dangle at once (as in a range-for over f().values()).
    std::span<const T> values() const&& = delete;

    /// How the elements are read from now on, when an OutsideStore holds them.
    void expect(OutsideStore::Access access) const noexcept {
        if (const OutsideStore* store = values_.store()) store->expect(access);
    }
    /// The store holding the elements, or null when they are in memory.
    [[nodiscard]] const OutsideStore* store() const noexcept { return values_.store(); }

    /// Element `flat` in row-major order, whatever the rank; unchecked.
    T& operator[](std::size_t flat) noexcept { return values_[flat]; }
    const T& operator[](std::size_t flat) const noexcept { return values_[flat]; }

    // Unchecked access by as many indices as the array has axes; meant for loops whose bounds come
    // from the shape.
    T& operator()(std::size_t i) noexcept { return values_[i]; }
    const T& operator()(std::size_t i) const noexcept { return values_[i]; }
    T& operator()(std::size_t i, std::size_t j) noexcept { return values_[i * shape_[1] + j]; }
    const T& operator()(std::size_t i, std::size_t j) const noexcept { return values_[i * shape_[1] + j]; }
    T& operator()(std::size_t i, std::size_t j, std::size_t k) noexcept {
        return values_[(i * shape_[1] + j) * shape_[2] + k];
    }
    const T& operator()(std::size_t i, std::size_t j, std::size_t k) const noexcept {
        return values_[(i * shape_[1] + j) * shape_[2] + k];
    }
    T& operator()(std::size_t i, std::size_t j, std::size_t k, std::size_t l) noexcept {
        return values_[((i * shape_[1] + j) * shape_[2] + k) * shape_[3] + l];
    }
    const T& operator()(std::size_t i, std::size_t j, std::size_t k, std::size_t l) const noexcept {
        return values_[((i * shape_[1] + j) * shape_[2] + k) * shape_[3] + l];
    }

    /// Checked access: one index per axis, each inside its axis; throws InvalidArgument otherwise.
    template <class... Index>
    T& at(Index... index) {
        return values_[offset({static_cast<std::size_t>(index)...})];
    }
    template <class... Index>
    const T& at(Index... index) const {
        return values_[offset({static_cast<std::size_t>(index)...})];
    }

    /// The number of positions before the last axis: the product of the leading extents (1 for a
    /// one-dimensional array).
    [[nodiscard]] std::size_t rows() const noexcept {
        std::size_t n = 1;
        for (std::size_t i = 0; i + 1 < rank(); ++i) n *= shape_[i];
        return n;
    }
    /// The extent of the last axis.
    [[nodiscard]] std::size_t row_length() const noexcept { return shape_[rank() - 1]; }
    /// Row `r` of the array viewed as rows() x row_length(): the last axis at one position.
    [[nodiscard]] std::span<T> row(std::size_t r) & { return values().subspan(r * row_length(), row_length()); }
    [[nodiscard]] std::span<const T> row(std::size_t r) const& {
        return values().subspan(r * row_length(), row_length());
    }
    std::span<const T> row(std::size_t r) const&& = delete;

    /// The same elements under another shape of the same size.
    [[nodiscard]] NdArray reshaped(Shape shape) const& {
        return NdArray(Held{}, shape, detail::ArrayValues<T>(values_));
    }
    [[nodiscard]] NdArray reshaped(Shape shape) && { return NdArray(Held{}, shape, std::move(values_)); }

    /// Frame `t` of a (bins, frames[, channels]) array: (F) or (F, M).
    [[nodiscard]] NdArray frame(std::size_t t) const {
        require_frame(shape_, t);
        NdArray out(shape_.without(1));
        const std::size_t inner = rank() == 3 ? shape_[2] : 1;
        for (std::size_t f = 0; f < shape_[0]; ++f)
            for (std::size_t m = 0; m < inner; ++m)
                out.values_[f * inner + m] = values_[(f * shape_[1] + t) * inner + m];
        return out;
    }

    /// Channel `m` of the last axis, that axis dropped: (F, T, M) gives (F, T).
    [[nodiscard]] NdArray channel(std::size_t m) const {
        const std::size_t channels = shape_[rank() - 1];
        require_channel(m, channels);
        NdArray out(shape_.without(rank() - 1));
        for (std::size_t i = 0; i < out.size(); ++i) out.values_[i] = values_[i * channels + m];
        return out;
    }

    /// The channels of the last axis in the order given (a channel may repeat).
    [[nodiscard]] NdArray select_channels(std::span<const std::size_t> channels) const {
        const std::size_t from = shape_[rank() - 1];
        for (const std::size_t m : channels) require_channel(m, from);
        NdArray out(shape_.with(rank() - 1, channels.size()));
        const std::size_t outer = from ? size() / from : 0;
        for (std::size_t i = 0; i < outer; ++i)
            for (std::size_t k = 0; k < channels.size(); ++k)
                out.values_[i * channels.size() + k] = values_[i * from + channels[k]];
        return out;
    }
    [[nodiscard]] NdArray select_channels(std::initializer_list<std::size_t> channels) const {
        return select_channels(std::span<const std::size_t>(channels.begin(), channels.size()));
    }

    /// The elements converted to U (a real array may become complex, double may become float).
    template <class U>
    [[nodiscard]] NdArray<U> cast() const {
        std::vector<U> out(values_.size());
        for (std::size_t i = 0; i < values_.size(); ++i) {
            if constexpr (is_complex_v<U> && is_complex_v<T>)
                out[i] = U(static_cast<typename U::value_type>(values_[i].real()),
                           static_cast<typename U::value_type>(values_[i].imag()));
            else
                out[i] = static_cast<U>(values_[i]);
        }
        return NdArray<U>(shape_, std::move(out));
    }

    /// Same shape and element for element equal (so NaN never compares equal).
    friend bool operator==(const NdArray& a, const NdArray& b) {
        return a.shape_ == b.shape_ && std::equal(a.values_.begin(), a.values_.end(), b.values_.begin());
    }

private:
    // The constructors' one check; the tag keeps it out of the overloads a braced list of values picks from.
    struct Held {};
    NdArray(Held, Shape shape, detail::ArrayValues<T> values) : shape_(shape), values_(std::move(values)) {
        if (values_.size() != shape_.size())
            throw InvalidArgument("an array of shape " + shape_.text() + " needs " + std::to_string(shape_.size()) +
                                  " values, got " + std::to_string(values_.size()));
    }

    std::size_t offset(std::initializer_list<std::size_t> index) const {
        if (index.size() != rank())
            throw InvalidArgument("an array of " + std::to_string(rank()) + " axes takes " + std::to_string(rank()) +
                                  " indices, got " + std::to_string(index.size()));
        std::size_t at = 0;
        std::size_t axis = 0;
        for (const std::size_t i : index) {
            if (i >= shape_[axis])
                throw InvalidArgument("index " + std::to_string(i) + " is outside axis " + std::to_string(axis) +
                                      " of length " + std::to_string(shape_[axis]));
            at = at * shape_[axis] + i;
            ++axis;
        }
        return at;
    }

    Shape shape_;
    detail::ArrayValues<T> values_;
};

}  // namespace tarkel::signal
