#include "dod_calibrator/ubf/stream/live_dereverb.h"

#include "dod_calibrator/ubf/stft.h"
#include "foundation/text.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <string>

namespace tarkel::ubf {

namespace {

using RowMajor = Eigen::Matrix<cd, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Column = Eigen::Matrix<cd, Eigen::Dynamic, 1>;
using Row = Eigen::Matrix<cd, 1, Eigen::Dynamic>;

}  // namespace

void check_live_dereverb(const UBFConfig& cfg) {
    if (!(cfg.live_wpe_tc_s > 0.0))
        throw UbfError("live_wpe_tc_s must be above 0 (it is " + foundation::format_g(cfg.live_wpe_tc_s, 12) + ")");
    for (const auto& [name, value] : {std::pair<const char*, std::int64_t>{"dereverb_taps", cfg.dereverb_taps},
                                      {"dereverb_delay", cfg.dereverb_delay}})
        if (value < 1)
            throw UbfError(std::string(name) + " " + std::to_string(value) +
                           " must be at least 1 for live dereverberation");
}

LiveDereverbSetup live_dereverb_setup(const UBFConfig& cfg, std::int64_t nfft, std::int64_t hop, double sr) {
    check_live_dereverb(cfg);
    LiveDereverbSetup s;
    const std::vector<double> f = rfft_frequencies(nfft, sr);
    for (std::size_t b = 0; b < f.size(); ++b)
        if (f[b] > 50.0 && f[b] < cfg.dereverb_max_hz) s._lw_bins.push_back(b);
    s._lw_alpha = std::exp(-static_cast<double>(hop) / (cfg.live_wpe_tc_s * sr));
    s.taps = cfg.dereverb_taps;
    s.delay = cfg.dereverb_delay;
    s._lw_ra = s._lw_spa = _tc_to_alpha(1.0, hop, sr);
    return s;
}

LiveDereverb::LiveDereverb(LiveDereverbSetup setup, std::size_t M)
    : setup_(std::move(setup)),
      M_(M),
      K_(static_cast<std::size_t>(setup_.taps) * M),
      B_(setup_._lw_bins.size()),
      G_(B_ * K_ * M),
      Ri_(B_ * K_ * K_),
      v_(B_ * K_),
      y_(B_ * M),
      z_(B_ * M),
      riv_(K_),
      u_(K_),
      sp_(B_) {}

void LiveDereverb::reset(double init) noexcept {
    std::fill(G_.begin(), G_.end(), cd{});
    std::fill(Ri_.begin(), Ri_.end(), cd{});
    for (std::size_t i = 0; i < B_; ++i)
        for (std::size_t k = 0; k < K_; ++k) Ri_[(i * K_ + k) * K_ + k] = init;
    std::fill(v_.begin(), v_.end(), cd{});
    have_sp_ = false;
    lw_r_ = 0.0;
    lw_dr_.fill(1e-20);
    wpe_trace_.clear();
    wpe_dr_trace_.clear();
}

// The weighted recursive least-squares step of bin i, with this hop's prediction error z.
void LiveDereverb::adapt(std::size_t i, double lam) noexcept {
    const auto K = static_cast<Eigen::Index>(K_), M = static_cast<Eigen::Index>(M_);
    const double al = setup_._lw_alpha;
    Eigen::Map<RowMajor> Ri(Ri_.data() + i * K_ * K_, K, K);
    Eigen::Map<RowMajor> G(G_.data() + i * K_ * M_, K, M);
    const Eigen::Map<const Column> v(v_.data() + i * K_, K);
    const Eigen::Map<const Column> z(z_.data() + i * M_, M);
    Eigen::Map<Column> kg(riv_.data(), K);
    Eigen::Map<Row> u(u_.data(), K);
    kg.noalias() = Ri * v;
    const double den = al * lam + v.dot(kg).real();
    kg /= den;
    G.noalias() += kg * z.adjoint();
    u.noalias() = v.adjoint() * Ri;
    Ri.noalias() -= kg * u;
    Ri /= al;
}

// The removed share and the beam-to-blocking balance of input and result, smoothed.
void LiveDereverb::measure(std::span<const cd> wc, std::span<const cd> Bc) noexcept {
    const std::size_t M = M_;
    double removed = 0.0, total = 0.0;
    for (std::size_t j = 0; j < B_ * M; ++j) {
        removed += std::norm(y_[j] - z_[j]);
        total += std::norm(y_[j]);
    }
    const double ra = setup_._lw_ra;
    lw_r_ = ra * lw_r_ + (1.0 - ra) * removed / (total + 1e-30);
    wpe_trace_.push(lw_r_);
    if (Bc.empty() || M < 2) return;

    const std::size_t J = M - 1;
    std::array<double, 4> q{};
    for (std::size_t i = 0; i < B_; ++i) {
        const std::size_t b = setup_._lw_bins[i];
        for (std::size_t s = 0; s < 2; ++s) {
            const cd* x = (s == 0 ? y_ : z_).data() + i * M;
            cd beam{};
            for (std::size_t m = 0; m < M; ++m) beam += wc[b * M + m] * x[m];
            q[2 * s] += std::norm(beam);
            for (std::size_t c = 0; c < J; ++c) {
                cd blocked{};
                for (std::size_t m = 0; m < M; ++m) blocked += Bc[(b * M + m) * J + c] * x[m];
                q[2 * s + 1] += std::norm(blocked);
            }
        }
    }
    for (std::size_t k = 0; k < 4; ++k) lw_dr_[k] = ra * lw_dr_[k] + (1.0 - ra) * q[k];
    wpe_dr_trace_.push(10.0 * std::log10((lw_dr_[2] / lw_dr_[3]) / (lw_dr_[0] / lw_dr_[1])));
}

std::optional<double> dereverb_trust(const UBFConfig& cfg, double removed, std::optional<double> dr_newest) noexcept {
    const auto removed_rule = [removed](PairOfReals full_off) {
        const auto [full, off] = full_off;
        const double rd = 10.0 * std::log10(removed + 1e-12);
        return std::clamp((off - rd) / std::max(off - full, 1e-6), 0.0, 1.0);
    };
    if (cfg.live_wpe_trust_dr && dr_newest) {
        const auto [off, full] = *cfg.live_wpe_trust_dr;
        double sw = std::clamp((*dr_newest - off) / std::max(full - off, 1e-6), 0.0, 1.0);
        if (cfg.live_wpe_trust_max && cfg.live_wpe_auto) sw = std::max(sw, removed_rule(*cfg.live_wpe_auto));
        return sw;
    }
    if (cfg.live_wpe_auto) return removed_rule(*cfg.live_wpe_auto);
    return std::nullopt;
}

void keep_input_where_grown(std::span<const cd> y, std::span<cd> z, std::size_t M) noexcept {
    for (std::size_t i = 0; i < y.size() / M; ++i) {
        double ez = 0.0, ey = 0.0;
        for (std::size_t m = 0; m < M; ++m) {
            ez += std::norm(z[i * M + m]);
            ey += std::norm(y[i * M + m]);
        }
        if (ez > ey)
            std::copy_n(y.begin() + static_cast<std::ptrdiff_t>(i * M), M,
                        z.begin() + static_cast<std::ptrdiff_t>(i * M));
    }
}

void LiveDereverb::run(std::span<cd> X, std::span<const double> nb, bool last_pause, std::span<const cd> wc,
                       std::span<const cd> Bc, const UBFConfig& cfg) noexcept {
    const std::size_t M = M_;
    const auto K = static_cast<Eigen::Index>(K_), Mi = static_cast<Eigen::Index>(M);
    for (std::size_t i = 0; i < B_; ++i) {
        const std::size_t b = setup_._lw_bins[i];
        std::copy_n(X.begin() + static_cast<std::ptrdiff_t>(b * M), M, y_.begin() + static_cast<std::ptrdiff_t>(i * M));
        // The prediction error with the filters before this hop's update: z = y - Gᴴv.
        const Eigen::Map<const RowMajor> G(G_.data() + i * K_ * M, K, Mi);
        Eigen::Map<Column> z(z_.data() + i * M, Mi);
        z = Eigen::Map<const Column>(y_.data() + i * M, Mi);
        z.noalias() -= G.adjoint() * Eigen::Map<const Column>(v_.data() + i * K_, K);
    }

    if (!last_pause) {
        const std::optional<double> rel = cfg.live_wpe_lam_rel_db;
        for (std::size_t i = 0; i < B_; ++i) {
            double err = 0.0, in = 0.0;
            for (std::size_t m = 0; m < M; ++m) {
                err += std::norm(z_[i * M + m]);
                in += std::norm(y_[i * M + m]);
            }
            double lam = std::max(err / static_cast<double>(M), nb[setup_._lw_bins[i]]);
            if (rel) {
                in /= static_cast<double>(M);
                sp_[i] = have_sp_ ? setup_._lw_spa * sp_[i] + (1.0 - setup_._lw_spa) * in : in;
                lam = std::max(lam, sp_[i] * std::pow(10.0, *rel / 10.0));
            }
            adapt(i, lam);
        }
        if (rel) have_sp_ = true;
        measure(wc, Bc);
    }

    const std::optional<double> dr_newest =
        wpe_dr_trace_.size() > 0 ? std::optional<double>(wpe_dr_trace_.newest()) : std::nullopt;
    if (const std::optional<double> sw = dereverb_trust(cfg, lw_r_, dr_newest))
        for (std::size_t j = 0; j < B_ * M; ++j) z_[j] = y_[j] - *sw * (y_[j] - z_[j]);
    if (cfg.live_wpe_clamp) keep_input_where_grown(y_, z_, M);
    for (std::size_t i = 0; i < B_; ++i)
        std::copy_n(z_.begin() + static_cast<std::ptrdiff_t>(i * M), M,
                    X.begin() + static_cast<std::ptrdiff_t>(setup_._lw_bins[i] * M));
}

}  // namespace tarkel::ubf
