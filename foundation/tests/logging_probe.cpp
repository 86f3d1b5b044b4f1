// A small program that plays one start-up scenario of the diagnostic log per run, so that the
// process-wide state (streams, handlers, signal actions) starts fresh each time. The tests in
// logging_setup_test.cpp run it with XDG_DATA_HOME pointing at a temporary folder and read what
// it left there. Usage: tarkel_logging_probe <scenario>
#include "foundation/console.h"
#include "foundation/error.h"
#include "foundation/logging_setup.h"
#include "foundation/tests/test_support.h"
#include "foundation/thread_launcher.h"
#include "foundation/version.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

using namespace tarkel::foundation;

// External linkage, so the frame is named in the trace.
[[gnu::noinline]] void probe_worker_fails() { throw tarkel::Error("worker gave up on block 7"); }

[[gnu::noinline]] void probe_startup_fails() { throw std::runtime_error("main window could not be built"); }

[[gnu::noinline, gnu::no_sanitize("address", "undefined")]] void probe_bad_memory_access() {
    // The address comes through a volatile, so the compiler cannot see (and drop) the bad store.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
}

volatile int probe_depth_limit = -1;  // never reached: the stack runs out first

[[gnu::noinline]] int probe_recurse_forever(int depth) {
    if (depth == probe_depth_limit) return 0;
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    return probe_recurse_forever(depth + 1) + frame[0];
}

namespace {

int session() {
    init_logging(VERSION);
    write_out("[probe] out line\n");
    write_err("[probe] err line\n");
    std::cout << "[probe] iostream out " << 42 << "\n";
    std::cerr << "[probe] iostream err\n";
    std::clog << "[probe] iostream log\n";
    shutdown_logging();
    write_err("[probe] after shutdown\n");
    return 0;
}

int no_console() {
    set_standard_output(nullptr);
    set_standard_error(nullptr);
    init_logging(VERSION);
    const auto err = standard_error();
    const auto count = err->write("[probe] tee line\n");
    std::string facts = "[probe] count=" + (count ? std::to_string(*count) : std::string("none"));
    facts += err->isatty() ? " isatty=yes" : " isatty=no";
    try {
        (void)err->fileno();
        facts += " fileno=ok";
    } catch (const tarkel::Error&) {
        facts += " fileno=fails";
    }
    err->flush();
    write_err(facts + "\n");
    std::cout << "[probe] iostream out\n";
    try {
        probe_startup_fails();
    } catch (...) {
        report_crash("probe report without console", std::current_exception(), false);
    }
    shutdown_logging();
    return 0;
}

int foreign() {
    init_logging(VERSION);
    write_err("Traceback (most recent");
    write_err(" call last):\n  (split over two writes)\n");
    std::cerr << "Traceback (most recent call last):\n  at elsewhere\nValueError: first foreign\n";
    write_err("Traceback (most recent call last):\n  at elsewhere\nValueError: second foreign\n");
    shutdown_logging();
    return 0;
}

int thread_errors() {
    init_logging(VERSION);
    {
        WorkerThread worker = start_thread("probe-worker", [] { probe_worker_fails(); });
        worker.join();
    }
    write_err("[probe] still running after the worker\n");
    guard_cleanup("PluginStream 'beam'", [] { throw tarkel::Error("stream closed twice"); });
    write_err("[probe] still running after the clean-up\n");
    {
        WorkerThread quiet = start_thread("probe-cancel", [] { throw tarkel::Cancelled(); });
    }
    shutdown_logging();
    return 0;
}

int main_error() {
    init_logging(VERSION);
    try {
        probe_startup_fails();
    } catch (...) {
        report_crash("unhandled exception in main()", std::current_exception(), true);
        return 1;
    }
    return 0;
}

int early_report() {
    const auto path = report_crash("probe report before the log");
    write_out(path ? path->string() + "\n" : std::string("none\n"));
    return 0;
}

int report() {
    init_logging(VERSION);
    report_crash("probe report", nullptr, false);
    shutdown_logging();
    return 0;
}

// Reports the same failure again and again between long stretches of log, as a handler that
// fails on every tick of a busy window would, past what one crash file holds; prints the crash
// file's inode after the first report and at the end.
int report_flood() {
    init_logging(VERSION);
    const auto inode = [] {
        struct stat info {};
        const auto path = crash_log_path();
        return path && ::stat(path->c_str(), &info) == 0 ? std::to_string(info.st_ino) : std::string("none");
    };
    std::string first;
    for (int i = 0; i < 200; ++i) {
        write_err("[probe] tick " + std::to_string(i) + " " + std::string(30000, 'x') + "\n");
        report_crash("probe flood", nullptr, false);
        if (i == 0) first = inode();
    }
    write_out(first + " " + inode() + "\n");
    shutdown_logging();
    return 0;
}

// A first report after the log has grown past what one crash file holds.
int long_log_report() {
    init_logging(VERSION);
    for (int i = 0; i < 100; ++i) write_err("[probe] line " + std::to_string(i) + " " + std::string(60000, 'y') + "\n");
    report_crash("probe report after a long log", nullptr, false);
    shutdown_logging();
    return 0;
}

int qt_fatal() {
    init_logging(VERSION);
    handle_qt_message(QtMessageType::warning, "probe warning", "widget.cpp", 12);
    handle_qt_message(static_cast<QtMessageType>(99), "probe odd level");
    handle_qt_message(QtMessageType::fatal, "probe fatal", "main.cpp", 3);
    shutdown_logging();
    return 0;
}

int worker_stack_overflow() {
    init_logging(VERSION);
    WorkerThread deep = start_thread("probe-deep", [] { (void)probe_recurse_forever(0); });
    deep.join();
    return 0;
}

int uncaught() {
    init_logging(VERSION);
    probe_startup_fails();  // nothing catches it: std::terminate
    return 0;
}

int native_fault() {
    init_logging(VERSION);
    std::atomic<bool> asleep{false};
    WorkerThread sleeper = start_thread("probe-sleeper", [&asleep](std::stop_token stop) {
        asleep.store(true);
        (void)tarkel::testing::eventually([&] { return stop.stop_requested(); }, std::chrono::seconds(30));
    });
    (void)tarkel::testing::eventually([&] { return asleep.load(); });  // its frames are in the dump
    write_err("[probe] about to fault\n");
    probe_bad_memory_access();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view scenario = argc > 1 ? argv[1] : "";
    if (scenario == "session") return session();
    if (scenario == "no-console") return no_console();
    if (scenario == "foreign") return foreign();
    if (scenario == "thread-errors") return thread_errors();
    if (scenario == "main-error") return main_error();
    if (scenario == "early-report") return early_report();
    if (scenario == "report") return report();
    if (scenario == "report-flood") return report_flood();
    if (scenario == "long-log-report") return long_log_report();
    if (scenario == "qt-fatal") return qt_fatal();
    if (scenario == "native-fault") return native_fault();
    if (scenario == "uncaught") return uncaught();
    if (scenario == "worker-stack-overflow") return worker_stack_overflow();
    write_err("unknown scenario\n");
    return 2;
}
