#pragma once
#include <string_view>

// Which dropped files the window takes, decided by name alone: recordings, plug-ins and
// beamformer calibrations, the kinds the File menu loads. The drop targets run this over each
// dragged regular file; the drop handler routes each delivered path to its loader with the same
// two predicates. Every comparison is made on the text with its ASCII letters lowered, so
// "b.FLAC" is a recording on every platform. No file access; any thread.
namespace tarkel::gui {

/// A plug-in by its name: a plug-in archive (the final component ends with ".tar.bz2" or ".zip"),
/// else a final component whose last suffix is one of the plug-in file suffixes (".vmp2", ".vmp",
/// ".dll"); a name whose only dot leads (".vmp") has no suffix. What an archive holds is decided
/// when the plug-in loader opens it.
[[nodiscard]] bool _is_plugin_path(std::string_view path);

/// A beamformer calibration file the window takes: the path ends with ".dod" and the development
/// channel is active (on the stable channel calibrations are no file the window takes).
[[nodiscard]] bool _is_dod_path(std::string_view path, bool dev_channel);
/// The same on the process's release channel (kits::dev_channel()).
[[nodiscard]] bool _is_dod_path(std::string_view path);

/// Whether the window takes a dropped file by its name: the whole path ends with a recording
/// suffix, else it is a plug-in, else a calibration file, tested in that order.
[[nodiscard]] bool is_droppable_path(std::string_view path, bool dev_channel);

}  // namespace tarkel::gui
