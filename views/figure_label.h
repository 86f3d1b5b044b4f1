#pragma once
#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>  // base class

#include <optional>
#include <string_view>

class QResizeEvent;

namespace tarkel::views {

/// Shows a rendered figure scaled to the label with its aspect kept (centred, smooth), scaled
/// again on every resize from the full-size picture, never from the copy on screen, so any run of
/// shrinking and enlarging shows the figure as sharp as one scaling of it. At least 320 × 240,
/// expanding both ways. GUI thread.
class FigureLabel : public QLabel {
public:
    explicit FigureLabel(QWidget* parent = nullptr);

    /// Shows the PNG file `data`; none, empty or undecodable bytes empty the label, silently.
    void set_png(std::optional<std::string_view> data);
    /// The full-size picture shown; none while the label is empty.
    [[nodiscard]] const std::optional<QPixmap>& full_picture() const { return _pixmap; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _rescale();

    std::optional<QPixmap> _pixmap;
};

}  // namespace tarkel::views
