#pragma once
#include "audio/platform_support.h"  // Os held

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which cameras the DoA camera window may use and which one is the kit's own: the capture
// indices worth offering (software cameras dropped by name, Linux nodes probed because every UVC
// camera also lists a metadata node that opens but never delivers), the default pick, and the
// kit camera found by its USB id ("VID_0C45&PID_64AB", matched case-folded as a substring).
// Windows ties WMI's USB ids to DirectShow's capture order by name; macOS has the ids by index;
// Linux has none, so every match there is -1 and the default pick decides.
//
//     const CameraPlatform platform = current_camera_platform();
//     const std::vector<int> indices = list_available_cameras(6, platform);
//     int index = match_camera_by_vid_pid(indices, kit_vid_pid, platform);
//     if (index < 0) index = autodetect_default_index(indices, platform);
//
// The platform's facts come in as callables, so every platform's decisions run in tests on any
// machine. Stateless; any thread; each call blocks for the probes and queries it makes.
namespace tarkel::doa {

/// Lower-case fragments of software cameras' names, dropped wherever they occur in a name.
inline constexpr std::string_view VIRTUAL_CAM_TOKENS[] = {
    "virtual",           "obs camera", "obs virtual",    "ndi",          "nvidia broadcast",
    "snap camera",       "manycam",    "screen capture", "v4l2loopback", "dummy video",
    "continuity camera", "droidcam",   "iphone",         "ipad",         "desk view"};

/// One Plug and Play camera as WMI lists it; each text empty when WMI gave none.
struct WindowsCamera {
    std::string name;
    std::string device_id;
    friend bool operator==(const WindowsCamera&, const WindowsCamera&) = default;
};

/// How the WMI query ended: its exit status and standard output.
struct WmiQueryOutcome {
    int exit_status = 0;
    std::string output;
};

/// The facts of one platform about its cameras.
struct CameraPlatform {
    audio::Os os = audio::Os::Linux;
    std::function<std::map<int, std::string>()> names_by_index;
    std::function<std::map<int, std::string>()> usb_ids_by_index;
    std::function<std::map<int, bool>()> builtin_by_index;
    /// Whether a capture index delivers a frame (the canvas's probe); may throw.
    std::function<bool(int)> delivers_frames;
    /// Runs the WMI camera query (Windows); throws when it cannot start or times out.
    std::function<WmiQueryOutcome()> run_wmi_query;
};

/// The running platform: audio's platform facts, the canvas's probe through the platform's
/// capture backend, PowerShell's WMI query by its absolute path under the Windows folder.
[[nodiscard]] CameraPlatform current_camera_platform();

/// The query PowerShell runs; constant, never built from input.
inline constexpr std::string_view WMI_CAMERA_QUERY =
    "Get-CimInstance -ClassName Win32_PnPEntity | Where-Object { $_.PNPClass -eq 'Camera' -or $_.Service -eq "
    "'usbvideo' } | Select-Object -Property Name, DeviceID | ConvertTo-Json -Compress";

/// The capture indices worth offering, ascending: named cameras minus the virtual ones (probed on
/// Linux); with no names, or only virtual ones, the indices 0 .. max_probe - 1 that deliver.
/// An error of a probe propagates.
[[nodiscard]] std::vector<int> list_available_cameras(int max_probe, const CameraPlatform& platform);
/// The last external index of the list (macOS knows built-in cameras), else its last; -1 for none.
[[nodiscard]] int autodetect_default_index(const std::vector<int>& cam_indices, const CameraPlatform& platform);
/// The cameras of the WMI query's output: a single object counts as a list of one, non-objects
/// are skipped, a missing or empty member reads "". Empty for a failed status, blank output or
/// text that is no JSON.
[[nodiscard]] std::vector<WindowsCamera> parse_windows_cameras(const WmiQueryOutcome& outcome);
/// The WMI cameras (Windows; empty elsewhere). A query that cannot run writes "[doa-cam]
/// PowerShell enumerate failed: ..." and gives none.
[[nodiscard]] std::vector<WindowsCamera> enumerate_windows_cameras(const CameraPlatform& platform);
/// Names in capture order (Windows, macOS); empty on Linux, whose indices are not dense.
[[nodiscard]] std::vector<std::string> _enumerate_dshow_names(const CameraPlatform& platform);
/// The index of `cam_indices` whose camera carries `vid_pid`, or -1; each outcome writes its
/// "[doa-cam] VID/PID ..." line (none for an empty or absent id).
[[nodiscard]] int match_camera_by_vid_pid(const std::vector<int>& cam_indices,
                                          const std::optional<std::string>& vid_pid, const CameraPlatform& platform);
/// Whether an attached camera carries `vid_pid`; false for an empty or absent id. Never fails.
[[nodiscard]] bool vid_pid_present(const std::optional<std::string>& vid_pid, const CameraPlatform& platform);

/// Which camera a DoA camera window opens, and how it was found.
struct CameraChoice {
    /// The capture indices chosen from.
    std::vector<int> indices;
    /// The chosen capture index; -1 for none.
    int index = -1;
    /// "VID/PID match cached ('…')", "VID/PID match ('…')" or "highest-index fallback".
    std::string source;
    /// The cameras' names by capture index (empty on Linux) and the chosen one's, when known.
    std::vector<std::string> names;
    std::optional<std::string> name;
    /// Whether the choice is the camera matched by the kit camera's USB identity.
    bool is_vidpid = false;
};

/// The process's memory of camera discovery, shared by every DoA camera window: the last list of
/// working cameras and the capture index found for each VID/PID. The first show pays for the slow
/// cold enumeration and match (prewarm_camera_cache) before the window's microphone streams, which
/// may share the camera's USB connection; later shows find both in place. Entries only grow: a
/// list is enumerated by the pre-warm only while none is cached, and a VID/PID entry, -1 included,
/// is never replaced. Any thread (one mutex guards both caches for the length of each call).
class CameraIndexCache {
public:
    using Clock = std::function<double()>;
    /// Discovery through `platform`; `clock` in monotonic seconds times the pre-warm.
    explicit CameraIndexCache(CameraPlatform platform, Clock clock);

