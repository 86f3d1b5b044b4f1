#pragma once
#include <filesystem>
#include <fstream>
#include <string>

// What the process has mapped, for tests of code that must never map a user's file itself.
namespace tarkel::testing {

/// Whether the process maps a file whose path holds `path` (Linux: /proc/self/maps).
inline bool mapped(const std::filesystem::path& path) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(path.string()) != std::string::npos) return true;
    return false;
}

}  // namespace tarkel::testing
