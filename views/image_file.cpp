#include "views/image_file.h"

#include "foundation/error.h"
#include "foundation/file_io.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>

#include <string_view>

namespace tarkel::views {

void write_png(const QImage& image, const std::filesystem::path& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) throw Error("cannot write " + path.string() + ": " + writer.errorString().toStdString());
    try {
        foundation::write_file_atomically(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::filesystem::filesystem_error& error) {
        throw Error("cannot write " + path.string() + ": " + error.code().message());
    }
}

}  // namespace tarkel::views
