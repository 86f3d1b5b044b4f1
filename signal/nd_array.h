#pragma once
#include "foundation/error.h"  // InternalError thrown on a shape that does not fit

#include <cstddef>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

// A dense array of any rank: its values in row-major order (last axis fastest) with the shape
// they stand for. The measurement toolkit and the file readers hand arrays around in this form;
// a rank-0 array (shape {}) holds one value. A plain value: copies are deep, equal arrays have
// equal shapes and values.
//
//     NdArray<float> ir({angles, channels, taps});          // zeros
//     ir.at({a, c, t}) = 0.5f;
//     std::span<const float> row = ir.row(a * channels + c); // the last axis of one position
namespace tarkel::signal {

template <class T>
class NdArray {
public:
    /// An empty one-axis array (shape {0}).
    NdArray() : shape_{0} {}
    /// Value-initialised values (zeros for numbers) in `shape`.
    explicit NdArray(std::vector<std::size_t> shape) : shape_(std::move(shape)), values_(count(shape_)) {}
    /// `values` in `shape`; throws InternalError when their number is not the shape's product.
    NdArray(std::vector<std::size_t> shape, std::vector<T> values)
        : shape_(std::move(shape)), values_(std::move(values)) {
        if (values_.size() != count(shape_)) throw InternalError("array values do not fill their shape");
    }
    /// A one-axis array of `values`.
    static NdArray vector(std::vector<T> values) {
        const std::size_t n = values.size();
        return NdArray({n}, std::move(values));
    }

    [[nodiscard]] const std::vector<std::size_t>& shape() const noexcept { return shape_; }
    [[nodiscard]] std::size_t rank() const noexcept { return shape_.size(); }
    /// The extent of `axis`; throws InternalError for an axis the array lacks.
    [[nodiscard]] std::size_t extent(std::size_t axis) const {
        if (axis >= shape_.size()) throw InternalError("array has no such axis");
        return shape_[axis];
    }
    [[nodiscard]] std::size_t size() const noexcept { return values_.size(); }
    [[nodiscard]] bool empty() const noexcept { return values_.empty(); }

    [[nodiscard]] std::span<T> values() noexcept { return values_; }
    [[nodiscard]] std::span<const T> values() const noexcept { return values_; }
    [[nodiscard]] T* data() noexcept { return values_.data(); }
    [[nodiscard]] const T* data() const noexcept { return values_.data(); }
    T& operator[](std::size_t flat) { return values_[flat]; }
    const T& operator[](std::size_t flat) const { return values_[flat]; }

    /// The value at one index per axis; throws InternalError for a wrong count or an index past
    /// its extent.
    T& at(std::initializer_list<std::size_t> index) { return values_[offset(index)]; }
    const T& at(std::initializer_list<std::size_t> index) const { return values_[offset(index)]; }

    /// The number of positions before the last axis: the product of the leading extents (1 for
    /// rank 1, and for rank 0, whose one value counts as one row of one).
    [[nodiscard]] std::size_t rows() const noexcept {
        std::size_t n = 1;
        for (std::size_t i = 0; i + 1 < shape_.size(); ++i) n *= shape_[i];
        return n;
    }
    /// The extent of the last axis (1 for rank 0).
    [[nodiscard]] std::size_t row_length() const noexcept { return shape_.empty() ? 1 : shape_.back(); }
    /// Row `r` of the array viewed as rows() x row_length().
    [[nodiscard]] std::span<T> row(std::size_t r) { return std::span<T>(values_).subspan(r * row_length(), row_length()); }
    [[nodiscard]] std::span<const T> row(std::size_t r) const {
        return std::span<const T>(values_).subspan(r * row_length(), row_length());
    }

    /// The same values in another shape of the same size; throws InternalError otherwise.
    [[nodiscard]] NdArray reshaped(std::vector<std::size_t> shape) const& { return NdArray(std::move(shape), values_); }
    [[nodiscard]] NdArray reshaped(std::vector<std::size_t> shape) && {
        return NdArray(std::move(shape), std::move(values_));
    }

    /// The product of the extents: the number of values a shape holds.
    [[nodiscard]] static std::size_t count(const std::vector<std::size_t>& shape) noexcept {
        std::size_t n = 1;
        for (std::size_t e : shape) n *= e;
        return n;
    }

    bool operator==(const NdArray&) const = default;

private:
    std::size_t offset(std::initializer_list<std::size_t> index) const {
        if (index.size() != shape_.size()) throw InternalError("array index of the wrong rank");
        std::size_t flat = 0;
        std::size_t axis = 0;
        for (std::size_t i : index) {
            if (i >= shape_[axis]) throw InternalError("array index past its extent");
            flat = flat * shape_[axis] + i;
            ++axis;
        }
        return flat;
    }

    std::vector<std::size_t> shape_;
    std::vector<T> values_;
};

}  // namespace tarkel::signal
