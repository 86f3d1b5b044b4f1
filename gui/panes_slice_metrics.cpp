// The benchmark metrics of the track panes: the platform they are read for.
#include "gui/panes_slice.h"
#include "gui/window_context.h"

#include <QtWidgets/QComboBox>

namespace tarkel::gui {

void PanesSlice::_on_chipset_changed(int index) {
    QComboBox* combo = ctx_.ui.chipset_combo;
    if (!combo || index < 0) return;
    ctx_.settings.setValue("chipset", combo->itemData(index));
    // TODO: refresh every pane's metric rows for the new platform once the panes show metrics;
    // until then only the choice is remembered.
}

}  // namespace tarkel::gui
