/*
 * Picks a recorder slot's routing: recorded frames bind it to their take, otherwise the selection
 * decides.
 */
#include "gui/model/selected_input.h"

#include "gui/model/loaded_file.h"

namespace tarkel::gui {

bool SelectedInput::slot_live_audiodev(const LoadedFile* lf) const {
    if (lf && lf->audio().frames() > 0) return !lf->capture_is_quonn();
    return live_audiodev();
}

}  // namespace tarkel::gui
