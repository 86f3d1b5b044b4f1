/*
 * Turns mouse events on the canvas into range changes, and ranges back into pixels and paint.
 * PlotWidget tracks the one press in progress and hands drag steps to the ViewBox of the pressed
 * lane. A ViewBox keeps no range of its own: it reads and writes the axis of its lane's panel,
 * while shown_x_ and shown_y_ only remember what was last announced. After a change settle()
 * compares against that memory, moves the linked views, emits the signals and schedules a repaint.
 * Painting and hit testing take a lane's geometry from the same data_rect_of().
 */
#include "views/plot_widget.h"

#include "plot/layout.h"
#include "views/slot_guard.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <tuple>
#include <utility>

namespace tarkel::views {

// The canvas hands its paints and mouse events to the plot, each inside the handlers' boundary.
// Double clicks and the wheel are left unhandled, so Qt passes them on to the plot widget (and
// from there to its parent).
class PlotCanvas final : public QWidget {
public:
    // Runs while the PlotWidget is still being built and has no lanes yet, so the plot may only be
    // stored and used as the parent here.
    explicit PlotCanvas(PlotWidget& plot) : QWidget(&plot), plot_(plot) {
        // With this policy Qt delivers right button presses and releases as plain mouse events, so
        // a right click can end in scene_clicked too.
        setContextMenuPolicy(Qt::PreventContextMenu);
        // Qt no longer clears the canvas before a paint, so paint_lanes() has to fill all of it,
        // also where no lane is shown.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        guarded([&] {
            QPainter painter(this);
            plot_.paint_lanes(painter);
        });
    }
    void mousePressEvent(QMouseEvent* event) override {
        guarded([&] { plot_.canvas_press(event); });
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        guarded([&] { plot_.canvas_move(event); });
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        guarded([&] { plot_.canvas_release(event); });
    }
    // QWidget's own handler would treat the double click as another press. Since none is recorded,
    // the second release finds no press and a double click gives one scene_clicked, not two.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        guarded([&] { event->ignore(); });
    }

private:
    PlotWidget& plot_;
};

namespace {

// A range change narrower than this share of the previous span is refused, so no zoom factor
// can collapse a view.
constexpr double NARROWEST_SHARE = 1e-12;

bool finite(double value) { return std::isfinite(value); }

}  // namespace

// ---- ViewBox ----

ViewBox::ViewBox(PlotWidget& plot, PlotLane& lane)
    : plot_(plot), lane_(lane), shown_x_(range(Which::x)), shown_y_(range(Which::y)) {}

// QPointers to this view are cleared only in ~QObject, so the peers' entries still compare equal
// to it here and can be erased.
ViewBox::~ViewBox() { unlink_x(); }

// Already used by the constructor, through range(), so the panel must exist before its view:
// PlotLane declares panel_ ahead of view_box_.
plot::Axis& ViewBox::axis(Which which) { return which == Which::x ? lane_.panel().x : lane_.panel().y; }
const plot::Axis& ViewBox::axis(Which which) const { return which == Which::x ? lane_.panel().x : lane_.panel().y; }

// Computed afresh on each call from the axis and the extent of the items. An edit to the panel
// therefore counts at once, while shown_x_ and shown_y_ keep the old values until the change is
// announced.
plot::Range ViewBox::range(Which which) const {
    const plot::Axis& a = axis(which);
    const auto dimension = which == Which::x ? plot::Dimension::x : plot::Dimension::y;
    return plot::view_range(a, plot::data_extent(lane_.panel(), dimension, a.scale()));
}

plot::Range ViewBox::x_range() const { return range(Which::x); }
plot::Range ViewBox::y_range() const { return range(Which::y); }

// On a log axis 100 becomes 2; 0 gives minus infinity and a negative value NaN, so callers have to
// check that the result is finite.
double ViewBox::to_units(Which which, double value) const {
    return axis(which).scale() == plot::Scale::log10 ? std::log10(value) : value;
}
double ViewBox::from_units(Which which, double units) const {
    return axis(which).scale() == plot::Scale::log10 ? std::pow(10.0, units) : units;
}

