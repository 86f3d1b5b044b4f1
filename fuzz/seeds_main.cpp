// tarkel_fuzz_seeds TARGET FOLDER: writes the target's seeds into FOLDER as seed-0, seed-1, ...
// (creating it), the corpus scripts/fuzz hands libFuzzer. Exit status 2 for a wrong command line.
#include "fuzz/harness.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 || !tarkel::fuzz::find_fuzz_target(argv[1])) {
        std::cerr << "usage: tarkel_fuzz_seeds TARGET FOLDER; the targets:";
        for (const auto& target : tarkel::fuzz::fuzz_targets()) std::cerr << ' ' << target.name;
        std::cerr << '\n';
        return 2;
    }
    const std::filesystem::path folder = argv[2];
    std::filesystem::create_directories(folder);
    int n = 0;
    for (const auto& seed : tarkel::fuzz::fuzz_seeds(argv[1])) {
        std::ofstream(folder / ("seed-" + std::to_string(n++)), std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
    return 0;
}
