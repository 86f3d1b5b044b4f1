/*
 * Keeps the decoded picture at full size and puts a scaled copy in the label; set_png and
 * resizeEvent both end in _rescale, which makes that copy afresh.
 */
#include "views/figure_label.h"

#include <QtGui/QResizeEvent>

namespace tarkel::views {

FigureLabel::FigureLabel(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setMinimumSize(320, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void FigureLabel::set_png(std::optional<std::string_view> data) {
    QPixmap picture;
    // Empty bytes never reach the decoder.
    if (data && !data->empty() &&
        picture.loadFromData(reinterpret_cast<const uchar*>(data->data()), static_cast<uint>(data->size()), "PNG")) {
        _pixmap = std::move(picture);
    } else {
        // Dropping the picture also keeps a later resize from bringing the previous figure back.
        _pixmap.reset();
    }
    _rescale();
}

void FigureLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    _rescale();
}

void FigureLabel::_rescale() {
    if (!_pixmap) {
        clear();
        return;
    }
    const QSize target = size();
    if (target.width() <= 0 || target.height() <= 0) return;
    // The tighter side decides: an 800 × 400 picture in a 400 × 400 label becomes 400 × 200.
    setPixmap(_pixmap->scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace tarkel::views
