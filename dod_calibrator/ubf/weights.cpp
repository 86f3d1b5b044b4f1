/*
 * Turns per-bin covariances and steering vectors into beamformer weights and blocking matrices.
 * The batched functions check shapes before any arithmetic; the two single-bin ones ending in
 * _into trust their caller's spans. The relative transfer function and the maximum-SNR weights
 * both start from principal_direction, which whitens the speech covariance with the noise
 * covariance's Cholesky factor and takes the top eigenvector; they differ in how they rescale it.
 * The minimum-variance weights come from a linear solve instead. No state is kept between calls.
 */
#include "dod_calibrator/ubf/weights.h"

#include "dod_calibrator/ubf/bin_views.h"
#include "dod_calibrator/ubf/linalg.h"
#include "dod_calibrator/ubf/spectrum_checks.h"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <string>

namespace tarkel::ubf {
namespace {

void require_covariances(const NdArray<cd>& Phi, const char* name) {
    // The rank is tested first, as dim(1) and dim(2) are read only once it is known to be 3.
    if (Phi.rank() != 3 || Phi.dim(1) != Phi.dim(2))
        throw UbfError(std::string(name) + " must be (bins, M, M), got " + Phi.shape().text());
    if (Phi.dim(1) > static_cast<std::size_t>(MAX_BIN_CHANNELS))
        throw UbfError("the beamformer takes 1 to 8 channels, got " + std::to_string(Phi.dim(1)));
}

void require_pair(const NdArray<cd>& Phi_x, const NdArray<cd>& Phi_n) {
    require_covariances(Phi_x, "Phi_x");
    require_covariances(Phi_n, "Phi_n");
    // Needed because principal_direction takes F and M from Phi_n and indexes both sets with them.
    if (Phi_x.shape() != Phi_n.shape())
        throw UbfError("Phi_x and Phi_n must have one shape, got " + Phi_x.shape().text() + " and " +
                       Phi_n.shape().text());
}

void require_steering(const NdArray<cd>& d, const char* what) {
    if (d.rank() != 2) throw UbfError(std::string(what) + " must be (bins, M), got " + d.shape().text());
    if (d.dim(1) > static_cast<std::size_t>(MAX_BIN_CHANNELS))
        throw UbfError("the beamformer takes 1 to 8 channels, got " + std::to_string(d.dim(1)));
}

// The factor that turns z onto the non-negative real axis: for z = 2i the angle is π/2, the factor
// -i and the product 2. A zero z has angle 0, so the factor is 1.
cd unit_phase(cd z) { return std::exp(cd(0.0, -std::arg(z))); }

// What _principal_steering and gev_weights share: per bin, the principal generalised eigenvector
// L⁻ᴴ v of (Phi_x, Phi_n) and its eigenvalue.
struct Principal {
    NdArray<cd> direction;  // (F, M): L⁻ᴴ v
    NdArray<double> top;    // (F): the largest eigenvalue of the whitened Phi_x
};

Principal principal_direction(const NdArray<cd>& Phi_x, const NdArray<cd>& Phi_n) {
    const std::size_t F = Phi_n.dim(0), M = Phi_n.dim(1);
    // With Phi_n = L Lᴴ this is L⁻¹ per bin; a Phi_n that is not positive definite throws here,
    // before any result exists.
    const NdArray<cd> Linv = inv(cholesky_lower(Phi_n));
    NdArray<cd> W(Phi_n.shape());
    for (std::size_t f = 0; f < F; ++f) {
        const BinMatrix<cd> li = bin_matrix(Linv, f);
        const BinMatrix<cd> whitened = (li * bin_matrix(Phi_x, f)) * li.adjoint();
        // Rounding leaves the product slightly off Hermitian; the mean with its own adjoint is
        // exactly so, with a real diagonal, as eigh needs.
        bin_matrix(W, f) = 0.5 * (whitened + whitened.adjoint());
    }
    const Eigh e = eigh(W);
    NdArray<cd> u(Shape{F, M});
    NdArray<double> top(Shape{F});
    for (std::size_t f = 0; f < F; ++f) {
        // The eigenvalues are taken as ascending, so column M - 1 belongs to the largest one.
        const BinVector<cd> v = bin_matrix(e.vectors, f).col(static_cast<Eigen::Index>(M - 1));
        // Back from whitened coordinates: u = L⁻ᴴ v satisfies Phi_x u = λ Phi_n u.
        bin_vector(u, f) = BinMatrix<cd>(bin_matrix(Linv, f)).adjoint() * v;
        top(f) = e.values(f, M - 1);
    }
    return {std::move(u), std::move(top)};
}

}  // namespace

NdArray<cd> _loaded(const NdArray<cd>& Phi, double rel, double guard) {
    require_covariances(Phi, "Phi");
    const std::size_t F = Phi.dim(0), M = Phi.dim(1);
    NdArray<cd> out = Phi;
    for (std::size_t f = 0; f < F; ++f) {
        double trace = 0.0;
        for (std::size_t i = 0; i < M; ++i) trace += Phi(f, i, i).real();
        // With M = 2, a diagonal of 3 and 5 and rel = 0.01, the trace is 8, its mean 4 and the
        // load 0.04 plus the guard, giving about 3.04 and 5.04. An all-zero bin gets the guard
        // alone.
        const double load = rel * (trace / static_cast<double>(M)) + guard;
        for (std::size_t i = 0; i < M; ++i) out(f, i, i) = Phi(f, i, i) + load;
    }
    return out;
}

PrincipalSteering _principal_steering(const NdArray<cd>& Phi_x, const NdArray<cd>& Pn, std::size_t ref, double guard) {
    require_pair(Phi_x, Pn);
    const std::size_t F = Pn.dim(0), M = Pn.dim(1);
    require_reference(ref, M);
    Principal principal = principal_direction(Phi_x, Pn);
    NdArray<cd> out(Shape{F, M});
    for (std::size_t f = 0; f < F; ++f) {
        // Since Pn = L Lᴴ, multiplying L⁻ᴴ v by it gives L v, the steering rather than the filter
        // direction.
        const BinVector<cd> d = bin_matrix(Pn, f) * bin_vector(principal.direction, f);
        // An eigenvector's phase is arbitrary; dividing by the reference entry cancels it. With
        // ref 0, (2i, 4i) becomes about (1, 2).
        bin_vector(out, f) = d / (d(static_cast<Eigen::Index>(ref)) + guard);
    }
    return {std::move(out), std::move(principal.top)};
}

NdArray<cd> _rtf_from_cov(const NdArray<cd>& Phi_x, const NdArray<cd>& Phi_n, std::size_t ref) {
    return _principal_steering(Phi_x, Phi_n, ref, 1e-12).d;
}

NdArray<cd> mvdr_weights(const NdArray<cd>& Phi_n, const NdArray<cd>& d) {
    require_covariances(Phi_n, "Phi_n");
    require_steering(d, "steering");
    if (d.dim(0) != Phi_n.dim(0) || d.dim(1) != Phi_n.dim(1))
        throw UbfError("steering must be " + Shape{Phi_n.dim(0), Phi_n.dim(1)}.text() + " for these covariances, got " +
                       d.shape().text());
    NdArray<cd> w = solve(Phi_n, d);
    for (std::size_t f = 0; f < w.dim(0); ++f) {
        // For a Hermitian Phi_n this product is real up to rounding, so the real part loses
        // nothing. w still holds the unscaled solution x here.
        const double denom = bin_vector(d, f).dot(bin_vector(w, f)).real();  // dᴴ x
        bin_vector(w, f) /= denom + 1e-12;
    }
    return w;
}

NdArray<cd> gev_weights(const NdArray<cd>& Phi_x, const NdArray<cd>& Phi_n, std::size_t ref) {
    require_pair(Phi_x, Phi_n);
    const std::size_t F = Phi_n.dim(0), M = Phi_n.dim(1);
    require_reference(ref, M);
    NdArray<cd> w = principal_direction(Phi_x, Phi_n).direction;
    for (std::size_t f = 0; f < F; ++f) {
        // A view into w, so both scalings below change the result in place.
        auto wf = bin_vector(w, f);
        const BinVector<cd> pn_w = bin_matrix(Phi_n, f) * wf;
        // The gain undoes the incoming scale, as num grows with |w| and den with |w|². For Phi_n =
        // I, M = 4 and w = e0, num is 0.5 and den 1, so w becomes 0.5 e0.
        const double num = std::sqrt(std::abs(pn_w.dot(pn_w)) / static_cast<double>(M));
        const double den = std::abs(wf.dot(pn_w));
        wf *= num / (den + 1e-12);
        wf *= unit_phase(wf(static_cast<Eigen::Index>(ref)));
    }
    return w;
}

NdArray<cd> blocking_matrix(const NdArray<cd>& d) {
    require_steering(d, "steering");
    const std::size_t F = d.dim(0), M = d.dim(1);
    // M is unsigned, so M - 1 must not be formed for M = 0.
    NdArray<cd> B(Shape{F, M, M < 2 ? 0 : M - 1});
    if (M < 2) return B;
    const std::span<const cd> dv = d.values();
    const std::span<cd> Bv = B.values();
    for (std::size_t f = 0; f < F; ++f)
        blocking_matrix_into(dv.subspan(f * M, M), Bv.subspan(f * M * (M - 1), M * (M - 1)));
    return B;
}

void blocking_matrix_into(std::span<const cd> d, std::span<cd> B) noexcept {
    const auto m = static_cast<Eigen::Index>(d.size());
    const Eigen::Map<const ColumnVector<cd>> dv(d.data(), m);
    BinVector<cd> u = dv / (dv.norm() + 1e-12);
    // The reflector swaps u and e0 only when u(0) is real, hence the turn before the difference is
    // taken.
    u *= unit_phase(u(0));
    BinVector<cd> v = u - BinVector<cd>::Unit(m, 0);
    const double nv = v.norm();
    // Here u is already e0; a zero v makes H the identity, and B is then the unit vectors of
    // channels 1 to M - 1.
    if (nv < 1e-9)
        v.setZero();
    else
        v /= std::max(nv, 1e-12);
    const BinMatrix<cd> H = BinMatrix<cd>::Identity(m, m) - 2.0 * v * v.adjoint();
    // Column 0 of H is u itself, so the remaining columns are orthogonal to it. For d = (1, 1), B
    // is about (0.707, -0.707).
    Eigen::Map<RowMajorMatrix<cd>>(B.data(), m, m - 1) = H.adjoint().block(0, 1, m, m - 1);
}

bool mvdr_weights_into(std::span<const cd> Phi_n, std::span<const cd> d, std::span<cd> w) noexcept {
    const auto m = static_cast<Eigen::Index>(d.size());
    const BinMatrix<cd> a = Eigen::Map<const RowMajorMatrix<cd>>(Phi_n.data(), m, m);
    const Eigen::PartialPivLU<BinMatrix<cd>> lu(a);
    // A singular matrix leaves an exactly zero pivot, which Eigen passes over without a word.
    if ((lu.matrixLU().diagonal().array() == cd(0.0)).any()) return false;
    // The same scaling as in mvdr_weights, but a singular matrix has already been reported as
    // false instead of thrown.
    const Eigen::Map<const ColumnVector<cd>> dv(d.data(), m);
    const BinVector<cd> x = lu.solve(BinVector<cd>(dv));
    Eigen::Map<ColumnVector<cd>>(w.data(), m) = x / (dv.dot(x).real() + 1e-12);
    return true;
}

}  // namespace tarkel::ubf
