// pellow_picture OUT.png
// Draws the stand-in picture of the Pellow board that the DoA sphere view shows under its
// direction sphere: no photograph of the maker's board ships, so this is a plain drawing of the
// capsule head as the view sees it (from above and behind, the front at the bottom, the board's
// left on the left), labelled as a stand-in on the picture itself.
#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/tool_usage.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPen>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int WIDTH = 900, HEIGHT = 540;
// The sphere view centres its horizon at 45 % of the picture's height: the head sits there.
constexpr double HEAD_X = WIDTH / 2.0, HEAD_Y = HEIGHT * 0.45, HEAD_R = 120.0;

void capsule(QPainter& p, double azimuth_deg, double distance, const char* name, const QColor& colour) {
    // Azimuth as the board's own: 0 ahead (down in the picture), 90 to the left.
    const double a = azimuth_deg * std::numbers::pi / 180.0;
    const QPointF at(HEAD_X - distance * std::sin(a), HEAD_Y + distance * std::cos(a));
    p.setPen(QPen(QColor("#1b1d22"), 3.0));
    p.setBrush(colour);
    p.drawEllipse(at, 26.0, 26.0);
    p.setPen(QColor("#f4f5f7"));
    QFont font = p.font();
    font.setPixelSize(24);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(at.x() - 26.0, at.y() - 26.0, 52.0, 52.0), Qt::AlignCenter, QString::fromLatin1(name));
}

}  // namespace

int main(int argc, char** argv) {
    const tarkel::foundation::ToolUsage usage("tarkel_pellow_picture", "usage: tarkel_pellow_picture OUT.png\n");
    const std::string_view names[] = {"OUT.png"};
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (const auto status = usage.check_positionals(args, names)) return *status;
    // Fonts need a platform; the build machine has no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);

    QImage image(WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // The board.
    p.setPen(QPen(QColor("#2c3a2f"), 4.0));
    p.setBrush(QColor("#3f5a45"));
    p.drawRoundedRect(QRectF(40.0, 40.0, WIDTH - 80.0, HEIGHT - 80.0), 36.0, 36.0);
    // The capsule head, with a line to the front.
    p.setPen(QPen(QColor("#1b1d22"), 4.0));
    p.setBrush(QColor("#6b717c"));
    p.drawEllipse(QPointF(HEAD_X, HEAD_Y), HEAD_R, HEAD_R);
    p.setPen(QPen(QColor("#d8dbe0"), 3.0, Qt::DashLine));
    p.drawLine(QPointF(HEAD_X, HEAD_Y + HEAD_R), QPointF(HEAD_X, HEAD_Y + HEAD_R + 60.0));
    QPainterPath arrow;
    arrow.moveTo(HEAD_X - 12.0, HEAD_Y + HEAD_R + 52.0);
    arrow.lineTo(HEAD_X + 12.0, HEAD_Y + HEAD_R + 52.0);
    arrow.lineTo(HEAD_X, HEAD_Y + HEAD_R + 72.0);
    arrow.closeSubpath();
    p.fillPath(arrow, QColor("#d8dbe0"));

    // W omni at the centre's back, L and R cardioids 45 degrees either side of the front, Z (the
    // vertical figure of eight) at the centre.
    capsule(p, 180.0, 62.0, "W", QColor("#4a78b5"));
    capsule(p, 45.0, 70.0, "L", QColor("#b5614a"));
    capsule(p, -45.0, 70.0, "R", QColor("#b5614a"));
    capsule(p, 0.0, 0.0, "Z", QColor("#7a5ab5"));

    QFont font = p.font();
    font.setPixelSize(22);
    p.setFont(font);
    p.setPen(QColor("#e8eaed"));
    p.drawText(QRectF(HEAD_X + 20.0, HEAD_Y + HEAD_R + 40.0, 200.0, 30.0), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("front"));
    font.setPixelSize(26);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(60.0, 52.0, WIDTH - 120.0, 40.0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Pellow"));
    font.setPixelSize(20);
    font.setBold(false);
    p.setFont(font);
    p.drawText(QRectF(60.0, HEIGHT - 96.0, WIDTH - 120.0, 40.0), Qt::AlignCenter,
               QStringLiteral("Stand-in drawing, not a picture of the maker's board"));
    p.end();

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    try {
        tarkel::foundation::write_file_atomically(
            argv[1], std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
    } catch (const std::filesystem::filesystem_error& error) {
        // The failure may name the temporary sibling; the user named the picture.
        tarkel::foundation::write_err("tarkel_pellow_picture: " + std::string(argv[1]) + ": " + error.code().message() +
                                      "\n");
        return 1;
    }
    return 0;
}
