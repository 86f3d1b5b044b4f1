/*
 * Decides which capture indices to offer, which of them carries a wanted USB id and which one is
 * the default. The free functions keep no state and get their facts through the callables of
 * CameraPlatform, which current_camera_platform fills for the running machine. CameraIndexCache
 * puts one mutex around them and remembers the last list and the matches. Both
 * resolve_camera_index and choose_camera list the cameras first and then hand over to pick_locked,
 * which tries the cached match, a fresh match and the default in that order. A pre-warm is
 * optional, but it is the one place that stores a failed match as -1.
 */
#include "doa/camera_discovery.h"

#include "doa/camera_canvas.h"
#include "foundation/console.h"
#include "foundation/json_value.h"
#include "foundation/stack_trace.h"
#include "foundation/subprocess.h"
#include "foundation/text.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <tuple>
#include <utility>

namespace tarkel::doa {

namespace {

// Case folding as the comparisons of USB ids and names take it.
std::string fold(std::string_view text) { return foundation::lower_unicode(text); }

// An empty part is found in every text, so callers rule out empty ids and names before they ask.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Only the name is folded, not the tokens, so a token with an upper-case letter in the list would
// never match. "OBS Virtual Camera" folds to "obs virtual camera" and is dropped by "virtual".
bool is_virtual(std::string_view name) {
    const std::string lower = fold(name);
    return std::any_of(std::begin(VIRTUAL_CAM_TOKENS), std::end(VIRTUAL_CAM_TOKENS),
                       [&](std::string_view token) { return contains(lower, token); });
}

// Folding and stripping let two sources that differ in case or outer blanks compare equal: " HD
// Camera " and "hd camera" both become "hd camera".
std::string norm(std::string_view name) { return std::string(foundation::strip_unicode(fold(name))); }

// The truthiness test comes before the text conversion, so a JSON null reads as "" and not as some
// printed form of null.
std::string member_text(const foundation::Value& entry, std::string_view key) {
    const foundation::Value* member = entry.get(key);
    if (!member || !member->truthy()) return "";
    return member->plain_text();
}

std::string quoted_list(const std::vector<std::string>& texts) {
    std::vector<std::string> items;
    for (const std::string& text : texts) items.push_back(foundation::quoted(text));
    return foundation::literal_list(items);
}

// Absent and empty ids are treated alike. Letting an empty one through would match the first
// camera looked at, because every id contains the empty text.
bool has_vid_pid(const std::optional<std::string>& vid_pid) { return vid_pid && !vid_pid->empty(); }

}  // namespace

// The callables do no work here; each probe or query runs when a discovery function calls it, and
// the capture factory is asked for again on every probe.
CameraPlatform current_camera_platform() {
    return {
        .os = audio::current_os(),
        .names_by_index = audio::camera_names_by_index,
        .usb_ids_by_index = audio::camera_usb_ids_by_index,
        .builtin_by_index = audio::camera_is_builtin_by_index,
        .delivers_frames = [](int index) { return _camera_delivers_frames(index, platform_capture_factory()); },
        .run_wmi_query =
            [] {
                // By its absolute path: a powershell.exe planted on the search path never runs.
                const char* root = std::getenv("SystemRoot");
                // An unset and an empty SystemRoot both fall back to C:\Windows; without the
                // second test an empty value would leave a path with no drive.
                const std::string exe = std::string(root && *root ? root : "C:\\Windows") +
                                        "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
                const foundation::ProcessOutcome outcome =
                    foundation::run_process({exe, "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command",
                                             std::string(WMI_CAMERA_QUERY)},
                                            std::chrono::seconds(5), 1 << 20);
                // A process that ended without an exit status is reported as -1, which
                // parse_windows_cameras rejects like every other non-zero status.
                return WmiQueryOutcome{outcome.exit_status.value_or(-1), outcome.stdout_tail};
            },
    };
}

// Both paths walk upwards, over the ordered map or the counter, so the result is ascending.
// autodetect_default_index relies on that when it takes the last entry as the highest index.
std::vector<int> list_available_cameras(int max_probe, const CameraPlatform& platform) {
    std::vector<int> named;
    for (const auto& [index, name] : platform.names_by_index())
        if (!is_virtual(name)) named.push_back(index);
    std::vector<int> found;
    // Names alone are enough outside Linux, so no camera is opened there. On Linux, named cameras
    // that all fail the probe give an empty list; the numbered scan below is not tried as well.
    if (!named.empty()) {
        if (platform.os != audio::Os::Linux) return named;
        for (const int index : named)
            if (platform.delivers_frames(index)) found.push_back(index);
        return found;
    }
    // max_probe counts only here: 6 tries indices 0 to 5, and 0 or less tries none.
    for (int index = 0; index < max_probe; ++index)
        if (platform.delivers_frames(index)) found.push_back(index);
    return found;
}

int autodetect_default_index(const std::vector<int>& cam_indices, const CameraPlatform& platform) {
    if (cam_indices.empty()) return -1;
    const std::map<int, bool> builtin = platform.builtin_by_index();
    // Walks from the back so that the last camera not known to be built in wins. With indices 0,
    // 1, 2 and only 2 marked built in, the answer is 1. An index missing from the map counts as
    // external, so an empty map gives the last index.
    for (auto it = cam_indices.rbegin(); it != cam_indices.rend(); ++it) {
        const auto found = builtin.find(*it);
        if (found == builtin.end() || !found->second) return *it;
    }
    return cam_indices.back();
}

std::vector<WindowsCamera> parse_windows_cameras(const WmiQueryOutcome& outcome) {
    // Blank output is a normal result, not an error: PowerShell prints nothing when no device
    // passes the filter.
    if (outcome.exit_status != 0 || foundation::strip(outcome.output).empty()) return {};
    foundation::Value document;
    try {
        document = foundation::parse_json(outcome.output);
    } catch (const Error&) {
        return {};
    }
    std::vector<WindowsCamera> cameras;
    auto take = [&](const foundation::Value& entry) {
        if (entry.is_object()) cameras.push_back({member_text(entry, "Name"), member_text(entry, "DeviceID")});
    };
    // ConvertTo-Json writes a bare object, not an array, when the query finds exactly one camera,
    // so both shapes have to be accepted.
    if (document.is_array()) {
        for (const foundation::Value& entry : document.as_array()) take(entry);
    } else {
        take(document);
    }
    return cameras;
}

std::vector<WindowsCamera> enumerate_windows_cameras(const CameraPlatform& platform) {
    if (platform.os != audio::Os::Windows) return {};
    try {
        // Only an exception reaches the line written below. A failed status or unreadable JSON
        // comes back from the parser as an empty list without a message.
        return parse_windows_cameras(platform.run_wmi_query());
    } catch (const std::exception& error) {
        foundation::write_err_line("[doa-cam]", "PowerShell enumerate failed: " + std::string(error.what()));
        return {};
    }
}

std::vector<std::string> _enumerate_dshow_names(const CameraPlatform& platform) {
    if (platform.os == audio::Os::Linux) return {};
    std::vector<std::string> names;
    // The map's keys are dropped and callers look names up by position, so position and capture
    // index agree only while the keys run 0, 1, 2 without a gap.
    for (const auto& [index, name] : platform.names_by_index()) names.push_back(name);
    return names;
}

// On macOS the id is looked up directly by index. Elsewhere it takes two steps: the id selects WMI
// cameras, then their names are compared with the DirectShow names, as WMI gives no capture index.
// In both, the first match in the order of cam_indices wins.
int match_camera_by_vid_pid(const std::vector<int>& cam_indices, const std::optional<std::string>& vid_pid,
                            const CameraPlatform& platform) {
    if (!has_vid_pid(vid_pid)) return -1;
    const std::string wanted_id = fold(*vid_pid);
    if (platform.os == audio::Os::macOS) {
        const std::map<int, std::string> ids = platform.usb_ids_by_index();
        for (const int index : cam_indices) {
            const auto found = ids.find(index);
            // A camera without a known id gets "", which cannot contain the non-empty wanted id
            // and so never matches.
            const std::string id = found == ids.end() ? "" : found->second;
            if (contains(fold(id), wanted_id)) {
                foundation::write_err_line(
                    "[doa-cam]", "VID/PID match: cv2 idx " + std::to_string(index) + " [" + id + "] (AVFoundation)");
                return index;
            }
        }
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& [index, id] : ids) pairs.emplace_back(foundation::literal_int(index), foundation::quoted(id));
        foundation::write_err_line("[doa-cam]", "VID/PID " + foundation::quoted(*vid_pid) +
                                                    " not among the AVFoundation cameras " +
                                                    foundation::literal_record(pairs) + " (candidates " +
                                                    foundation::literal_int_list(cam_indices) + ")");
        return -1;
    }
    const std::vector<std::string> dshow = _enumerate_dshow_names(platform);
    const std::vector<WindowsCamera> wmi = enumerate_windows_cameras(platform);
    // On Linux both lists are empty by design, so a match there ends here with -1.
    if (dshow.empty() || wmi.empty()) {
        foundation::write_err_line("[doa-cam]", std::string("VID/PID match: no ") +
                                                    (dshow.empty() ? "DSHOW names" : "WMI cameras") +
                                                    " to cross-reference");
        return -1;
    }
    std::vector<WindowsCamera> wanted;
    for (const WindowsCamera& camera : wmi)
        if (contains(fold(camera.device_id), wanted_id)) wanted.push_back(camera);
    for (const int index : cam_indices) {
        // The indices may come from the cache while the names are read now, so an index can lie
        // beyond the present names.
        if (index < 0 || index >= static_cast<int>(dshow.size())) continue;
        const std::string name = norm(dshow[static_cast<std::size_t>(index)]);
        for (const WindowsCamera& camera : wanted) {
            const std::string wmi_name = norm(camera.name);
            // An empty name is contained in every other, so without this check a nameless camera
            // would match whichever one it is compared with.
            if (name.empty() || wmi_name.empty()) continue;
            // Containment is tried both ways because either source may give the longer form: "kit
            // cam" and "kit cam rear" match whichever side each stands on.
            if (name == wmi_name || contains(wmi_name, name) || contains(name, wmi_name)) {
                foundation::write_err_line("[doa-cam]", "VID/PID match: cv2 idx " + std::to_string(index) + " (" +
                                                            foundation::quoted(dshow[static_cast<std::size_t>(index)]) +
                                                            ") <-> WMI " + foundation::quoted(camera.name) + " [" +
                                                            camera.device_id + "]");
                return index;
            }
        }
    }
    // Tells two failures apart for the reader of the log: the camera is attached but its name fits
    // no listed index, or WMI does not list the id at all.
    if (!wanted.empty()) {
        std::vector<std::string> names;
        for (const WindowsCamera& camera : wanted) names.push_back(camera.name);
        foundation::write_err_line(
            "[doa-cam]", "VID/PID " + foundation::quoted(*vid_pid) + " PRESENT in WMI (" + quoted_list(names) +
                             ") but no DSHOW name cross-referenced -- name mismatch. DSHOW=" + quoted_list(dshow));
    } else {
        foundation::write_err_line("[doa-cam]",
                                   "VID/PID " + foundation::quoted(*vid_pid) + " not present in WMI camera list");
    }
    return -1;
}

