/*
 * Turns capsule audio into two-channel sound for a moving head, working in pieces of at most PIECE
 * frames. process allocates the result and hands over to process_into, which copies each piece
 * into raw_piece_ and gives block the head orientation at both ends. block filters the raw history
 * into bf_, has update_stats measure it, then rotates it and writes the output of the current
 * mode. raw_hist_, bf_hist_ and head_ carry over between calls until reset, so audio must arrive
 * in playing order.
 */
#include "ambisonics/view_renderer.h"

#include "foundation/console.h"
#include "foundation/stack_trace.h"
#include "signal/invalid_argument.h"
#include "signal/series_math.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tarkel::ambisonics {

namespace {

constexpr auto N = static_cast<std::size_t>(NFFT);
constexpr auto PIECE = static_cast<std::size_t>(HOP);
constexpr std::size_t BINS = N / 2 + 1;
constexpr std::size_t STAT_BINS = PIECE / 2 + 1;
/// The readout's band, Hz, both ends included.
constexpr double BAND_LO_HZ = 300.0;
constexpr double BAND_HI_HZ = 4000.0;

/// The symmetric Hann window of `n` points into the front of `w`.
void hann(std::size_t n, std::span<double> w) {
    const std::vector<double> window = signal::hann(n, false);
    std::copy(window.begin(), window.end(), w.begin());
}

/// Drops the oldest `m` samples of `history` and appends `fresh`.
void shift_in(std::vector<double>& history, std::span<const double> fresh) {
    // Needs m no larger than the history. With {1, 2, 3, 4} and fresh {5, 6}, the first copy gives
    // {3, 4, 3, 4} and the second {3, 4, 5, 6}. The overlapping copy works because it moves
    // towards the front.
    const std::size_t m = fresh.size();
    std::copy(history.begin() + static_cast<std::ptrdiff_t>(m), history.end(), history.begin());
    std::copy(fresh.begin(), fresh.end(), history.end() - static_cast<std::ptrdiff_t>(m));
}

// Blends the nine entries separately, without making the result a rotation again; t = 0 returns a.
Mat3 lerp(const Mat3& a, const Mat3& b, double t) {
    Mat3 out;
    for (std::size_t i = 0; i < 9; ++i) out.values[i] = a.values[i] + (b.values[i] - a.values[i]) * t;
    return out;
}

void check_capsules(signal::AudioView capsules) {
    if (capsules.is_vector())
        throw signal::InvalidArgument("capsules must have 3 or 4 columns, got a plain vector of " +
                                      std::to_string(capsules.frames()) + " samples");
    if (capsules.frames() > 0 && capsules.channels() != 3 && capsules.channels() != 4)
        throw signal::InvalidArgument("capsules must have 3 or 4 columns, got " + std::to_string(capsules.channels()));
}

}  // namespace

