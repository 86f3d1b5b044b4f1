#pragma once
#include <QtCore/QString>
#include <QtWidgets/QWidget>  // base class

class QPaintEvent;

namespace tarkel::views {

/// The row label of a kit parameter that only the development channel shows (its `visible` flag
/// is false): the parameter's name, untranslated, with the "DEV" chip of views/dev_badge.h on its
/// right, both in the palette's WindowText colour. It paints no background, so the form's shows.
/// Both the name's baseline and the chip are centred on the row on their own, so a taller row
/// moves neither sideways. GUI thread only.
class DevParamLabel : public QWidget {
    Q_OBJECT
public:
    /// Accessible as "<name> (DEV)"; fixed width, preferred height.
    explicit DevParamLabel(QString name, QWidget* parent = nullptr);

    /// The bare parameter name, without the chip's text.
    [[nodiscard]] const QString& text() const { return name_; }

    /// ⌈chip's left edge⌉ + chip width wide, the larger of the line height and the chip's height
    /// high, in the widget's current font.
    [[nodiscard]] QSize sizeHint() const override;
    /// The same as sizeHint(): a form never squeezes the name and the chip together.
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
};

}  // namespace tarkel::views