bool ViewBox::apply(Which which, plot::Range wanted) {
    return apply_units(which, to_units(which, wanted.lo), to_units(which, wanted.hi));
}

// Every range set by a call, a drag or a link passes through here. On a log axis showing 1 to 1000
// the units are 0 to 3, and a request for 1 to 4 sets 10 to 10000. The result compares the range
// shown before and after, so a view already held at its limit reports no change.
bool ViewBox::apply_units(Which which, double lo, double hi) {
    const plot::Range before = range(which);
    if (!finite(lo) || !finite(hi) || !(lo < hi)) return false;
    const double before_span = to_units(which, before.hi) - to_units(which, before.lo);
    if (hi - lo < NARROWEST_SHARE * before_span) return false;
    const double value_lo = from_units(which, lo);
    const double value_hi = from_units(which, hi);
    // Finite units can still fail on the way back: 10 to the power 400 overflows to infinity, and
    // two very low ends both become 0.
    if (!finite(value_lo) || !finite(value_hi) || !(value_lo < value_hi)) return false;
    try {
        axis(which).set_range(value_lo, value_hi);
    } catch (const plot::FigureError&) {
        return false;  // a range the axis cannot show: it keeps the one it had
    }
    return range(which) != before;
}

// Padding is a share of the span in axis units: 1 to 100 with padding 0.5 on a log axis is 0 to 2,
// widened by 1 on each side, and shows 0.1 to 1000. A negative padding narrows the range, and from
// -0.5 down nothing is left, so it is refused.
void ViewBox::set_range(Which which, double a, double b, double padding) {
    if (!finite(a) || !finite(b) || !finite(padding)) return;
    if (a > b) std::swap(a, b);
    const double lo = to_units(which, a);
    const double hi = to_units(which, b);
    const double pad = padding * (hi - lo);
    if (apply_units(which, lo - pad, hi + pad)) settle(false);
}

void ViewBox::set_x_range(double a, double b, double padding) { set_range(Which::x, a, b, padding); }
void ViewBox::set_y_range(double a, double b, double padding) { set_range(Which::y, a, b, padding); }

// If the axis throws for these limits, settle() is not reached and nothing is announced. Otherwise
// settle() finds out itself whether the new limits moved the range.
void ViewBox::set_limits(Which which, const plot::AxisLimits& limits) {
    axis(which).set_limits(limits);
    settle(false);
}

void ViewBox::set_x_limits(const plot::AxisLimits& limits) { set_limits(Which::x, limits); }
void ViewBox::set_y_limits(const plot::AxisLimits& limits) { set_limits(Which::y, limits); }

void ViewBox::set_mouse_enabled(bool x, bool y) {
    mouse_x_ = x;
    mouse_y_ = y;
}

void ViewBox::set_auto_range(bool x, bool y) {
    for (const auto& [which, on] : {std::pair{Which::x, x}, std::pair{Which::y, y}}) {
        plot::Axis& a = axis(which);
        // An axis with just one explicit end does not count as automatic: switching on makes it so
        // with its margin kept, switching off leaves it as it is.
        const bool automatic = !a.explicit_low() && !a.explicit_high();
        if (on && !automatic) a.set_auto_range(a.auto_margin());
        if (!on && automatic) {
            const plot::Range now = range(which);
            a.set_range(now.lo, now.hi);
        }
    }
    settle(false);
}

// Both factors and the anchor are checked before either axis changes. For 0 to 10 about 2 with
// factor 0.5 the ends become 1 and 6, and the anchor stays a fifth of the way along.
void ViewBox::scale_by(double sx, double sy, QPointF anchor) {
    for (double factor : {sx, sy}) {
        if (!finite(factor) || !(factor > 0.0)) return;
    }
    if (!finite(anchor.x()) || !finite(anchor.y())) return;
    bool changed = false;
    for (const auto& [which, factor, at] :
         {std::tuple{Which::x, sx, anchor.x()}, std::tuple{Which::y, sy, anchor.y()}}) {
        // Not merely a shortcut: applying even an unchanged range would make it explicit and end
        // the axis's automatic range.
        if (factor == 1.0) continue;
        const plot::Range now = range(which);
        const double a = to_units(which, at);
        if (!finite(a)) continue;  // an anchor at or below 0 on a log axis
        changed |=
            apply_units(which, a + (to_units(which, now.lo) - a) * factor, a + (to_units(which, now.hi) - a) * factor);
    }
    if (changed) settle(false);
}

