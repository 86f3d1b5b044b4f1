// A slice other than the render slice telling the others that a load finished.
#include "gui/render_slice.h"

void announce(tarkel::gui::RenderSlice& render) { render.load_events().loaded.publish("/x/a.wav"); }
