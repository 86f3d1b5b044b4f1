#pragma once
#include "dod_calibrator/ubf/ndarray.h"
#include "foundation/json_value.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A measured device calibration as the enhancer stores it: what one run learned about a device
// (beam weights, noise floor, dereverberation filters, equaliser, steering, gate thresholds and
// static gain) so that a later run of the same device, offline or real-time, applies it instead of
// estimating it again. The record holds what it is given; conversion to the stored types belongs
// to the file form. Thread: a plain value; threads share one only as shared_ptr<const CalFile>.
//
// Its file form is an NPZ archive: a "meta" entry holding the metadata as one line of JSON (tagged
// CalFile::FORMAT, with the record's scalars mirrored into it), then the present arrays in single
// precision. Loading widens them exactly back to double precision.
//
//     const std::filesystem::path written = cal.save("out/room");  // out/room.npz
//     const CalFile back = CalFile::load(written);
//     std::cout << back.describe() << '\n';
namespace tarkel::ubf {

/// The clock behind the "created" stamps of the calibration files: seconds since the epoch, shown
/// in local time. Tests pass a fixed one.
using CalClock = std::function<std::time_t()>;
/// The system clock.
[[nodiscard]] std::time_t system_now();
/// `t` in local time as "%Y-%m-%d %H:%M:%S".
[[nodiscard]] std::string local_time_text(std::time_t t);

struct CalFile {
    /// The tag save writes into the metadata's "format".
    static constexpr std::string_view FORMAT = "ubfcal-2";
    /// The tags load accepts; both are read by the same rules.
    static constexpr std::array<std::string_view, 2> ACCEPTED = {"ubfcal-1", "ubfcal-2"};

    std::optional<NdArray<cd>> w{};        ///< (F, M) beam weights; none in a record that only equalises
    std::optional<NdArray<double>> nb{};   ///< (F) beam-domain noise PSD
    std::vector<std::int64_t> channels{};  ///< the caller's channel numbers the record was made for, in its order
    std::int64_t ref = 0;                  ///< the reference channel, a position in `channels`
    std::int64_t nfft = 1024;
    std::int64_t hop = 512;
    std::int64_t sr = 48000;
    std::optional<NdArray<cd>> g_wpe{};  ///< (F, wpe_taps·M, M) dereverberation filters, applied whenever present
    std::int64_t wpe_taps = 10;
    std::int64_t wpe_delay = 3;
    std::optional<NdArray<double>> eq{};        ///< (F) output equaliser
    std::optional<NdArray<cd>> d{};             ///< (F, M) steering toward the talker
    std::optional<NdArray<double>> kappa{};     ///< (F) blocked-channel power to beam noise power
    std::optional<NdArray<double>> gate_thr{};  ///< gate thresholds in dB, one per gate band
    std::optional<double> gain_db{};            ///< static output gain
    std::optional<NdArray<cd>> phi_prior{};     ///< never set by the offline pipeline
    foundation::Object meta{};                  ///< notes about the run, in key order

    /// True when the record holds no beam weights: it only equalises, and fixes no channel set.
    [[nodiscard]] bool is_eq_only() const noexcept { return !w.has_value(); }

    /// The reference capsule as a channel number of the recording: entry `ref` of `channels`, or
    /// `ref` itself when it is no position of the list (a negative one never counts from the end).
    [[nodiscard]] std::int64_t ref_channel() const noexcept;

    /// The shippable half: the EQ curve with the channel set, framing and a
    /// copy of `meta` with "eq_only" set true; every other field at its default. This record is
    /// not changed.
    [[nodiscard]] CalFile eq_only() const;

    /// One line for people: "talker side only (<lobe>), N mics [..]" without weights or EQ, "EQ
    /// only, N mics [..], nfft/hop @ sr Hz" without weights, else the full form listing the
    /// stored stages and the set "device", "preset", "source" and "created" entries. A metadata
    /// value that is neither text nor a whole number shows as compact JSON.
    [[nodiscard]] std::string describe() const;

    /// The file save(path) writes: `path` with ".npz" appended when it lacks it.
    [[nodiscard]] static std::filesystem::path file_for(const std::filesystem::path& path);

    /// Writes the calibration file at file_for(path) (parent folders made) through a temporary
    /// sibling renamed into place, and returns the path written. Throws
    /// UbfError "calibration metadata 'key' has no JSON form" before anything is written, and the
    /// file system's or archive writer's errors; an existing file is then left as it was.
    std::filesystem::path save(const std::filesystem::path& path, const CalClock& now = system_now) const;

    /// Reads a calibration file at exactly `path`. Its sizes must be plausible: nfft 1 to 65536,
    /// hop 1 to nfft, at most 64 channels, 0 to 64 taps. Every array must have the shape those
    /// give it (F = nfft/2 + 1 bins, M channels: w and d (F, M), nb, eq and kappa (F), g_wpe
    /// (F, wpe_taps·M, M), gate_thr one axis of at most 64 gate bands), the present ones hold at
    /// most 2^23 values together, and the metadata must be one text of at most 4 MiB; all of it is
    /// checked from the members' headers, before they are inflated. Every array value must be
    /// finite. Throws the file system's error for a file that cannot be read and UbfError "<path>:
    /// not an NPZ archive (..)", "<path>: not a ubfcal-2 calibration", "<path>: calibration lacks
    /// the entry 'meta'", "<path>: entry 'meta' holds 3 texts, not one", "<path>: calibration
    /// metadata lacks 'nfft'", "<path>: calibration metadata 'nfft' holds 67108830, not 1 to
    /// 65536", "<path>: entry 'w' has shape 4097x2, its nfft 1024 and 2 channels need 513x2",
    /// "<path>: entry 'w' holds serialised objects; refused", "<path>: entry 'w' holds a
    /// non-finite value at [100, 1]" and the like.
    [[nodiscard]] static CalFile load(const std::filesystem::path& path);
};

}  // namespace tarkel::ubf
