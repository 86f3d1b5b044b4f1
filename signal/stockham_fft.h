#pragma once
#include <complex>
#include <cstddef>
#include <vector>

// The complex FFT of lengths 2^a 3^b 5^c 7^d 11^e 13^f behind RealFft, in either precision.
// Radix-8 stages of the self-sorting (Stockham) form, each reading one buffer and writing the
// other, so no bit-reversal pass is needed; one or two radix-4 stages (a radix-2 one for two
// points) take what is left of the power of two, radix-13, -11, -9 (a pair of threes in one pass),
// -7, -5 and -3 stages the other factors. On a processor with AVX2 and FMA every stage whose stride
// or groups are at least a register wide runs two complex values per instruction in double
// precision and four in single, the last register of a row over part of the one before where the
// row is no multiple of the register (odd lengths); elsewhere the same arithmetic runs one value at
// a time.
//
// A plan is immutable once made and safe to run from any number of threads at once: the caller
// hands in the scratch.
namespace tarkel::signal::detail {

/// e^(-2πi k/n), or e^(2πi k/n) for `inverse`, from the exact fraction k/n folded into the first
/// eighth of a turn, where std::cos and std::sin are at their best: a long transform's twiddles
/// stay within an ulp however large k grows, and the quarter turns come out exact.
[[nodiscard]] std::complex<double> unit_root(std::size_t k, std::size_t n, bool inverse);

/// Whether `n` is 2^a 3^b 5^c 7^d 11^e 13^f (1 included): a length StockhamFft takes.
[[nodiscard]] bool is_smooth(std::size_t n);

template <class T>
class StockhamFft {
public:
    using Complex = std::complex<T>;

    /// A plan for `n` points, is_smooth(n); `inverse` turns the sign of the exponent (unscaled
    /// either way).
    StockhamFft(std::size_t n, bool inverse);

    [[nodiscard]] std::size_t size() const noexcept { return n_; }

    /// out[k] = sum over j of in[j] e^(∓2πi jk/n). `in`, `out` and `work` hold n values each and
    /// do not overlap; `in` is only read.
    void run(const Complex* in, Complex* out, Complex* work) const;

    /// run() with its output over its input: `data` holds n values, `work` 2n.
    void run_in_place(Complex* data, Complex* work) const;

    /// run() of `batch` transforms side by side, value j of transform b at j·batch + b of `in` and
    /// `out`; `work` holds n·batch values as well.
    void run_batch(const Complex* in, Complex* out, Complex* work, std::size_t batch) const;

private:
    struct Stage {
        std::size_t m;        // butterflies per group: the stage's sub-length over its radix
        std::size_t stride;   // the distance between the values one butterfly combines, over m
        std::size_t twiddle;  // where the stage's twiddles start: w^p, w^2p ... w^(radix-1)p, m each
        std::size_t radix;    // 13, 11, 9, 8, 7, 5, 4, 3 or 2
    };
    void run_from(std::size_t first, const T* x, Complex* out, Complex* work, std::size_t batch) const;
    void run_stage(std::size_t i, const T* x, T* y, std::size_t batch) const;

    std::size_t n_;
    bool inverse_;
    std::vector<Stage> stages_;
    std::vector<Complex> twiddles_;
};

extern template class StockhamFft<float>;
extern template class StockhamFft<double>;

}  // namespace tarkel::signal::detail
