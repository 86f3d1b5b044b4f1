#pragma once
#include "ambisonics/ambisonics_types.h"
#include "ambisonics/calibration_table.h"  // CalibrationRecord arguments, ShippedFolders
#include "ambisonics/filter_design.h"      // FilterBank members
#include "ambisonics/head.h"
#include "ambisonics/seqlock.h"  // the published readout
#include "signal/audio_buffer.h"
#include "signal/real_fft.h"  // the plans held by value

#include <array>
#include <atomic>
#include <complex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The renderer at the centre of the ambisonic player: raw Pellow capsules (W, L, R and, where the
// take has one, Z) in, stereo for headphones out, as heard by a listener standing where the kit
// stood and looking along a given head orientation. Each piece of at most HOP frames is calibrated
// to B-format (W, F, L, U) by overlap-save over a history of NFFT raw frames, read out (the
// sound-field statistics), turned into the head's frame sample by sample and rendered as one
// cardioid ("beam"), a cardioid pair ("stereo") or the binaural decode over a second history.
//
// Threads: process, process_into, reset and set_use_z never overlap (the player holds its lock
// around them; front estimation uses its own renderer on one thread). set_mode may come from any
// thread at any time and takes effect at the next piece; stats() may be read from any thread.
// Nothing on the rendering path allocates: every buffer is made by the constructor.
namespace tarkel::ambisonics {

class ViewRenderer {
public:
    /// Designs the banks: the horizontal calibration from `cal` (the shipped table found in
    /// `folders` when none), the 3-D one from `cal4` likewise, the binaural bank, the readout's
    /// window and band. Throws signal::InvalidArgument "unknown rendering mode 'Surround'" before
    /// anything loads; any failure of the horizontal bank reaches the caller. A 3-D table that is
    /// missing or unreadable prints "[ambisonics] 3D calibration unavailable, horizontal only: "
    /// and the error on standard output and leaves the renderer horizontal only; any other 3-D
    /// failure ends construction too.
    explicit ViewRenderer(const std::optional<CalibrationRecord>& cal = std::nullopt, int sample_rate = SAMPLE_RATE,
                          std::string_view mode = RENDER_BEAM,
                          const std::optional<CalibrationRecord>& cal4 = std::nullopt,
                          const foundation::ShippedFolders& folders = foundation::shipped_folders());
    ViewRenderer(const ViewRenderer&) = delete;
    ViewRenderer& operator=(const ViewRenderer&) = delete;

    [[nodiscard]] int sample_rate() const { return sample_rate_; }
    /// Whether the 3-D (4 × 4) calibration bank exists.
    [[nodiscard]] bool has_z_calibration() const { return h1_4_.has_value(); }

    [[nodiscard]] RenderMode mode() const { return mode_.load(std::memory_order_relaxed); }
    /// Any thread; read once per piece.
    void set_mode(RenderMode mode) { mode_.store(mode, std::memory_order_relaxed); }
    [[nodiscard]] bool use_z() const { return use_z_.load(std::memory_order_relaxed); }
    /// Selects the 3-D bank for the pieces that follow, while it exists (the horizontal one
    /// otherwise, without an error).
    void set_use_z(bool use_z) { use_z_.store(use_z, std::memory_order_relaxed); }

    /// The last piece's readout, whole. Any thread.
    [[nodiscard]] FieldStats stats() const;
    /// The readout's band on the HOP-point bin grid: true from 300 Hz to 4 kHz, both included.
    [[nodiscard]] const std::vector<bool>& band() const { return band_; }

    /// Silent histories and no running head; mode, use_z, stats and the banks stay.
    void reset();

    /// Renders `capsules` (frames × 3 as W, L, R with Z = 0, or frames × 4) for a head that ends
    /// the call at `head`, starting from where the previous call ended: frames × 2 float32 (left,
    /// right). Throws signal::InvalidArgument "capsules must have 3 or 4 columns, got 5" (also for a
    /// plain vector) before any state changes. Zero frames return at once and keep the head.
    [[nodiscard]] signal::AudioBuffer process(signal::AudioView capsules, const Mat3& head);
    /// The same for a level head turned `yaw` radians to the left.
    [[nodiscard]] signal::AudioBuffer process(signal::AudioView capsules, double yaw);
    /// The same into `out` (at least 2 × frames floats, interleaved left, right), allocating
    /// nothing: the audio thread's form. Throws signal::InvalidArgument when `out` is too short.
    void process_into(signal::AudioView capsules, const Mat3& head, std::span<float> out);

private:
    using Spectrum = std::vector<std::complex<double>>;

    /// One piece of `m` frames, already in raw_piece_; writes m × 2 into `out`.
    void block(std::size_t m, const Mat3& h0, const Mat3& h1, std::span<float> out);
    /// The readout of the piece's calibrated B-format in bf_.
    void update_stats(std::size_t m);

    std::atomic<RenderMode> mode_;
    int sample_rate_;
    FilterBank h1_3_;
    std::optional<FilterBank> h1_4_;
    std::atomic<bool> use_z_{false};
    FilterBank h3_;
    std::vector<double> stat_win_;
    std::vector<bool> band_;
    std::size_t band_first_ = 0;
    std::size_t band_last_ = 0;
    Seqlock<4> stats_;

    // Histories, oldest first, one column each: raw W, L, R, Z; head-relative W, F′, L′.
    std::array<std::vector<double>, 4> raw_hist_;
    std::array<std::vector<double>, 3> bf_hist_;
    std::optional<Mat3> head_;

    // Per-piece scratch, made once.
    std::array<std::vector<double>, 4> raw_piece_;
    std::array<std::vector<double>, 4> bf_;
    std::array<std::vector<double>, 2> rot_;
    std::array<Spectrum, 4> spectra_;
    Spectrum mixed_;
    std::vector<double> time_;
    std::vector<double> piece_win_;
    std::vector<double> stat_frame_;
    std::array<Spectrum, 4> stat_spectra_;
    signal::RealFft<double> fft_;
    signal::RealFft<double> stat_fft_;
};

}  // namespace tarkel::ambisonics
