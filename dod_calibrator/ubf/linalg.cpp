#include "dod_calibrator/ubf/linalg.h"

#include "dod_calibrator/ubf/bin_views.h"
#include "dod_calibrator/ubf/bin_workers.h"

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>
#include <Eigen/LU>

#include <algorithm>
#include <utility>

namespace tarkel::ubf {
namespace {

const char* const NOT_POSITIVE_DEFINITE = "Matrix is not positive definite";
const char* const SINGULAR = "Singular matrix";
const char* const NO_CONVERGENCE = "Eigenvalues did not converge";

void require_matrix_stack(const NdArray<cd>& A) {
    if (A.rank() != 3 || A.dim(1) != A.dim(2))
        throw UbfError("a batch of matrices must be (bins, M, M), got " + A.shape().text());
}

// Runs body.template operator()<Matrix>() with the matrix type for A's size: in-object storage up
// to the enhancer's channel limit, heap storage above it.
template <class Body>
void with_matrix_type(std::size_t m, Body&& body) {
    if (m <= static_cast<std::size_t>(MAX_BIN_CHANNELS))
        body.template operator()<BinMatrix<cd>>();
    else
        body.template operator()<Eigen::MatrixXcd>();
}

// LU with partial pivoting leaves an exactly zero pivot where the matrix is singular; Eigen goes on
// without dividing by it and reports nothing, so the diagonal is read here.
template <class Matrix>
bool has_zero_pivot(const Eigen::PartialPivLU<Matrix>& lu) {
    return (lu.matrixLU().diagonal().array() == cd(0.0)).any();
}

template <class Matrix>
Eigen::PartialPivLU<Matrix> factor_or_throw(const Matrix& a) {
    Eigen::PartialPivLU<Matrix> lu(a);
    if (has_zero_pivot(lu)) throw LinAlgError(SINGULAR);
    return lu;
}

}  // namespace

NdArray<cd> cholesky_lower(const NdArray<cd>& A) {
    require_matrix_stack(A);
    NdArray<cd> L(A.shape());
    with_matrix_type(A.dim(1), [&]<class Matrix>() {
        for_each_bin(A.dim(0), [&](std::size_t f) {
            const Matrix a = bin_matrix(A, f);
            // The factorisation compares each pivot with zero, which a NaN passes.
            if (!a.allFinite()) throw LinAlgError(NOT_POSITIVE_DEFINITE);
            const Eigen::LLT<Matrix, Eigen::Lower> llt(a);
            if (llt.info() != Eigen::Success) throw LinAlgError(NOT_POSITIVE_DEFINITE);
            bin_matrix(L, f) = llt.matrixL().toDenseMatrix();
        });
    });
    return L;
}

NdArray<cd> inv(const NdArray<cd>& A) {
    require_matrix_stack(A);
    NdArray<cd> out(A.shape());
    with_matrix_type(A.dim(1), [&]<class Matrix>() {
        for_each_bin(A.dim(0), [&](std::size_t f) {
            const Matrix a = bin_matrix(A, f);
            bin_matrix(out, f) = factor_or_throw(a).inverse();
        });
    });
    return out;
}

Eigh eigh(const NdArray<cd>& A) {
    require_matrix_stack(A);
    const std::size_t F = A.dim(0), M = A.dim(1);
    Eigh out{NdArray<double>(Shape{F, M}), NdArray<cd>(A.shape())};
    with_matrix_type(M, [&]<class Matrix>() {
        for_each_bin(F, [&](std::size_t f) {
            const Matrix a = bin_matrix(A, f);
            // A NaN keeps the QR iteration from ever deflating; refuse it before spending the
            // iteration budget on it.
            if (!a.allFinite()) throw LinAlgError(NO_CONVERGENCE);
            const Eigen::SelfAdjointEigenSolver<Matrix> solver(a, Eigen::ComputeEigenvectors);
            if (solver.info() != Eigen::Success) throw LinAlgError(NO_CONVERGENCE);
            bin_vector(out.values, f) = solver.eigenvalues();
            bin_matrix(out.vectors, f) = solver.eigenvectors();
        });
    });
    return out;
}

bool BatchSolution::any_singular() const { return std::find(singular.begin(), singular.end(), true) != singular.end(); }

BatchSolution solve_reporting(const NdArray<cd>& A, const NdArray<cd>& b) {
    require_matrix_stack(A);
    const std::size_t F = A.dim(0), M = A.dim(1);
    const bool one_rhs = b.rank() == 2;
    if (!(b.rank() == 2 || b.rank() == 3) || b.dim(0) != F || b.dim(1) != M)
        throw UbfError("solve needs right-hand sides of (" + std::to_string(F) + ", " + std::to_string(M) +
                       "[, K]) for matrices of " + A.shape().text() + ", got " + b.shape().text());
    BatchSolution out{NdArray<cd>(b.shape()), {}};
    // One byte per bin: the bins are written from several threads, which a packed vector<bool>
    // cannot take.
    std::vector<char> singular(F, 0);
    with_matrix_type(M, [&]<class Matrix>() {
        for_each_bin(F, [&](std::size_t f) {
            const Matrix a = bin_matrix(A, f);
            const Eigen::PartialPivLU<Matrix> lu(a);
            if (has_zero_pivot(lu)) {
                singular[f] = 1;
                return;
            }
            if (one_rhs)
                bin_vector(out.x, f) = lu.solve(bin_vector(b, f));
            else
                bin_matrix(out.x, f) = lu.solve(bin_matrix(b, f).eval());
        });
    });
    out.singular.assign(singular.begin(), singular.end());
    return out;
}

NdArray<cd> solve(const NdArray<cd>& A, const NdArray<cd>& b) {
    BatchSolution solution = solve_reporting(A, b);
    if (solution.any_singular()) throw LinAlgError(SINGULAR);
    return std::move(solution.x);
}

}  // namespace tarkel::ubf
