/*
 * Loads a shipped picture and trims its empty margins. The path lookup feeds the loader, whose
 * pixmap goes straight to the cropper. The cropper counts content pixels per row and column, then
 * cuts to the outermost lines that hold enough of them.
 */
#include "views/pellow_pixmap.h"

#include <QtCore/QString>
#include <QtGui/QImage>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarkel::views {

QPixmap _load_pellow_pixmap(std::string_view filename) {
    return _load_pellow_pixmap(filename, foundation::shipped_folders());
}

QPixmap _load_pellow_pixmap(std::string_view filename, const foundation::ShippedFolders& folders) {
    const std::optional<std::filesystem::path> found = foundation::find_shipped_file(filename, folders);
    if (!found) return QPixmap();
    return _crop_to_content(QPixmap(QString::fromStdString(found->string())));
}

QPixmap _crop_to_content(const QPixmap& pix) {
    if (pix.isNull()) return pix;
    // This format fixes the byte order as red, green, blue, alpha on every platform, which the
    // px[0] to px[3] reads below rely on.
    const QImage image = pix.toImage().convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) return pix;
    const int w = image.width(), h = image.height();
    // A 450 by 300 image gives 4, so a line needs at least 5 content pixels and a few stray specks
    // do not widen the box.
    const int thresh = std::max(1, static_cast<int>(0.01 * std::max(w, h)));
    std::vector<int> row_counts(static_cast<std::size_t>(h)), column_counts(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* px = image.constScanLine(y);
        for (int x = 0; x < w; ++x, px += 4) {
            const bool opaque = px[3] > 32;
            const bool darker = px[0] < 230 || px[1] < 230 || px[2] < 230;
            if (!opaque || !darker) continue;
            ++row_counts[static_cast<std::size_t>(y)];
            ++column_counts[static_cast<std::size_t>(x)];
        }
    }
    auto span_of = [thresh](const std::vector<int>& counts) -> std::optional<std::pair<int, int>> {
        const auto is_content = [thresh](int count) { return count > thresh; };
        const auto first = std::find_if(counts.begin(), counts.end(), is_content);
        if (first == counts.end()) return std::nullopt;
        const auto last = std::find_if(counts.rbegin(), counts.rend(), is_content);
        // The end is exclusive: counts {0, 9, 9, 0} with threshold 1 give {1, 3}, so end minus
        // start is the size, 2.
        return std::pair{static_cast<int>(first - counts.begin()), static_cast<int>(counts.rend() - last)};
    };
    const auto rows = span_of(row_counts);
    const auto columns = span_of(column_counts);
    if (!rows || !columns) return pix;
    const auto [y0, y1] = *rows;
    const auto [x0, x1] = *columns;
    if (x0 == 0 && y0 == 0 && x1 == w && y1 == h) return pix;
    return pix.copy(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace tarkel::views