// Members initialise in declaration order, mode_ first, which is why an unknown mode throws before
// any calibration is loaded.
ViewRenderer::ViewRenderer(const std::optional<CalibrationRecord>& cal, int sample_rate, std::string_view mode,
                           const std::optional<CalibrationRecord>& cal4, const foundation::ShippedFolders& folders)
    : mode_(render_mode(mode)),
      sample_rate_(sample_rate),
      h1_3_(calibration_filters(cal ? *cal : load_calibration(std::nullopt, false, folders), sample_rate)),
      fft_(N),
      stat_fft_(PIECE) {
    // A missing or unreadable 3-D table only leaves the renderer horizontal; a malformed one, like
    // any other failure, ends construction.
    const auto horizontal_only = [](const std::exception& error) {
        foundation::write_out(
            "[ambisonics] 3D calibration unavailable, horizontal only: " + foundation::describe_error(error) + "\n");
    };
    try {
        h1_4_ = calibration_filters(cal4 ? *cal4 : load_calibration(std::nullopt, true, folders), sample_rate);
    } catch (const CalibrationMissing& error) {
        horizontal_only(error);
    } catch (const CalibrationReadError& error) {
        horizontal_only(error);
    }
    // The 3-D bank is the default whenever it was built; set_use_z can change that later.
    use_z_ = h1_4_.has_value();
    h3_ = binaural_filters(sample_rate);
    stat_win_.assign(PIECE, 0.0);
    hann(PIECE, stat_win_);
    band_.assign(STAT_BINS, false);
    // band_first_ starts above every bin and band_last_ is one past the last match, giving a
    // half-open range. If bins were 100 Hz apart, bins 3 to 40 would match and the range would be
    // [3, 41).
    band_first_ = STAT_BINS;
    for (std::size_t k = 0; k < STAT_BINS; ++k) {
        const double hz = static_cast<double>(k) * sample_rate / static_cast<double>(PIECE);
        band_[k] = hz >= BAND_LO_HZ && hz <= BAND_HI_HZ;
        if (band_[k]) {
            band_first_ = std::min(band_first_, k);
            band_last_ = k + 1;
        }
    }
    // With no bin inside the band, band_last_ is still 0; this makes the range empty instead of
    // inverted.
    if (band_first_ > band_last_) band_first_ = band_last_;
    // The readout before any audio equals that of silence: -120 dB is what the 1e-12 floor in
    // update_stats gives.
    stats_.store({0.0, 0.0, -120.0, 0.0});

    // block and update_stats index and copy into these buffers without resizing them, so the sizes
    // set here are limits their loops depend on.
    for (auto& column : raw_hist_) column.assign(N, 0.0);
    for (auto& column : bf_hist_) column.assign(N, 0.0);
    for (auto& column : raw_piece_) column.assign(PIECE, 0.0);
    for (auto& column : bf_) column.assign(PIECE, 0.0);
    for (auto& column : rot_) column.assign(PIECE, 0.0);
    for (auto& spectrum : spectra_) spectrum.assign(BINS, {});
    for (auto& spectrum : stat_spectra_) spectrum.assign(STAT_BINS, {});
    mixed_.assign(BINS, {});
    time_.assign(N, 0.0);
    piece_win_.assign(PIECE, 0.0);
    stat_frame_.assign(PIECE, 0.0);
    reset();
}

FieldStats ViewRenderer::stats() const {
    // The slots are positional and must match the store in update_stats: horizontal angle,
    // directivity, level in dB, vertical angle.
    const std::array<double, 4> v = stats_.load();
    return FieldStats(v[0], v[1], v[2], v[3]);
}

void ViewRenderer::reset() {
    for (auto& column : raw_hist_) std::fill(column.begin(), column.end(), 0.0);
    for (auto& column : bf_hist_) std::fill(column.begin(), column.end(), 0.0);
    // Without a stored head, the next call starts at its own target instead of sweeping from an
    // old orientation.
    head_.reset();
}

signal::AudioBuffer ViewRenderer::process(signal::AudioView capsules, const Mat3& head) {
    check_capsules(capsules);
    signal::AudioBuffer out = signal::AudioBuffer::matrix(capsules.frames(), 2);
    process_into(capsules, head, std::span<float>(out.data(), capsules.frames() * 2));
    return out;
}

signal::AudioBuffer ViewRenderer::process(signal::AudioView capsules, double yaw) {
    return process(capsules, yaw_matrix(yaw));
}

