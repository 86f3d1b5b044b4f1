#pragma once
#include "plot/figure.h"         // Panel, AxisLimits, Range held by value
#include "views/plot_painter.h"  // ImageCache held by value

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtWidgets/QWidget>

#include <cstddef>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QMouseEvent;
class QPainter;

// The interactive plot of the windows: a column of lanes on one canvas, each lane a plot::Panel
// (items, axes, inner margins) shown through its ViewBox (visible ranges, limits, mouse pan, x
// links). Painting goes through views/plot_painter, so a lane looks as the same panel would in a
// PNG figure.
//
//     PlotWidget plot;
//     PlotLane& lane = plot.lane(0);
//     lane.panel().y.extent_px = 40.0;
//     const std::size_t curve = lane.add_item(plot::Curve{...});
//     lane.item<plot::Curve>(curve).y = new_values;
//     lane.changed();                       // repaint; automatic ranges fit the new data
//     lane.view_box().set_x_range(0.0, 10.0);
//
// Canvas pixels are the plot's "scene" coordinates: viewport() is the canvas that owners watch
// with an event filter, and every position a lane maps or a click reports is a canvas position.
// Everything here runs on the GUI thread.
namespace tarkel::views {

class PlotWidget;
class PlotLane;

/// The data view of one lane: the visible range of each axis (the lane's panel axes hold it, as
/// an explicit range or an automatic one over the items), its limits, mouse panning and x links.
/// A change that would leave a range not finite, or narrower than 1e-12 of the previous span, is
/// refused and the range stays. On a log axis ranges are in data units and panning, padding and
/// scaling act on their logarithms.
class ViewBox : public QObject {
    Q_OBJECT
public:
    ViewBox(PlotWidget& plot, PlotLane& lane);
    ~ViewBox() override;

    [[nodiscard]] plot::Range x_range() const;
    [[nodiscard]] plot::Range y_range() const;
    /// Shows a to b (taken in order), each end widened by padding × the span, then limited.
    /// Ignored when an end or the padding is not finite. Turns the axis's automatic range off.
    void set_x_range(double a, double b, double padding = 0.0);
    void set_y_range(double a, double b, double padding = 0.0);
    /// Bounds every later change of the axis (a pan stops at the lowest or highest value, a
    /// zoom-out at the largest span) and the range now. Throws plot::FigureError for limits that
    /// are not finite or leave no room; the previous ones stay.
    void set_x_limits(const plot::AxisLimits& limits);
    void set_y_limits(const plot::AxisLimits& limits);
    /// Which axes a left drag pans.
    void set_mouse_enabled(bool x, bool y);
    [[nodiscard]] bool mouse_x_enabled() const { return mouse_x_; }
    [[nodiscard]] bool mouse_y_enabled() const { return mouse_y_; }
    /// An axis with automatic range fits the items' data with its panel axis's margin whenever
    /// they change; turning it off keeps the range shown now.
    void set_auto_range(bool x, bool y);
    /// Links the x axes of both views both ways: from now on a change of either moves the other
    /// (by a call: no user notification). This view, and those linked to it, take `other`'s x
    /// range at once. A link ends when either view is destroyed.
    void link_x(ViewBox& other);
    /// Ends every x link of this view, both ways.
    void unlink_x();
    /// Ends the x link between this view and `other`, both ways, if there is one; the other links
    /// of either view stay.
    void unlink_x(ViewBox& other);
    /// Scales each axis about `anchor` (data coordinates): each end x becomes anchor + (x -
    /// anchor) · sx, and likewise in y. Ignored when a factor is not finite and positive or the
    /// anchor is not finite. Limits apply.
    void scale_by(double sx, double sy, QPointF anchor);
    /// Data units per canvas pixel along x and y (decades on a log axis). Throws
    /// plot::FigureError "the view has no size yet" before the view has been given a size.
    [[nodiscard]] QSizeF pixel_size() const;
    /// The data coordinates at a canvas position; NaN where the view has no size.
    [[nodiscard]] QPointF map_to_view(QPointF canvas_pos) const;
    /// The data view in canvas pixels.
    [[nodiscard]] QRectF rect_in_canvas() const;

signals:
    /// Any change of either range, whoever made it.
    void range_changed();
    /// A change the user made by dragging with the mouse; never one made by a call, a link, a
    /// data change or a filtered wheel.
    void range_changed_by_user();

private:
    friend class PlotWidget;
    friend class PlotLane;
    enum class Which { x, y };

    [[nodiscard]] plot::Axis& axis(Which which);
    [[nodiscard]] const plot::Axis& axis(Which which) const;
    [[nodiscard]] plot::Range range(Which which) const;
    // The range in the axis's own units (log10 of the values on a log axis) and back.
    [[nodiscard]] double to_units(Which which, double value) const;
    [[nodiscard]] double from_units(Which which, double units) const;
    // Sets the range if the refusal rules allow; true when the range shown changed.
    bool apply(Which which, plot::Range wanted);
    bool apply_units(Which which, double lo, double hi);
    void set_range(Which which, double a, double b, double padding);
    void set_limits(Which which, const plot::AxisLimits& limits);
    // After the ranges may have changed: notify, move the linked views, repaint.
    void settle(bool by_user);
    void follow_x(plot::Range range);
    void pan_by_pixels(QPointF delta);

