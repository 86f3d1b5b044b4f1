#pragma once
#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class FileWidget;

namespace tarkel::gui {

class LoadedFile;
class PanesSlice;
class WindowContext;

/// The track registry: loading recordings into `_files`, drops, closing, undo, duplicate and swap,
/// the file widgets in display order (the context's `_file_widgets`), and the kit drop-down's
/// lists and gates. Needs the panes slice for the tracks it creates.
class FilesSlice {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    /// Family labels never listed, on any channel.
    static constexpr std::array<std::string_view, 0> _ALWAYS_HIDDEN_KITS{};

    FilesSlice(WindowContext& ctx, PanesSlice& panes);
    FilesSlice(const FilesSlice&) = delete;
    FilesSlice& operator=(const FilesSlice&) = delete;

    // ---- kit drop-down lists and gates (over the process-wide kit registry) ----

    /// The families the kit drop-down lists, in the registry's order ("External" first, loaded
    /// plug-in families last), cut to the release channel; computed afresh on every call.
    [[nodiscard]] QStringList _hw_labels_for() const;
    /// Listed on the development channel unless always hidden; on the stable channel when the
    /// family shows there or is a plug-in family loaded since start.
    [[nodiscard]] bool _kit_visible_in_ui(std::string_view family) const;
    /// One flag per label for a recorder slot: "External" exactly on generic-device routing, any
    /// other label when its routing, then rate, then width gate passes. The input format is the
    /// take's once `lf` holds frames, else the selected input device's.
    [[nodiscard]] std::vector<bool> _recorder_hw_enabled(const QStringList& labels,
                                                         const LoadedFile* lf = nullptr) const;
    /// Whether an input `n_ch` channels wide can drive the kit, or the family judged by its first
    /// member; no label, "", "External" and a kit without a channel requirement always fit.
    [[nodiscard]] bool _family_fits_input_channels(std::optional<std::string_view> family_or_kit, int n_ch) const;

    // ---- opening and closing recordings ----

    /// Opens the dropped or chosen paths as recordings (the window's one drop entry).
    void _on_drop(const QStringList& paths);
    /// Closes the recording under `key` as the user's × does: its widget, panes and loads go, and
    /// an undo entry keeps it.
    void _on_file_remove_requested(const std::string& key);
    /// The Undo key: brings back the newest closed recording or removed track.
    void _undo();

private:
    WindowContext& ctx_;
    PanesSlice& panes_;
};

}  // namespace tarkel::gui
