#pragma once
#include <QtCore/QRect>

// How the manual crops a figure "scene.png#part" out of its scene's picture: the part's rectangle
// with this margin round it, as far as the picture reaches, so that the widgets' edges show. The
// manual's figure test holds the margin to the part's own background.
namespace tarkel::tools {

/// The margin, in the picture's pixels, kept round a part.
inline constexpr int REGION_MARGIN = 6;

/// The rectangle a figure of `part` shows in a picture of `picture`'s rectangle.
[[nodiscard]] inline QRect figure_crop(const QRect& part, const QRect& picture) {
    return part.adjusted(-REGION_MARGIN, -REGION_MARGIN, REGION_MARGIN, REGION_MARGIN) & picture;
}

}  // namespace tarkel::tools
