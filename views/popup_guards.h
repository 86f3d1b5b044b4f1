#pragma once
#include <QtCore/QObject>  // base of PopupReleaseSwallowFilter

// A popup opened by a mouse press must not close at the release of that same press, which lands
// outside a menu placed above its combo. One application-wide filter consumes that release.
//
//     if (QGuiApplication::mouseButtons() != Qt::NoButton) PopupReleaseSwallowFilter::instance().arm();
//     menu->popup(pos);
//
// GUI thread only.
namespace tarkel::views {

/// Armed, it consumes the next mouse-button release anywhere in the application, once; the next
/// press disarms it without being consumed, so a release that never came (the button was let go
/// while another application had the pointer) cannot eat a later click.
class PopupReleaseSwallowFilter : public QObject {
    Q_OBJECT
public:
    /// The program's one filter, made and installed on the application at the first call; it lives
    /// for the rest of the program. Made without an application, it is never installed.
    static PopupReleaseSwallowFilter& instance();

    void arm() { armed_ = true; }
    [[nodiscard]] bool armed() const { return armed_; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PopupReleaseSwallowFilter() = default;

    bool armed_ = false;
};

}  // namespace tarkel::views
