/*
 * Checks the batched complex linear algebra routines on small stacks of matrices whose first axis
 * is the bin. Most tests build a stack with the batch helper from a few fixed matrices and judge
 * the result by putting it back into its defining equation, bin by bin, rather than against stored
 * numbers. Diagonal matrices supply the cases whose answers are known in closed form. The failing
 * cases pin down both the error text and how one bad bin affects the rest of its batch.
 */
#include "dod_calibrator/ubf/linalg.h"

#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/tests/fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace tarkel::ubf {
namespace {

using testing::expect_error;

// A (F, M, M) batch from row-major matrices.
NdArray<cd> batch(std::size_t M, std::initializer_list<std::vector<cd>> bins) {
    // The bins are laid end to end, so each must hold exactly M * M entries for the flat list to
    // fill the shape.
    std::vector<cd> values;
    for (const auto& bin : bins) values.insert(values.end(), bin.begin(), bin.end());
    return NdArray<cd>(Shape{bins.size(), M, M}, values);
}

// Bin f of A times bin f of B.
cd product(const NdArray<cd>& A, const NdArray<cd>& B, std::size_t f, std::size_t i, std::size_t j) {
    cd s = 0.0;
    for (std::size_t k = 0; k < A.dim(2); ++k) s += A(f, i, k) * B(f, k, j);
    return s;
}

// Each diagonal entry exceeds the summed magnitudes of the rest of its row (4 against about 2.74,
// 6 against 3.24, 3 against 1.5), which makes this matrix positive definite.
const std::vector<cd> HERMITIAN{cd(4, 0),  cd(1, -2),  cd(0.5, 0), cd(1, 2), cd(6, 0),
                                cd(0, -1), cd(0.5, 0), cd(0, 1),   cd(3, 0)};
// The eigenvalues are 3, 1 and -1, so a Cholesky factor does not exist, yet the determinant is -3
// and the matrix can still be inverted.
const std::vector<cd> INDEFINITE{cd(1, 0), cd(2, 0), cd(0, 0), cd(2, 0), cd(1, 0),
                                 cd(0, 0), cd(0, 0), cd(0, 0), cd(1, 0)};

TEST(Linalg, CholeskyFactorsEachBin) {
    const NdArray<cd> A = batch(3, {HERMITIAN, {cd(2, 0), 0, 0, 0, cd(2, 0), 0, 0, 0, cd(2, 0)}});
    const NdArray<cd> L = cholesky_lower(A);
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t i = 0; i < 3; ++i) {
            // L times its conjugate transpose fixes L only up to a phase per column; a real,
            // positive diagonal settles which factor is meant.
            EXPECT_GT(L(f, i, i).real(), 0.0);
            for (std::size_t j = 0; j < 3; ++j) {
                if (j > i) {
                    EXPECT_EQ(L(f, i, j), cd(0.0));
                }
                cd llh = 0.0;
                for (std::size_t k = 0; k < 3; ++k) llh += L(f, i, k) * std::conj(L(f, j, k));
                EXPECT_NEAR(std::abs(llh - A(f, i, j)), 0.0, 1e-14);
            }
        }
    EXPECT_NEAR(L(1, 2, 2).real(), std::sqrt(2.0), 1e-15);
}

TEST(Linalg, CholeskyRefusesIndefiniteAndNonFiniteBins) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<cd> with_nan = HERMITIAN;
    with_nan[4] = cd(nan, 0.0);  // a NaN diagonal, which the factorisation itself would pass
    std::vector<cd> with_inf = HERMITIAN;
    // Entry 3 is row 1, column 0, below the diagonal; its mirror above the diagonal stays finite.
    with_inf[3] = cd(std::numeric_limits<double>::infinity(), 0.0);
    for (const auto& bad : {INDEFINITE, with_nan, with_inf}) {
        // One bad bin among good ones fails the whole batch.
        expect_error<LinAlgError>(
            [&] {
                (void)cholesky_lower(batch(3, {HERMITIAN, bad, HERMITIAN}));
            },
            "Matrix is not positive definite");
    }
}

TEST(Linalg, InverseAndSolve) {
    const NdArray<cd> A = batch(3, {HERMITIAN, INDEFINITE});
    const NdArray<cd> Ainv = inv(A);
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j)
                EXPECT_NEAR(std::abs(product(A, Ainv, f, i, j) - cd(i == j ? 1.0 : 0.0)), 0.0, 1e-14);

    const NdArray<cd> b(Shape{2, 3}, {cd(1, 1), cd(0, 2), cd(-1, 0), cd(3, 0), cd(0, 0), cd(1, -1)});
    const NdArray<cd> x = solve(A, b);
    ASSERT_EQ(x.shape(), b.shape());
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t i = 0; i < 3; ++i) {
            cd ax = 0.0;
            for (std::size_t k = 0; k < 3; ++k) ax += A(f, i, k) * x(f, k);
            EXPECT_NEAR(std::abs(ax - b(f, i)), 0.0, 1e-14);
        }
    // Several right-hand sides per bin: (F, M, K).
    const NdArray<cd> B = batch(3, {HERMITIAN, HERMITIAN});
    // Bin 0 solves a matrix against itself, so the expected solution there is the identity.
    const NdArray<cd> X = solve(batch(3, {HERMITIAN, INDEFINITE}), B);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(std::abs(X(0, i, j) - cd(i == j ? 1.0 : 0.0)), 0.0, 1e-14);
}

