#pragma once
#include "updater/linsparkle.h"  // LinSparkle::Check

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The check that LinSparkle runs past its guard, in order: the feed and its first enclosure, the
// platform, the version against foundation::VERSION, the install location, the browser or the
// in-place offer; on Yes the staging folder, the download on a worker behind a cancelable
// progress dialog (streamed to disk, read no further than one byte past the declared length), the Ed25519
// signature of the whole file against the configured key (the file mapped where it lies, never
// copied into memory), and the rename into place.
// Nothing is moved into place unless its signature verifies; every failure it catches ends in one
// critical box after the partial download is removed, a cancel in none.
namespace tarkel::updater {

class Process;
class UpdaterUi;
class UpdateRequests;

/// The file name a download of `url` is staged under: the last segment of its decoded path,
/// skipping empty and "." segments; "TarkelStudio-update.run" when none remains, for "..", and for
/// a segment holding a control character or U+007F or longer than 255 bytes.
[[nodiscard]] std::string installer_file_name(std::string_view url);

/// The staging folder: "updates" in foundation::user_data_dir().
[[nodiscard]] std::filesystem::path staging_folder();

/// What a check works through.
struct CheckServices {
    std::shared_ptr<UpdaterUi> ui;
    std::shared_ptr<UpdateRequests> requests;
    /// Runs the installer and starts the new program.
    std::shared_ptr<Process> process;
    /// The install root, asked once per check; _install_root in the program.
    std::function<std::optional<std::filesystem::path>()> install_root = _install_root;
};

/// The check over `services`.
[[nodiscard]] LinSparkle::Check update_check(CheckServices services);

}  // namespace tarkel::updater
