#pragma once
#include "foundation/ordered_map.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

// The configuration record of the multi-microphone speech enhancer: one plain, mutable record of
// 224 named fields that drives one run of every enhancer stage (offline pipeline, streaming engine,
// self-calibration, auxiliary stages, device calibrator). A field carries its unit in its name
// (_hz, _s, _ms, _tc_s, _bins, _frames, _db, _dbfs); an optional field's none means the feature is
// off or its value is derived, as each stage says.
//
// One list below (TARKEL_UBF_CONFIG_FIELDS) generates the members in declaration order, the name
// table, as_dict() and the typed setters, so they cannot disagree. The record checks no ranges:
// that is the business of the stage that reads a field. Named overrides (a preset, a product
// configuration, the calibrator's command line) are typed, though: C++ cannot store a value of the
// wrong type unchanged, so such an override is refused with the field named.
//
//   UBFConfig cfg;                                   // every default
//   cfg.hop = 256;                                   // any field may be assigned
//   UBFConfig::Overrides preset;
//   preset.set("post_floor_db", -24);                // an integer is accepted for a real
//   UBFConfig tuned({std::cref(preset), std::cref(product)});   // a later map wins
//   UBFConfig rerun = replaced(tuned, overrides);    // tuned is left as it was
namespace tarkel::ubf {

using PairOfReals = std::pair<double, double>;

/// One value of a field as a named override gives it: none, an integer, a real, a boolean, a text
/// or a pair of reals.
class ConfigValue {
public:
    enum class Kind { NONE, INTEGER, REAL, BOOLEAN, TEXT, PAIR };

    /// None.
    ConfigValue() = default;
    ConfigValue(std::nullopt_t) {}
    ConfigValue(bool value) : value_(value) {}
    // clang-format 14 runs a requires clause that ends in a parenthesis into the declaration after it.
    // clang-format off
    template <class Integer>
        requires std::is_integral_v<Integer> && (!std::is_same_v<Integer, bool>)
    ConfigValue(Integer value) : value_(static_cast<std::int64_t>(value)) {}
    // clang-format on
    ConfigValue(double value) : value_(value) {}
    ConfigValue(std::string value) : value_(std::move(value)) {}
    ConfigValue(const char* value) : value_(std::string(value)) {}
    ConfigValue(PairOfReals value) : value_(value) {}

