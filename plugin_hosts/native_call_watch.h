#pragma once
#include <chrono>
#include <string>
#include <string_view>

// A native kit module runs in the program's own process: a call that never returns cannot be
// stopped, and a fault in it is a fault of the process. The batch program, which has nothing to
// save but its temporary files, turns both into an end it can explain: once watch_native_calls()
// has run, every call into a native module is marked on its thread for the process's life.
//
//  - A call still running past the bound ends the process with status 1 and the one line
//    "<kit>: process_block() did not return within 20 s; a native module cannot be stopped, exiting".
//  - A fatal signal inside one writes "<kit>: the native module crashed (SIGSEGV)" and the fault
//    dump (foundation/fault_dumper.h) to standard error and ends the process with status 1.
//
// Either way the live temporary siblings are removed first (foundation/part_files.h). Without
// watch_native_calls() (the window) a NativeCall costs one relaxed load and changes nothing.
//
//     watch_native_calls(native_call_bound());           // once, at the batch program's start
//     { NativeCall call(label, "process_block()"); abi->process_block(inst, in, out); }
namespace tarkel::plugin_hosts {

/// How long a native kit call may run in a watched process (TARKEL_NATIVE_CALL_BOUND_MS sets
/// another bound: a developer switch for tests of runaway kits).
inline constexpr std::chrono::milliseconds NATIVE_CALL_BOUND{20'000};

/// NATIVE_CALL_BOUND, or the bound TARKEL_NATIVE_CALL_BOUND_MS sets.
[[nodiscard]] std::chrono::milliseconds native_call_bound();

/// Switches the watch on for the rest of the process: starts the watching thread and the fault
/// dumper on standard error. Later calls change nothing. Throws tarkel::Error when the dumper's
/// handlers cannot be installed.
void watch_native_calls(std::chrono::milliseconds bound);

/// "20 s" for a whole number of seconds, else "300 ms": a call bound as the kit messages give it.
[[nodiscard]] std::string call_bound_text(std::chrono::milliseconds bound);

/// The lasting form of a kit's label ("'1.0' (kit.vmp)") that NativeCall takes: one copy per
/// distinct text for the process's life, so the watching thread and a signal handler can read it
/// whenever they look. Any thread.
[[nodiscard]] const char* native_call_label(std::string_view label);

/// One call into a native module, from construction to destruction, on the constructing thread.
/// `label` comes from native_call_label(), `call` ("process_block()") is a literal or lasting
/// text. A call made inside another keeps the outer one's watch.
class NativeCall {
public:
    NativeCall(const char* label, const char* call) noexcept;
    ~NativeCall();
    NativeCall(const NativeCall&) = delete;
    NativeCall& operator=(const NativeCall&) = delete;

private:
    bool watched_ = false;
    bool timed_ = false;  // this call, not an outer one, holds the thread's watch
    const char* outer_mark_ = nullptr;
};

}  // namespace tarkel::plugin_hosts
