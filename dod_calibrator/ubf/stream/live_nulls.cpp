/*
 * Adapts per-bin beam weights and steering to the sound field while the stream runs. Each run()
 * feeds a noise and a speech covariance, and on every live_nulls_every-th call it refreshes the
 * bins: the steering first, then the blocking matrix built from it, then the weights. Each bin
 * also counts the weighted seconds it was fed, and a bin with too few keeps what it has. The
 * conjugated copies are rewritten together with their originals, so the two stay in step.
 */
#include "dod_calibrator/ubf/stream/live_nulls.h"

#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/weights.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace tarkel::ubf {

namespace {

double norm2(const cd* v, std::size_t M) noexcept {
    double s = 0.0;
    for (std::size_t m = 0; m < M; ++m) s += std::norm(v[m]);
    return std::sqrt(s);
}

}  // namespace

void check_live_nulls(const UBFConfig& cfg) {
    // refresh_due() takes a remainder by this number, so zero would divide by zero.
    if (cfg.live_nulls_every <= 0)
        throw UbfError("live_nulls_every must be a positive whole number of hops (it is " +
                       std::to_string(cfg.live_nulls_every) + ")");
}

LiveNullsSetup live_nulls_setup(const UBFConfig& cfg, const CalFile& cal, std::size_t F, std::size_t M,
                                std::int64_t hop, double sr) {
    check_live_nulls(cfg);
    LiveNullsSetup s;
    s._ln_a = _tc_to_alpha(cfg.live_nulls_tc_s, hop, sr);
    s._ls = cfg.live_steer;
    s._ls_a = _tc_to_alpha(cfg.live_steer_tc_s, hop, sr);
    s._ref = static_cast<std::size_t>(cal.ref);
    const foundation::Value* front = cal.meta.find("front");
    if (front != nullptr && front->is_object()) {
        const foundation::Value* grads = front->as_object().find("grads");
        const foundation::Value* lobe = front->as_object().find("lobe");
        if (grads != nullptr && grads->is_array() && lobe != nullptr && lobe->is_array()) {
            const auto& g = grads->as_array();
            const auto& l = lobe->as_array();
            for (std::size_t i = 0; i < std::min(g.size(), l.size()); ++i) {
                const std::string label = "front 'lobe' entry " + std::to_string(i);
                // A weak lobe entry is skipped before its 'grads' partner is read, so only the
                // channels that will be used are checked.
                if (std::abs(calibration_number(l[i], label)) < cfg.live_steer_sign_min) continue;
                const double c = calibration_number(g[i], "front 'grads' entry " + std::to_string(i));
                // Written as a negated range test so that NaN is refused too; the second part
                // refuses fractions such as 1.5. steer_bin() later uses the value as an index
                // without a further check.
                if (!(c >= 0.0 && c < static_cast<double>(M)) || c != std::trunc(c))
                    throw UbfError("calibration front 'grads' entry " + std::to_string(i) + " is outside channels 0.." +
                                   std::to_string(M - 1));
                s._sign_caps.push_back(static_cast<std::size_t>(c));
            }
        }
    }
    // weigh_bin() cuts each bin's M × M block out of the flat prior by offset alone, so another
    // shape would give it the wrong entries or run past the end.
    if (cal.phi_prior) {
        const auto dims = cal.phi_prior->shape().dims();
        if (dims.size() != 3 || dims[0] != F || dims[1] != M || dims[2] != M) {
            std::string have;
            for (std::size_t i = 0; i < dims.size(); ++i) have += (i ? " x " : "") + std::to_string(dims[i]);
            throw UbfError("calibration 'phi_prior' has shape " + have + ", the stream needs " + std::to_string(F) +
                           " x " + std::to_string(M) + " x " + std::to_string(M));
        }
    }
    return s;
}

