// The enhancer's developer command line as a program: the arguments go to ubf_main, its texts to
// the process's streams, its status to the exit status.
#include "dod_calibrator/ubf/cli/ubf_main.h"
#include "foundation/console.h"

#include <csignal>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // A file past the file-size limit (ulimit -f) is a failed write, told in one line with the old
    // file kept, as on a full disk: by default the signal would end the run mid-write.
    ::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    tarkel::foundation::CommandLineOutput output;
    output.columns = tarkel::foundation::terminal_columns();
    const int status = tarkel::ubf::ubf_main(args, output);
    tarkel::foundation::write_out(output.out);
    tarkel::foundation::write_err(output.err);
    return status;
}
