/*
 * Works out the geometry of a figure without drawing it: fractions, ratios and measured reaches
 * become pixel rectangles, item data becomes axis ranges, and polar samples become runs of pixel
 * points. A panel's place narrows in stages, from its frame in the figure to the boxes for data
 * and colour bar or to the view inside its margins. The range functions first gather the extent of
 * the visible items and leave the final choice to view_range. Frame lists keep one entry per
 * panel, empty for a hidden one, so panel indices stay valid. No state is kept between calls.
 */
#include "plot/layout.h"

#include "plot/scale.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace tarkel::plot {
namespace {

// Widens `extent` to take in [lo, hi].
void take_in(std::optional<Range>& extent, double lo, double hi) {
    // One non-finite end discards the whole interval, so a stray NaN or infinity cannot spoil an
    // extent gathered so far.
    if (!std::isfinite(lo) || !std::isfinite(hi)) return;
    // Ends may come in either order, as from an image of negative width or a mesh with descending
    // centres.
    if (lo > hi) std::swap(lo, hi);
    if (!extent) {
        extent = Range{lo, hi};
    } else {
        extent->lo = std::min(extent->lo, lo);
        extent->hi = std::max(extent->hi, hi);
    }
}

void take_in_value(std::optional<Range>& extent, double value, Scale scale) {
    // A logarithmic axis has no place for zero or below; the negated test turns away NaN as well.
    if (scale == Scale::log10 && !(value > 0.0)) return;
    take_in(extent, value, value);
}

std::optional<std::size_t> bottom_visible_panel(const Figure& figure) {
    // The index is unsigned, so it is tested before it is decremented and the loop ends cleanly
    // after panel 0, or at once without panels.
    for (std::size_t i = figure.panels.size(); i-- > 0;) {
        if (figure.panels[i].visible) return i;
    }
    return std::nullopt;
}

}  // namespace

// Splits the figure, or the box its margins leave, among the visible panels. Hidden ones take
// neither room nor a gap.
std::vector<std::optional<PixelRect>> panel_frames(const Figure& figure) {
    const double width = figure.size.width_px();
    const double height = figure.size.height_px();
    const bool row = figure.arrangement == Arrangement::row;
    std::vector<std::size_t> shown;
    double ratio_sum = 0.0;
    for (std::size_t i = 0; i < figure.panels.size(); ++i) {
        if (!figure.panels[i].visible) continue;
        shown.push_back(i);
        // Ratios are looked up by the panel's own index, so a non-empty height_ratios needs
        // entries for hidden panels that precede a visible one. A row ignores them and shares its
        // width equally.
        ratio_sum += row || figure.height_ratios.empty() ? 1.0 : figure.height_ratios[i];
    }
    std::vector<std::optional<PixelRect>> frames(figure.panels.size());
    if (shown.empty()) return frames;
    const auto n = static_cast<double>(shown.size());

    PixelRect box{0.0, 0.0, width, height};
    // Without margins the gap is already in pixels; with margins it is a fraction and is converted
    // below.
    double gap_px = figure.gap;
    if (const auto& m = figure.margins) {
        // Margins are fractions measured from the figure's left and bottom edges, while pixels
        // count down from the top. With a height of 400, top 0.9 and bottom 0.1 give a box
        // starting at 40 and 320 high.
        box = {m->left * width, (1.0 - m->top) * height, (m->right - m->left) * width, (m->top - m->bottom) * height};
        // The gap is a fraction of the mean panel extent: n panels and n - 1 gaps fill the box.
        const double mean_panel = (row ? box.width : box.height) / (n + figure.gap * (n - 1.0));
        // With a box 220 high, two panels and a gap of 0.2, the mean panel is 220 / 2.2 = 100 and
        // the gap 20, which leaves 200 for the panels.
        gap_px = figure.gap * mean_panel;
    }
    const double along = row ? box.width : box.height;
    const double panels_extent = std::max(0.0, along - gap_px * (n - 1.0));
    double start = row ? box.left : box.top;
    for (std::size_t i : shown) {
        const double ratio = row || figure.height_ratios.empty() ? 1.0 : figure.height_ratios[i];
        const double extent = panels_extent * ratio / ratio_sum;
        frames[i] = row ? PixelRect{start, box.top, extent, box.height} : PixelRect{box.left, start, box.width, extent};
        start += extent + gap_px;
    }
    return frames;
}

