#include "kits/plugin_sidecars.h"

#include "doa/doa_engine.h"
#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/runtime_paths.h"
#include "foundation/text.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

namespace tarkel::kits {
using foundation::JsonSyntaxError;
using foundation::Object;
using foundation::Value;
using foundation::parse_json;

namespace fs = std::filesystem;

namespace {

// The paths reported so far in this process. Entries are only added: a file is named once per
// run, however often the registry asks about it and under whichever group.
struct ReportedSet {
    std::mutex mutex;  // guards paths; the test and the insertion are one step under it
    std::set<std::string> paths;
};

ReportedSet& reported() {
    static ReportedSet set;
    return set;
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string read_bytes(const fs::path& path) {
    try {
        return foundation::read_regular_file(path, foundation::KIT_SIDECAR_MAX_BYTES);
    } catch (const fs::filesystem_error& error) {
        throw MicArrayError(error.code().message());
    } catch (const foundation::FileRefusedError& error) {
        throw MicArrayError(error.reason());
    }
}

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

fs::path builtin_dir(std::string_view group) {
    const fs::path base = foundation::bundle_dir().value_or(foundation::source_root());
    return base / "assets" / "doa" / fs::path(std::string(group));
}

Object read_mic_array(const fs::path& path) {
    const std::string bytes = read_bytes(path);
    std::size_t bad = 0;
    if (!foundation::is_valid_utf8(bytes, &bad))
        throw MicArrayError("not valid JSON (invalid UTF-8 byte at offset " + std::to_string(bad) + ")");
    Value document;
    try {
        document = parse_json(bytes);
    } catch (const JsonSyntaxError& error) {
        throw MicArrayError(std::string("not valid JSON (") + error.what() + ")");
    }
    if (!document.is_object()) throw MicArrayError("not a mic-array description");
    try {
        (void)doa::parse_mic_geometry(document);
    } catch (const doa::MicGeometryError& error) {
        throw MicArrayError(error.what());
    }
    return std::move(document.as_object());
}

Object doa_profile(const std::optional<fs::path>& directory, std::string_view group) {
    if (!directory) return {};
    const fs::path mic_path = *directory / MIC_ARRAY_FILENAME;
    const fs::path calibration_path = *directory / CAMERA_CALIBRATION_FILENAME;

    // Whatever stands under the name is read, so one that is no file to read (a folder, a link to
    // nothing, a FIFO) is named with why, as a bad file is; only a missing one says nothing.
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(mic_path, ec))) {
        if (is_regular(calibration_path))
            _report_once(calibration_path, calibration_path.string() + " has no " + std::string(MIC_ARRAY_FILENAME) +
                                               " beside it; " + foundation::quoted(group) +
                                               " gets no DoA camera window");
        return {};
    }

    Object description;
    try {
        description = read_mic_array(mic_path);
    } catch (const MicArrayError& error) {
        _report_once(mic_path, "ignoring " + mic_path.string() + ": " + error.what());
        return {};
    }

    Object camera, viz;
    std::optional<Value> vid_pid;
    for (const auto& [key, value] : description) {
        if (key == "camera_vid_pid") {
            vid_pid = value;
        } else if (one_of(VIZ_KEYS, key)) {
            viz.set(key, value);
        } else if (one_of(CAMERA_BLOCK_KEYS, key)) {
            camera.set(key, value);
        }
    }
    // A file's own `array` keeps its place but never names a preset board: a kit described by a
    // mic array file always runs the tracker on the geometry of that file.
    camera.set("array", Value(doa::GENERIC_ARRAY));

    Object profile;
    if (vid_pid) profile.set("doa_camera_vid_pid", std::move(*vid_pid));
    profile.set("doa_camera", Value(std::move(camera)));
    if (!viz.empty()) profile.set("doa_viz", Value(std::move(viz)));
    profile.set("_mic_array_file", Value(mic_path.string()));
    if (is_regular(calibration_path)) profile.set("_shipped_calibration", Value(calibration_path.string()));
    return profile;
}

void _report_once(const fs::path& path, std::string_view message) {
    auto& set = reported();
    std::lock_guard lock(set.mutex);
    if (!set.paths.insert(path.string()).second) return;
    foundation::write_err("[plugin] " + std::string(message) + "\n");
}

}  // namespace tarkel::kits
