// One libFuzzer target: the harness named at build time (TARKEL_FUZZ_TARGET).
#include "foundation/console.h"
#include "fuzz/harness.h"

#include <cstdio>
#include <cstdlib>

// The readers' own diagnostics (a config's JSON error line, a kit's console) would bury
// libFuzzer's; the sanitizers' reports go to the descriptor directly and still show.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tarkel::foundation::set_standard_output(nullptr);
    tarkel::foundation::set_standard_error(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const tarkel::fuzz::FuzzTarget* target = [] {
        const tarkel::fuzz::FuzzTarget* found = tarkel::fuzz::find_fuzz_target(TARKEL_FUZZ_TARGET);
        if (!found) {
            std::fprintf(stderr, "no fuzz target named %s\n", TARKEL_FUZZ_TARGET);
            std::abort();
        }
        return found;
    }();
    target->run({data, size});
    return 0;
}