// Places the frames so that what sticks out of each panel, given as its reach on the four sides,
// still fits in the figure with pad_px to spare.
std::vector<std::optional<PixelRect>> tight_frames(const Figure& figure, const std::vector<Reach>& reach,
                                                   double pad_px) {
    const double width = figure.size.width_px();
    const double height = figure.size.height_px();
    const bool row = figure.arrangement == Arrangement::row;
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < figure.panels.size(); ++i)
        if (figure.panels[i].visible) shown.push_back(i);
    std::vector<std::optional<PixelRect>> frames(figure.panels.size());
    if (shown.empty()) return frames;
    // A panel beyond the end of the reach list gets a default Reach instead of an out-of-range
    // read.
    const auto at = [&](std::size_t i) { return i < reach.size() ? reach[i] : Reach{}; };

    // Across the line of panels every panel shares the outer edges: the farthest reach decides.
    // Along it, the first and last panels' outer reaches and each pair of neighbours' facing ones.
    double across_lo = 0.0;
    double across_hi = 0.0;
    for (std::size_t i : shown) {
        across_lo = std::max(across_lo, row ? at(i).top : at(i).left);
        across_hi = std::max(across_hi, row ? at(i).bottom : at(i).right);
    }
    const Reach first = at(shown.front());
    const Reach last = at(shown.back());
    const double lead = (row ? first.left : first.top) + pad_px;
    const double tail = (row ? last.right : last.bottom) + pad_px;
    std::vector<double> gaps;
    for (std::size_t k = 0; k + 1 < shown.size(); ++k) {
        const Reach a = at(shown[k]);
        const Reach b = at(shown[k + 1]);
        // Facing reaches are added, not compared, because the labels of both neighbours lie side
        // by side in the same gap.
        gaps.push_back((row ? a.right + b.left : a.bottom + b.top) + pad_px);
    }
    const double along = row ? width : height;
    const double across = row ? height : width;
    double room = along - lead - tail;
    for (double gap : gaps) room -= gap;
    // When the reaches use up the whole figure, the panels shrink to zero extent, never a negative
    // one.
    room = std::max(0.0, room);
    double ratio_sum = 0.0;
    for (std::size_t i : shown) ratio_sum += row || figure.height_ratios.empty() ? 1.0 : figure.height_ratios[i];
    const double across_start = across_lo + pad_px;
    const double across_extent = std::max(0.0, across - across_start - across_hi - pad_px);

    double start = lead;
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const std::size_t i = shown[k];
        const double ratio = row || figure.height_ratios.empty() ? 1.0 : figure.height_ratios[i];
        // For a height of 400 with lead 30, tail 50 and one gap of 40, the room is 280; ratios 3
        // and 1 make panels of 210 and 70.
        const double extent = room * ratio / ratio_sum;
        frames[i] = row ? PixelRect{start, across_start, extent, across_extent}
                        : PixelRect{across_start, start, across_extent, extent};
        start += extent + (k < gaps.size() ? gaps[k] : 0.0);
    }
    return frames;
}

// The largest centred square: a box 300 by 200 gives side 200, moved 50 to the right.
PixelRect square_in(const PixelRect& box) {
    const double side = std::max(0.0, std::min(box.width, box.height));
    return {box.left + (box.width - side) / 2.0, box.top + (box.height - side) / 2.0, side, side};
}

PanelBoxes panel_boxes(const Panel& panel, const PixelRect& axes_box) {
    PanelBoxes boxes{axes_box, std::nullopt};
    if (const auto& bar = panel.colorbar) {
        const double w = axes_box.width;
        // The data box gives up the width of the bar's slot and the pad between them. With width
        // 500, fraction 0.15 and pad 0.05 it keeps 400, and the slot of 75 starts at 425.
        boxes.data.width = std::max(0.0, w * (1.0 - bar->fraction - bar->pad));
        // The bar keeps its aspect inside its slot, at the slot's left, centred in height.
        const double slot = w * bar->fraction;
        double bar_width = axes_box.height / bar->aspect;
        double bar_height = axes_box.height;
        // Aspect is height over width. At a height of 300, aspect 20 gives a bar 15 wide that fits
        // a slot of 75; aspect 2 would need 150, so the bar becomes 75 by 150 instead.
        if (bar_width > slot) {
            bar_width = slot;
            bar_height = slot * bar->aspect;
        }
        boxes.colorbar = PixelRect{axes_box.left + w * (1.0 - bar->fraction),
                                   axes_box.top + (axes_box.height - bar_height) / 2.0, bar_width, bar_height};
    }
    // The square is taken last, from the width the colour bar has left over.
    if (panel.polar) boxes.data = square_in(boxes.data);
    return boxes;
}

