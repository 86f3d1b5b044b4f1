/*
 * Pins the text that a session record is turned into: the verdict, the record's three lines, and
 * the summary that sets both between a header and a footer. Each test fills a CameraSessionDiag by
 * hand and compares whole strings, so a change of wording, spacing or number form fails here.
 * Nothing is opened or timed: the first-frame time and the camera query are passed in as
 * arguments.
 */
#include "doa/camera_session.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

// A session whose mic delivered and whose engine never locked: the record the later rules read.
CameraSessionDiag heard_but_unlocked() {
    // Left as it is, this record falls through to the last verdict: audio came, its levels are
    // above the silence limit, and there is no energy or track. A case therefore changes just what
    // its own rule needs.
    CameraSessionDiag d;
    d.mic_first_chunk_ms = 80.0;
    d.mic_cardioid_rms = std::vector<double>{0.002, 0.003};
    return d;
}

// The rules are tried in this order: failed start, track shown, no audio, energy without a lock,
// near silence, then the fallback. Several rows also meet a later rule's condition, so swapping
// two rules shows up as a wrong verdict.
TEST(CameraSessionVerdict, FirstMatchingRuleWins) {
    const struct {
        const char* name;
        std::function<void(CameraSessionDiag&)> set;
        std::string verdict;
    } cases[] = {
        {"failed start",
         [](CameraSessionDiag& d) {
             // The track time set below would give the "OK" verdict if the failed start were not
             // looked at first.
             d.start_ok = false;
             d.start_error = "Mic stream failed: busy";
             d.first_track_ms = 10.0;
         },
         "mic/engine failed to start: Mic stream failed: busy"},
        {"failed start, empty status",
         [](CameraSessionDiag& d) {
             d.start_ok = false;
             d.start_error = "";
         },
         "mic/engine failed to start: unknown error"},
        {"failed start, no status",
         [](CameraSessionDiag& d) {
             d.start_ok = false;
             d.start_error.reset();
         },
         "mic/engine failed to start: unknown error"},
        {"dot, tie to even down",
         [](CameraSessionDiag& d) {
             // An unset start is not a failed one; the failure rule needs false. Ties round to the
             // even number, so 1234.5 gives 1234 here and 1235.5 gives 1236 in the next row.
             d.start_ok.reset();
             d.first_track_ms = 1234.5;
         },
         "OK: dot shown at 1234 ms"},
        {"dot, tie to even up",
         [](CameraSessionDiag& d) {
             d.start_ok = true;
             d.first_track_ms = 1235.5;
         },
         "OK: dot shown at 1236 ms"},
        {"no audio",
         [](CameraSessionDiag& d) {
             // Energy is present too, but a mic that never delivered is reported ahead of it.
             d.mic_first_chunk_ms.reset();
             d.max_e_ever = 0.5;
         },
         "NO DOT: mic never delivered audio (broker/device fired no chunk)"},
        {"energy without lock",
         [](CameraSessionDiag& d) {
             // The level is under the silence limit, yet energy from the engine decides first.
             d.max_e_ever = 0.02;
             d.mic_cardioid_rms = std::vector<double>{0.00001};
         },
         "NO DOT (yet): mic + engine energy present but no track locked in the session window"},
        {"near silence",
         [](CameraSessionDiag& d) {
             // The largest value is the one judged and printed: 0.00009 is under 0.0001 and
             // appears as 0.000090. The limit itself is not silence, as the next row shows.
             d.mic_cardioid_rms = std::vector<double>{0.00005, 0.00009};
         },
         "NO DOT: near-silence on cardioid ch{1,3,5,7} (max rms 0.000090) -- wrong input device or dead mic"},
        {"at the silence level", [](CameraSessionDiag& d) { d.mic_cardioid_rms = std::vector<double>{0.0001}; },
         "NO DOT: engine produced no energy despite live mic audio"},
        {"no cardioid values", [](CameraSessionDiag& d) { d.mic_cardioid_rms = std::vector<double>{}; },
         "NO DOT: engine produced no energy despite live mic audio"},
        {"loud mic", [](CameraSessionDiag&) {}, "NO DOT: engine produced no energy despite live mic audio"},
    };
    for (const auto& c : cases) {
        CameraSessionDiag d = heard_but_unlocked();
        c.set(d);
        EXPECT_EQ(session_verdict(d), c.verdict) << c.name;
    }
}

