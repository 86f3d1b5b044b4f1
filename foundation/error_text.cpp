#include "foundation/error_text.h"

#include <filesystem>

namespace tarkel::foundation {

std::string error_text(const std::exception& error) {
    const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
    if (!file || file->path1().empty()) return error.what();
    return file->path1().string() + ": " + file->code().message();
}

}  // namespace tarkel::foundation