PixelRect data_view(const Panel& panel, PixelRect frame, double title_height_px) {
    const InnerMargins& m = panel.inner_margins;
    // The y axis takes its extent from the left and the x axis from the bottom; an extent not set
    // counts as zero.
    const double left = m.left + panel.y.extent_px.value_or(0.0);
    const double top = m.top + title_height_px;
    const double bottom = m.bottom + panel.x.extent_px.value_or(0.0);
    return {frame.left + left, frame.top + top, std::max(0.0, frame.width - left - m.right),
            std::max(0.0, frame.height - top - bottom)};
}

// Covers what the visible items occupy along one dimension, or nothing if none of them
// contributes. The scale matters because values that a logarithmic axis cannot show must not widen
// the range.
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
                        // A point counts only if its other coordinate is finite too, so an undrawn
                        // point does not stretch the axis.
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
                    // A bar row without spans draws nothing, so it must not claim its height on
                    // the y axis either.
                    if (it.spans.empty()) return;
                    if (!along_x) {
                        take_in(extent, it.row - 0.5 * it.height, it.row + 0.5 * it.height);
                        return;
                    }
                    for (const auto& [start, end] : it.spans) take_in(extent, start, end);
                } else if constexpr (std::is_same_v<T, VSpan>) {
                    // A vertical span or line has no bounds of its own in y, so it affects the x
                    // extent alone.
                    if (along_x) take_in(extent, it.x0, it.x1);
                } else if constexpr (std::is_same_v<T, VLine>) {
                    if (along_x) take_in_value(extent, it.x, scale);
                } else if constexpr (std::is_same_v<T, Mesh>) {
                    const DoubleArray& centres = along_x ? it.x : it.y;
                    if (!centres || centres->empty()) return;
                    // The outer cell edges count, not the centres, so that the border cells are
                    // shown in full.
                    const std::vector<double> edges = mesh_edges(*centres);
                    take_in(extent, edges.front(), edges.back());
                }
            },
            item);
    }
    if (extent && scale == Scale::log10 && !(extent->lo > 0.0)) {
        // An image or bar reaching zero or below: only its positive part can show.
        if (!(extent->hi > 0.0)) return std::nullopt;
        // Images, bars, spans and meshes enter unfiltered, so the low end can still be zero or
        // negative here. An extent of -1 to 5 collapses to 5 to 5, while -3 to 0 has been given up
        // above.
        extent->lo = extent->hi;
    }
    return extent;
}

// With a shared x axis the bottom visible panel's axis rules the whole figure. If no panel is
// visible the panel's own axis is used. The reference points into the figure and lives no longer
// than it; a bad index throws.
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
        // Each visible panel is measured with the ruling axis's scale, not its own, so the union
        // suits the one range they share.
        if (const auto part = data_extent(panel, Dimension::x, axis.scale())) take_in(extent, part->lo, part->hi);
    }
    return view_range(axis, extent);
}

Range y_view_range(const Figure& figure, std::size_t index) {
    const Panel& panel = figure.panels.at(index);
    return view_range(panel.y, data_extent(panel, Dimension::y, panel.y.scale()));
}

std::vector<std::optional<Color>> cycle_colors(const Panel& panel) {
    std::vector<std::optional<Color>> colours(panel.items.size());
    const std::vector<Color>& cycle = color_cycle();
    std::size_t step = 0;
    for (std::size_t i = 0; i < panel.items.size(); ++i) {
        const auto* curve = std::get_if<Curve>(&panel.items[i]);
        // The step advances only for visible curves that ask for a cycle colour. Three curves, the
        // middle one with a fixed colour, get colours 0, none and 1. Hiding a curve therefore
        // shifts the colours after it. The cycle must not be empty.
        if (curve && curve->visible && curve->cycle_color) colours[i] = cycle[step++ % cycle.size()];
    }
    return colours;
}

