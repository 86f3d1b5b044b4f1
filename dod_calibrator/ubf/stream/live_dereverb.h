#pragma once
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/stream/noise_reduction.h"
#include "foundation/index_workers.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// The streaming enhancer's live dereverberation: per bin of a band, multichannel linear prediction
// of the current frame from frames at least `delay` hops old, with filters adapted by a weighted
// recursive least-squares update after every hop that follows speech, and a trust control that
// watches how much energy the filters remove and how they shift the beam's share against the
// blocking outputs, pulling the result back towards the input when asked. Every array, the K × K
// inverse correlations included, is sized at construction, so a hop allocates nothing.
namespace tarkel::ubf {

/// The set-up of the live filter (construction only).
struct LiveDereverbSetup {
    std::vector<std::size_t> _lw_bins;   ///< bins strictly between 50 Hz and dereverb_max_hz
    double _lw_alpha = 0.0;              ///< forgetting factor of the update
    std::int64_t taps = 0, delay = 0;    ///< frames per channel in the prediction, and their delay
    double _lw_ra = 0.0, _lw_spa = 0.0;  ///< one-second smoothing of the measures and the input power
};
/// Throws UbfError "live_wpe_tc_s must be above 0 (it is 0)" and "dereverb_delay 0 must be at least
/// 1 for live dereverberation" (dereverb_taps alike).
[[nodiscard]] LiveDereverbSetup live_dereverb_setup(const UBFConfig& cfg, std::int64_t nfft, std::int64_t hop,
                                                    double sr);
/// The same refusals for a configuration changed after construction.
void check_live_dereverb(const UBFConfig& cfg);

/// The trust weight of the live filter's result: 1 keeps it, 0 gives the input back. From the
/// newest change of the beam-to-blocking ratio (`dr_newest`, dB, none before the first) by
/// live_wpe_trust_dr, or from the removed share `removed` by live_wpe_auto, or the larger of both
/// with live_wpe_trust_max; none when no rule applies.
[[nodiscard]] std::optional<double> dereverb_trust(const UBFConfig& cfg, double removed,
                                                   std::optional<double> dr_newest) noexcept;

/// Per bin of M channels, puts the input `y` back into `z` where z carries strictly more energy.
void keep_input_where_grown(std::span<const cd> y, std::span<cd> z, std::size_t M) noexcept;

class LiveDereverb {
public:
    /// `workers`, if any, share out the bins of an adapting hop (the result is the same on any
    /// number of threads); they must outlive the dereverberation.
    LiveDereverb(LiveDereverbSetup setup, std::size_t M, foundation::IndexWorkers* workers = nullptr);
    ~LiveDereverb();
    LiveDereverb(LiveDereverb&&) = default;
    LiveDereverb& operator=(LiveDereverb&&) = default;

    /// Zero filters, every inverse correlation `init` times the identity, no input power, the
    /// measures and their traces cleared. Allocates nothing.
    void reset(double init) noexcept;

    /// The stacked delayed input at the live bins, B × K values (K = taps · M, tap-major: entry
    /// k·M + m is channel m of the frame delay + k hops back). The caller fills it from its
    /// history of unfiltered frames before each run.
    [[nodiscard]] std::span<cd> stack() noexcept {
        finish_update();
        return v_;
    }

    /// One hop: X (F × M) filtered in the live bins with the filters as they stand; after a hop
    /// that was no pause the filters adapt, weighted by the error power floored at `nb`. `wc` are
    /// the conjugated beam weights (F × M), `Bc` the conjugated blocking matrix (F × M × (M - 1)),
    /// empty without one, for the trust measures.
    void run(std::span<cd> X, std::span<const double> nb, bool last_pause, std::span<const cd> wc,
             std::span<const cd> Bc, const UBFConfig& cfg) noexcept;
    /// Starts the adapting hop's update of the filters on the workers and returns: X needs only
    /// the filters as they stood, so the update may run while the caller goes on. Whatever reads
    /// or changes the filters next (the next run(), stack(), filters(), reset(), another loop on
    /// the workers) waits for it, and without this call makes it itself.
    void start_update() noexcept;

    [[nodiscard]] const LiveDereverbSetup& setup() const noexcept { return setup_; }
    [[nodiscard]] std::size_t K() const noexcept { return K_; }
    /// B × K × M prediction filters and B × K × K inverse correlations, row-major per bin.
    [[nodiscard]] std::span<const cd> filters() const noexcept {
        finish_update();
        return G_;
    }
    [[nodiscard]] std::span<const cd> inverse_correlations() const noexcept {
        settle();
        return Ri_;
    }
    /// The smoothed share of the input energy the filters remove.
    [[nodiscard]] double removed() const noexcept { return lw_r_; }
    /// The smoothed beam and blocking powers of the input and of the filtered bins.
    [[nodiscard]] const std::array<double, 4>& powers() const noexcept { return lw_dr_; }
    [[nodiscard]] const TraceRing& wpe_trace() const noexcept { return wpe_trace_; }
    /// The change of the beam-to-blocking power ratio the filters cause, in dB, per measuring hop.
    [[nodiscard]] const TraceRing& wpe_dr_trace() const noexcept { return wpe_dr_trace_; }

private:
    /// Neighbouring bins a worker filters in one go.
    static constexpr std::size_t FILTER_RUN = 16;
    void adapt(std::size_t i, double lam) noexcept;
    void adapt_bin(std::size_t i) noexcept;
    void measure(std::span<const cd> wc, std::span<const cd> Bc) noexcept;
    /// Makes the downdate of Ri the last update still owes.
    void settle() const noexcept;
    /// Waits for an update still running on the workers.
    void finish_update() const noexcept;

    // First of the members, so that a move waits for an update still running on the workers
    // before anything it uses is moved.
    struct Settled {
        foundation::IndexWorkers* workers = nullptr;
        explicit Settled(foundation::IndexWorkers* w) noexcept : workers(w) {}
        Settled(Settled&& other) noexcept : workers(other.workers) { other.wait(); }
        Settled& operator=(Settled&& other) noexcept {
            wait();
            other.wait();
            workers = other.workers;
            return *this;
        }
        ~Settled() = default;
        void wait() const noexcept {
            if (workers) workers->wait();
        }
    } settled_;
    LiveDereverbSetup setup_;
    foundation::IndexWorkers* workers_;
    std::size_t M_, K_, B_;
    std::vector<cd> G_, v_, y_, z_;
    // The inverse correlations lack the last update's downdate while pending_ is set; the next
    // update makes it on its way, a reader by settle(), which is why they may change in a const call.
    mutable std::vector<cd> Ri_;
    mutable bool pending_ = false;
    std::vector<cd> riv_, u_;          // each bin's gain and row of the update, B × K
    std::vector<cd> riv_old_, u_old_;  // those of the update before, while its downdate is owed
    std::vector<cd> zt_;               // the hop's result, z_ pulled back towards the input by the trust rules
    std::function<void(std::size_t)> adapt_body_;
    bool owed_ = false;  // run() left an update to make
    // What the adapting hop's update reads of the hop, as it stood before the update: the noise
    // floor at the live bins, live_wpe_lam_rel_db, have_sp_ and pending_.
    std::vector<double> hop_nb_;
    std::optional<double> hop_rel_;
    bool hop_have_sp_ = false, hop_pending_ = false;
    std::vector<double> sp_;
    bool have_sp_ = false;
    double lw_r_ = 0.0;
    std::array<double, 4> lw_dr_{};
    TraceRing wpe_trace_, wpe_dr_trace_;
};

}  // namespace tarkel::ubf
