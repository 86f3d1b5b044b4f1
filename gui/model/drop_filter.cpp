/*
 * Sorts paths by how their names end into recordings, plug-ins and calibrations; is_droppable_path
 * joins the three tests with short-circuiting ors, so a later one runs only when those before it
 * fail.
 */
#include "gui/model/drop_filter.h"

#include "foundation/file_io.h"
#include "foundation/text.h"
#include "gui/model/gui_constants.h"
#include "kits/plugin_archive.h"
#include "kits/tarkel_config.h"

#include <algorithm>
#include <string>

namespace tarkel::gui {
namespace {

constexpr std::string_view DOD_SUFFIX = ".dod";

// Only the path is lowered, so an entry of SUPPORTED_INPUT_EXTS must be lower-case to match.
bool is_recording_path(std::string_view path) {
    const std::string lowered = foundation::ascii_lower(path);
    return std::any_of(SUPPORTED_INPUT_EXTS.begin(), SUPPORTED_INPUT_EXTS.end(),
                       [&](std::string_view ext) { return lowered.ends_with(ext); });
}

// No stem is required: "A.DOD" passes, and so does a file named just ".dod".
bool has_dod_suffix(std::string_view path) { return foundation::ascii_lower(path).ends_with(DOD_SUFFIX); }

}  // namespace

bool _is_plugin_path(std::string_view path) {
    // Archives need their own test: the last suffix of "x.tar.bz2" is just ".bz2", which is no
    // plug-in suffix.
    if (kits::is_plugin_archive(std::string(path))) return true;
    const std::string name = foundation::final_component(std::string(path));
    const std::string suffix = foundation::ascii_lower(foundation::file_name_suffix(name));
    return std::find(kits::PLUGIN_SUFFIXES.begin(), kits::PLUGIN_SUFFIXES.end(), suffix) != kits::PLUGIN_SUFFIXES.end();
}

bool _is_dod_path(std::string_view path, bool dev_channel) { return dev_channel && has_dod_suffix(path); }

// The channel is asked only for a calibration's name: the first ask loads the kit configuration.
bool _is_dod_path(std::string_view path) { return has_dod_suffix(path) && kits::dev_channel(); }

bool is_droppable_path(std::string_view path, bool dev_channel) {
    return is_recording_path(path) || _is_plugin_path(path) || _is_dod_path(path, dev_channel);
}

}  // namespace tarkel::gui
