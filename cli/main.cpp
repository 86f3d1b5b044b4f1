// TarkelStudioCli's console entry: runs the command line's one job and turns its outcome into the
// exit status. Never creates the Qt application, the log tee or the updater.
#include "cli/cli_main.h"
#include "cli/cli_plugins.h"
#include "cli/command_line.h"
#include "cli/dump_vmp.h"
#include "cli/processing_run.h"
#include "cli/transcription_job.h"
#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/https_request.h"
#include "foundation/part_files.h"
#include "foundation/process_memory.h"
#include "foundation/runtime_paths.h"
#include "foundation/stack_trace.h"
#include "kits/kit_registry_adapters.h"
#include "kits/plugin_archive.h"
#include "plugin_hosts/native_call_watch.h"
#include "plugin_hosts/plugin_wasm.h"
#include "plugin_hosts/private_folder.h"

#include <exception>
#include <string>
#include <vector>

namespace {

using tarkel::cli::ExitRequest;

tarkel::cli::Jobs build_jobs() {
    tarkel::cli::Jobs jobs;
    jobs.dump_vmp = [](const std::string& path, bool as_json) { return tarkel::cli::dump_vmp(path, as_json); };
    jobs.transcribe_file = [](const std::string& input, bool as_json,
                              const tarkel::cli::TranscriptionRequest& request) {
        return tarkel::cli::transcribe_file(input, as_json, request);
    };
    jobs.run = [](const tarkel::cli::Arguments& args,
                  const std::optional<tarkel::cli::TranscriptionRequest>& transcribe) {
        return tarkel::cli::run(args, transcribe);
    };
    jobs.enable_fuel_metering = [] { tarkel::plugin_hosts::wasm::enable_fuel_metering(); };
    return jobs;
}

// A native kit that allocates without end meets a failed allocation at the cap instead of taking
// the machine's memory: TARKEL_CLI_MEMORY_LIMIT_MB, by default three quarters of the machine's.
void cap_memory() {
    const auto asked = tarkel::foundation::positive_env_setting("TARKEL_CLI_MEMORY_LIMIT_MB");
    const std::uint64_t bytes = asked ? *asked << 20 : tarkel::foundation::physical_memory_bytes().value_or(0) / 4 * 3;
    if (bytes == 0) return;
    try {
        tarkel::foundation::cap_data_growth(bytes);
    } catch (const std::exception& error) {
        tarkel::foundation::write_err(std::string("cli: ") + error.what() + "\n");
    }
}

int run_cli(int argc, char** argv) {
    // Linux consoles take the UTF-8 bytes as they are; there is no code page to switch.
    std::vector<std::string> args(argv + 1, argv + argc);
    tarkel::cli::ParserOutput output;
    output.columns = tarkel::cli::terminal_columns();
    auto flush_parser_output = [&] {
        tarkel::foundation::write_out(output.out);
        tarkel::foundation::write_err(output.err);
    };
    try {
        int status = tarkel::cli::cli_main(args, build_jobs(), output);
        flush_parser_output();
        return status;
    } catch (const ExitRequest& request) {
        flush_parser_output();
        if (request.message) {
            tarkel::foundation::write_err(*request.message + "\n");
            return 1;
        }
        return request.status;
    } catch (...) {
        flush_parser_output();
        tarkel::foundation::write_err(tarkel::foundation::format_exception(std::current_exception()) + "\n");
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    tarkel::foundation::initialise_https();  // before any thread
    // Ctrl-C during a download or an export leaves no temporary sibling behind.
    tarkel::foundation::remove_parts_on_termination();
    tarkel::foundation::fail_writes_past_the_size_limit();
    // What runs that ended abruptly (a signal, the watchdog's or a crash's exit) left of their
    // private kit copies.
    tarkel::plugin_hosts::sweep_private_folders();
    tarkel::kits::install_native_plugin_lister();
    // A native kit's stuck call or fault ends the run with its own line instead of a hang or a
    // bare signal status.
    tarkel::plugin_hosts::watch_native_calls(tarkel::plugin_hosts::native_call_bound());
    cap_memory();
    int status = run_cli(argc, argv);
    // Unpacked plug-in archives go with the process; nothing runs plug-in code any more.
    tarkel::kits::_cleanup();
    return status;
}