// Turns n cell centres into n + 1 edges: inner edges lie midway between neighbours, and the outer
// ones mirror the nearest half step. Centres 1, 2, 4 give 0.5, 1.5, 3, 5.
std::vector<double> mesh_edges(const std::vector<double>& centres) {
    const std::size_t n = centres.size();
    if (n == 0) return {};
    // A single centre has no neighbour to take a step from, so its cell is one unit wide.
    if (n == 1) return {centres[0] - 0.5, centres[0] + 0.5};
    std::vector<double> edges(n + 1);
    edges[0] = centres[0] - (centres[1] - centres[0]) / 2.0;
    for (std::size_t i = 1; i < n; ++i) edges[i] = (centres[i - 1] + centres[i]) / 2.0;
    edges[n] = centres[n - 1] + (centres[n - 1] - centres[n - 2]) / 2.0;
    return edges;
}

std::optional<PixelPoint> polar_point(const Polar& polar, const PixelRect& view, double theta_rad, double r) {
    const double fraction = (r - polar.radial.lo) / (polar.radial.hi - polar.radial.lo);
    // Written as a negated range test so that a NaN fraction is refused along with radii outside
    // the range.
    if (!std::isfinite(theta_rad) || !(fraction >= 0.0 && fraction <= 1.0)) return std::nullopt;
    const double radius = std::min(view.width, view.height) / 2.0;
    // The angle ends up counterclockwise from the right. With zero_deg 90 and clockwise set, a
    // theta of pi / 2 becomes 0, pointing right.
    const double angle = polar.zero_deg * (std::numbers::pi / 180.0) + (polar.clockwise ? -theta_rad : theta_rad);
    // The sine is subtracted because pixel y grows downwards.
    return PixelPoint{view.left + view.width / 2.0 + fraction * radius * std::cos(angle),
                      view.top + view.height / 2.0 - fraction * radius * std::sin(angle)};
}

// Cuts a polar line into the stretches whose radius lies within the range. Non-finite samples also
// break it, and surplus entries of the longer array are ignored.
std::vector<std::vector<PixelPoint>> polar_runs(const Polar& polar, const PixelRect& view,
                                                const std::vector<double>& theta_rad, const std::vector<double>& r) {
    std::vector<std::vector<PixelPoint>> runs;
    std::vector<PixelPoint> run;
    const auto flush = [&] {
        // A lone point makes no line and is dropped. The clear is needed even after the move,
        // which leaves the vector in an unspecified state.
        if (run.size() >= 2) runs.push_back(std::move(run));
        run.clear();
    };
    const double lo = polar.radial.lo;
    const double hi = polar.radial.hi;
    const std::size_t n = std::min(theta_rad.size(), r.size());
    for (std::size_t i = 1; i < n; ++i) {
        const double t0 = theta_rad[i - 1], t1 = theta_rad[i];
        const double r0 = r[i - 1], r1 = r[i];
        if (!std::isfinite(t0) || !std::isfinite(t1) || !std::isfinite(r0) || !std::isfinite(r1)) {
            flush();
            continue;
        }
        // The part of the segment, as a share s of the way from point i - 1 to point i, whose
        // radius lies inside the range.
        double enter = 0.0;
        double leave = 1.0;
        // A constant radius would divide by zero below, so it is either wholly inside or wholly
        // outside.
        if (r0 == r1) {
            if (r0 < lo || r0 > hi) {
                flush();
                continue;
            }
        } else {
            const double at_lo = (lo - r0) / (r1 - r0);
            const double at_hi = (hi - r0) / (r1 - r0);
            // With a range of 0 to 10, going from radius 5 to 15 gives shares -0.5 and 0.5, so the
            // segment is kept from 0 to 0.5. The minimum and maximum make a falling radius work
            // the same way.
            enter = std::max(0.0, std::min(at_lo, at_hi));
            leave = std::min(1.0, std::max(at_lo, at_hi));
            if (enter > leave) {
                flush();
                continue;
            }
        }
        const auto point = [&](double share) {
            // Held inside the range: the crossing's own rounding must not drop it.
            const double radius = std::clamp(r0 + share * (r1 - r0), lo, hi);
            return *polar_point(polar, view, t0 + share * (t1 - t0), radius);
        };
        // If the line was already inside, the run ends at point i - 1 and only the new end is
        // added. Otherwise a fresh run starts at the crossing.
        if (run.empty() || enter > 0.0) {
            flush();
            run.push_back(point(enter));
        }
        run.push_back(point(leave));
        // The line left the range before reaching point i, so the next segment must not be joined
        // to this run.
        if (leave < 1.0) flush();
    }
    flush();
    return runs;
}

