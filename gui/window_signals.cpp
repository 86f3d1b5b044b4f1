/*
 * Registers SampleDlOutcome with Qt so queued signals can carry it.
 */
#include "gui/window_signals.h"

namespace tarkel::gui {

WindowSignals::WindowSignals() { qRegisterMetaType<SampleDlOutcome>(); }

}  // namespace tarkel::gui