    [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
    [[nodiscard]] bool is_none() const noexcept { return kind() == Kind::NONE; }
    // The value of the kind asked for; asking for another kind is a bug (std::bad_variant_access).
    [[nodiscard]] std::int64_t integer() const { return std::get<std::int64_t>(value_); }
    [[nodiscard]] double real() const { return std::get<double>(value_); }
    [[nodiscard]] bool boolean() const { return std::get<bool>(value_); }
    [[nodiscard]] const std::string& text() const { return std::get<std::string>(value_); }
    [[nodiscard]] PairOfReals pair() const { return std::get<PairOfReals>(value_); }

    bool operator==(const ConfigValue&) const = default;

private:
    // In the order of Kind.
    std::variant<std::monostate, std::int64_t, double, bool, std::string, PairOfReals> value_;
};

/// The declared type of a field: a value kind, possibly optional (none allowed).
enum class FieldKind { INTEGER, OPT_INTEGER, REAL, OPT_REAL, BOOLEAN, TEXT, OPT_TEXT, PAIR, OPT_PAIR };

struct FieldInfo {
    std::string_view name;
    FieldKind kind;
};

// The C++ type of each field kind.
#define TARKEL_UBF_TYPE_INTEGER std::int64_t
#define TARKEL_UBF_TYPE_OPT_INTEGER std::optional<std::int64_t>
#define TARKEL_UBF_TYPE_REAL double
#define TARKEL_UBF_TYPE_OPT_REAL std::optional<double>
#define TARKEL_UBF_TYPE_BOOLEAN bool
#define TARKEL_UBF_TYPE_TEXT std::string
#define TARKEL_UBF_TYPE_OPT_TEXT std::optional<std::string>
#define TARKEL_UBF_TYPE_PAIR PairOfReals
#define TARKEL_UBF_TYPE_OPT_PAIR std::optional<PairOfReals>

// X(name, kind, default) for every field, in declaration order. The groups are those of the
// declarations: frame and arithmetic; operating mode, beamformer and reference capsule; speech
// presence and noise tracking; spatial covariances and weights; self-calibration, fixed steering,
// front mask and matching EQ; streaming calibration, blind calibration and white-noise gain;
// decision-directed SNR; stationary noise reduction; speech-path EQ; dereverberation; channel
// vetting; post-filter; its noise reference; speech protection and residual tilt; neural
// post-stage; output shaping; output band edges; multi-frame MVDR; cepstral smoothing; gate timing
// and band voting; fixed Wiener gain, directional mask and dynamic noise reduction; harmonic comb;
// speech gate; wind; AGC; then the streaming engine's live noise floor, live dereverberation, post-
// filter under speech, live scales, gates and AGC, stored and live filters and steering, automatic
// strength, low-frequency bursts, noise guard, front gate, automatic front mask, adaptive blocking
// matrix; last level anchoring, wind references, slow AGC speed and the output limiter.
#define TARKEL_UBF_CONFIG_FIELDS(X)                   \
    X(nfft, INTEGER, 1024)                            \
    X(hop, INTEGER, 512)                              \
    X(float32, BOOLEAN, true)                         \
    X(mode, TEXT, "online")                           \
    X(beamformer, TEXT, "mvdr")                       \
    X(ref_channel, OPT_INTEGER, std::nullopt)         \
    X(ref_prefer_omni, BOOLEAN, true)                 \
    X(spp_xi_h1_db, REAL, 15.0)                       \
    X(spp_prior, REAL, 0.5)                           \
    X(noise_track_tc_s, REAL, 1.5)                    \
    X(noise_tc_s, REAL, 0.4)                          \
    X(spp_smooth_t, REAL, 0.7)                        \
    X(spp_smooth_f_bins, INTEGER, 3)                  \
    X(cov_n_tc_s, REAL, 1.2)                          \
    X(cov_x_tc_s, REAL, 0.5)                          \
    X(update_every, INTEGER, 2)                       \
    X(diag_load, REAL, 0.001)                         \
    X(use_calib, BOOLEAN, false)                      \
    X(calib_steering, TEXT, "column")                 \
    X(lobe, TEXT, "auto")                             \
    X(fixed_lobe, OPT_TEXT, std::nullopt)             \
    X(front_margin, REAL, 0.15)                       \
    X(fixed_diag_load, REAL, 0.02)                    \
    X(front_mask_floor_db, OPT_REAL, -18.0)           \
    X(front_mask_smooth_s, REAL, 0.05)                \
    X(front_mask_up_s, OPT_REAL, std::nullopt)        \
    X(front_mask_up_snr_db, REAL, 0.0)                \
    X(match_eq, BOOLEAN, true)                        \
    X(match_eq_max_db, REAL, 6.0)                     \
    X(lobe_margin, REAL, 0.15)                        \
    X(steer, TEXT, "auto")                            \
    X(calib_stream, BOOLEAN, false)                   \
    X(calib_stream_update, INTEGER, 8)                \
    X(calib_stream_freeze_s, OPT_REAL, std::nullopt)  \
    X(calib_stream_tc_noise_s, REAL, 20.0)            \
    X(calib_stream_tc_speech_s, REAL, 20.0)           \
    X(calib_blind, BOOLEAN, false)                    \
    X(calib_wng_db, OPT_REAL, std::nullopt)           \
    X(dd_alpha, REAL, 0.0)                            \
    X(dd_gain_smooth, OPT_REAL, std::nullopt)         \
    X(calib_stat_nr, REAL, 0.0)                       \
    X(calib_nr_floor_db, REAL, -12.0)                 \
    X(ref_eq, BOOLEAN, false)                         \
    X(ref_eq_max_boost_db, REAL, 6.0)                 \
    X(ref_eq_max_cut_db, REAL, 18.0)                  \
    X(dereverb, BOOLEAN, false)                       \
    X(dereverb_taps, INTEGER, 10)                     \
    X(dereverb_delay, INTEGER, 3)                     \
    X(dereverb_iters, INTEGER, 3)                     \
    X(dereverb_max_hz, REAL, 8000.0)                  \
    X(dereverb_stride, INTEGER, 2)                    \
    X(drop_odd_channels, BOOLEAN, true)               \
    X(consensus_ratio, REAL, 0.45)                    \
    X(post, BOOLEAN, true)                            \
    X(post_floor_db, REAL, -18.0)                     \
    X(post_floor_hf_db, OPT_REAL, std::nullopt)       \
    X(post_hf_corner, REAL, 3500.0)                   \
    X(post_exponent, REAL, 1.0)                       \
    X(post_smooth_t, REAL, 0.6)                       \
    X(post_smooth_f_bins, INTEGER, 3)                 \
    X(post_xi_min_db, REAL, -20.0)                    \
    X(post_decision_directed, REAL, 0.96)             \
    X(post_noise_from, TEXT, "beam")                  \
    X(null_smooth_t, REAL, 0.5)                       \
    X(post_overest, REAL, 1.0)                        \
    X(speech_protect, BOOLEAN, false)                 \
    X(protect_floor_db, REAL, -8.0)                   \
    X(protect_p, REAL, 0.5)                           \
    X(residual_tilt_db, REAL, 0.0)                    \
    X(residual_tilt_corner, REAL, 1000.0)             \
    X(ai, REAL, 0.0)                                  \
    X(ai_floor_db, REAL, -30.0)                       \
    X(ai_engine, TEXT, "dfn3")                        \
    X(ai_rnn_model, TEXT, "mini")                     \
    X(ai_rnn, REAL, 0.0)                              \
    X(ltass_eq, BOOLEAN, false)                       \
    X(ltass_max_db, REAL, 8.0)                        \
    X(ltass_cut_only, BOOLEAN, true)                  \
    X(hp_hz, REAL, 40.0)                              \
    X(out_peak_dbfs, REAL, -3.0)                      \
    X(normalize_output, BOOLEAN, true)                \
    X(lowpass_hz, OPT_REAL, std::nullopt)             \
    X(lowpass_slope_hz, REAL, 500.0)                  \
    X(highpass_hz, OPT_REAL, std::nullopt)            \
    X(highpass_slope_hz, REAL, 40.0)                  \
    X(mf_mvdr, BOOLEAN, false)                        \
    X(mf_L, INTEGER, 5)                               \
    X(mf_lookahead, INTEGER, 2)                       \
    X(mf_diag_load, REAL, 0.01)                       \
    X(ceps_smooth, BOOLEAN, false)                    \
    X(ceps_alpha_low, REAL, 0.0)                      \
    X(ceps_alpha_high, REAL, 0.85)                    \
    X(ceps_env_q, INTEGER, 8)                         \
    X(gate_lookahead_ms, REAL, 0.0)                   \
    X(gate_attack_tc_ms, REAL, 50.0)                  \
    X(gate_release_tc_ms, REAL, 50.0)                 \
    X(gate_open_margin_db, OPT_REAL, std::nullopt)    \
    X(gate_bands, INTEGER, 1)                         \
    X(gate_votes, INTEGER, 1)                         \
    X(dyn_zero_phase, BOOLEAN, false)                 \
    X(fixed_wiener, REAL, 0.0)                        \
    X(fixed_wiener_floor_db, REAL, -12.0)             \
    X(dir_mask, REAL, 0.0)                            \
    X(dir_mask_floor_db, REAL, -15.0)                 \
    X(dir_smooth_t, REAL, 0.6)                        \
    X(nr_law, TEXT, "wiener")                         \
    X(dyn_post, REAL, 0.0)                            \
    X(dyn_floor_db, REAL, -20.0)                      \
    X(dyn_smooth_t, REAL, 0.5)                        \
    X(dyn_smooth_f, INTEGER, 3)                       \
    X(dyn_hang_frames, INTEGER, 12)                   \
    X(dyn_xi_min_db, REAL, -15.0)                     \
    X(dyn_omlsa, BOOLEAN, false)                      \
    X(dyn_omlsa_gmin_db, REAL, -25.0)                 \
    X(harm, REAL, 0.0)                                \
    X(harm_bw, REAL, 0.35)                            \
    X(harm_max_hz, REAL, 4000.0)                      \
    X(harm_f0_lo, REAL, 70.0)                         \
    X(harm_f0_hi, REAL, 400.0)                        \
    X(gate, BOOLEAN, false)                           \
    X(gate_floor_db, REAL, -30.0)                     \
    X(gate_soft_db, OPT_REAL, std::nullopt)           \
    X(gate_onset_snr_db, OPT_REAL, std::nullopt)      \
    X(gate_close_ms, OPT_REAL, std::nullopt)          \
    X(gate_open_ms, REAL, 10.0)                       \
    X(gate_hang_ms, REAL, 350.0)                      \
    X(gate_attack_ms, REAL, 15.0)                     \
    X(gate_margin_db, REAL, 4.0)                      \
    X(gate_tilt_db, REAL, 0.0)                        \
    X(wind_fallback, BOOLEAN, true)                   \
    X(wind_onset, REAL, 0.42)                         \
    X(wind_switch_lfmid_db, OPT_REAL, 53.0)           \
    X(wind_ref_gate, REAL, 0.65)                      \
    X(wind_cutoff_hz, REAL, 500.0)                    \
    X(wind_full, REAL, 0.8)                           \
    X(agc, BOOLEAN, false)                            \
    X(agc_target_dbfs, REAL, -26.0)                   \
    X(agc_max_gain_db, REAL, 45.0)                    \
    X(agc_static, BOOLEAN, true)                      \
    X(live_noise, BOOLEAN, false)                     \
    X(live_noise_win_s, REAL, 1.5)                    \
    X(live_noise_tc_s, REAL, 0.1)                     \
    X(live_noise_bias, REAL, 1.5)                     \
    X(live_noise_mode, TEXT, "pause")                 \
    X(live_pause_tc_s, REAL, 2.0)                     \
    X(pause_front_max, OPT_REAL, std::nullopt)        \
    X(pause_front_hold_s, REAL, 0.1)                  \
    X(live_pause_db, REAL, 3.0)                       \
    X(live_floor_seed, TEXT, "live")                  \
    X(live_floor_pauses, INTEGER, 20)                 \
    X(live_nulls_prior, REAL, 0.0)                    \
    X(live_wpe_lam_rel_db, OPT_REAL, std::nullopt)    \
    X(live_wpe_auto, OPT_PAIR, std::nullopt)          \
    X(live_wpe_trust_max, BOOLEAN, false)             \
    X(live_wpe_trust_dr, OPT_PAIR, std::nullopt)      \
    X(live_wpe_clamp, BOOLEAN, false)                 \
    X(post_speech_smooth, BOOLEAN, false)             \
    X(post_speech_floor_db, OPT_REAL, std::nullopt)   \
    X(live_kappa, BOOLEAN, false)                     \
    X(live_kappa_bound_db, REAL, 12.0)                \
    X(live_gate, BOOLEAN, false)                      \
    X(live_gate_bound_db, REAL, 6.0)                  \
    X(live_agc, BOOLEAN, false)                       \
    X(live_agc_active_db, REAL, 6.0)                  \
    X(live_agc_start_db, OPT_REAL, std::nullopt)      \
    X(live_agc_start_peak, BOOLEAN, false)            \
    X(live_agc_attack_s, REAL, 0.05)                  \
    X(live_agc_free_s, REAL, 0.0)                     \
    X(live_agc_rise_db_s, REAL, 120.0)                \
    X(live_agc_fast_s, REAL, 0.05)                    \
    X(stream_wpe, BOOLEAN, true)                      \
    X(live_nulls, BOOLEAN, false)                     \
    X(live_nulls_tc_s, REAL, 4.0)                     \
    X(live_nulls_every, INTEGER, 24)                  \
    X(live_nulls_load, REAL, 0.001)                   \
    X(live_nulls_min_s, REAL, 1.0)                    \
    X(live_nulls_blend, REAL, 0.3)                    \
    X(live_wpe, BOOLEAN, false)                       \
    X(live_wpe_tc_s, REAL, 16.0)                      \
    X(live_wpe_init, REAL, 100.0)                     \
    X(live_steer, BOOLEAN, false)                     \
    X(live_steer_tc_s, REAL, 3.0)                     \
    X(live_steer_min_s, REAL, 1.0)                    \
    X(live_steer_front, REAL, 0.7)                    \
    X(live_steer_dominance, OPT_REAL, std::nullopt)   \
    X(live_steer_max_dev, OPT_REAL, std::nullopt)     \
    X(live_steer_sign_min, REAL, 0.25)                \
    X(front_mask_snr_db, OPT_REAL, std::nullopt)      \
    X(nr_auto_snr_db, OPT_PAIR, std::nullopt)         \
    X(nr_auto_init, REAL, 1.0)                        \
    X(dyn_from_cal, BOOLEAN, false)                   \
    X(speech_floor_from_cal, BOOLEAN, false)          \
    X(stat_nr_from_cal, BOOLEAN, false)               \
    X(lf_burst, BOOLEAN, false)                       \
    X(lf_burst_db, PAIR, (PairOfReals{2.0, 6.0}))     \
    X(lf_burst_hz, PAIR, (PairOfReals{250.0, 500.0})) \
    X(lf_burst_release_s, REAL, 0.15)                 \
    X(lf_burst_analysis, BOOLEAN, true)               \
    X(lf_burst_floor_db, OPT_REAL, -24.0)             \
    X(noise_guard, BOOLEAN, false)                    \
    X(noise_guard_tc_s, REAL, 0.3)                    \
    X(noise_guard_max, REAL, 1.0)                     \
    X(front_gate_db, OPT_REAL, std::nullopt)          \
    X(front_gate_lo, REAL, 0.4)                       \
    X(front_gate_hi, REAL, 0.75)                      \
    X(front_gate_attack_s, REAL, 0.05)                \
    X(front_gate_release_s, REAL, 0.15)               \
    X(front_mask_min_lobe, REAL, 0.0)                 \
    X(front_mask_auto, BOOLEAN, false)                \
    X(front_mask_auto_snr_db, REAL, 12.0)             \
    X(front_mask_auto_attack_s, REAL, 0.1)            \
    X(front_mask_auto_release_s, REAL, 1.0)           \
    X(front_mask_auto_lo, REAL, 0.5)                  \
    X(front_mask_auto_hi, REAL, 0.85)                 \
    X(front_mask_output, BOOLEAN, true)               \
    X(stream_front_mask, BOOLEAN, false)              \
    X(abm, BOOLEAN, false)                            \
    X(abm_tc_s, REAL, 0.5)                            \
    X(abm_front, REAL, 0.7)                           \
    X(level_free, BOOLEAN, false)                     \
    X(wind_live_ref, BOOLEAN, false)                  \
    X(wind_heavy_stream, BOOLEAN, false)              \
    X(agc_speed_s, REAL, 3.0)                         \
    X(limiter_dbfs, REAL, -1.0)

/// The enhancer's configuration record. Thread: a plain value; one record drives one run.
struct UBFConfig {
    using Overrides = foundation::OrderedMap<std::string, ConfigValue>;

