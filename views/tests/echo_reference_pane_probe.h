#pragma once
#include "views/echo_reference_pane.h"
#include "views/tests/display_pane_probe.h"  // base class

class QLabel;
class QProgressBar;

namespace tarkel::views::testing {

/// What the echo-reference pane's tests and screenshot scenes read of an EchoReferencePane beyond
/// its public interface; what it shares with the track pane comes from DisplayPaneProbe.
class EchoReferencePaneProbe : public DisplayPaneProbe {
public:
    explicit EchoReferencePaneProbe(EchoReferencePane& pane) : DisplayPaneProbe(pane), pane_(pane) {}

    [[nodiscard]] bool editable() const { return pane_.editable_; }
    [[nodiscard]] QLabel* title() const { return pane_.title_; }
    [[nodiscard]] QLabel* name_label() const { return pane_.name_label_; }
    [[nodiscard]] QLabel* reading_label() const { return pane_.reading_label_; }
    [[nodiscard]] QProgressBar* reading_bar() const { return pane_.reading_bar_; }
    [[nodiscard]] EchoReferencePane::PlaceholderKind placeholder_kind() const { return pane_.placeholder_kind_; }

private:
    EchoReferencePane& pane_;
};

}  // namespace tarkel::views::testing
