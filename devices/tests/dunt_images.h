#pragma once
#include <algorithm>
#include <cstddef>
#include <random>
#include <string>

// Firmware images the flasher's tests write into their temporary folders: never into
// assets/firmware or the build tree, where the firmware dialog would offer them to a real board.
namespace tarkel::devices {

/// `size` bytes from a generator seeded with `seed`.
inline std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(generator() & 0xFF);
    return out;
}

/// A merged ESP32-S3 image of `size` bytes (more than 0x10000) with every mark validation looks
/// at right: mostly erased flash, with some code behind each image header.
inline std::string merged_image(std::size_t size, unsigned seed = 1) {
    std::string image(size, '\xFF');
    const std::size_t boot = std::min<std::size_t>(size, 40'000);
    image.replace(0, boot, random_bytes(boot, seed));
    const std::size_t app = std::min<std::size_t>(size - 0x10000, 60'000);
    image.replace(0x10000, app, random_bytes(app, seed + 1));
    image[0] = '\xE9';
    image[12] = '\x09';
    image[13] = '\0';
    image[0x8000] = '\xAA';
    image[0x8001] = '\x50';
    image[0x10000] = '\xE9';
    return image;
}

}  // namespace tarkel::devices