// Looks at USB ids only and compares no names, so on Windows it can be true while
// match_camera_by_vid_pid returns -1.
bool vid_pid_present(const std::optional<std::string>& vid_pid, const CameraPlatform& platform) {
    if (!has_vid_pid(vid_pid)) return false;
    try {
        const std::string wanted_id = fold(*vid_pid);
        if (platform.os == audio::Os::macOS) {
            for (const auto& [index, id] : platform.usb_ids_by_index())
                if (contains(fold(id), wanted_id)) return true;
            return false;
        }
        for (const WindowsCamera& camera : enumerate_windows_cameras(platform))
            if (contains(fold(camera.device_id), wanted_id)) return true;
    } catch (const std::exception&) {
        // Presence is a report's detail: an answer that cannot be had is "not present".
    }
    return false;
}

// The platform's callables and the clock run while the mutex is held. It is not recursive, so none
// of them may call back into the same cache.
CameraIndexCache::CameraIndexCache(CameraPlatform platform, Clock clock)
    : platform_(std::move(platform)), clock_(std::move(clock)) {}

void CameraIndexCache::prewarm_camera_cache(const std::optional<std::string>& vid_pid) {
    std::lock_guard lock(mutex_);
    try {
        const double t0 = clock_();
        // An empty list that was stored counts as cached too, so a second pre-warm does not
        // enumerate again. The list is stored before the match starts and so survives if the match
        // throws.
        if (!cached_camera_indices_) cached_camera_indices_ = list_available_cameras(6, platform_);
        const std::vector<int> indices = *cached_camera_indices_;
        // Stores the result even when it is -1. From then on pick_locked goes straight to the
        // default for this id and the slow match is not repeated.
        if (has_vid_pid(vid_pid) && !cached_vid_pid_match_.contains(*vid_pid))
            cached_vid_pid_match_.emplace(*vid_pid, match_camera_by_vid_pid(indices, vid_pid, platform_));
        foundation::write_err_line(
            "[doa-cam]", "camera cache pre-warmed (" + foundation::format_fixed((clock_() - t0) * 1000.0, 0) +
                             " ms) indices=" + foundation::literal_int_list(indices) +
                             " vid_pid=" + (vid_pid ? foundation::quoted(*vid_pid) : foundation::literal_none()));
    } catch (const std::exception& error) {
        foundation::write_err_line(
            "[doa-cam]", "camera cache pre-warm failed (" + foundation::error_kind(error) + ": " + error.what() + ")");
    }
}

