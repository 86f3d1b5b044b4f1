// The signal's meta-object is generated for this file's header.
#include "gui/window_signals.h"
