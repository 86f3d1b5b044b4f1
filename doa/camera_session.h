#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a DoA camera window's session did, and why it drew no dot when it did not. The window keeps
// one record per showing, filled by its camera choice, its start-up, the capture callback and the
// tracking worker; its watchdog prints the three diagnostic lines and a provisional verdict, and
// its stop writes the summary block once:
//
//     CameraSessionDiag snapshot = diag.snapshot();
//     foundation::write_err(session_summary(snapshot, first_frame_ms, vid_pid, attached));
//
// Pure functions over a snapshot; Qt-free.
namespace tarkel::doa {

/// The diagnostic record of one showing. A member that nothing has written yet is none.
struct CameraSessionDiag {
    /// Whether the latest start of the audio path succeeded, and the status text of a failed one.
    std::optional<bool> start_ok{};
    std::optional<std::string> start_error{};
    /// The camera choice: index (-1: none found), how it was chosen, the chosen and seen names,
    /// whether it is the camera matched by the kit camera's USB identity.
    std::optional<int> cam_index{};
    std::optional<std::string> cam_source{};
    std::optional<std::string> cam_name{};
    std::optional<std::vector<std::string>> cam_names{};
    std::optional<bool> cam_is_vidpid{};
    /// The first audio block: milliseconds after the show, its RMS over all samples and the RMS of
    /// each cardioid column it has.
    std::optional<double> mic_first_chunk_ms{};
    std::optional<double> mic_rms_overall{};
    std::optional<std::vector<double>> mic_cardioid_rms{};
    /// The first hop with a lit track: milliseconds after the show and its highest energy.
    std::optional<double> first_track_ms{};
    std::optional<double> first_track_energy{};
    /// The tracking worker's counters: hops fed, blocks taken, silent hops skipped, highest energy.
    std::int64_t hops = 0;
    std::int64_t qget = 0;
    std::int64_t silence_gated = 0;
    double max_e_ever = 0.0;
    /// Of the hops fed, those the tracker's own voice gate passed as speech: only these can lock a
    /// track, so only these tell a stuck engine from a quiet room.
    std::int64_t voiced_hops = 0;
};

/// A cardioid whose first-block RMS lies below this counts as silent.
inline constexpr double SESSION_SILENCE_RMS = 0.0001;

/// The camera, microphone and engine lines ("  camera: idx=2 name='USB Cam' via ...").
/// `first_frame_ms` is the canvas's delay from the show to the first camera frame.
[[nodiscard]] std::vector<std::string> session_diag_lines(const CameraSessionDiag& diag,
                                                          std::optional<double> first_frame_ms);

/// The first stage that explains a missing dot, or when the first dot came ("OK: dot shown at
/// 1234 ms").
[[nodiscard]] std::string session_verdict(const CameraSessionDiag& diag);

/// The summary block, newline-terminated: its heading, the diagnostic lines, a line on the kit
/// camera when `camera_vid_pid` is not empty (asked of `attached`; an error counts as not
/// attached), the verdict and the closing line.
[[nodiscard]] std::string session_summary(const CameraSessionDiag& diag, std::optional<double> first_frame_ms,
                                          std::string_view camera_vid_pid,
                                          const std::function<bool(const std::string&)>& attached);

}  // namespace tarkel::doa
