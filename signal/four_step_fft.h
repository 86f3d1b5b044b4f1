#pragma once
#include "signal/stockham_fft.h"  // the rows' transform, held by value

#include <complex>
#include <cstddef>
#include <vector>

// The long chirp-z convolutions' complex FFT (real_fft.cpp) in four steps, so that only two of its
// passes leave the caches: n points read as `rows` rows of `columns` (x[j1·columns + j2]) are first
// transformed column by column, rows points each, a block of columns at a time in the first-level
// cache, and multiplied by the twiddles e^(∓2πi j2·k1/n); then each row is transformed whole,
// columns points in the second-level cache (StockhamFft), and row k1 holds the bins
// X[k1 + rows·k2] at k2. A transform of radix-8 passes over data this long streams them through
// memory once a pass.
//
// The bins stay in the rows, transposed: the convolution multiplies them by its kernel, laid out
// the same way, row by row while each row is in the cache, and the inverse runs the same steps
// backwards (rows first, then columns) from the rows' order to natural order, so no pass turns the
// matrix round. The column passes take the convolution's padding and its products with the chirp
// as they read and write.
//
//   FourStepFft<double> forward(n, false), backward(n, true);
//   forward.columns_to_rows(x, matrix, work, length, chirp);   // matrix: matrix_size() values
//   for each row r: forward.row(r, work), r *= kernel row, backward.row(r, work);
//   backward.rows_to_columns(matrix, y, work, length, chirp);  // work: work_size() values
//
// A plan is immutable once made and may run on any number of threads at once; the caller hands in
// the matrix and the scratch.
namespace tarkel::signal::detail {

template <class T>
class FourStepFft {
public:
    using Complex = std::complex<T>;

    /// Whether a transform of `n` points splits (n = rows · columns with rows a power of two of at
    /// least 2 and columns a length StockhamFft takes, of whole cache lines) and is long enough
    /// that splitting pays.
    [[nodiscard]] static bool fits(std::size_t n);

    /// A plan for `n` points, fits(n); `inverse` turns the sign of the exponent (unscaled either way).
    FourStepFft(std::size_t n, bool inverse);

    [[nodiscard]] std::size_t size() const noexcept { return rows_ * columns_; }
    [[nodiscard]] std::size_t rows() const noexcept { return rows_; }
    [[nodiscard]] std::size_t columns() const noexcept { return columns_; }
    /// From one row of the matrix to the next: a cache line more than a row, so that rows a power
    /// of two apart do not all fall into one set of the caches.
    [[nodiscard]] std::size_t pitch() const noexcept { return pitch_; }
    /// Values the matrix holds (rows · pitch) and the scratch every step takes.
    [[nodiscard]] std::size_t matrix_size() const noexcept { return rows_ * pitch_; }
    [[nodiscard]] std::size_t work_size() const noexcept;

    /// The first steps: the column transforms and their twiddles, `in` (natural order) to `matrix`,
    /// which holds X[k1 + rows·k2] at matrix[k1·pitch + k2] once its rows are transformed. Only the
    /// first `length` values of `in` are read, the rest taken as zeros, each times factor[j] where
    /// `factor` is given (the chirp-z convolution's chirp and padding).
    void columns_to_rows(const Complex* in, Complex* matrix, Complex* work, std::size_t length,
                         const Complex* factor) const;
    /// The transform of one row of the matrix in place.
    void row(Complex* row, Complex* work) const { row_fft_.run_in_place(row, work); }
    /// The last steps, once the rows are transformed back: the twiddles and the column transforms,
    /// `matrix` to `out` (natural order), of which only the first `length` values are written, each
    /// times factor[j] where `factor` is given.
    void rows_to_columns(const Complex* matrix, Complex* out, Complex* work, std::size_t length,
                         const Complex* factor) const;

private:
    std::size_t rows_, columns_, pitch_;
    std::size_t block_;          // columns the column transforms take at once
    StockhamFft<T> row_fft_;     // columns points
    StockhamFft<T> column_fft_;  // rows points, run on a block of columns as a batch
    // The twiddle e^(∓2πi j2·k1/n) as the product of a coarse one for each block of columns and a
    // fine one within the block: a table of n values read once a transform would cost as much
    // memory traffic as the transform's own data; these stay in the caches.
    std::vector<Complex> coarse_;  // e^(∓2πi j2·k1/n) for j2 a multiple of the block, block by block
    std::vector<Complex> fine_;    // e^(∓2πi b·k1/n) for b within a block, row k1 by row
};

extern template class FourStepFft<float>;
extern template class FourStepFft<double>;

}  // namespace tarkel::signal::detail
