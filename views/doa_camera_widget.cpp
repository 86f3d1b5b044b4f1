/*
 * Paints the camera picture on a timer and turns mouse clicks into a marked direction. Each tick
 * takes a frame from the core, lets the core draw its overlays at full frame resolution, scales
 * the result to the widget and then adds the texts. Camera handling and the mark live in the core,
 * while the widget owns the timer and the shown pixmap. That pixmap is also what a click is
 * measured against, so a click finds no direction until a first tick has set one.
 */
#include "views/doa_camera_widget.h"

#include "views/slot_guard.h"

#include "foundation/parked_workers.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <algorithm>

namespace tarkel::views {

namespace {

QFont readout_font() {
    QFont font(QStringLiteral("Consolas"));
    // The hint makes Qt look for another fixed-width font where Consolas is not installed.
    font.setStyleHint(QFont::Monospace);
    font.setWeight(QFont::Normal);
    return font;
}

int widest_advance(const QFontMetrics& metrics, const std::vector<QString>& lines) {
    int widest = 0;
    for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

}  // namespace

DoaCameraWidget::DoaCameraWidget(std::optional<std::filesystem::path> calibration_path, int camera_index,
                                 QWidget* parent, doa::CameraCanvasCore::Clock clock, doa::CaptureFactory factory,
                                 doa::TaskRunner run_task)
    : QLabel(parent),
      core_(std::move(calibration_path), camera_index, std::move(clock),
            factory ? std::move(factory) : doa::platform_capture_factory(),
            run_task ? std::move(run_task) : doa::TaskRunner([](std::function<void()> body) {
                // Used only when the caller passes no runner; `factory` falls back to the
                // platform's cameras in the same way.
                foundation::start_background_task("doa-camera", std::move(body));
            })),
      timer_(new QTimer(this)) {
    setMinimumSize(320, 240);
    // A label's size hint follows its pixmap. Ignoring the hint keeps each newly set picture from
    // influencing the layout that decides the picture's size.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("background: #111;"));
    setCursor(Qt::CrossCursor);
    // The cast drops the fraction: at 30 per second, 33.3 becomes 33 ms.
    timer_->setInterval(static_cast<int>(1000.0 / doa::CameraCanvasCore::REFRESH_HZ));
    connect_guarded(timer_, &QTimer::timeout, this, [this] { _tick(); });
}

void DoaCameraWidget::start() {
    // A capture already in the slot is kept, so calling start() again does not reopen the camera.
    if (!core_.capture_slot()->snapshot()) core_._open_camera();
    timer_->start();
}

void DoaCameraWidget::start_paint_only() { timer_->start(); }

void DoaCameraWidget::open_camera_async() {
    // Started before the open is requested, so the canvas keeps painting while the camera is still
    // opening.
    timer_->start();
    core_.open_camera_async();
}

void DoaCameraWidget::stop() {
    timer_->stop();
    core_._close_camera();
}

void DoaCameraWidget::switch_camera_async(int new_index) {
    timer_->start();
    core_.switch_camera_async(new_index);
}

void DoaCameraWidget::closeEvent(QCloseEvent* event) {
    guarded([this] { stop(); });
    QLabel::closeEvent(event);
}

void DoaCameraWidget::set_status_text(const QString& text) {
    // Empty text means no status at all, so paint_frame skips the drawing instead of painting an
    // empty string.
    core_.set_status_text(text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString()));
}

void DoaCameraWidget::clear_mark() {
    // The signal is sent only if the core really removed a mark, so repeated right clicks announce
    // nothing.
    if (core_.clear_mark()) emit markedDirectionChanged(std::nullopt);
}

std::vector<QString> DoaCameraWidget::readout_lines() const {
    // The translation context is this literal, not the class name; changing it would lose the
    // translations filed under it.
    const std::string none = QCoreApplication::translate("_DoaCameraWidget", "No tracked source").toStdString();
    std::vector<QString> lines;
    for (const std::string& line : core_.readout_lines(none)) lines.push_back(QString::fromStdString(line));
    return lines;
}

void DoaCameraWidget::_tick() {
    tick_guard_([this] { paint_frame(); });
}

void DoaCameraWidget::paint_frame() {
    doa::DecodedFrame frame = core_.acquire_frame();
    core_.draw_overlays(frame);
    // One conversion to the display's channel order, into a picture of its own: the frame's
    // pixels are released when the tick ends.
    const QImage image = QImage(frame.pixels.data(), frame.size.width, frame.size.height,
                                static_cast<qsizetype>(frame.stride), QImage::Format_BGR888)
                             .convertToFormat(QImage::Format_RGB888);
    QPixmap pixmap = QPixmap::fromImage(image);
    // The aspect ratio is kept: a 1280x720 frame in a 640x640 widget becomes 640x360. A widget
    // without area skips the step, as scaling to it would give a null pixmap that cannot be
    // painted on.
    if (width() > 0 && height() > 0) pixmap = pixmap.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The texts are painted after scaling, so they are drawn at display resolution and not
    // resampled with the picture.
    if (core_.show_grid()) _paint_readout(pixmap);
    // A camera that failed to open never delivers: its canvas says so in place of any waiting text.
    const std::optional<std::string> status =
        core_.camera_failed()
            ? std::optional(QCoreApplication::translate("_DoaCameraWidget", "No camera").toStdString())
            : core_.status_text();
    if (status) {
        QPainter painter(&pixmap);
        QFont font = painter.font();
        font.setPixelSize(doa::status_pixel_size(pixmap.height()));
        font.setBold(true);
        painter.setFont(font);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(QColor(255, 255, 255));
        painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromStdString(*status));
    }
    // Set last, so an error in an earlier step leaves the previous picture showing.
    setPixmap(pixmap);
}