    /// Fills the list cache when empty and matches `vid_pid` when it has no entry, then writes
    /// "[doa-cam] camera cache pre-warmed (N ms) indices=[...] vid_pid='...'" (None without one).
    /// Never fails: an error writes "[doa-cam] camera cache pre-warm failed (<kind>: <message>)".
    void prewarm_camera_cache(const std::optional<std::string>& vid_pid = std::nullopt);
    /// The kit camera's index for a caller outside the window: a fresh list (the cached one when
    /// the fresh one is empty), the cached match of 0 or more, else a fresh match (stored when 0 or
    /// more), else the default pick; a cached -1 counts as a failed match. -1 for no camera.
    /// Errors of discovery propagate.
    [[nodiscard]] int resolve_camera_index(const std::optional<std::string>& vid_pid);
    /// The camera choice of a window's show: as resolve_camera_index, but a fresh list replaces
    /// the cached one (unless it is empty and the cached one is not), the names are enumerated,
    /// and the report is written: "[doa-cam] camera select: indices=[0, 2] -> picked cv2 index 2
    /// (highest-index fallback)", the names by index and the wanted identity. Errors of
    /// discovery propagate.
    [[nodiscard]] CameraChoice choose_camera(const std::optional<std::string>& vid_pid);

    [[nodiscard]] std::optional<std::vector<int>> cached_camera_indices() const;
    [[nodiscard]] std::map<std::string, int> cached_vid_pid_match() const;

private:
    /// The pick from `indices` and its source; the caller holds the lock.
    [[nodiscard]] std::pair<int, std::string> pick_locked(const std::vector<int>& indices,
                                                          const std::optional<std::string>& vid_pid);

    CameraPlatform platform_;
    Clock clock_;
    mutable std::mutex mutex_;  // guards cached_camera_indices_ and cached_vid_pid_match_
    std::optional<std::vector<int>> cached_camera_indices_;
    std::map<std::string, int> cached_vid_pid_match_;
};

/// The process's one cache, over current_camera_platform().
[[nodiscard]] CameraIndexCache& camera_index_cache();

}  // namespace tarkel::doa