// The rectangle is read once, so both axes use the geometry from before this step. With 0 to 10
// across 500 pixels, dragging right by 50 shifts x by -1 and shows -1 to 9.
void ViewBox::pan_by_pixels(QPointF delta) {
    const QRectF rect = rect_in_canvas();
    if (rect.width() < 1.0 || rect.height() < 1.0) return;
    bool changed = false;
    auto shift = [&](Which which, double pixels, double length) {
        const plot::Range now = range(which);
        const double lo = to_units(which, now.lo);
        const double hi = to_units(which, now.hi);
        const double by = pixels * (hi - lo) / length;
        changed |= apply_units(which, lo + by, hi + by);
    };
    // Dragging right shows earlier x, dragging down shows higher y: the data follows the pointer.
    if (mouse_x_ && delta.x() != 0.0) shift(Which::x, -delta.x(), rect.width());
    if (mouse_y_ && delta.y() != 0.0) shift(Which::y, delta.y(), rect.height());
    // The only call that passes true, so a drag alone leads to range_changed_by_user().
    if (changed) settle(true);
}

void ViewBox::link_x(ViewBox& other) {
    if (&other == this) return;
    auto linked = [](const std::vector<QPointer<ViewBox>>& links, const ViewBox* view) {
        return std::any_of(links.begin(), links.end(), [&](const QPointer<ViewBox>& p) { return p.data() == view; });
    };
    // Both links are in place before the range is taken, so the walk in settle() reaches `other`
    // as well: if limits here cut its range short, it is offered the shortened one.
    if (!linked(x_links_, &other)) x_links_.emplace_back(&other);
    if (!linked(other.x_links_, this)) other.x_links_.emplace_back(this);
    // Views already linked to this one take the new range too.
    if (apply(Which::x, other.x_range())) settle(false);
}

void ViewBox::unlink_x() {
    for (const QPointer<ViewBox>& peer : x_links_) {
        if (!peer) continue;
        // This edits the peer's list while x_links_ is being iterated, which works because
        // link_x() refuses to link a view to itself.
        std::erase_if(peer->x_links_, [this](const QPointer<ViewBox>& p) { return p.isNull() || p.data() == this; });
    }
    x_links_.clear();
}

// The ranges stay as they are, and the two views still move together if other links join them
// through a third.
void ViewBox::unlink_x(ViewBox& other) {
    const auto is = [](const ViewBox* view) {
        return [view](const QPointer<ViewBox>& p) { return p.isNull() || p.data() == view; };
    };
    std::erase_if(x_links_, is(&other));
    std::erase_if(other.x_links_, is(this));
}

// Does not call settle(), because the walk there already visits the peers of this view. This
// view's own limits still apply, so it may show less than `range`. When the range was refused or
// is unchanged, it still announces an x change left over from an edit to the data.
void ViewBox::follow_x(plot::Range range) {
    if (!apply(Which::x, range) && shown_x_ == x_range()) return;
    shown_x_ = x_range();
    shown_y_ = y_range();
    emit range_changed();
    plot_.viewport()->update();
}

void ViewBox::settle(bool by_user) {
    const plot::Range x = x_range();
    const plot::Range y = y_range();
    const bool x_moved = x != shown_x_;
    if (!x_moved && y == shown_y_) return;
    // Stored before any signal goes out, so a slot that leads back here without a further change
    // returns at once.
    shown_x_ = x;
    shown_y_ = y;
    if (x_moved) {
        // Every view reachable through links follows, each once, whatever loops the links form;
        // the followers announce their change but move no one themselves.
        std::vector<ViewBox*> seen{this};
        std::deque<ViewBox*> next{this};
        while (!next.empty()) {
            ViewBox* view = next.front();
            next.pop_front();
            for (const QPointer<ViewBox>& peer : view->x_links_) {
                if (!peer || std::find(seen.begin(), seen.end(), peer.data()) != seen.end()) continue;
                seen.push_back(peer.data());
                next.push_back(peer.data());
                // Each follower gets the range of the view that started the change, so one held
                // back by its limits does not pass its own range on.
                peer->follow_x(x);
            }
        }
    }
    emit range_changed();
    if (by_user) emit range_changed_by_user();
    plot_.viewport()->update();
}

