#pragma once
#include <string>

class QWidget;

// The tool windows the launchers slice opens, as the slices built before it ask after them (the
// plug-ins slice before it clears the caches, the recorder while a take starts and feeds its
// camera video). The launchers slice needs the recorder and is built after it; once built it
// hands itself down to both, and it takes itself back when it goes. The GUI thread.
namespace tarkel::gui {

class LauncherWindows {
public:
    /// Whether any Transcription window is registered, shown or hidden.
    [[nodiscard]] virtual bool _has_transcription_windows() const = 0;
    /// Brings the DoA window open on the file key, if any, to the front.
    virtual void _raise_doa_window(const std::string& path) = 0;
    /// The DoA window open on the file key, or null.
    [[nodiscard]] virtual QWidget* _doa_window_for(const std::string& path) const = 0;

protected:
    LauncherWindows() = default;
    ~LauncherWindows() = default;
    LauncherWindows(const LauncherWindows&) = default;
    LauncherWindows& operator=(const LauncherWindows&) = default;
};

}  // namespace tarkel::gui
