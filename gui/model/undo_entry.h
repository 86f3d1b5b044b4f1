#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// What the Undo key can bring back: a closed recording or a removed track. An entry holds names,
// numbers and texts only (no audio, no widget), so the stack stays small and never keeps anything
// alive. The two kinds are distinct types, so an entry of a kind the window does not know cannot
// be pushed at all.
namespace tarkel::gui {

/// One track of a closed recording, as its pane stood.
struct PaneDescription {
    /// The pane's algo key ("(None)" for the placeholder row).
    std::string source;
    std::optional<std::string> variant;
    /// Pipeline rate, Hz.
    int sample_rate = 0;
    int gain_db = 0;
};

/// A recording closed with its close button.
struct FileUndoEntry {
    /// The recording's file on disk (never a "#N" key).
    std::string path;
    /// The kit drop-down's label.
    std::string hardware;
    /// Its tracks in pane order.
    std::vector<PaneDescription> processors;
};

/// A track removed with its own × from a recording that stays open.
struct PaneUndoEntry {
    /// The file key of the recording that held it; Swap rewrites it.
    std::string file_path;
    std::string source;
    std::optional<std::string> variant;
    /// Pipeline rate, Hz.
    int sample_rate = 0;
    int gain_db = 0;
    /// The colour the pane was drawn in.
    std::optional<std::string> color;
};

using UndoEntry = std::variant<FileUndoEntry, PaneUndoEntry>;

/// The undo stack keeps this many entries, the newest.
inline constexpr std::size_t UNDO_STACK_LIMIT = 10;

}  // namespace tarkel::gui
