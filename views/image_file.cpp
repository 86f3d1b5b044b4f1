#include "views/image_file.h"

#include "foundation/error.h"

#include <QtCore/QSaveFile>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>

namespace tarkel::views {

void write_png(const QImage& image, const std::filesystem::path& path) {
    const QString name = QString::fromStdString(path.string());
    auto fail = [&](const QString& reason) {
        throw Error("cannot write " + path.string() + ": " + reason.toStdString());
    };
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        file.cancelWriting();
        fail(writer.errorString());
    }
    if (!file.commit()) fail(file.errorString());
}

}  // namespace tarkel::views