TEST(Linalg, ExactlySingularSystems) {
    // Rank one: the second pivot is exactly zero after elimination.
    const std::vector<cd> singular{cd(1, 0), cd(2, 0), cd(2, 0), cd(4, 0)};
    const std::vector<cd> regular{cd(1, 0), cd(0, 0), cd(0, 0), cd(1, 0)};
    // The singular matrix sits in the second bin, behind one that can be solved, and the throwing
    // forms must still reject the batch. Elimination gives 4 - 2 * 2 = 0, or 2 - 0.5 * 4 = 0 with
    // the rows swapped, without rounding.
    const NdArray<cd> A = batch(2, {regular, singular});
    const NdArray<cd> b = NdArray<cd>::full(Shape{2, 2}, cd(1.0));
    expect_error<LinAlgError>([&] { (void)solve(A, b); }, "Singular matrix");
    expect_error<LinAlgError>([&] { (void)inv(A); }, "Singular matrix");

    // The reporting form names the singular bin, still solves the others and leaves zeros in it.
    const BatchSolution s = solve_reporting(batch(2, {singular, regular}), b);
    // The order is now reversed: the flagged bin comes first, and the identity bin after it must
    // still return its right-hand side of ones.
    EXPECT_EQ(s.singular, (std::vector<bool>{true, false}));
    EXPECT_TRUE(s.any_singular());
    EXPECT_EQ(s.x(0, 0), cd(0.0));
    EXPECT_EQ(s.x(1, 1), cd(1.0));
    EXPECT_FALSE(solve_reporting(batch(2, {regular}), NdArray<cd>::full(Shape{1, 2}, cd(1.0))).any_singular());
}

TEST(Linalg, EighAscendingWithUnitVectors) {
    // The second bin's diagonal is 3, 1, 2, out of order on purpose, so the values must be sorted
    // to come out as 1, 2, 3.
    const NdArray<cd> A = batch(3, {HERMITIAN, {cd(3, 0), 0, 0, 0, cd(1, 0), 0, 0, 0, cd(2, 0)}});
    const Eigh e = eigh(A);
    EXPECT_EQ(e.values(1, 0), 1.0);
    EXPECT_EQ(e.values(1, 1), 2.0);
    EXPECT_EQ(e.values(1, 2), 3.0);
    for (std::size_t f = 0; f < 2; ++f) {
        EXPECT_LT(e.values(f, 0), e.values(f, 1));
        EXPECT_LT(e.values(f, 1), e.values(f, 2));
        for (std::size_t j = 0; j < 3; ++j) {
            double norm = 0.0;
            for (std::size_t i = 0; i < 3; ++i) {
                // An eigenvector is defined only up to a phase, so its length and the residual are
                // tested instead of its entries. Column j of the vectors belongs to value j.
                norm += std::norm(e.vectors(f, i, j));
                // A v = lambda v
                cd av = 0.0;
                for (std::size_t k = 0; k < 3; ++k) av += A(f, i, k) * e.vectors(f, k, j);
                EXPECT_NEAR(std::abs(av - e.values(f, j) * e.vectors(f, i, j)), 0.0, 1e-13);
            }
            EXPECT_NEAR(norm, 1.0, 1e-14);
        }
    }
    std::vector<cd> with_nan = HERMITIAN;
    with_nan[0] = cd(std::numeric_limits<double>::quiet_NaN(), 0.0);
    expect_error<LinAlgError>([&] { (void)eigh(batch(3, {HERMITIAN, with_nan})); }, "Eigenvalues did not converge");
}

TEST(Linalg, LargerThanTheChannelLimit) {
    // A 10 x 10 diagonal batch: the heap-backed path gives the same kind of answers.
    NdArray<cd> A(Shape{1, 10, 10});
    // The diagonal runs from 10 down to 1, so the ascending eigenvalues are i + 1, and the last
    // entry of the inverse is 1 / 1.
    for (std::size_t i = 0; i < 10; ++i) A(0, i, i) = cd(static_cast<double>(10 - i), 0.0);
    const Eigh e = eigh(A);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(e.values(0, i), static_cast<double>(i + 1));
    EXPECT_NEAR(cholesky_lower(A)(0, 0, 0).real(), std::sqrt(10.0), 1e-15);
    EXPECT_NEAR(inv(A)(0, 9, 9).real(), 1.0, 1e-15);
}

TEST(Linalg, RefusesShapesThatAreNotMatrixStacks) {
    // Here the matrices are 2 x 3, not square; in the next call they are 2 x 2 but each right-hand
    // side has 3 entries.
    EXPECT_THROW((void)cholesky_lower(NdArray<cd>(Shape{3, 2, 3})), UbfError);
    EXPECT_THROW((void)solve(NdArray<cd>(Shape{3, 2, 2}), NdArray<cd>(Shape{3, 3})), UbfError);
}

}  // namespace
}  // namespace tarkel::ubf