    PlotWidget& plot_;
    PlotLane& lane_;
    bool mouse_x_ = true;
    bool mouse_y_ = true;
    std::vector<QPointer<ViewBox>> x_links_;
    plot::Range shown_x_;  // the ranges last announced, to tell a data change that moved them
    plot::Range shown_y_;
};

/// One lane: a plot::Panel with its items, axes (fixed extents, explicit or automatic ticks, tick
/// values, label, log mode, grid) and inner margins, and its ViewBox. Owned by its PlotWidget.
class PlotLane {
public:
    explicit PlotLane(PlotWidget& plot);
    PlotLane(const PlotLane&) = delete;
    PlotLane& operator=(const PlotLane&) = delete;

    /// The panel to edit; call changed() afterwards. Set ranges and limits through view_box().
    [[nodiscard]] plot::Panel& panel() { return panel_; }
    [[nodiscard]] const plot::Panel& panel() const { return panel_; }
    [[nodiscard]] ViewBox& view_box() { return *view_box_; }
    [[nodiscard]] const ViewBox& view_box() const { return *view_box_; }

    /// Adds an item above those added before it (at equal z); returns its index for item().
    std::size_t add_item(plot::Item item);
    /// The item at `index` as a T. Throws std::bad_variant_access for another kind.
    template <class T>
    [[nodiscard]] T& item(std::size_t index) {
        return std::get<T>(panel_.items.at(index));
    }
    /// After editing the panel: lays the lanes out again, refits automatic ranges (announcing a
    /// change) and repaints.
    void changed();

    [[nodiscard]] bool is_visible() const { return panel_.visible; }
    /// A hidden lane takes no space; the shown lanes share the canvas's height.
    void set_visible(bool visible);
    /// The lane's cell in canvas pixels; empty while hidden.
    [[nodiscard]] QRectF rect_in_canvas() const;

private:
    PlotWidget& plot_;
    plot::Panel panel_;
    std::unique_ptr<ViewBox> view_box_;
};

/// A column of lanes painted on one canvas, with no margins or spacing between them and no
/// context menu. It starts with one lane. A left drag pans the lane under the press; a press and
/// release of one button closer together than the drag distance is a click (scene_clicked);
/// double clicks reach mouseDoubleClickEvent for subclasses; the wheel is ignored, so an
/// enclosing scroll area scrolls unless an owner filters the viewport.
class PlotWidget : public QWidget {
    Q_OBJECT
public:
    explicit PlotWidget(QWidget* parent = nullptr);
    ~PlotWidget() override;

    [[nodiscard]] std::size_t lane_count() const { return lanes_.size(); }
    /// Lane `index`, top first. Throws std::out_of_range past the last.
    [[nodiscard]] PlotLane& lane(std::size_t index = 0) { return *lanes_.at(index); }
    [[nodiscard]] const PlotLane& lane(std::size_t index = 0) const { return *lanes_.at(index); }
    /// A new lane below the others.
    PlotLane& add_lane();
    /// The canvas: the widget whose pixels are the scene coordinates.
    [[nodiscard]] QWidget* viewport() const { return canvas_; }
    /// Shows a to b on lane 0's x axis, each end widened by padding × the span, within its limits
    /// (ViewBox::set_x_range); lanes linked to it follow.
    void set_x_range(double a, double b, double padding = 0.0);
    /// Links lane 0's x axis with lane 0 of `other` both ways (ViewBox::link_x): from now on both
    /// plots show one x range, and this one takes `other`'s at once.
    void set_x_link(PlotWidget& other);
    /// Ends the link set_x_link made between this plot and `other` (either way round); the links of
    /// their other lanes stay.
    void drop_x_link(PlotWidget& other);

signals:
    /// A press and release of one button without a drag between them, at the press position.
    void scene_clicked(QPointF pos, Qt::MouseButton button);

private:
    friend class ViewBox;
    friend class PlotLane;
    friend class PlotCanvas;

    struct Press {
        Qt::MouseButton button = Qt::NoButton;
        QPointF at;
        QPointF last;
        PlotLane* lane = nullptr;  // the lane whose data view holds the press, which a drag pans
        bool dragging = false;
        bool spoiled = false;  // another button went down meanwhile: no click
    };

    [[nodiscard]] PlotStyle style() const;
    [[nodiscard]] QRectF cell_of(const PlotLane& lane) const;
    [[nodiscard]] QRectF data_rect_of(const PlotLane& lane) const;
    [[nodiscard]] bool sized() const;
    void paint_lanes(QPainter& painter);
    void canvas_press(QMouseEvent* event);
    void canvas_move(QMouseEvent* event);
    void canvas_release(QMouseEvent* event);

    QWidget* canvas_;  // a child, owned by Qt's object tree
    std::vector<std::unique_ptr<PlotLane>> lanes_;
    ImageCache images_;
    std::optional<Press> press_;
};

}  // namespace tarkel::views