int CameraIndexCache::resolve_camera_index(const std::optional<std::string>& vid_pid) {
    std::lock_guard lock(mutex_);
    // The fresh list is used for this call only and never stored; choose_camera is the one that
    // replaces the cached list.
    std::vector<int> indices = list_available_cameras(6, platform_);
    if (indices.empty() && cached_camera_indices_ && !cached_camera_indices_->empty())
        indices = *cached_camera_indices_;
    return pick_locked(indices, vid_pid).first;
}

CameraChoice CameraIndexCache::choose_camera(const std::optional<std::string>& vid_pid) {
    std::lock_guard lock(mutex_);
    CameraChoice choice;
    std::vector<int> fresh = list_available_cameras(6, platform_);
    // With 0 and 2 cached and a fresh list that is empty, the choice works from 0 and 2 and the
    // cache stays as it was. If the cache is unset or empty too, the empty list is stored.
    if (fresh.empty() && cached_camera_indices_ && !cached_camera_indices_->empty()) {
        choice.indices = *cached_camera_indices_;
    } else {
        // The copy has to come before the move on the next line, which leaves fresh without
        // dependable contents.
        choice.indices = fresh;
        cached_camera_indices_ = std::move(fresh);
    }
    choice.names = _enumerate_dshow_names(platform_);
    std::tie(choice.index, choice.source) = pick_locked(choice.indices, vid_pid);
    // The name stays unset for index -1 and where the list of names is empty, as on Linux.
    if (choice.index >= 0 && choice.index < static_cast<int>(choice.names.size()))
        choice.name = choice.names[static_cast<std::size_t>(choice.index)];
    // Has to follow pick_locked, which may just have stored the match. Comparing with the stored
    // index covers cached and fresh matches alike; a cached -1 can never equal an index of 0 or
    // more.
    if (has_vid_pid(vid_pid)) {
        const auto matched = cached_vid_pid_match_.find(*vid_pid);
        choice.is_vidpid =
            choice.index >= 0 && matched != cached_vid_pid_match_.end() && matched->second == choice.index;
    }
    std::vector<std::pair<std::string, std::string>> names;
    for (std::size_t i = 0; i < choice.names.size(); ++i)
        names.emplace_back(foundation::literal_int(static_cast<std::int64_t>(i)), foundation::quoted(choice.names[i]));
    foundation::write_err("[doa-cam] camera select: indices=" + foundation::literal_int_list(choice.indices) +
                          " -> picked cv2 index " + foundation::literal_int(choice.index) + "  (" + choice.source +
                          ")\n[doa-cam]   DSHOW names (cv2 order): " + foundation::literal_record(names) +
                          "\n[doa-cam]   want vid_pid=" + foundation::quoted(vid_pid.value_or(std::string())) + "\n");
    return choice;
}