// For a log axis showing 1 to 1000 across 300 pixels, x is 3 / 300 = 0.01 decades per pixel.
QSizeF ViewBox::pixel_size() const {
    const QRectF rect = rect_in_canvas();
    if (!plot_.sized() || rect.width() < 1.0 || rect.height() < 1.0)
        throw plot::FigureError("the view has no size yet");
    const plot::Range x = x_range();
    const plot::Range y = y_range();
    return {(to_units(Which::x, x.hi) - to_units(Which::x, x.lo)) / rect.width(),
            (to_units(Which::y, y.hi) - to_units(Which::y, y.lo)) / rect.height()};
}

// Also NaN when a range cannot be shown, so callers should test the result before using it.
QPointF ViewBox::map_to_view(QPointF canvas_pos) const {
    const auto maps = panel_maps(lane_.panel(), rect_in_canvas(), {x_range(), y_range()});
    if (!maps) return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    return {maps->x.to_data(canvas_pos.x()), maps->y.to_data(canvas_pos.y())};
}

QRectF ViewBox::rect_in_canvas() const { return plot_.data_rect_of(lane_); }

// ---- PlotLane ----

PlotLane::PlotLane(PlotWidget& plot) : plot_(plot), view_box_(std::make_unique<ViewBox>(plot, *this)) {}

// The index holds as long as no item before it is removed or inserted. Keep it rather than a
// reference from item(), which a later add may invalidate.
std::size_t PlotLane::add_item(plot::Item item) {
    panel_.items.push_back(std::move(item));
    return panel_.items.size() - 1;
}

void PlotLane::changed() {
    view_box_->settle(false);
    // settle() repaints only if a range moved; this covers edits such as a new colour. Qt merges
    // both requests into one paint.
    plot_.viewport()->update();
}

void PlotLane::set_visible(bool visible) {
    if (panel_.visible == visible) return;
    panel_.visible = visible;
    plot_.viewport()->update();
}

QRectF PlotLane::rect_in_canvas() const { return plot_.cell_of(*this); }

// ---- PlotWidget ----