// The running weights, steering and blocking matrix are only sized here and hold zeros; reset()
// must load the calibration before the first hop.
LiveNulls::LiveNulls(LiveNullsSetup setup, std::size_t F, std::size_t M, std::vector<cd> w_cal, std::vector<cd> d_cal,
                     std::optional<std::vector<cd>> phi_prior, std::int64_t hop, double sr,
                     foundation::IndexWorkers* workers)
    : setup_(std::move(setup)),
      F_(F),
      M_(M),
      hop_s_(static_cast<double>(hop) / sr),
      w_cal_(std::move(w_cal)),
      d_cal_(std::move(d_cal)),
      phi_prior_(std::move(phi_prior)),
      w_(F * M),
      wc_(F * M),
      d_(F * M),
      B_(F * M * (M - 1)),
      Bc_(F * M * (M - 1)),
      phi_(F * M * M),
      rx_(F * M * M),
      phi_s_(F),
      rx_s_(F),
      P_(F * M * M),
      v_(F * M),
      rv_(F * M),
      wn_(F * M),
      workers_(workers) {}

void LiveNulls::reset() noexcept {
    std::copy(w_cal_.begin(), w_cal_.end(), w_.begin());
    for (std::size_t i = 0; i < w_.size(); ++i) wc_[i] = std::conj(w_[i]);
    std::fill(phi_.begin(), phi_.end(), cd{});
    std::fill(phi_s_.begin(), phi_s_.end(), 0.0);
    ln_k_ = 0;
    // The steering has to be back before rebuild_blocking(), which derives every bin's matrix from
    // it.
    std::copy(d_cal_.begin(), d_cal_.end(), d_.begin());
    rebuild_blocking();
    std::fill(rx_.begin(), rx_.end(), cd{});
    std::fill(rx_s_.begin(), rx_s_.end(), 0.0);
}

void LiveNulls::rebuild_blocking() noexcept {
    const std::size_t M = M_, J = M - 1;
    for (std::size_t f = 0; f < F_; ++f)
        blocking_matrix_into(std::span<const cd>(d_).subspan(f * M, M), std::span<cd>(B_).subspan(f * M * J, M * J));
    for (std::size_t i = 0; i < B_.size(); ++i) Bc_[i] = std::conj(B_[i]);
}

void LiveNulls::run(const HopContext& hop, std::span<const double> nb, std::span<const std::size_t> speech_band,
                    const UBFConfig& cfg) noexcept {
    const std::size_t M = M_, MM = M * M;
    const double p = band_mean(hop.Py, speech_band), n = band_mean(nb, speech_band);
    const bool pause = p < 2.0 * n;
    const bool front = !hop.front.empty();

    // The covariances move towards this hop's outer product by per-bin gains.
    // Read as pairs of doubles, each step the complex one written out (x_i times x_j conjugated):
    // copies of std::complex values went through the stack and stalled every load on the store
    // before it.
    const auto feed = [&](std::vector<cd>& R, std::vector<double>& seconds, std::size_t f, double a, double wt) {
        if (wt == 0.0) return;
        // The weight scales the step as well as the seconds credited below: with a = 0.99 and wt =
        // 0.5, the covariance moves 0.5 % of the way to this hop and the bin gains half a hop of
        // time.
        const double u = (1.0 - a) * wt;
        const auto* x = reinterpret_cast<const double*>(hop.X.data() + f * M);
        auto* r = reinterpret_cast<double*>(R.data() + f * MM);
        for (std::size_t i = 0; i < M; ++i) {
            const double ar = x[2 * i], ai = x[2 * i + 1];
            for (std::size_t j = 0; j < M; ++j) {
                const double br = x[2 * j], bi = -x[2 * j + 1];
                double* rij = r + 2 * (i * M + j);
                rij[0] += u * ((ar * br - ai * bi) - rij[0]);
                rij[1] += u * ((ar * bi + ai * br) - rij[1]);
            }
        }
        seconds[f] += wt * hop_s_;
    };
    // A pause feeds every bin at full weight. In other hops a mask of 0.1 feeds with weight 0.9
    // and one of 0.4 not at all; without a mask, only pauses count.
    if (pause || front)
        for (std::size_t f = 0; f < F_; ++f)
            feed(phi_, phi_s_, f, setup_._ln_a, pause ? 1.0 : hop.front[f] < 0.3 ? 1.0 - hop.front[f] : 0.0);
    // Hops between 2 and 4 times the floor are neither pause nor clear speech, so they leave the
    // speech covariance alone.
    if (setup_._ls && !pause && front && p > 4.0 * n)
        for (std::size_t f = 0; f < F_; ++f)
            feed(rx_, rx_s_, f, setup_._ls_a, hop.front[f] > cfg.live_steer_front ? hop.front[f] : 0.0);

    // Asked before the counter moves, because refresh_due() already looks one hop ahead: with
    // live_nulls_every = 10, the 10th and 20th calls refresh. Counting first would make it the 9th
    // and 19th.
    const bool due = refresh_due(cfg);
    ++ln_k_;
    if (due) refresh(cfg);
}