// Reads and writes the match cache without locking, as the mutex is already held; locking it here
// again would deadlock.
std::pair<int, std::string> CameraIndexCache::pick_locked(const std::vector<int>& indices,
                                                          const std::optional<std::string>& vid_pid) {
    if (has_vid_pid(vid_pid)) {
        const auto cached = cached_vid_pid_match_.find(*vid_pid);
        // A cached -1 is a failed match: the default pick decides, and the match is not tried again.
        if (cached != cached_vid_pid_match_.end()) {
            if (cached->second >= 0)
                return {cached->second, "VID/PID match cached (" + foundation::quoted(*vid_pid) + ")"};
        } else {
            const int index = match_camera_by_vid_pid(indices, vid_pid, platform_);
            // A failed match is not stored here, so the next call tries again, unlike after a
            // pre-warm that stored -1.
            if (index >= 0) {
                cached_vid_pid_match_.emplace(*vid_pid, index);
                return {index, "VID/PID match (" + foundation::quoted(*vid_pid) + ")"};
            }
        }
    }
    return {autodetect_default_index(indices, platform_), "highest-index fallback"};
}

// Returns a copy made under the lock, so the caller holds nothing that another thread can change.
// No value means nothing was stored yet, while an empty list means an enumeration found no camera.
std::optional<std::vector<int>> CameraIndexCache::cached_camera_indices() const {
    std::lock_guard lock(mutex_);
    return cached_camera_indices_;
}

std::map<std::string, int> CameraIndexCache::cached_vid_pid_match() const {
    std::lock_guard lock(mutex_);
    return cached_vid_pid_match_;
}

// Built on the first call; the language makes that safe when several threads arrive at once, and
// all of them get the same object.
CameraIndexCache& camera_index_cache() {
    static CameraIndexCache cache(current_camera_platform(), monotonic_now);
    return cache;
}

}  // namespace tarkel::doa
