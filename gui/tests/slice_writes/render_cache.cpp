// Another slice emptying the render cache itself, where RenderSlice::drop_cache is the way.
#include "gui/render_slice.h"

void empty(tarkel::gui::RenderSlice& render) { render._proc_cache.clear(); }