// A bin's steering, blocking matrix and weights read and write that bin's entries and workspace
// only (its weights the steering just refreshed), so the bins are refreshed one by one, from
// start to end, and shared out in runs of neighbouring bins. The body holds nothing but the
// pointer, so that making the function allocates nothing.
void LiveNulls::refresh(const UBFConfig& cfg) noexcept {
    refresh_cfg_ = &cfg;
    // Rounded up so that a short last run is not lost: 513 bins make 17 runs, the last holding bin
    // 512 alone.
    const std::size_t runs = (F_ + REFRESH_RUN - 1) / REFRESH_RUN;
    const std::function<void(std::size_t)> body = [this](std::size_t run) {
        for (std::size_t f = run * REFRESH_RUN; f < std::min(F_, (run + 1) * REFRESH_RUN); ++f) refresh_bin(f);
    };
    if (workers_)
        workers_->for_each(runs, body);
    else
        for (std::size_t run = 0; run < runs; ++run) body(run);
}

void LiveNulls::refresh_bin(std::size_t f) noexcept {
    const std::size_t M = M_, J = M - 1;
    // Steering goes first because the weights are solved for d_. If it is refused, the blocking
    // matrix stays and the weights may still be refreshed against the old steering.
    if (setup_._ls && steer_bin(f)) {
        blocking_matrix_into(std::span<const cd>(d_).subspan(f * M, M), std::span<cd>(B_).subspan(f * M * J, M * J));
        for (std::size_t i = f * M * J; i < (f + 1) * M * J; ++i) Bc_[i] = std::conj(B_[i]);
    }
    if (weigh_bin(f))
        for (std::size_t i = f * M; i < (f + 1) * M; ++i) wc_[i] = std::conj(w_[i]);
}