// Numbers and names follow the forms of Python's repr, while times in milliseconds are rounded to
// whole numbers.
TEST(CameraSessionLines, ValuesInTheirWrittenForms) {
    CameraSessionDiag fresh;
    EXPECT_EQ(session_diag_lines(fresh, std::nullopt),
              (std::vector<std::string>{
                  "  camera: idx=None name=None via None; first_frame=NONE (never streamed)",
                  "  mic:    first_chunk=NONE overall_rms=None cardioid_rms=None",
                  "  engine: hops=0 qget=0 silence_gated=0 max_e_ever=0.0 first_track=NONE",
              }));

    CameraSessionDiag d;
    d.cam_index = 2;
    // A name holding single quotes is put in double quotes instead of having them escaped.
    d.cam_name = "USB Cam 'HD'";
    d.cam_source = "VID/PID match ('VID_0C45&PID_64AB')";
    // A tie again goes to the even number, so 312.5 is written as 312.
    d.mic_first_chunk_ms = 312.5;
    d.mic_rms_overall = 0.0123;
    d.mic_cardioid_rms = std::vector<double>{5e-05, 0.25};
    d.hops = 950;
    d.qget = 1900;
    d.silence_gated = 12;
    d.max_e_ever = 0.75;
    d.first_track_ms = 640.4;
    d.first_track_energy = 1e+16;
    EXPECT_EQ(session_diag_lines(d, 96.6),
              (std::vector<std::string>{
                  "  camera: idx=2 name=\"USB Cam 'HD'\" via VID/PID match ('VID_0C45&PID_64AB'); first_frame=97 ms",
                  "  mic:    first_chunk=312 ms overall_rms=0.0123 cardioid_rms=[5e-05, 0.25]",
                  "  engine: hops=950 qget=1900 silence_gated=12 max_e_ever=0.75 first_track=640 ms (energy=1e+16)",
              }));
}

// The extra line depends on three things: whether an identity is given, whether the query finds
// that camera, and whether the session already uses it.
TEST(CameraSessionSummary, TheKitCameraLineFollowsTheIdentityQuery) {
    CameraSessionDiag d = heard_but_unlocked();
    d.cam_index = 0;
    d.cam_name = "Integrated Webcam";
    const std::string head =
        "[doa-cam] === DOA SESSION SUMMARY ===\n"
        "  camera: idx=0 name='Integrated Webcam' via None; first_frame=NONE (never streamed)\n"
        "  mic:    first_chunk=80 ms overall_rms=None cardioid_rms=[0.002, 0.003]\n"
        "  engine: hops=0 qget=0 silence_gated=0 max_e_ever=0.0 first_track=NONE\n";
    const std::string tail =
        "  VERDICT: NO DOT: engine produced no energy despite live mic audio\n"
        "[doa-cam] === END SUMMARY ===\n";
    const auto attached = [](const std::string&) { return true; };
    const auto absent = [](const std::string&) { return false; };
    const auto failing = [](const std::string&) -> bool { throw std::runtime_error("WMI down"); };
    int asked = 0;
    // Counts the calls and answers true, so an unwanted query would show in the count and also in
    // the text.
    const auto counting = [&](const std::string&) { return ++asked, true; };

    EXPECT_EQ(session_summary(d, std::nullopt, "", counting), head + tail);
    EXPECT_EQ(asked, 0) << "no identity, no query";
    EXPECT_EQ(session_summary(d, std::nullopt, "VID_0C45&PID_64AB", attached),
              head +
                  "  ATTENTION: tarkel camera (VID_0C45&PID_64AB) is PRESENT but was NOT auto-selected (using "
                  "'Integrated Webcam' via ) -- name cross-reference likely failed on this machine\n" +
                  tail);
    const std::string note = "  note: tarkel camera (VID_0C45&PID_64AB) not detected on this machine\n";
    // A query that throws reads the same as a camera that is absent, and the rest of the summary
    // is still written.
    EXPECT_EQ(session_summary(d, std::nullopt, "VID_0C45&PID_64AB", absent), head + note + tail);
    EXPECT_EQ(session_summary(d, std::nullopt, "VID_0C45&PID_64AB", failing), head + note + tail);
    // The camera in use was picked by its identity, so finding it attached is no news and adds no
    // line.
    d.cam_is_vidpid = true;
    d.cam_name = "Integrated Webcam";
    EXPECT_EQ(session_summary(d, std::nullopt, "VID_0C45&PID_64AB", attached), head + tail);
}

}  // namespace
}  // namespace tarkel::doa
