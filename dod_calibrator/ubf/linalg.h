#pragma once
#include "dod_calibrator/ubf/ndarray.h"

#include <vector>

// Linear algebra batched over a leading frequency-bin axis: a (F, M, M) array is F matrices, one
// per bin, each handled on its own. A batched call fails whole: when one bin's matrix fails, the
// call throws LinAlgError and returns nothing, whatever the other bins gave. The texts are those
// the weight and calibration routines are documented with: "Matrix is not positive definite",
// "Singular matrix", "Eigenvalues did not converge".
//
// Matrices of up to 8 x 8 (the enhancer's channel limit) are factored in storage inside the loop's
// own objects; larger ones (stacked multi-frame or multi-tap covariances) take the heap. Shapes
// that do not fit are a UbfError. Pure; runs on the caller's thread.
namespace tarkel::ubf {

/// The lower-triangular Cholesky factor L of every bin (A = L Lᴴ), read from the lower triangle
/// and the real diagonal of A. A bin that holds a NaN or an infinity, or is not positive definite,
/// throws LinAlgError "Matrix is not positive definite" (checked before the factorisation, which
/// would pass a NaN diagonal).
[[nodiscard]] NdArray<cd> cholesky_lower(const NdArray<cd>& A);

/// The inverse of every bin by LU with partial pivoting. An exactly zero pivot throws LinAlgError
/// "Singular matrix".
[[nodiscard]] NdArray<cd> inv(const NdArray<cd>& A);

/// The Hermitian eigen-decomposition of every bin, from its lower triangle.
struct Eigh {
    NdArray<double> values;  ///< (F, M), ascending per bin
    NdArray<cd> vectors;     ///< (F, M, M), column j of bin f belongs to values(f, j), unit length
};
/// Throws LinAlgError "Eigenvalues did not converge" when the solver does not converge or a bin
/// holds a NaN or an infinity.
[[nodiscard]] Eigh eigh(const NdArray<cd>& A);

/// The solution x of A x = b in every bin, b being (F, M) (one right-hand side per bin) or
/// (F, M, K); x has b's shape. LU with partial pivoting; an exactly zero pivot throws LinAlgError
/// "Singular matrix".
[[nodiscard]] NdArray<cd> solve(const NdArray<cd>& A, const NdArray<cd>& b);

/// solve, reporting instead of throwing: `singular[f]` is true where bin f's LU met an exactly zero
/// pivot (its x left at zero), and the other bins are solved all the same. For callers whose rule
/// for a singular system spans more bins than the one that failed.
struct BatchSolution {
    NdArray<cd> x;
    std::vector<bool> singular;
    [[nodiscard]] bool any_singular() const;
};
[[nodiscard]] BatchSolution solve_reporting(const NdArray<cd>& A, const NdArray<cd>& b);

}  // namespace tarkel::ubf
