/*
 * Turns one snapshot of a showing's record into text: three diagnostic lines, a one-line verdict,
 * and a block that wraps both. The summary feeds the same snapshot to the other two functions, so
 * its lines and its verdict describe the same moment. Nothing here locks or keeps state between
 * calls; the summary also depends on what the attached query answers.
 */
#include "doa/camera_session.h"

#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace tarkel::doa {

namespace {

// Built by a call at start-up, so the functions below must not run from another file's static
// initialiser, where this string may not exist yet.
const std::string NONE = foundation::literal_none();

std::string text_of(const std::optional<std::string>& value) { return value ? *value : NONE; }
std::string text_of(const std::optional<int>& value) { return value ? foundation::literal_int(*value) : NONE; }
std::string text_of(const std::optional<double>& value) { return value ? foundation::repr_real(*value) : NONE; }
std::string text_of(const std::optional<std::vector<double>>& values) {
    if (!values) return NONE;
    std::vector<std::string> items;
    for (const double v : *values) items.push_back(foundation::repr_real(v));
    return foundation::literal_list(items);
}
std::string quoted_or_none(const std::optional<std::string>& value) {
    return value ? foundation::quoted(*value) : NONE;
}

// Milliseconds rounded to a whole number, ties to even.
std::string whole_ms(double ms) { return foundation::format_fixed(std::nearbyint(ms), 0); }

}  // namespace

std::vector<std::string> session_diag_lines(const CameraSessionDiag& diag, std::optional<double> first_frame_ms) {
    return {
        "  camera: idx=" + text_of(diag.cam_index) + " name=" + quoted_or_none(diag.cam_name) + " via " +
            text_of(diag.cam_source) +
            "; first_frame=" + (first_frame_ms ? whole_ms(*first_frame_ms) + " ms" : "NONE (never streamed)"),
        "  mic:    first_chunk=" + (diag.mic_first_chunk_ms ? whole_ms(*diag.mic_first_chunk_ms) + " ms" : "NONE") +
            " overall_rms=" + text_of(diag.mic_rms_overall) + " cardioid_rms=" + text_of(diag.mic_cardioid_rms),
        "  engine: hops=" + foundation::literal_int(diag.hops) + " qget=" + foundation::literal_int(diag.qget) +
            " silence_gated=" + foundation::literal_int(diag.silence_gated) +
            " max_e_ever=" + foundation::repr_real(diag.max_e_ever) + " first_track=" +
            (diag.first_track_ms
                 ? whole_ms(*diag.first_track_ms) + " ms (energy=" + text_of(diag.first_track_energy) + ")"
                 : "NONE"),
    };
}

// The checks follow the audio path from its start, and the first match wins, so their order
// matters. A start_ok that is still none does not equal false and falls through to the later
// checks.
std::string session_verdict(const CameraSessionDiag& diag) {
    if (diag.start_ok == false)
        return "mic/engine failed to start: " +
               (diag.start_error && !diag.start_error->empty() ? *diag.start_error : std::string("unknown error"));
    // A recorded dot outranks the level and energy checks below, so a quiet first block cannot
    // turn a working session into a failure.
    if (diag.first_track_ms) return "OK: dot shown at " + whole_ms(*diag.first_track_ms) + " ms";
    if (!diag.mic_first_chunk_ms) return "NO DOT: mic never delivered audio (broker/device fired no chunk)";
    if (diag.max_e_ever > 0.0)
        return "NO DOT (yet): mic + engine energy present but no track locked in the session window";
    // The empty test also guards the dereference below: max_element on an empty list returns its
    // end.
    if (diag.mic_cardioid_rms && !diag.mic_cardioid_rms->empty()) {
        // The loudest column decides, so one live cardioid is enough: levels 0.00002 and 0.0003
        // give 0.0003, which is not below 0.0001, and the verdict moves on to the engine.
        const double loudest = *std::max_element(diag.mic_cardioid_rms->begin(), diag.mic_cardioid_rms->end());
        if (loudest < SESSION_SILENCE_RMS)
            return "NO DOT: near-silence on cardioid ch{1,3,5,7} (max rms " + foundation::format_fixed(loudest, 6) +
                   ") -- wrong input device or dead mic";
    }
    return "NO DOT: engine produced no energy despite live mic audio";
}

std::string session_summary(const CameraSessionDiag& diag, std::optional<double> first_frame_ms,
                            std::string_view camera_vid_pid, const std::function<bool(const std::string&)>& attached) {
    std::string block = "[doa-cam] === DOA SESSION SUMMARY ===\n";
    for (const std::string& line : session_diag_lines(diag, first_frame_ms)) block += line + "\n";
    // With an empty id the attached query is not called and no camera line appears.
    if (!camera_vid_pid.empty()) {
        const std::string vid_pid(camera_vid_pid);
        bool present = false;
        // The query must not cost the summary its verdict. An empty std::function lands here too,
        // since calling it throws std::bad_function_call.
        try {
            present = attached(vid_pid);
        } catch (const std::exception&) {
            present = false;  // a failed query reads as a camera that is not there
        }
        // An absent camera gets a mild note. For a present one, a cam_is_vidpid of none counts
        // like false, so the attention line also appears when no choice was recorded.
        if (!present)
            block += "  note: tarkel camera (" + vid_pid + ") not detected on this machine\n";
        else if (diag.cam_is_vidpid != true)
            block += "  ATTENTION: tarkel camera (" + vid_pid + ") is PRESENT but was NOT auto-selected (using " +
                     quoted_or_none(diag.cam_name) + " via " + diag.cam_source.value_or(std::string()) +
                     ") -- name cross-reference likely failed on this machine\n";
    }
    block += "  VERDICT: " + session_verdict(diag) + "\n";
    block += "[doa-cam] === END SUMMARY ===\n";
    return block;
}

}  // namespace tarkel::doa
