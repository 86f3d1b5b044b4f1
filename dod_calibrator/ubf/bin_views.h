#pragma once
#include "dod_calibrator/ubf/ndarray.h"

#include <Eigen/Core>

#include <cstddef>

// Eigen views of one frequency bin of an enhancer array, for the per-bin linear algebra of the
// weight and calibration routines. Only the enhancer's own sources include this header (Eigen is a
// private dependency of the library); its users see NdArray alone.
//
// A view is a Map onto the array's own row-major storage: taking one costs nothing and writing
// through a mutable view writes the array. Temporaries inside a frame or bin loop are BinMatrix and
// BinVector, whose storage lies inside the object (at most 8 x 8, the enhancer's channel limit), so
// a loop over thousands of bins never touches the heap.
//
//   for (std::size_t f = 0; f < F; ++f) {
//       BinMatrix<cd> phi = bin_matrix(Phi, f);     // (M, M) copy on the stack
//       bin_vector(w, f) = phi.ldlt().solve(...);  // writes row f of the (F, M) array
//   }
namespace tarkel::ubf {

inline constexpr int MAX_BIN_CHANNELS = 8;

template <class T>
using BinMatrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, 0, MAX_BIN_CHANNELS, MAX_BIN_CHANNELS>;
template <class T>
using BinVector = Eigen::Matrix<T, Eigen::Dynamic, 1, 0, MAX_BIN_CHANNELS, 1>;

template <class T>
using RowMajorMatrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
template <class T>
using ColumnVector = Eigen::Matrix<T, Eigen::Dynamic, 1>;

/// The (rows, columns) matrix of bin `f` of an (F, rows, columns) array.
template <class T>
Eigen::Map<RowMajorMatrix<T>> bin_matrix(NdArray<T>& a, std::size_t f) {
    const auto rows = static_cast<Eigen::Index>(a.dim(1));
    const auto cols = static_cast<Eigen::Index>(a.dim(2));
    return Eigen::Map<RowMajorMatrix<T>>(a.data() + f * a.dim(1) * a.dim(2), rows, cols);
}
template <class T>
Eigen::Map<const RowMajorMatrix<T>> bin_matrix(const NdArray<T>& a, std::size_t f) {
    const auto rows = static_cast<Eigen::Index>(a.dim(1));
    const auto cols = static_cast<Eigen::Index>(a.dim(2));
    return Eigen::Map<const RowMajorMatrix<T>>(a.data() + f * a.dim(1) * a.dim(2), rows, cols);
}

/// The (M) vector of bin `f` of an (F, M) array.
template <class T>
Eigen::Map<ColumnVector<T>> bin_vector(NdArray<T>& a, std::size_t f) {
    return Eigen::Map<ColumnVector<T>>(a.data() + f * a.dim(1), static_cast<Eigen::Index>(a.dim(1)));
}
template <class T>
Eigen::Map<const ColumnVector<T>> bin_vector(const NdArray<T>& a, std::size_t f) {
    return Eigen::Map<const ColumnVector<T>>(a.data() + f * a.dim(1), static_cast<Eigen::Index>(a.dim(1)));
}

}  // namespace tarkel::ubf