bool LiveNulls::steer_bin(std::size_t f) noexcept {
    const UBFConfig& cfg = *refresh_cfg_;
    const std::size_t M = M_, MM = M * M;
    // Both covariances need enough weighted time, since the steering comes from their difference.
    if (!(phi_s_[f] >= cfg.live_nulls_min_s && rx_s_[f] >= cfg.live_steer_min_s)) return false;
    cd* P = P_.data() + f * MM;
    cd* v = v_.data() + f * M;
    cd* rv = rv_.data() + f * M;
    // Speech minus noise, in the workspace.
    for (std::size_t i = 0; i < MM; ++i) P[i] = rx_[f * MM + i] - phi_[f * MM + i];
    std::copy_n(d_.begin() + static_cast<std::ptrdiff_t>(f * M), M, v);
    // Power iteration from the current steering: each pass multiplies by the difference matrix and
    // normalises, which turns v towards its strongest direction. The small term keeps an all-zero
    // product from dividing by zero.
    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t i = 0; i < M; ++i) {
            cd s{};
            for (std::size_t j = 0; j < M; ++j) s += P[i * M + j] * v[j];
            rv[i] = s;
        }
        const double norm = norm2(rv, M) + 1e-20;
        for (std::size_t i = 0; i < M; ++i) v[i] = rv[i] / norm;
    }
    bool keep = true;
    // Compares the power along v with the total: a power of 6 in a trace of 10 passes a dominance
    // of 0.5. A trace of zero or less, where noise outweighs speech, is refused.
    if (cfg.live_steer_dominance) {
        double lam = 0.0, trace = 0.0;
        for (std::size_t i = 0; i < M; ++i) {
            trace += P[i * M + i].real();
            for (std::size_t j = 0; j < M; ++j) lam += (std::conj(v[i]) * P[i * M + j] * v[j]).real();
        }
        keep = trace > 0.0 && lam >= *cfg.live_steer_dominance * trace;
    }
    // Scales the reference entry to 1, as a direction is only known up to a complex factor. This
    // must follow the dominance test, which relies on v having unit length.
    const cd r = v[setup_._ref];
    if (std::abs(r) > 1e-12)
        for (std::size_t i = 0; i < M; ++i) v[i] /= r;
    // A positive real part means the entry lies within 90 degrees of the calibration's phase. One
    // failing channel refuses the bin, and d_ has not been touched yet.
    for (const std::size_t c : setup_._sign_caps) keep = keep && (v[c] * std::conj(d_cal_[f * M + c])).real() > 0.0;
    if (!keep) return false;

    const double b = cfg.live_nulls_blend;
    cd* d = d_.data() + f * M;
    for (std::size_t i = 0; i < M; ++i) d[i] = (1.0 - b) * d[i] + b * v[i];
    // Limits the distance from the calibration after blending, so that repeated small steps cannot
    // drift away: with a limit of 0.2 and a relative deviation of 0.5, sc is 0.4 and the deviation
    // shrinks to 0.2.
    if (cfg.live_steer_max_dev) {
        const cd* dc = d_cal_.data() + f * M;
        double dev = 0.0;
        for (std::size_t i = 0; i < M; ++i) dev += std::norm(d[i] - dc[i]);
        const double rel = std::sqrt(dev) / (norm2(dc, M) + 1e-20);
        const double sc = std::min(1.0, *cfg.live_steer_max_dev / std::max(rel, 1e-20));
        for (std::size_t i = 0; i < M; ++i) d[i] = dc[i] + sc * (d[i] - dc[i]);
    }
    return true;
}

bool LiveNulls::weigh_bin(std::size_t f) noexcept {
    const UBFConfig& cfg = *refresh_cfg_;
    const std::size_t M = M_, MM = M * M;
    if (!(phi_s_[f] >= cfg.live_nulls_min_s)) return false;
    const std::span<cd> P(P_.data() + f * MM, MM);
    // Works on a copy, overwriting what steer_bin() left in the workspace; otherwise the prior and
    // the loading would pile up in the running covariance at each refresh.
    std::copy_n(phi_.begin() + static_cast<std::ptrdiff_t>(f * MM), MM, P.begin());
    const auto trace = [M](std::span<const cd> A) {
        double t = 0.0;
        for (std::size_t i = 0; i < M; ++i) t += A[i * M + i].real();
        return t;
    };
    if (cfg.live_nulls_prior > 0.0 && phi_prior_) {
        const std::span<const cd> Q = std::span<const cd>(*phi_prior_).subspan(f * MM, MM);
        // The prior is matched to the measured power first: with live_nulls_prior 0.1 and a
        // measured trace of 8, it adds a trace of 0.8 whatever its own scale.
        const double scale = cfg.live_nulls_prior * trace(P) / (trace(Q) + 1e-30);
        for (std::size_t i = 0; i < MM; ++i) P[i] += scale * Q[i];
    }
    // Loading follows the mean channel power: a factor of 0.01, a trace of 8 and 4 channels add
    // 0.02 to each diagonal entry.
    const double load = cfg.live_nulls_load * trace(P) / static_cast<double>(M) + 1e-20;
    for (std::size_t i = 0; i < M; ++i) P[i * M + i] += load;
    // A singular covariance keeps the bin's weights as they are.
    const std::span<cd> wn(wn_.data() + f * M, M);
    if (!mvdr_weights_into(P, std::span<const cd>(d_).subspan(f * M, M), wn)) return false;
    const double b = cfg.live_nulls_blend;
    // Reached only after a successful solve. With a blend of 0.25, the old weights keep three
    // quarters at each refresh, so about 32 % of them is left after four.
    for (std::size_t i = 0; i < M; ++i) w_[f * M + i] = (1.0 - b) * w_[f * M + i] + b * wn[i];
    return true;
}

}  // namespace tarkel::ubf
