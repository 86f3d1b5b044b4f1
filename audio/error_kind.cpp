/*
 * Names an exception by its dynamic type, demangled and stripped of namespaces, for one-line
 * failure reports.
 */
#include "audio/error_kind.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace tarkel::audio {

std::string error_kind(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // Drop the namespaces, but not inside template arguments.
    const std::size_t template_start = name.find('<');
    // Without a '<' this searches the whole name; with one, "a::B<c::D>" finds the colons at 1 and
    // leaves "B<c::D>".
    const std::size_t last_colon = name.rfind("::", template_start);
    if (last_colon != std::string::npos)
        name.erase(0, last_colon + 2);
    return name;
}

std::string describe_error(const std::exception& error) { return error_kind(error) + ": " + error.what(); }

}  // namespace tarkel::audio
