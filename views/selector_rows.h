#pragma once
#include <QtWidgets/QLabel>               // base of ImagePopup
#include <QtWidgets/QStyledItemDelegate>  // base of DescItemDelegate
#include <QtWidgets/QWidget>              // base of SelectorRow

#include <utility>

class QToolButton;

// The rows of the cascading selector's popup. Each sits in a QWidgetAction of the popup menu, or
// all of them in the one scrolling list. A row never takes its hover from its own enter events
// (they reach a widget action's widget late): the selector drives set_hover from the menu's
// hovered(QAction) signal, and in the scrolling list, where every row shares one action, from
// RowHoverFilter. A left-button release inside a row emits clicked(); the selector connects it to
// choosing the row's item.
namespace tarkel::views {

/// What the selector does with either row kind: hover, current mark, click.
class SelectorRow : public QWidget {
    Q_OBJECT
public:
    explicit SelectorRow(bool is_current, QWidget* parent = nullptr);

    /// The name the row shows.
    [[nodiscard]] virtual QString text() const = 0;
    /// Switches the hover tint, lighter than the current row's full highlight; repaints only when it
    /// changes.
    void set_hover(bool hover);
    [[nodiscard]] bool hover() const { return hover_; }
    /// The row's item is the selector's current one; the writer repaints the row afterwards.
    [[nodiscard]] bool is_current() const { return current_; }
    void set_is_current(bool current);

signals:
    void clicked();

protected:
    /// Runs after the hover or current mark changed.
    virtual void state_changed() {}
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool current_;
    bool hover_ = false;
};

/// The shared measures of the two-line rows (the mode row and the description delegate).
struct TwoLineRow {
    static constexpr int NAME_PT = 10;  // name font, bold
    static constexpr int DESC_PT = 8;   // description font, italic
    static constexpr int PAD_X = 8;     // left of the text and right of the widest line, px
    static constexpr int PAD_Y = 4;     // above the name and below the last line, px
    static constexpr int GAP = 2;       // between the name line and the description, px

    /// (name font, description font): copies of `base` at NAME_PT bold and DESC_PT italic.
    [[nodiscard]] static std::pair<QFont, QFont> fonts(const QFont& base);
};

/// The mode row: the name in bold over its description in dim italics, one line per "\n"-separated
/// piece, never wrapped or elided; a development-only row has the "DEV" chip after the name.
class AlgoRowWidget : public SelectorRow {
    Q_OBJECT
public:
    AlgoRowWidget(const QString& name, const QString& desc, bool is_current, QWidget* parent = nullptr,
                  bool dev_only = false);

    [[nodiscard]] QString text() const override { return name_; }
    [[nodiscard]] QSize sizeHint() const override;
    /// Fonts derived from the row's font at every use.
    [[nodiscard]] QFont _name_font() const;
    [[nodiscard]] QFont _desc_font() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    QString desc_;
    bool dev_only_;
};

/// A kit's product photo beside its row: drawn unfaded, also while the row is disabled.
class ImagePopup : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// How a kit row is made, by name: `KitRowWidget(name, path, parent, {.submenu = true})`.
struct KitRowOptions {
    bool submenu = false;  // a family header: shows the chevron
    bool is_current = false;
    bool dev_only = false;
};

/// The kit row: an info glyph "ⓘ" whose hover shows the kit's photo (an invisible spacer of the
/// same size when there is none, so names line up), the name, on a family header the chevron "▸",
/// and the "DEV" chip on a development-only row.
class KitRowWidget : public SelectorRow {
    Q_OBJECT
public:
    static constexpr int NAME_PT = 10;   // the glyph's font, pt
    static constexpr int PAD_X = 8;      // left and right margin, px
    static constexpr int PAD_Y = 4;      // top and bottom margin, px
    static constexpr int IMG_H = 240;    // height the photo is scaled to, px
    static constexpr int GAP_PX = 12;    // from the row's right edge to the photo, px
    static constexpr int GLYPH_PX = 18;  // the glyph's (or spacer's) side, px

    KitRowWidget(const QString& name, const QString& image_path, QWidget* parent = nullptr, KitRowOptions options = {});

    [[nodiscard]] QString text() const override { return label_->text(); }
    [[nodiscard]] bool dev_only() const { return dev_only_; }
    [[nodiscard]] QSize sizeHint() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    /// Shows the photo 12 px right of the row's top-right pixel, loading and scaling it on first
    /// need; nothing without a path or while the photo cannot be loaded (the next hover tries again).
    void _show_image_popup();
    void _hide_image_popup();

protected:
    void state_changed() override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _sync_label_color();

    QString image_path_;
    bool dev_only_;
    ImagePopup* image_popup_ = nullptr;  // child, made at the first hover that loads the photo
    QToolButton* btn_ = nullptr;         // the glyph; none without a photo
    QLabel* label_;
};

/// Enter and Leave of a row of the scrolling list switch its hover. Rows are recognised by type, so
/// a row being destroyed (no longer a SelectorRow) is left alone. Never consumes an event.
class RowHoverFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

/// Draws a flat drop-down list's rows in the mode row's two-line form. The combo box given as
/// parent has its current row fully highlighted; a hovered or selected other row gets a light tint.
/// No chip. No widget of the program installs it.
class DescItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace tarkel::views