void ViewRenderer::process_into(signal::AudioView capsules, const Mat3& head, std::span<float> out) {
    check_capsules(capsules);
    const std::size_t n = capsules.frames();
    if (out.size() < 2 * n)
        throw signal::InvalidArgument("an output of " + std::to_string(out.size()) + " samples cannot hold " +
                                      std::to_string(n) + " stereo frames");
    if (n == 0) return;
    const Mat3 hb = head;
    const Mat3 ha = head_.value_or(hb);
    const std::size_t columns = capsules.channels();
    const auto total = static_cast<double>(n);
    for (std::size_t pos = 0; pos < n;) {
        const std::size_t m = std::min(PIECE, n - pos);
        for (std::size_t t = 0; t < m; ++t) {
            for (std::size_t c = 0; c < columns; ++c) raw_piece_[c][t] = capsules(pos + t, c);
            // The column may still hold Z from an earlier four-column call, so it has to be
            // cleared for each piece.
            if (columns == 3) raw_piece_[3][t] = 0.0;
        }
        // The sweep covers the whole call, not each piece. For n = 2.5 × PIECE the pieces run from
        // 0 to 0.4, 0.4 to 0.8 and 0.8 to 1 of the way from ha to hb, each starting where the last
        // ended.
        const Mat3 h_start = lerp(ha, hb, static_cast<double>(pos) / total);
        const Mat3 h_end = lerp(ha, hb, static_cast<double>(pos + m) / total);
        block(m, h_start, h_end, out.subspan(2 * pos, 2 * m));
        pos += m;
    }
    head_ = hb;
}

// Expects m between 1 and PIECE: it divides by m, and the per-piece buffers hold PIECE samples.
void ViewRenderer::block(std::size_t m, const Mat3& h0, const Mat3& h1, std::span<float> out) {
    // Stage 1: calibration over the raw history; the last m samples of each circular product are
    // the linear convolution, since no calibration response reaches past CAL_TAPS = NFFT − HOP.
    for (std::size_t c = 0; c < 4; ++c) {
        shift_in(raw_hist_[c], std::span<const double>(raw_piece_[c]).first(m));
        fft_.forward(raw_hist_[c], spectra_[c]);
    }
    // Chosen once per piece. Because the history holds unfiltered samples, a newly selected bank
    // works on the full past at once.
    const FilterBank& bank = use_z() && h1_4_ ? *h1_4_ : h1_3_;
    for (std::size_t o = 0; o < 4; ++o) {
        for (std::size_t b = 0; b < BINS; ++b) {
            // Output o sums all four inputs in the frequency domain, so each output costs one
            // inverse transform instead of four.
            std::complex<double> sum = bank(o, 0, b) * spectra_[0][b];
            for (std::size_t i = 1; i < 4; ++i) sum += bank(o, i, b) * spectra_[i][b];
            mixed_[b] = sum;
        }
        fft_.inverse(mixed_, time_);
        std::copy(time_.end() - static_cast<std::ptrdiff_t>(m), time_.end(), bf_[o].begin());
    }

    // The readout works in the field's own frame, before the head turns it.
    update_stats(m);

    // Stage 2: the head-relative front and left dipoles, the head swept across the piece.
    for (std::size_t k = 0; k < m; ++k) {
        // Using k + 1 makes the last sample land on h1, which is the next piece's h0, so no
        // orientation is repeated at the seam. For m = 4, t is 0.25, 0.5, 0.75 and 1.
        const Mat3 h = lerp(h0, h1, static_cast<double>(k + 1) / static_cast<double>(m));
        const double f = bf_[1][k];
        const double l = bf_[2][k];
        const double u = bf_[3][k];
        // W has no direction and needs no turning. The third row is skipped because no mode uses a
        // head-relative up signal.
        rot_[0][k] = h(0, 0) * f + h(0, 1) * l + h(0, 2) * u;
        rot_[1][k] = h(1, 0) * f + h(1, 1) * l + h(1, 2) * u;
    }
    // Kept in every mode, so a switch to binaural renders from the true recent past.
    shift_in(bf_hist_[0], std::span<const double>(bf_[0]).first(m));
    shift_in(bf_hist_[1], std::span<const double>(rot_[0]).first(m));
    shift_in(bf_hist_[2], std::span<const double>(rot_[1]).first(m));

    // Stage 3.
    switch (mode()) {
        case RenderMode::beam:
            for (std::size_t k = 0; k < m; ++k) {
                // Where the front dipole equals W the output is W; where it equals -W the output
                // is zero.
                const auto value = static_cast<float>(0.5 * (bf_[0][k] + rot_[0][k]));
                out[2 * k] = value;
                out[2 * k + 1] = value;
            }
            break;
        case RenderMode::stereo: {
            const double c = std::cos(STEREO_HALF_ANGLE);
            const double s = std::sin(STEREO_HALF_ANGLE);
            for (std::size_t k = 0; k < m; ++k) {
                // The two channels share the front term and differ only in the sign of the left
                // dipole, so they are equal when that dipole is zero.
                const double front = bf_[0][k] + c * rot_[0][k];
                out[2 * k] = static_cast<float>(0.5 * (front + s * rot_[1][k]));
                out[2 * k + 1] = static_cast<float>(0.5 * (front - s * rot_[1][k]));
            }
            break;
        }
        case RenderMode::binaural:
            // Overwrites the capsule spectra, which is possible only because stage 1 has finished
            // with them.
            for (std::size_t c = 0; c < 3; ++c) fft_.forward(bf_hist_[c], spectra_[c]);
            for (std::size_t ear = 0; ear < 2; ++ear) {
                for (std::size_t b = 0; b < BINS; ++b)
                    mixed_[b] = h3_(ear, 0, b) * spectra_[0][b] + h3_(ear, 1, b) * spectra_[1][b] +
                                h3_(ear, 2, b) * spectra_[2][b];
                fft_.inverse(mixed_, time_);
                for (std::size_t k = 0; k < m; ++k) out[2 * k + ear] = static_cast<float>(time_[N - m + k]);
            }
            break;
    }
}

