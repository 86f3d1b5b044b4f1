#include "foundation/file_io.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tarkel::foundation {

std::string read_file(const std::filesystem::path& path) {
    if (std::filesystem::is_directory(path))
        throw std::filesystem::filesystem_error("cannot read", path, std::make_error_code(std::errc::is_a_directory));
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::filesystem::filesystem_error("cannot read", path, std::error_code(errno, std::generic_category()));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::filesystem::filesystem_error("cannot read", path, std::make_error_code(std::errc::io_error));
    return bytes;
}

}  // namespace tarkel::foundation