// Places a legend of known size by one of three ways: at its anchor, at a named location inside
// the view, or, for best, where it covers the fewest drawn points.
PixelRect legend_box(const Legend& legend, const PixelRect& view, double width, double height, double pad,
                     const std::vector<PixelPoint>& drawn) {
    using L = LegendLocation;
    struct Placement {
        // With neither flag of a pair set, the box is centred in that direction.
        bool left, right, upper, lower;
    };
    const auto placement = [](L location) {
        return Placement{location == L::upper_left || location == L::lower_left || location == L::center_left,
                         location == L::upper_right || location == L::lower_right || location == L::center_right ||
                             location == L::best,
                         location == L::upper_left || location == L::upper_right || location == L::upper_center ||
                             location == L::best,
                         location == L::lower_left || location == L::lower_right || location == L::lower_center};
    };
    if (const auto& anchor = legend.anchor) {
        const Placement p = placement(legend.location);
        const double x = view.left + anchor->x * view.width;
        // The anchor is a fraction of the view counted up from its bottom left corner. Anchor (1,
        // 1) with upper_left puts the legend's upper left corner on the view's upper right one, so
        // it lies outside. The pad is not applied here.
        const double y = view.bottom() - anchor->y * view.height;
        return {p.left    ? x
                : p.right ? x - width
                          : x - width / 2.0,
                p.upper   ? y
                : p.lower ? y - height
                          : y - height / 2.0,
                width, height};
    }
    const auto inside = [&](L location) {
        const Placement p = placement(location);
        const double x = p.left    ? view.left + pad
                         : p.right ? view.right() - pad - width
                                   : view.left + view.width / 2.0 - width / 2.0;
        const double y = p.upper   ? view.top + pad
                         : p.lower ? view.bottom() - pad - height
                                   : view.top + view.height / 2.0 - height / 2.0;
        return PixelRect{x, y, width, height};
    };
    if (legend.location != L::best) return inside(legend.location);
    std::optional<PixelRect> chosen;
    std::size_t fewest = 0;
    for (L candidate : {L::upper_right, L::upper_left, L::lower_left, L::lower_right, L::center_right, L::center_left,
                        L::center_right, L::lower_center, L::upper_center, L::center}) {
        const PixelRect box = inside(candidate);
        const auto covered = static_cast<std::size_t>(std::count_if(drawn.begin(), drawn.end(), [&](PixelPoint p) {
            return p.x >= box.left && p.x <= box.right() && p.y >= box.top && p.y <= box.bottom();
        }));
        // The strict comparison lets the earlier candidate win a tie, so the order of the list is
        // a preference. Counts 4, 0, 0 choose the second, and with nothing drawn upper_right wins.
        if (!chosen || covered < fewest) {
            chosen = box;
            fewest = covered;
        }
    }
    return *chosen;
}

std::vector<const Item*> drawing_order(const Panel& panel) {
    // The pointers refer into panel.items and hold only while that container is not changed.
    std::vector<const Item*> order;
    for (const Item& item : panel.items) {
        if (std::visit([](const auto& it) { return it.visible; }, item)) order.push_back(&item);
    }
    // The sort must be stable so that items of equal z keep their order in the panel: z values 2,
    // 1, 2 give second, first, third.
    std::stable_sort(order.begin(), order.end(), [](const Item* a, const Item* b) {
        auto z = [](const Item* item) { return std::visit([](const auto& it) { return it.z; }, *item); };
        return z(a) < z(b);
    });
    return order;
}

}  // namespace tarkel::plot
