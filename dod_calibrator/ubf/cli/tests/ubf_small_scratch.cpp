// ubf as a long take runs it, every array of the run from a given size on in a scratch file, for a
// take short enough for a test: the first argument is that size in bytes, the rest are ubf's. With
// TARKEL_TEST_PEAK_FILE set, the program's own peak resident set (VmHWM, in kB) is written there as
// it ends: what the system counts for a child started from a test process includes that process's.
#include "dod_calibrator/ubf/cli/ubf_main.h"
#include "foundation/console.h"
#include "foundation/process_memory.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    ::signal(SIGXFSZ, SIG_IGN);
    tarkel::ubf::UbfSeams seams;
    seams.scratch.from_bytes = std::stoull(argv[1]);
    const std::vector<std::string> args(argv + 2, argv + argc);
    tarkel::foundation::CommandLineOutput output;
    const int status = tarkel::ubf::ubf_main(args, output, seams);
    tarkel::foundation::write_out(output.out);
    tarkel::foundation::write_err(output.err);
    if (const char* peak_file = std::getenv("TARKEL_TEST_PEAK_FILE")) {
        if (const std::optional<std::uint64_t> peak = tarkel::foundation::peak_resident_set_bytes())
            std::ofstream(peak_file) << *peak / 1024 << "\n";
    }
    return status;
}
