#pragma once
#include <complex>
#include <cstddef>
#include <vector>

// The complex FFT of power-of-two lengths behind RealFft<double>: av_tx carries SIMD code for
// single precision only, so the double transforms are our own. Radix-4 stages of the self-sorting
// (Stockham) form, each reading one buffer and writing the other, so no bit-reversal pass is
// needed; a radix-2 stage closes odd powers of two. On a processor with AVX2 and FMA every stage
// runs two complex values per instruction, elsewhere the same arithmetic runs one value at a time.
//
// A plan is immutable once made and safe to run from any number of threads at once: the caller
// hands in the scratch.
namespace tarkel::signal::detail {

/// e^(-2πi k/n), or e^(2πi k/n) for `inverse`, from the exact fraction k/n folded into the first
/// eighth of a turn, where std::cos and std::sin are at their best: a long transform's twiddles
/// stay within an ulp however large k grows, and the quarter turns come out exact.
[[nodiscard]] std::complex<double> unit_root(std::size_t k, std::size_t n, bool inverse);

class StockhamFft {
public:
    /// A plan for `n` points, n a power of two (1 included); `inverse` turns the sign of the
    /// exponent (unscaled either way).
    StockhamFft(std::size_t n, bool inverse);

    [[nodiscard]] std::size_t size() const noexcept { return n_; }

    /// out[k] = sum over j of in[j] e^(∓2πi jk/n). `in`, `out` and `work` hold n values each and
    /// do not overlap; `in` is only read.
    void run(const std::complex<double>* in, std::complex<double>* out, std::complex<double>* work) const;

private:
    struct Stage {
        std::size_t m;        // butterflies per group: the stage's sub-length over its radix
        std::size_t stride;   // the distance between the values one butterfly combines, over m
        std::size_t twiddle;  // where the stage's twiddles start: w^p, then w^2p, then w^3p, m each
        bool radix2;
    };
    std::size_t n_;
    bool inverse_;
    std::vector<Stage> stages_;
    std::vector<std::complex<double>> twiddles_;
};

}  // namespace tarkel::signal::detail
