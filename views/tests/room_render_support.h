#pragma once
#include "foundation/error.h"
#include "tarkel_test_paths.h"
#include "views/image_file.h"
#include "views/room_picture.h"
#include "views/tests/qt_test_support.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

// What the tests that render the measurement room share: the camera views and pixels
// make_room_fixtures.py projected with numpy, saving what a test looked at, and telling the
// sources' marker colours apart.
namespace tarkel::views::testing {

// The camera views make_room_fixtures.py projected scene points through, by name.
inline QJsonObject fixture_picture(const QString& name) {
    QFile file(TARKEL_TEST_SOURCE_DIR "/views/tests/fixtures/room_fixtures.json");
    if (!file.open(QIODevice::ReadOnly)) throw tarkel::Error("cannot read the room fixtures");
    for (const QJsonValue& view : QJsonDocument::fromJson(file.readAll()).object()["pictures"].toArray())
        if (view.toObject()["name"].toString() == name) return view.toObject();
    throw tarkel::Error("no fixture picture " + name.toStdString());
}

inline QVector3D json_point(const QJsonValue& value) {
    const QJsonArray a = value.toArray();
    return QVector3D(static_cast<float>(a[0].toDouble()), static_cast<float>(a[1].toDouble()),
                     static_cast<float>(a[2].toDouble()));
}

struct FixtureView {
    CameraPose pose;
    QSize size;
    QJsonObject pixels;
    [[nodiscard]] QPoint pixel(const char* what) const {
        const QJsonArray at = pixels[what].toArray();
        return QPoint(static_cast<int>(at[0].toDouble()), static_cast<int>(at[1].toDouble()));
    }
};

inline FixtureView fixture_view(const QString& name) {
    const QJsonObject view = fixture_picture(name);
    FixtureView out;
    out.size = QSize(view["width"].toInt(), view["height"].toInt());
    out.pose = {.position = json_point(view["eye"]),
                .view_center = json_point(view["centre"]),
                .up = json_point(view["up"]),
                .fov_deg = static_cast<float>(view["fov_deg"].toDouble()),
                .aspect = static_cast<float>(out.size.width()) / static_cast<float>(out.size.height())};
    out.pixels = view["pixels"].toObject();
    return out;
}

// Saves what a test looked at when TARKEL_SCREENSHOT_DIR is set.
inline void keep_picture(const QImage& image, const std::string& name) {
    if (const char* dir = std::getenv("TARKEL_SCREENSHOT_DIR"))
        write_png(image, std::filesystem::path(dir) / (name + ".png"));
}

// Lit surfaces shade, so colours are told apart by hue.
inline bool hue_near(QColor c, int hue, int spread) {
    if (c.hsvSaturation() < 128 || c.value() < 96) return false;
    const int d = std::abs(c.hsvHue() - hue);
    return std::min(d, 360 - d) <= spread;
}
inline bool orange(QColor c) { return hue_near(c, 33, 12); }
inline bool green(QColor c) { return hue_near(c, 123, 15); }
inline bool purple(QColor c) { return hue_near(c, 292, 15); }

// Within `radius` pixels of `centre`.
inline int count_near(const QImage& image, QPoint centre, int radius, const std::function<bool(QColor)>& matches) {
    return count_pixels(image, matches, QRect(centre - QPoint(radius, radius), QSize(2 * radius + 1, 2 * radius + 1)));
}

}  // namespace tarkel::views::testing