void ViewRenderer::update_stats(std::size_t m) {
    const std::span<const double> window = m == PIECE ? std::span<const double>(stat_win_) : [&] {
        hann(m, piece_win_);
        return std::span<const double>(piece_win_).first(m);
    }();
    for (std::size_t c = 0; c < 4; ++c) {
        for (std::size_t t = 0; t < m; ++t) stat_frame_[t] = window[t] * bf_[c][t];
        // stat_frame_ is reused, so a short piece would otherwise keep old samples in its tail.
        // Padding to PIECE also keeps the bins on the grid band_first_ and band_last_ refer to.
        std::fill(stat_frame_.begin() + static_cast<std::ptrdiff_t>(m), stat_frame_.end(), 0.0);
        stat_fft_.forward(stat_frame_, stat_spectra_[c]);
    }
    double i_f = 0.0;
    double i_l = 0.0;
    double i_u = 0.0;
    double ew = 0.0;
    double ed = 0.0;
    for (std::size_t k = band_first_; k < band_last_; ++k) {
        const std::complex<double> w = std::conj(stat_spectra_[0][k]);
        // The real part keeps what is in phase with W: a dipole equal to W adds positively, an
        // inverted one negatively, which gives the direction its sign.
        i_f += (w * stat_spectra_[1][k]).real();
        i_l += (w * stat_spectra_[2][k]).real();
        i_u += (w * stat_spectra_[3][k]).real();
        ew += std::norm(stat_spectra_[0][k]);
        ed += std::norm(stat_spectra_[1][k]) + std::norm(stat_spectra_[2][k]) + std::norm(stat_spectra_[3][k]);
    }
    const double norm = std::sqrt(i_f * i_f + i_l * i_l + i_u * i_u);
    // If the front dipole equals W and the others are zero, norm, ew and ed are equal and the
    // result is 1. The ratio cannot exceed 1 except by rounding, hence the min; silence reads 0
    // instead of dividing by zero.
    const double directivity = ew > 0.0 && ed > 0.0 ? std::min(1.0, norm / std::sqrt(ew * ed)) : 0.0;
    double power = 0.0;
    for (std::size_t t = 0; t < m; ++t) power += bf_[0][t] * bf_[0][t];
    // Level uses the unwindowed W over all frequencies, unlike the band-limited direction. A
    // constant 0.1 has mean square 0.01 and reads -20 dB.
    const double level_db = 10.0 * std::log10(power / static_cast<double>(m) + 1e-12);
    stats_.store({std::atan2(i_l, i_f), directivity, level_db, std::atan2(i_u, std::hypot(i_f, i_l))});
}

}  // namespace tarkel::ambisonics
