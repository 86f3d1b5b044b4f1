#pragma once

// The native-fault dumper: on a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) it
// writes a header naming the signal and the stack of every thread of the process straight to
// one open file descriptor, then lets the signal take its default action, so the process still
// dies by it (status 139 from a shell for SIGSEGV).
//
// The faulting thread writes its own stack, then asks each other thread in turn, through the
// reserved real-time signal SIGRTMIN+3 sent with tgkill, to write its own; a thread that does
// not answer within half a second is listed as such. A stack is its frames from the interrupted
// instruction outwards, one line each, "  #<n> <address> <symbol>+<offset> (<module>+<offset>)",
// walked into a preallocated buffer with nothing but async-signal-safe calls besides the
// unwinder and the symbol look-up, which run guarded: a fault inside them (a module overwritten
// under the process) keeps what was found so far, so the interrupted instruction is always there. The handlers run on an alternate signal
// stack, so a stack overflow is dumped as well, on every thread that was prepared for it.
// Nothing else in the process may use SIGRTMIN+3.
namespace tarkel::foundation {

/// First words of the header written for a fatal signal, e.g. "Fatal signal SIGSEGV
/// (Segmentation fault)"; the previous run's log is salvaged when it holds them.
inline constexpr const char* FATAL_SIGNAL_HEADER = "Fatal signal";

/// Switches the dumper on with `fd` as its output (not owned: it must stay open until
/// disable_fault_dumper()). A second call replaces the descriptor and keeps one set of handlers.
/// Prepares the calling thread. Throws tarkel::Error when a handler cannot be installed.
void enable_fault_dumper(int fd);

/// Puts back the signal actions that were in place before enable_fault_dumper(); nothing is
/// written after it returns. Harmless when the dumper is off.
void disable_fault_dumper();

/// Marks the calling thread as running the code of the native module that `module` names (null:
/// none); returns the mark it replaces. While a thread is marked and the dumper is on, a fatal
/// signal on it first writes "<module>: the native module crashed (<signal name>)", then the
/// dump, removes the live temporary siblings (part_files.h) and ends the process with status 1:
/// the module's fault, not the program's. `module` must stay valid while it is the mark.
const char* mark_thread_in_native_module(const char* module) noexcept;

/// Gives the calling thread its own alternate signal stack (unless it has one), so a stack
/// overflow on it is dumped too. The thread launcher calls it on every worker.
void prepare_thread_for_fault_dump();

}  // namespace tarkel::foundation
