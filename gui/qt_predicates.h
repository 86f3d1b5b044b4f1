#pragma once
#include "foundation/json_value.h"  // Object returned by value

#include <QtCore/QPointer>

#include <string_view>

class QSettings;

// The kit and take predicates that read Qt's own objects: the settings store and widgets. The rest
// are Qt-free in gui/model/gui_predicates.h. GUI thread.
namespace tarkel::gui {

/// The DoA view settings stored under `key` as JSON text: the object it holds, or an empty record
/// for a missing key, an empty text, a text that is not JSON and a document that is no object.
/// Never fails.
[[nodiscard]] foundation::Object _stored_doa_view(const QSettings& settings, std::string_view key);

/// Whether the widget behind a guarded reference still exists: false once its Qt object has been
/// deleted (a hidden widget is alive). The window's caches of per-file windows ask this before
/// touching what they hold.
template <class Widget>
[[nodiscard]] bool _widget_alive(const QPointer<Widget>& widget) {
    return !widget.isNull();
}

}  // namespace tarkel::gui
