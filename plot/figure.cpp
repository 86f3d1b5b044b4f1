/*
 * Checks figure descriptions and settles their colours, axis ranges and pixel sizes without
 * painting anything. validate() goes from the figure's own settings to each panel's items and then
 * the panel's polar and colour bar settings, and throws at the first fault. The Axis setters that
 * take values check them before storing, so a throw leaves the axis as it was. Explicit ends are
 * then fitted to the limits by clamp_explicit(), which uses limited() when both are set.
 */
#include "plot/figure.h"

#include "foundation/text.h"

#include <algorithm>
#include <cmath>

namespace tarkel::plot {
namespace {

using foundation::format_g;
using foundation::quoted;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Rounded and held within int: a size of 1e12 inches must read as huge, not wrap to a negative
// count (or whatever lround gives past the long range).
int round_px(double value) {
    // The largest int is exact as a double, so the clamp happens before any conversion can
    // overflow.
    constexpr double most = std::numeric_limits<int>::max();
    return static_cast<int>(std::lround(std::clamp(value, -most, most)));
}

bool finite_and_positive(double value) { return std::isfinite(value) && value > 0.0; }

// Curve checks: both arrays the same length, and the drawn prefix inside them.
void check_curve(const Curve& curve, const std::string& name) {
    if (curve.x_size() != curve.y_size()) {
        throw FigureError(name + ": x has " + std::to_string(curve.x_size()) + " points, y " +
                          std::to_string(curve.y_size()));
    }
    // Drawing exactly as many points as given is allowed, and so is 0; without a count there is
    // nothing to compare.
    if (curve.points && *curve.points > curve.x_size()) {
        throw FigureError(name + ": " + std::to_string(*curve.points) + " points to draw, but only " +
                          std::to_string(curve.x_size()) + " given");
    }
}

// Divided rather than multiplied, so that an absurd shape cannot wrap around to the data's size.
bool holds_rows_by_columns(const Image& image) {
    const std::size_t values = image.data ? image.data->size() : 0;
    // Tested first because the modulo and division below would divide by zero. With no columns,
    // any row count fits as long as there are no values. Otherwise 12 values in 4 columns need
    // rows to be 3, and 13 values fail on the remainder.
    if (image.columns == 0) return values == 0;
    return values % image.columns == 0 && values / image.columns == image.rows;
}

void check_table_and_levels(const std::vector<Color>& table, Levels levels, const std::string& name) {
    if (table.size() != 256) {
        throw FigureError(name + ": the colour table has " + std::to_string(table.size()) + " entries, not 256");
    }
    // Equal levels are rejected along with reversed ones, as neither leaves an interval to spread
    // the colours over.
    if (!std::isfinite(levels.lo) || !std::isfinite(levels.hi) || !(levels.lo < levels.hi)) {
        throw FigureError(name + ": levels " + format_g(levels.lo) + " to " + format_g(levels.hi) + " do not rise");
    }
}

void check_image(const Image& image, const std::string& name) {
    const std::size_t values = image.data ? image.data->size() : 0;
    if (!holds_rows_by_columns(image)) {
        throw FigureError(name + ": data has " + std::to_string(values) + " values, not " + std::to_string(image.rows) +
                          " rows × " + std::to_string(image.columns) + " columns");
    }
    check_table_and_levels(image.table, image.levels, name);
    const DataRect& r = image.rect;
    // The corner may lie anywhere finite, negative coordinates included; only the width and height
    // must be above zero.
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !finite_and_positive(r.width) || !finite_and_positive(r.height)) {
        throw FigureError(name + ": its rectangle has no area");
    }
}

bool increasing(const std::vector<double>& values) {
    // The negated comparison also fails on NaN, and equal neighbours count as not increasing.
    // Lists of no or one value pass this loop.
    for (std::size_t i = 1; i < values.size(); ++i)
        if (!(values[i - 1] < values[i])) return false;
    // Still needed after the loop: a single NaN has no neighbour to be compared with, and a list
    // may rise from -infinity or up to +infinity.
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

void check_mesh(const Mesh& mesh, const std::string& name) {
    const std::size_t values = mesh.values ? mesh.values->size() : 0;
    // The same division test as in holds_rows_by_columns(), with the zero-column case split off
    // before the modulo.
    const bool holds =
        mesh.columns == 0 ? values == 0 : values % mesh.columns == 0 && values / mesh.columns == mesh.rows;
    if (!holds) {
        throw FigureError(name + ": data has " + std::to_string(values) + " values, not " + std::to_string(mesh.rows) +
                          " rows × " + std::to_string(mesh.columns) + " columns");
    }
    const std::size_t ys = mesh.y ? mesh.y->size() : 0;
    const std::size_t xs = mesh.x ? mesh.x->size() : 0;
    // A null centre array counts as length 0, so it passes only for a mesh without rows or
    // columns. That is why the pointers are tested again before they are dereferenced below.
    if (ys != mesh.rows || xs != mesh.columns) {
        throw FigureError(name + ": " + std::to_string(mesh.rows) + " × " + std::to_string(mesh.columns) +
                          " values for " + std::to_string(ys) + " × " + std::to_string(xs) + " centres");
    }
    if (mesh.x && !increasing(*mesh.x)) throw FigureError(name + ": x centres not increasing");
    if (mesh.y && !increasing(*mesh.y)) throw FigureError(name + ": y centres not increasing");
    check_table_and_levels(mesh.table, mesh.levels, name);
}

void check_panel(const Panel& panel, std::size_t index) {
    const std::string number = std::to_string(index + 1);
    if (panel.polar) {
        const Range r = panel.polar->radial;
        if (!std::isfinite(r.lo) || !std::isfinite(r.hi) || !(r.lo < r.hi)) {
            throw FigureError("polar panel " + number + ": radial range " + format_g(r.lo) + " .. " + format_g(r.hi) +
                              " is empty");
        }
    }
    if (const auto& bar = panel.colorbar) {
        // The bar's index counts meshes alone, not items: with a curve followed by two meshes, 0
        // and 1 are valid and 2 is not. Hidden meshes count too.
        const auto meshes =
            static_cast<std::size_t>(std::count_if(panel.items.begin(), panel.items.end(), [](const Item& item) {
                return std::holds_alternative<Mesh>(item);
            }));
        if (bar->mesh >= meshes) throw FigureError("colour bar of panel " + number + " follows no mesh");
        // Stated as what must hold and then negated, so that a NaN in any of the settings is
        // refused. A fraction of 0.15 and a pad of 0.05 leave the panel 0.8 of the width.
        if (!(bar->fraction > 0.0 && bar->pad >= 0.0 && bar->fraction + bar->pad < 1.0 && bar->aspect > 0.0)) {
            throw FigureError("colour bar of panel " + number + ": fraction " + format_g(bar->fraction) + ", pad " +
                              format_g(bar->pad) + " and aspect " + format_g(bar->aspect) + " leave it no room");
        }
    }
}

}  // namespace

TextStyle figure_font(double points) {
    TextStyle style;
    style.families = {"DejaVu Sans"};
    style.points = points;
    return style;
}

const std::vector<Color>& color_cycle() {
    // Built once, on the first call; later calls return a reference to the same vector, so callers
    // need not copy it.
    static const std::vector<Color> colours = [] {
        std::vector<Color> out;
        for (const char* hex : {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f",
                                "#bcbd22", "#17becf"})
            out.push_back(Color::hex(hex));
        return out;
    }();
    return colours;
}

Color Color::hex(std::string_view text, double alpha) {
    // The length test comes first and keeps both text[0] and the digit reads at positions 1 to 6
    // inside the text.
    if (text.size() != 7 || text[0] != '#') throw FigureError("colour " + quoted(text) + " is not of the form #rrggbb");
    int digits[6];
    for (int i = 0; i < 6; ++i) {
        digits[i] = hex_digit(text[static_cast<std::size_t>(i) + 1]);
        if (digits[i] < 0) throw FigureError("colour " + quoted(text) + " is not of the form #rrggbb");
    }
    // Written as a negated range test so that NaN is refused as well.
    if (!(alpha >= 0.0 && alpha <= 1.0)) throw FigureError("opacity " + format_g(alpha) + " is not between 0 and 1");
    // Joins two digits into one channel, starting at digit 0, 2 or 4: "1f" gives 1 * 16 + 15 = 31.
    auto byte = [&](int i) { return static_cast<std::uint8_t>(digits[i] * 16 + digits[i + 1]); };
    return {byte(0), byte(2), byte(4), alpha};
}

std::string Color::hex_text() const {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text = "#";
    for (std::uint8_t channel : {r, g, b}) {
        // High four bits first, then the low four: 31 becomes "1" and "f", the reverse of what
        // hex() does.
        text += DIGITS[channel >> 4];
        text += DIGITS[channel & 15];
    }
    return text;
}

// ---- Axis ----

Range limited(Range range, const AxisLimits& limits) {
    // The span is cut before the shifts, since a narrower range may then fit between the bounds.
    // For 0 to 10 with a largest span of 4, this gives 3 to 7.
    if (limits.largest_span && range.span() > *limits.largest_span) {
        const double centre = 0.5 * (range.lo + range.hi);
        range = {centre - 0.5 * *limits.largest_span, centre + 0.5 * *limits.largest_span};
    }
    // Both ends move by the same amount, which keeps the width: 3 to 7 with a lowest value of 5
    // becomes 5 to 9.
    if (limits.lowest && range.lo < *limits.lowest) range = {*limits.lowest, range.hi + (*limits.lowest - range.lo)};
    // This shift can push the low end back under the lowest value: 5 to 9 with a highest of 8
    // becomes 4 to 8, and the last step then trims it to 5 to 8.
    if (limits.highest && range.hi > *limits.highest)
        range = {range.lo - (range.hi - *limits.highest), *limits.highest};
    // Wider than the room between the bounds: show the whole room.
    if (limits.lowest && range.lo < *limits.lowest) range.lo = *limits.lowest;
    return range;
}

std::string Axis::describe() const { return title.empty() ? "axis" : "axis " + quoted(title); }

void Axis::check_end(double value, std::string_view which) const {
    const std::string name = describe();
    if (!std::isfinite(value))
        throw FigureError(name + ": " + std::string(which) + " " + format_g(value) + " is not finite");
    // Uses the scale in force now, so a caller wanting a log axis gets this check only after
    // set_scale().
    if (scale_ == Scale::log10 && value <= 0.0) {
        throw FigureError(name + ": " + std::string(which) + " " + format_g(value) + " cannot be shown on a log axis");
    }
}

void Axis::check_span(double lo, double hi) const {
    // Two finite ends can still be too far apart: -1e308 to 1e308 has a difference that overflows
    // to infinity.
    if (!std::isfinite(hi - lo)) {
        throw FigureError(describe() + ": range " + format_g(lo) + " to " + format_g(hi) + " is too wide to draw");
    }
}

void Axis::set_scale(Scale scale) {
    scale_ = scale;
    if (scale_ != Scale::log10) return;
    // Each end and each bound is dropped on its own, so a range of -5 to 100 keeps 100 as its
    // explicit upper end. Going back to linear does not restore what was dropped.
    if (low_ && *low_ <= 0.0) low_.reset();
    if (high_ && *high_ <= 0.0) high_.reset();
    if (limits_.lowest && *limits_.lowest <= 0.0) limits_.lowest.reset();
    if (limits_.highest && *limits_.highest <= 0.0) limits_.highest.reset();
}

void Axis::set_range(double lo, double hi) {
    check_end(lo, "lower end");
    check_end(hi, "upper end");
    // Reached only with finite ends, so a failure here means equal or reversed ends, which the
    // message tells apart.
    if (!(lo < hi)) {
        throw FigureError(describe() + ": range " + format_g(lo) + " to " + format_g(hi) +
                          (lo == hi ? " has no width" : " is reversed"));
    }
    check_span(lo, hi);
    low_ = lo;
    high_ = hi;
    // The clamped range replaces the requested one, so loosening the limits later does not bring
    // the request back.
    clamp_explicit();
}

void Axis::set_low(double lo) {
    check_end(lo, "lower end");
    // With an automatic upper end there is nothing to compare against, so any end that passed
    // check_end() is accepted.
    if (high_ && !(lo < *high_)) {
        throw FigureError(describe() + ": lower end " + format_g(lo) + " is not below the upper end " +
                          format_g(*high_));
    }
    if (high_) check_span(lo, *high_);
    low_ = lo;
    clamp_explicit();
}

void Axis::set_auto_range(double margin) {
    if (!std::isfinite(margin) || margin < 0.0)
        throw FigureError("axis margin " + format_g(margin) + " is not a fraction");
    // Only the explicit ends go; the limits stay in force.
    low_.reset();
    high_.reset();
    margin_ = margin;
}

void Axis::set_limits(const AxisLimits& limits) {
    const std::string name = describe();
    for (const auto& [bound, which] :
         {std::pair{limits.lowest, "lowest value"}, std::pair{limits.highest, "highest value"}}) {
        // On a log axis this also refuses bounds at or below zero, matching what set_scale()
        // drops.
        if (bound) check_end(*bound, which);
    }
    if (limits.largest_span && !finite_and_positive(*limits.largest_span)) {
        throw FigureError(name + ": largest span " + format_g(*limits.largest_span) + " is not positive");
    }
    if (limits.lowest && limits.highest && !(*limits.lowest < *limits.highest)) {
        throw FigureError(name + ": limits " + format_g(*limits.lowest) + " to " + format_g(*limits.highest) +
                          " leave no room");
    }
    limits_ = limits;
    clamp_explicit();
}

void Axis::clamp_explicit() {
    // With both ends set, the range is shifted as a whole: 0 to 10 with a lowest value of 2
    // becomes 2 to 12.
    if (low_ && high_) {
        const Range kept = limited({*low_, *high_}, limits_);
        low_ = kept.lo;
        high_ = kept.hi;
        return;
    }
    // With a single explicit end there is no span to limit, so that end is just pulled between the
    // bounds: a low of 0 with a lowest value of 2 becomes 2.
    for (std::optional<double>* end : {&low_, &high_}) {
        if (!*end) continue;
        if (limits_.lowest) **end = std::max(**end, *limits_.lowest);
        if (limits_.highest) **end = std::min(**end, *limits_.highest);
    }
}

// ---- Curve ----

std::size_t Curve::y_size() const {
    return std::visit([](const auto& values) -> std::size_t { return values ? values->size() : 0; }, y);
}

double Curve::y_at(std::size_t i) const {
    // Reads without a null or bounds check, so i must be below y_size(); an index below
    // drawn_points() satisfies that.
    return std::visit([i](const auto& values) { return static_cast<double>((*values)[i]); }, y);
}

// 500 requested points with 300 x and 280 y values draw 280; a null array brings the result to 0.
std::size_t Curve::drawn_points() const { return std::min({points.value_or(x_size()), x_size(), y_size()}); }

// ---- Image ----

bool Image::drawable() const {
    // Stricter than validate() about empty images: one with no rows or columns and no values
    // passes there but has nothing to draw. The null test must come first in the chain.
    return data && rows > 0 && columns > 0 && holds_rows_by_columns(*this) && std::isfinite(levels.lo) &&
           std::isfinite(levels.hi) && levels.lo < levels.hi;
}

// ---- FigureSize ----

int FigureSize::width_px() const { return round_px(in_inches ? width * dpi : width); }
// 5.5 inches at 200 dpi make 1100 pixels; a size given in pixels ignores dpi and is only rounded.
int FigureSize::height_px() const { return round_px(in_inches ? height * dpi : height); }

// ---- validation ----

std::string item_name(const Item& item, std::size_t panel, std::size_t index) {
    // Indexed by the variant's index(), so the order must follow the alternatives of Item. The
    // assertion compares only the counts and would not notice two swapped names.
    static constexpr const char* KINDS[] = {"curve", "image", "vertical line", "text", "bars", "shaded span", "mesh"};
    static_assert(std::size(KINDS) == std::variant_size_v<Item>);
    if (const auto* curve = std::get_if<Curve>(&item); curve && !curve->label.empty()) {
        return "curve " + quoted(curve->label);
    }
    // The index counts all items of the panel, not those of one kind: an image after a curve is
    // "image 2" even if it is the first image.
    return std::string(KINDS[item.index()]) + " " + std::to_string(index + 1) + " of panel " +
           std::to_string(panel + 1);
}

void validate(const Figure& figure) {
    const FigureSize& size = figure.size;
    if (!finite_and_positive(size.width) || !finite_and_positive(size.height)) {
        throw FigureError("figure: size " + format_g(size.width) + " × " + format_g(size.height) + " is not positive");
    }
    if (!finite_and_positive(size.dpi))
        throw FigureError("figure: resolution " + format_g(size.dpi) + " dpi is not positive");
    // Needs the checks above, since width_px() multiplies inches by dpi. A width of 0.4 pixels is
    // positive but rounds to 0 and is refused here, while 0.5 rounds up to 1.
    if (size.width_px() < 1 || size.height_px() < 1) throw FigureError("figure: smaller than one pixel");
    if (!figure.height_ratios.empty()) {
        // Hidden panels need a ratio too, because the count is compared with every panel in the
        // figure.
        if (figure.height_ratios.size() != figure.panels.size()) {
            throw FigureError("figure: " + std::to_string(figure.height_ratios.size()) + " height ratios for " +
                              std::to_string(figure.panels.size()) + " panels");
        }
        for (double ratio : figure.height_ratios) {
            if (!finite_and_positive(ratio))
                throw FigureError("figure: height ratio " + format_g(ratio) + " is not positive");
        }
    }
    if (!std::isfinite(figure.gap) || figure.gap < 0.0)
        throw FigureError("figure: gap " + format_g(figure.gap) + " is negative");
    if (const auto& m = figure.margins) {
        // Any NaN makes one of these comparisons false, so no separate finite test is needed.
        // Touching edges are refused, as the panels would have no width or height.
        const bool inside = m->left >= 0.0 && m->left < m->right && m->right <= 1.0 && m->bottom >= 0.0 &&
                            m->bottom < m->top && m->top <= 1.0;
        if (!inside) {
            throw FigureError("figure: margins left " + format_g(m->left) + ", right " + format_g(m->right) +
                              ", bottom " + format_g(m->bottom) + ", top " + format_g(m->top) +
                              " leave no room for the panels");
        }
    }
    if (const auto& crop = figure.crop_margin_in) {
        // Tested before the sign so that NaN, which is not below zero, cannot slip past. A margin
        // of 0 is accepted.
        if (!std::isfinite(*crop)) throw FigureError("figure: crop margin " + format_g(*crop) + " in is not finite");
        if (*crop < 0.0) throw FigureError("figure: crop margin " + format_g(*crop) + " in is negative");
    }
    for (std::size_t p = 0; p < figure.panels.size(); ++p) {
        const auto& items = figure.panels[p].items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // An item holds one kind, so at most one of these three tests matches; the other kinds
            // have no check here. Visibility is not consulted, so a hidden item with bad data also
            // throws.
            if (const auto* curve = std::get_if<Curve>(&items[i])) check_curve(*curve, item_name(items[i], p, i));
            if (const auto* image = std::get_if<Image>(&items[i])) check_image(*image, item_name(items[i], p, i));
            if (const auto* mesh = std::get_if<Mesh>(&items[i])) check_mesh(*mesh, item_name(items[i], p, i));
        }
        // Runs after the items, so a faulty mesh is reported before the colour bar that follows
        // it.
        check_panel(figure.panels[p], p);
    }
}

}  // namespace tarkel::plot