PlotWidget::PlotWidget(QWidget* parent) : QWidget(parent), canvas_(new PlotCanvas(*this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(canvas_);
    // Needs canvas_, which add_lane() repaints, and makes sure that lane(0) exists for the x range
    // and link calls.
    add_lane();
}

PlotWidget::~PlotWidget() = default;

PlotLane& PlotWidget::add_lane() {
    // Lanes are held by pointer, so references to them, and those their views keep, survive the
    // growth of the vector.
    lanes_.push_back(std::make_unique<PlotLane>(*this));
    canvas_->update();
    return *lanes_.back();
}

void PlotWidget::set_x_range(double a, double b, double padding) { lane(0).view_box().set_x_range(a, b, padding); }

void PlotWidget::set_x_link(PlotWidget& other) { lane(0).view_box().link_x(other.lane(0).view_box()); }

void PlotWidget::drop_x_link(PlotWidget& other) { lane(0).view_box().unlink_x(other.lane(0).view_box()); }

PlotStyle PlotWidget::style() const {
    PlotStyle style = plot_defaults();
    style.dpi = canvas_->logicalDpiY();
    return style;
}

// Until the pending resize event arrives the canvas has a provisional size, which would pass the
// width and height checks in pixel_size().
bool PlotWidget::sized() const { return !canvas_->testAttribute(Qt::WA_PendingResizeEvent); }

QRectF PlotWidget::cell_of(const PlotLane& lane) const {
    std::size_t shown = 0;
    std::optional<std::size_t> place;
    for (const auto& each : lanes_) {
        if (!each->is_visible()) continue;
        if (each.get() == &lane) place = shown;
        ++shown;
    }
    if (!place) return {};
    // The shown lanes share the height in whole pixels, the remainder spread between them.
    const double width = canvas_->width();
    const double height = canvas_->height();
    // Edges are rounded, not heights, so each lane starts where the one above ends: three lanes in
    // 100 pixels get edges at 0, 33, 67 and 100.
    const double top = std::round(static_cast<double>(*place) * height / static_cast<double>(shown));
    const double bottom = std::round(static_cast<double>(*place + 1) * height / static_cast<double>(shown));
    return {0.0, top, width, bottom - top};
}

QRectF PlotWidget::data_rect_of(const PlotLane& lane) const {
    const QRectF cell = cell_of(lane);
    if (cell.isEmpty()) return {};
    const ViewBox& view = lane.view_box();
    const QRectF data = data_rect_in_cell(lane.panel(), cell, style(), {view.x_range(), view.y_range()});
    // Whole pixels, so that what a click maps and what the painter draws agree to the pixel.
    const double left = std::round(data.left());
    const double top = std::round(data.top());
    // Axes and title can need more room than a small cell has; the width and height then become 0
    // instead of negative.
    return {left, top, std::max(0.0, std::round(data.right()) - left), std::max(0.0, std::round(data.bottom()) - top)};
}

void PlotWidget::paint_lanes(QPainter& painter) {
    const PlotStyle look = style();
    painter.fillRect(canvas_->rect(), QColor(look.background.r, look.background.g, look.background.b));
    for (const auto& lane : lanes_) {
        if (!lane->is_visible()) continue;
        const QRectF cell = cell_of(*lane);
        if (cell.isEmpty()) continue;
        const ViewBox& view = lane->view_box();
        painter.save();
        // Keeps a lane's axes and texts out of its neighbours; the save and restore around it lift
        // the clip again for the next lane.
        painter.setClipRect(cell);
        paint_panel(painter, lane->panel(), data_rect_of(*lane), {view.x_range(), view.y_range()}, look, &images_);
        painter.restore();
    }
    // Once per pass, after the last lane: inside the loop it would drop pictures of lanes not yet
    // painted. A hidden lane asks for none, so its images are converted again when it returns.
    images_.sweep();
}

void PlotWidget::canvas_press(QMouseEvent* event) {
    // With no other button held, an earlier press lost its release (the canvas was hidden or the
    // grab went elsewhere meanwhile): it is forgotten, so that this click still counts.
    if (press_ && event->buttons() != event->button()) {
        press_->spoiled = true;
        return;
    }
    Press press;
    press.button = event->button();
    press.at = press.last = event->position();
    // Outside every data view, for instance on an axis, the lane stays null: a click is still
    // reported, but a drag pans nothing.
    for (const auto& lane : lanes_) {
        if (lane->is_visible() && lane->view_box().rect_in_canvas().contains(press.at)) {
            press.lane = lane.get();
            break;
        }
    }
    press_ = press;
}

void PlotWidget::canvas_move(QMouseEvent* event) {
    if (!press_) return;
    const QPointF pos = event->position();
    if (!press_->dragging) {
        // `last` is left at the press position until the threshold is reached, so the first step
        // covers the whole way and the data does not lag behind the pointer. Once set, dragging
        // stays on even if the pointer returns.
        if ((pos - press_->at).manhattanLength() < QApplication::startDragDistance()) return;
        press_->dragging = true;
    }
    const QPointF delta = pos - press_->last;
    press_->last = pos;
    if (press_->button == Qt::LeftButton && press_->lane) press_->lane->view_box().pan_by_pixels(delta);
}

void PlotWidget::canvas_release(QMouseEvent* event) {
    if (!press_ || event->button() != press_->button) return;
    canvas_move(event);  // a release away from the last move ends the drag there
    const Press done = *press_;
    // Cleared before the signal, so a slot that opens a menu or dialog with its own event loop
    // finds no press in progress.
    press_.reset();
    if (!done.dragging && !done.spoiled) emit scene_clicked(done.at, done.button);
}

}  // namespace tarkel::views
