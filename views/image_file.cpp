/*
 * Encodes an image to PNG in memory and puts finished bytes on disk; write_png joins the two
 * steps, and encoder and filesystem errors become Error.
 */
#include "views/image_file.h"

#include "foundation/error.h"
#include "foundation/file_io.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>

namespace tarkel::views {

std::string png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) throw Error(writer.errorString().toStdString());
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void write_png(const QImage& image, const std::filesystem::path& path) {
    std::string bytes;
    try {
        bytes = png_bytes(image);
    } catch (const Error& error) {
        throw Error("cannot write " + path.string() + ": " + error.what());
    }
    // Reached only with a complete encoding, so a failed one leaves an existing file alone. It
    // stays outside the try because its Error already names the path.
    write_file_bytes(bytes, path);
}

void write_file_bytes(std::string_view bytes, const std::filesystem::path& path) {
    try {
        foundation::write_file_atomically(path, bytes);
    } catch (const std::filesystem::filesystem_error& error) {
        // what() can carry the path too, so only the code's message is added.
        throw Error("cannot write " + path.string() + ": " + error.code().message());
    }
}

}  // namespace tarkel::views
