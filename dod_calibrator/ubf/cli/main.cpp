// The enhancer's developer command line as a program: the arguments go to ubf_main, its texts to
// the process's streams, its status to the exit status.
#include "dod_calibrator/ubf/cli/ubf_main.h"
#include "foundation/console.h"
#include "foundation/file_io.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    tarkel::foundation::fail_writes_past_the_size_limit();
    const std::vector<std::string> args(argv + 1, argv + argc);
    tarkel::foundation::CommandLineOutput output;
    output.columns = tarkel::foundation::terminal_columns();
    const int status = tarkel::ubf::ubf_main(args, output);
    tarkel::foundation::write_out(output.out);
    tarkel::foundation::write_err(output.err);
    return status;
}
