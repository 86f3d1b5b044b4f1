#include "plot/layout.h"

#include "plot/scale.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarkel::plot {
namespace {

// Widens `extent` to take in [lo, hi].
void take_in(std::optional<Range>& extent, double lo, double hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) return;
    if (lo > hi) std::swap(lo, hi);
    if (!extent) {
        extent = Range{lo, hi};
    } else {
        extent->lo = std::min(extent->lo, lo);
        extent->hi = std::max(extent->hi, hi);
    }
}

void take_in_value(std::optional<Range>& extent, double value, Scale scale) {
    if (scale == Scale::log10 && !(value > 0.0)) return;
    take_in(extent, value, value);
}

std::optional<std::size_t> bottom_visible_panel(const Figure& figure) {
    for (std::size_t i = figure.panels.size(); i-- > 0;) {
        if (figure.panels[i].visible) return i;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::optional<PixelRect>> panel_frames(const Figure& figure) {
    const double width = figure.size.width_px();
    const double height = figure.size.height_px();
    std::vector<std::size_t> shown;
    double ratio_sum = 0.0;
    for (std::size_t i = 0; i < figure.panels.size(); ++i) {
        if (!figure.panels[i].visible) continue;
        shown.push_back(i);
        ratio_sum += figure.height_ratios.empty() ? 1.0 : figure.height_ratios[i];
    }
    std::vector<std::optional<PixelRect>> frames(figure.panels.size());
    if (shown.empty()) return frames;
    const auto n = static_cast<double>(shown.size());

    PixelRect box{0.0, 0.0, width, height};
    double gap_px = figure.gap;
    if (const auto& m = figure.margins) {
        box = {m->left * width, (1.0 - m->top) * height, (m->right - m->left) * width, (m->top - m->bottom) * height};
        // The gap is a fraction of the mean panel height: n panels and n - 1 gaps fill the box.
        const double mean_panel = box.height / (n + figure.gap * (n - 1.0));
        gap_px = figure.gap * mean_panel;
    }
    const double panels_height = std::max(0.0, box.height - gap_px * (n - 1.0));
    double top = box.top;
    for (std::size_t i : shown) {
        const double ratio = figure.height_ratios.empty() ? 1.0 : figure.height_ratios[i];
        const double h = panels_height * ratio / ratio_sum;
        frames[i] = PixelRect{box.left, top, box.width, h};
        top += h + gap_px;
    }
    return frames;
}

PixelRect data_view(const Panel& panel, PixelRect frame, double title_height_px) {
    const InnerMargins& m = panel.inner_margins;
    const double left = m.left + panel.y.extent_px.value_or(0.0);
    const double top = m.top + title_height_px;
    const double bottom = m.bottom + panel.x.extent_px.value_or(0.0);
    return {frame.left + left, frame.top + top, std::max(0.0, frame.width - left - m.right),
            std::max(0.0, frame.height - top - bottom)};
}

std::optional<Range> data_extent(const Panel& panel, Dimension dimension, Scale scale) {
    const bool along_x = dimension == Dimension::x;
    std::optional<Range> extent;
    for (const Item& item : panel.items) {
        std::visit(
            [&](const auto& it) {
                using T = std::decay_t<decltype(it)>;
                if (!it.visible) return;
                if constexpr (std::is_same_v<T, Curve>) {
                    const std::size_t count = it.drawn_points();
                    for (std::size_t i = 0; i < count; ++i) {
                        const double other = along_x ? it.y_at(i) : (*it.x)[i];
                        if (!std::isfinite(other)) continue;  // a gap in the line draws nothing there
                        take_in_value(extent, along_x ? (*it.x)[i] : it.y_at(i), scale);
                    }
                } else if constexpr (std::is_same_v<T, Image>) {
                    if (along_x) {
                        take_in(extent, it.rect.x, it.rect.x + it.rect.width);
                    } else {
                        take_in(extent, it.rect.y, it.rect.y + it.rect.height);
                    }
                } else if constexpr (std::is_same_v<T, HBars>) {
                    if (it.spans.empty()) return;
                    if (!along_x) {
                        take_in(extent, it.row - 0.5 * it.height, it.row + 0.5 * it.height);
                        return;
                    }
                    for (const auto& [start, end] : it.spans) take_in(extent, start, end);
                } else if constexpr (std::is_same_v<T, VSpan>) {
                    if (along_x) take_in(extent, it.x0, it.x1);
                } else if constexpr (std::is_same_v<T, VLine>) {
                    if (along_x) take_in_value(extent, it.x, scale);
                }
            },
            item);
    }
    if (extent && scale == Scale::log10 && !(extent->lo > 0.0)) {
        // An image or bar reaching zero or below: only its positive part can show.
        if (!(extent->hi > 0.0)) return std::nullopt;
        extent->lo = extent->hi;
    }
    return extent;
}

const Axis& x_axis_in_charge(const Figure& figure, std::size_t index) {
    if (figure.shared_x) {
        if (const auto bottom = bottom_visible_panel(figure)) return figure.panels[*bottom].x;
    }
    return figure.panels.at(index).x;
}

Range x_view_range(const Figure& figure, std::size_t index) {
    const Axis& axis = x_axis_in_charge(figure, index);
    if (!figure.shared_x) return view_range(axis, data_extent(figure.panels.at(index), Dimension::x, axis.scale()));
    std::optional<Range> extent;
    for (const Panel& panel : figure.panels) {
        if (!panel.visible) continue;
        if (const auto part = data_extent(panel, Dimension::x, axis.scale())) take_in(extent, part->lo, part->hi);
    }
    return view_range(axis, extent);
}

Range y_view_range(const Figure& figure, std::size_t index) {
    const Panel& panel = figure.panels.at(index);
    return view_range(panel.y, data_extent(panel, Dimension::y, panel.y.scale()));
}

std::vector<const Item*> drawing_order(const Panel& panel) {
    std::vector<const Item*> order;
    for (const Item& item : panel.items) {
        if (std::visit([](const auto& it) { return it.visible; }, item)) order.push_back(&item);
    }
    std::stable_sort(order.begin(), order.end(), [](const Item* a, const Item* b) {
        auto z = [](const Item* item) { return std::visit([](const auto& it) { return it.z; }, *item); };
        return z(a) < z(b);
    });
    return order;
}

}  // namespace tarkel::plot
