#include "foundation/file_io.h"

#include "foundation/platform.h"
#include "foundation/text.h"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace tarkel::foundation {

std::string read_file(const std::filesystem::path& path) {
    if (std::filesystem::is_directory(path))
        throw std::filesystem::filesystem_error("cannot read", path, std::make_error_code(std::errc::is_a_directory));
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::filesystem::filesystem_error("cannot read", path, std::error_code(errno, std::generic_category()));
    std::string bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        // libstdc++'s file buffer throws when read(2) fails, whatever the stream's exception mask.
        in.setstate(std::ios::badbit);
    }
    if (in.bad()) throw std::filesystem::filesystem_error("cannot read", path, std::make_error_code(std::errc::io_error));
    return bytes;
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    std::random_device entropy;
    std::filesystem::path temp = path;
    temp += ".tmp" + std::to_string(entropy()) + "-" + std::to_string(counter++);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw std::filesystem::filesystem_error("cannot write", temp, std::error_code(errno, std::generic_category()));
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            const std::error_code error(errno ? errno : EIO, std::generic_category());
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            throw std::filesystem::filesystem_error("cannot write", temp, error);
        }
    }
    std::error_code error;
    std::filesystem::rename(temp, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw std::filesystem::filesystem_error("cannot replace", path, error);
    }
}

bool file_name_ends_with(std::string_view name, std::string_view suffix) {
    if (WINDOWS) return ascii_lower(name).ends_with(ascii_lower(suffix));
    return name.ends_with(suffix);
}

std::string final_component(const std::filesystem::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (text == "/") return "";
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string_view file_name_suffix(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot);
}

std::string read_failure(const std::filesystem::filesystem_error& error) {
    const bool opened = error.code() == std::errc::io_error || error.code() == std::errc::is_a_directory;
    return opened ? "cannot be read" : "cannot be opened";
}

}  // namespace tarkel::foundation
