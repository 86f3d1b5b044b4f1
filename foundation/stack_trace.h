#pragma once
#include <exception>
#include <string>
#include <typeinfo>
#include <vector>

// Stack traces of exceptions and of the running thread, in one text form for crash reports.
//
// Every C++ exception thrown in a program that links this library records the stack of its
// throw site: the library provides the C++ runtime's throw entry point (__cxa_throw), captures
// the return addresses there and hands over to the runtime's own entry (or to the sanitizer's,
// which itself intercepts it). The record lives as long as the exception object, so an
// std::exception_ptr kept after the catch still renders the stack of the original throw;
// a rethrow keeps it. Exceptions made without a throw (std::make_exception_ptr) have none.
//
//     try { load(); } catch (...) { write_err(format_exception(std::current_exception())); }
//
// The trace form, also used by the log's watch for stack traces printed by other components:
//
//     Traceback (most recent call last):
//       at main +0x2a (/opt/TarkelStudio/TarkelStudio)
//       at tarkel::kits::load_hardware_config() +0x91 (/opt/TarkelStudio/TarkelStudio)
//     tarkel::kits::KitError: kit file 'a.json': 'channels' must be 1 to 64, got 0
//
// Frames run from the outermost to the innermost. Functions with internal linkage show as the
// object file and an offset. Any thread may call any of these.
namespace tarkel::foundation {

/// The first words of every rendered exception trace.
inline constexpr const char* TRACEBACK_HEADER = "Traceback (most recent call last)";

/// Return addresses of a stack, innermost first, as the unwinder gives them.
using StackAddresses = std::vector<void*>;

/// The calling thread's stack, innermost first, without this function and the `skip` frames
/// above it.
[[nodiscard]] StackAddresses capture_stack(int skip = 0);

/// One line per frame ("  at <function> +0x<offset> (<object file>)\n"), outermost first.
[[nodiscard]] std::string render_frames(const StackAddresses& innermost_first);

/// The calling thread's stack rendered by render_frames, ending in the caller of current_stack().
[[nodiscard]] std::string current_stack();

/// The stack recorded when the exception was thrown, innermost first; empty when none was.
[[nodiscard]] StackAddresses throw_site_stack(const std::exception_ptr& error);

/// The readable (demangled) form of a type's name.
[[nodiscard]] std::string readable_type_name(const std::type_info& type);

/// The unqualified class name of an error ("ConfigError", "runtime_error"): the "kind" that
/// one-line failure reports put before the message. Template arguments keep their namespaces.
[[nodiscard]] std::string error_kind(const std::exception& error);

/// The report form "<kind>: <message>" of an error.
[[nodiscard]] std::string describe_error(const std::exception& error);

/// The readable type name of the exception ("tarkel::Error", "int"); "?" for a null pointer.
[[nodiscard]] std::string exception_type_name(const std::exception_ptr& error);

/// The exception's message: what() of an std::exception, else empty.
[[nodiscard]] std::string exception_message(const std::exception_ptr& error);

/// "<type>: <message>", or the type name alone when the message is empty.
[[nodiscard]] std::string describe_exception(const std::exception_ptr& error);

/// The whole trace form (see the top of this header), every line ended by a newline. An
/// exception without a recorded stack gets the line "  (no stack recorded at the throw site)"; an
/// InternalError gets, after the frames, "  detected at <source file name>:<line>".
/// Throws InternalError for a null pointer.
[[nodiscard]] std::string format_exception(const std::exception_ptr& error);

}  // namespace tarkel::foundation
