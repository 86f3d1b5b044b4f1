#pragma once
#include "foundation/runtime_paths.h"  // ShippedFolders taken by reference

#include <QtGui/QPixmap>  // returned by value

#include <string_view>

// The Pellow device's picture for the DoA sphere view: found among the shipped files, loaded and
// cropped to its content, so the transparent and near-white margins an exported image carries
// neither stretch the device's rectangle nor push the device off centre. GUI thread only.
namespace tarkel::views {

/// The cropped picture of the first of (the bundle folder)/`filename` and (the source root)/
/// `filename` that exists, or a null pixmap when neither does. A file that does not decode gives a
/// null pixmap and the other candidate is not tried. Raises nothing, writes nothing.
[[nodiscard]] QPixmap _load_pellow_pixmap(std::string_view filename);

/// The same over the folders given.
[[nodiscard]] QPixmap _load_pellow_pixmap(std::string_view filename, const foundation::ShippedFolders& folders);

/// `pix` cut to its content box: the rows and columns holding more than max(1, 1 % of the larger
/// side) pixels that are opaque (alpha above 32) and darker than near-white (a channel below 230).
/// `pix` itself when it is null, has no content row or column, or its box is the whole image.
[[nodiscard]] QPixmap _crop_to_content(const QPixmap& pix);

}  // namespace tarkel::views
