// Another slice forgetting the plug-in builds loaded itself, where the plug-ins slice's loading
// and reloading are the way.
#include "gui/plugins_slice.h"

void forget(tarkel::gui::PluginsSlice& plugins) { plugins._loaded_plugin_paths.clear(); }
