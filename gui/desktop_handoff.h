#pragma once
#include "foundation/runtime_paths.h"  // ShippedFolders, the default of the icon lookup

#include <filesystem>
#include <string_view>

// What the program hands to the desktop and takes from it outside its own windows: every file or
// folder it shows (manuals, the log, the settings and benchmark files, the plug-in, sample and
// calibration folders) goes through _reveal_in_os, and the shipped icon becomes the window icon.
// GUI thread.
namespace tarkel::gui {

/// The {error} text when the desktop refuses a file or a folder. Not translated: it stands for the
/// system's own message.
inline constexpr std::string_view NO_APPLICATION_FOR_FILE = "no application is registered for this file";
inline constexpr std::string_view NO_FILE_MANAGER = "no file manager is registered";

/// Hands `path` (a file or a folder) to the desktop's default handler as a local-file URL; true
/// when the desktop took it. Neither checks that the path exists nor waits for the application;
/// an error raised inside reaches the caller.
bool _reveal_in_os(const std::filesystem::path& path);

/// Sets the application's window icon from the shipped icon; leaves Qt's default (and says
/// nothing) without one. True when an icon was set. After the QApplication exists.
bool install_window_icon(const foundation::ShippedFolders& folders = foundation::shipped_folders());

}  // namespace tarkel::gui
