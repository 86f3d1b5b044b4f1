#pragma once
#include "dod_calibrator/ubf/ndarray.h"

// The per-bin linear algebra of the enhancer's spatial filter, batched over bins: covariance sets
// are (F, M, M) Hermitian matrices, steering and weight sets (F, M) vectors, a blocking set
// (F, M, M - 1). Bin f of an input only ever affects bin f of the output. Near-zero denominators
// are guarded by adding 1e-12 (never an error); a Cholesky factorisation or solve that fails in any
// bin throws LinAlgError for the whole call. All in complex<double>, 1 to 8 channels. Pure; runs
// on the caller's thread.
//
// Notation: xᴴ the conjugate transpose, aᴴb = Σ conj(a_i) b_i, e0 the unit vector of channel 0.
namespace tarkel::ubf {

/// Trace-relative diagonal loading: Phi + (rel · Re(trace)/M + guard) · I per bin; off-diagonal
/// entries and the imaginary parts of the diagonal pass unchanged. The beamformer's stages load
/// with the guard 1e-12, the spatial calibrations with 1e-20.
[[nodiscard]] NdArray<cd> _loaded(const NdArray<cd>& Phi, double rel, double guard = 1e-12);

/// The whitened principal steering of the speech-frame covariance Phi_x against a noise covariance
/// Pn (loaded by the caller): L the Cholesky factor of Pn, v the principal eigenvector of
/// W = (L⁻¹ Phi_x) L⁻ᴴ made exactly Hermitian, d = Pn (L⁻ᴴ v) / (d[ref] + guard) (the guard on the
/// real part). `top` is W's largest eigenvalue per bin: 1 plus the best beam's speech-to-noise
/// ratio. Throws LinAlgError for a Pn that is not positive definite in some bin, UbfError for
/// shapes or a ref outside the channels.
struct PrincipalSteering {
    NdArray<cd> d;        ///< (F, M)
    NdArray<double> top;  ///< (F)
};
[[nodiscard]] PrincipalSteering _principal_steering(const NdArray<cd>& Phi_x, const NdArray<cd>& Pn, std::size_t ref,
                                                    double guard);

/// The relative transfer function by covariance whitening: _principal_steering's d for Phi_n with
/// the guard 1e-12. Throws as that.
[[nodiscard]] NdArray<cd> _rtf_from_cov(const NdArray<cd>& Phi_x, const NdArray<cd>& Phi_n, std::size_t ref);

/// Minimum-variance distortionless weights: x solving Phi_n x = d, w = x / (Re(dᴴx) + 1e-12), so
/// wᴴd = 1 up to the guard. Throws LinAlgError "Singular matrix" for a singular Phi_n.
[[nodiscard]] NdArray<cd> mvdr_weights(const NdArray<cd>& Phi_n, const NdArray<cd>& d);

/// Maximum-SNR weights: the principal generalised eigenvector w = L⁻ᴴ v of (Phi_x, Phi_n), scaled
/// by blind analytic normalisation sqrt(|(Phi_n w)ᴴ(Phi_n w)| / M) / (|wᴴ Phi_n w| + 1e-12) and
/// turned so that w[ref] is real and non-negative. Throws as _rtf_from_cov.
[[nodiscard]] NdArray<cd> gev_weights(const NdArray<cd>& Phi_x, const NdArray<cd>& Phi_n, std::size_t ref);

/// An orthonormal basis of the null space of dᴴ per bin, by one Householder reflector: the columns
/// 1 .. M - 1 of H = I - 2 v vᴴ, v the normalised difference of the phase-aligned unit steering and
/// e0 (zero where it is below 1e-9, where the steering already lies along channel 0). BᴴB = I and
/// Bᴴd = 0 to rounding; (F, M, 0) for M < 2.
[[nodiscard]] NdArray<cd> blocking_matrix(const NdArray<cd>& d);

/// blocking_matrix of one bin, allocating nothing: steering d (M values, 2 to 8) into B (M × (M - 1),
/// row-major).
void blocking_matrix_into(std::span<const cd> d, std::span<cd> B) noexcept;

/// mvdr_weights of one bin, allocating nothing: Phi_n (M × M, row-major) and d (M) into w (M).
/// False, with w untouched, for a singular Phi_n.
[[nodiscard]] bool mvdr_weights_into(std::span<const cd> Phi_n, std::span<const cd> d, std::span<cd> w) noexcept;

}  // namespace tarkel::ubf
