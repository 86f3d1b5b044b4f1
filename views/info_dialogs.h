#pragma once
#include "foundation/error.h"          // TextFileError's base
#include "foundation/runtime_paths.h"  // ShippedFolders, the default of every lookup

#include <QtCore/QString>
#include <QtWidgets/QDialog>  // base of both dialogs

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

class QTabWidget;

// The shipped text files of the Help menu, the change history and the licence notices, and the
// two dialogs that show them as plain text in a monospace font without wrapping, so that columns
// line up as written. Each file is looked up in the program folder first (when there is one), then
// in the source root; the first candidate that exists is read, and a later one is never tried:
//
//     const auto [application, library] = tarkel::views::_load_third_party_licenses();
//
// A file that exists but cannot be read (a folder, no permission, not valid UTF-8) throws
// TextFileError, which the menu's slot guard turns into a crash report: no dialog opens and the
// window goes on. GUI thread.
namespace tarkel::views {

inline constexpr std::string_view _LICENSES_FILENAME = "THIRD_PARTY_LICENSES.txt";
inline constexpr std::string_view _VMBLOCK_LICENSES_FILENAME = "THIRD_PARTY_LICENSES_vmblock.txt";
/// The block library's notices below the source root.
inline constexpr std::string_view _VMBLOCK_LICENSES_SOURCE = "vmblock/library_header/tarkels/THIRD_PARTY_LICENSES.txt";
inline constexpr std::string_view _CHANGELOG_FILENAME = "CHANGELOG.txt";

/// A shipped text file that exists and cannot be read: "cannot read {path}: {reason}".
class TextFileError : public Error {
public:
    TextFileError(const std::filesystem::path& path, const std::string& reason);
};

/// The whole text of the first candidate that exists (any kind of entry, links followed),
/// decoded strictly as UTF-8 with a byte-order mark kept as U+FEFF and CR LF and lone CR read as
/// LF; "" when none exists. Throws TextFileError for the first existing one that cannot be read.
[[nodiscard]] QString _read_first(const std::vector<std::filesystem::path>& candidates);

/// (the application's notices, the block library's notices), each "" when found nowhere.
[[nodiscard]] std::pair<QString, QString> _load_third_party_licenses(
    const foundation::ShippedFolders& folders = foundation::shipped_folders());

/// The change history, "" when found nowhere.
[[nodiscard]] QString _load_changelog(const foundation::ShippedFolders& folders = foundation::shipped_folders());

}  // namespace tarkel::views

/// The licence notices: an "Application" tab, and an "Audio Processing Library" tab when the block
/// library's notices were found and are not empty. 760 x 640, resizable; Close accepts. Outside any
/// namespace, so that tr() uses the context "LicensesDialog". Throws what _read_first throws.
class LicensesDialog : public QDialog {
    Q_OBJECT
public:
    explicit LicensesDialog(QWidget* parent = nullptr,
                            const tarkel::foundation::ShippedFolders& folders = tarkel::foundation::shipped_folders());

    /// One tab per text shown.
    QTabWidget* tabs;
};

/// The change history in one view. 760 x 640, resizable; Close accepts. Context "ChangelogDialog".
/// Throws what _read_first throws.
class ChangelogDialog : public QDialog {
    Q_OBJECT
public:
    explicit ChangelogDialog(QWidget* parent = nullptr,
                             const tarkel::foundation::ShippedFolders& folders = tarkel::foundation::shipped_folders());
};