void DoaCameraWidget::_paint_readout(QPixmap& pixmap) const {
    const std::vector<QString> lines = readout_lines();
    QPainter painter(&pixmap);
    QFont font = readout_font();
    // The callback sets `font` to each size tried in order to measure the widest line; the outer
    // call then sets it to the size finally chosen, whichever was tried last.
    font.setPixelSize(doa::readout_pixel_size(pixmap.width(), pixmap.height(), [&](int pixel_size) {
        font.setPixelSize(pixel_size);
        return widest_advance(QFontMetrics(font), lines);
    }));
    painter.setFont(font);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetrics metrics(font);
    const doa::ReadoutBox box =
        doa::readout_box(widest_advance(metrics, lines), metrics.height(), static_cast<int>(lines.size()));
    // An alpha of 160 out of 255 lets the picture show faintly through the box.
    painter.fillRect(box.x, box.y, box.width, box.height, QColor(0, 0, 0, 160));
    painter.setPen(QColor(255, 255, 255));
    // drawText takes the baseline, hence the added ascent. With an ascent of 12 and a height of
    // 15, the baselines fall at 22, 37 and 52.
    for (std::size_t i = 0; i < lines.size(); ++i)
        painter.drawText(10, 10 + metrics.ascent() + static_cast<int>(i) * metrics.height(), lines[i]);
}

std::optional<std::pair<double, double>> DoaCameraWidget::_frame_pixel_at(const QPointF& pos) const {
    const QPixmap shown = pixmap();
    if (shown.isNull()) return std::nullopt;
    // Both sizes are needed because the picture is centred: a 640x360 picture in a 640x640 widget
    // has 140 pixels of background above and below it.
    return doa::frame_pixel_at(pos.x(), pos.y(), width(), height(), shown.width(), shown.height(), core_.frame_size());
}

void DoaCameraWidget::mousePressEvent(QMouseEvent* event) {
    guarded([&] {
        if (event->button() == Qt::RightButton) {
            clear_mark();
            event->accept();
            return;
        }
        if (event->button() != Qt::LeftButton) {
            QLabel::mousePressEvent(event);
            return;
        }
        event->accept();
        const std::optional<std::pair<double, double>> pt = _frame_pixel_at(event->position());
        // A left click beside the picture, or on a point the core gives no direction for, is
        // accepted but leaves an earlier mark in place.
        if (!pt) return;
        const std::optional<doa::Direction> direction = core_.direction_at(pt->first, pt->second);
        if (!direction) return;
        // Stored before the signal goes out, so a slot that reads marked_direction() finds the new
        // mark.
        core_.set_marked_direction(*direction);
        emit markedDirectionChanged(direction);
    });
}

}  // namespace tarkel::views