    /// Every field at its default.
    UBFConfig() = default;
    /// The defaults with `overrides` applied in order. Throws UbfError naming the first field the
    /// record does not have or whose value has the wrong type; then no record results.
    explicit UBFConfig(const Overrides& overrides);
    /// The defaults with each map applied in turn, so where several set one field the last wins.
    UBFConfig(std::initializer_list<std::reference_wrapper<const Overrides>> layers);

#define TARKEL_UBF_MEMBER(name, kind, default_value) TARKEL_UBF_TYPE_##kind name = default_value;
    TARKEL_UBF_CONFIG_FIELDS(TARKEL_UBF_MEMBER)
#undef TARKEL_UBF_MEMBER

    /// The 224 fields in declaration order.
    [[nodiscard]] static std::span<const FieldInfo> fields();

    /// A new map with one entry per field in declaration order, each a copy of the field's value (a
    /// pair stays a pair, none stays none); later changes to the map or the record do not reach the
    /// other.
    [[nodiscard]] Overrides as_dict() const;

    /// The value of the field called `name`; throws UbfError "UBFConfig has no field 'x'".
    [[nodiscard]] ConfigValue get(std::string_view name) const;

    /// Sets the field called `name`. An integer is accepted for a real, none only for an optional
    /// field. Throws UbfError ("UBFConfig field 'hop' takes an integer, not text", "UBFConfig field
    /// 'nfft' cannot be none", "UBFConfig has no field 'nfftt'") and leaves the field as it was.
    void set(std::string_view name, const ConfigValue& value);

    /// Field by field, in declaration order.
    bool operator==(const UBFConfig&) const = default;
};

/// A new record equal to `cfg` except for the fields named in `overrides`; `cfg` is not changed.
/// Throws as UBFConfig::set.
[[nodiscard]] UBFConfig replaced(const UBFConfig& cfg, const UBFConfig::Overrides& overrides);

}  // namespace tarkel::ubf
