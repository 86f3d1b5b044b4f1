#include "signal/four_step_fft.h"

#include "signal/complex_lanes.h"
#include "signal/cpu_features.h"

#include <immintrin.h>

#include <algorithm>

namespace tarkel::signal::detail {
namespace {

// The most rows.
constexpr std::size_t MOST_ROWS = 64;
// A row's transform with its scratch, three rows' worth, stays in the second-level cache.
constexpr std::size_t LONGEST_ROW_BYTES = std::size_t{256} << 10;
// Shorter convolutions run whole (StockhamFft): their data and scratch stay in the outer caches,
// where our radix-8 passes over them take about as long (2^18 points in single precision: 0.9
// times as long).
constexpr std::size_t SHORTEST_BYTES = std::size_t{2} << 20;
// The column transforms take a block of columns at a time: whole cache lines of every row, up to
// four, about 8 KiB of values in all, so that the block and the scratch of its transforms stay in
// the first-level cache.
constexpr std::size_t BLOCK_BYTES = 8 << 10;
constexpr std::size_t LINE_BYTES = 64;

template <class T>
std::size_t block_for(std::size_t rows) {
    constexpr std::size_t line = LINE_BYTES / sizeof(std::complex<T>);
    return std::clamp(BLOCK_BYTES / sizeof(std::complex<T>) / rows, 2 * line, 4 * line);
}

// The fewest rows, a power of two, that keep the rows short enough; 0 where n does not split so.
template <class T>
std::size_t rows_for(std::size_t n) {
    std::size_t rows = 1;
    while (rows < MOST_ROWS && n % (2 * rows) == 0 && n / rows * sizeof(std::complex<T>) > LONGEST_ROW_BYTES) rows *= 2;
    if (rows == 1 || (n / rows) % block_for<T>(rows) != 0 || !is_smooth(n / rows)) return 0;
    return rows;
}

template <class T>
TARKEL_AVX2 std::size_t twiddled_copy_avx2(const T* from, const T* fine, const T* coarse, T* to, std::size_t count) {
    using L = Lanes<T>;
    const auto block = L::broadcast(coarse);
    std::size_t i = 0;
    for (; i + L::COMPLEX <= count; i += L::COMPLEX)
        L::store(to + 2 * i, cmul(L::load(from + 2 * i), cmul(L::load(fine + 2 * i), block)));
    return i;
}

// to[i] = from[i] · fine[i] · coarse for `count` complex values: a block's part of a row turned by
// its twiddles, on the parts (std::complex's product would test every result for NaN).
template <class T>
void twiddled_copy(const T* from, const T* fine, const T* coarse, T* to, std::size_t count) {
    for (std::size_t i = has_avx2_fma() ? twiddled_copy_avx2<T>(from, fine, coarse, to, count) : 0; i < count; ++i) {
        const T wr = fine[2 * i] * coarse[0] - fine[2 * i + 1] * coarse[1];
        const T wi = fine[2 * i] * coarse[1] + fine[2 * i + 1] * coarse[0];
        const T xr = from[2 * i], xi = from[2 * i + 1];
        to[2 * i] = xr * wr - xi * wi;
        to[2 * i + 1] = xr * wi + xi * wr;
    }
}

// The rows lie too far apart for the processor to see their streams: the next block's lines of a
// row are asked for while this block is transformed.
template <class T>
void prefetch_next(const std::complex<T>* row, std::size_t block) {
    const auto* next = reinterpret_cast<const char*>(row + block);
    for (std::size_t byte = 0; byte < block * sizeof(std::complex<T>); byte += LINE_BYTES)
        _mm_prefetch(next + byte, _MM_HINT_T0);
}

}  // namespace

template <class T>
bool FourStepFft<T>::fits(std::size_t n) {
    return n * sizeof(Complex) >= SHORTEST_BYTES && rows_for<T>(n) != 0;
}

template <class T>
FourStepFft<T>::FourStepFft(std::size_t n, bool inverse)
    : rows_(rows_for<T>(n)),
      columns_(n / rows_),
      pitch_(columns_ + LINE_BYTES / sizeof(Complex)),
      block_(block_for<T>(rows_)),
      row_fft_(columns_, inverse),
      column_fft_(rows_, inverse) {
    const auto to = [](std::complex<double> v) { return Complex(static_cast<T>(v.real()), static_cast<T>(v.imag())); };
    for (std::size_t j2 = 0; j2 < columns_; j2 += block_)
        for (std::size_t k1 = 0; k1 < rows_; ++k1) coarse_.push_back(to(unit_root(j2 * k1, n, inverse)));
    for (std::size_t k1 = 0; k1 < rows_; ++k1)
        for (std::size_t b = 0; b < block_; ++b) fine_.push_back(to(unit_root(b * k1, n, inverse)));
}

template <class T>
std::size_t FourStepFft<T>::work_size() const noexcept {
    return std::max(2 * columns_, 3 * rows_ * block_);
}

// A block's columns side by side (value j1 of column b at j1·block + b), transformed as a batch
// (StockhamFft::run_batch), each output row turned by its twiddles on its way into the matrix. Rows
// of the block past `length` are zeros and are not read.
template <class T>
void FourStepFft<T>::columns_to_rows(const Complex* in, Complex* matrix, Complex* work, std::size_t length,
                                     const Complex* factor) const {
    Complex* block = work;
    Complex* bins = block + rows_ * block_;
    Complex* scratch = bins + rows_ * block_;
    for (std::size_t j2 = 0; j2 < columns_; j2 += block_) {
        for (std::size_t j1 = 0; j1 < rows_; ++j1) {
            const std::size_t at = j1 * columns_ + j2;
            const std::size_t given = at < length ? std::min(block_, length - at) : 0;
            Complex* to = block + j1 * block_;
            if (factor)
                multiply_complex(reinterpret_cast<const T*>(in + at), reinterpret_cast<const T*>(factor + at),
                                 reinterpret_cast<T*>(to), given);
            else
                std::copy_n(in + at, given, to);
            std::fill(to + given, to + block_, Complex{});
            if (given == block_ && at + 2 * block_ <= length) {
                prefetch_next(in + at, block_);
                if (factor) prefetch_next(factor + at, block_);
            }
        }
        column_fft_.run_batch(block, bins, scratch, block_);
        std::copy_n(bins, block_, matrix + j2);
        for (std::size_t k1 = 1; k1 < rows_; ++k1)
            twiddled_copy(reinterpret_cast<const T*>(bins + k1 * block_),
                          reinterpret_cast<const T*>(fine_.data() + k1 * block_),
                          reinterpret_cast<const T*>(coarse_.data() + j2 / block_ * rows_ + k1),
                          reinterpret_cast<T*>(matrix + k1 * pitch_ + j2), block_);
    }
}

// columns_to_rows backwards: each row's part of a block turned by its twiddles as it comes out of
// the matrix, the block's columns transformed as a batch, and its rows stored in natural order, up
// to `length` values.
template <class T>
void FourStepFft<T>::rows_to_columns(const Complex* matrix, Complex* out, Complex* work, std::size_t length,
                                     const Complex* factor) const {
    Complex* block = work;
    Complex* values = block + rows_ * block_;
    Complex* scratch = values + rows_ * block_;
    for (std::size_t j2 = 0; j2 < columns_; j2 += block_) {
        std::copy_n(matrix + j2, block_, block);
        if (j2 + block_ < columns_) prefetch_next(matrix + j2, block_);
        for (std::size_t k1 = 1; k1 < rows_; ++k1) {
            const Complex* row = matrix + k1 * pitch_ + j2;
            twiddled_copy(reinterpret_cast<const T*>(row), reinterpret_cast<const T*>(fine_.data() + k1 * block_),
                          reinterpret_cast<const T*>(coarse_.data() + j2 / block_ * rows_ + k1),
                          reinterpret_cast<T*>(block + k1 * block_), block_);
            if (j2 + block_ < columns_) prefetch_next(row, block_);
        }
        column_fft_.run_batch(block, values, scratch, block_);
        for (std::size_t j1 = 0; j1 < rows_; ++j1) {
            const std::size_t at = j1 * columns_ + j2;
            if (at >= length) break;
            const std::size_t wanted = std::min(block_, length - at);
            if (factor)
                multiply_complex(reinterpret_cast<const T*>(values + j1 * block_),
                                 reinterpret_cast<const T*>(factor + at), reinterpret_cast<T*>(out + at), wanted);
            else
                std::copy_n(values + j1 * block_, wanted, out + at);
        }
    }
}

template class FourStepFft<float>;
template class FourStepFft<double>;

}  // namespace tarkel::signal::detail
