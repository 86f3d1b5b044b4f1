// The C++ runtime's throw entry point, provided here so that every throw records its stack
// first (foundation/stack_trace.h). The next definition in lookup order is the runtime's own,
// or the address sanitizer's interceptor, which forwards to the runtime in turn.
//
// Kept alone in its file: the compiler knows __cxa_throw with an untyped second parameter,
// which clashes with the declaration of <cxxabi.h> that the rest of the stack trace code needs.
// The sanitizer runtime and libstdc++ define __cxa_throw too, so a reference to it alone does
// not pull this file out of the library: stack_trace.cpp calls link_throw_hook() for that, and
// every program that reads exception stacks gets the recording.
#include <dlfcn.h>

#include <cstdlib>

namespace tarkel::foundation::stack_trace_detail {
bool record_throw(void* object, void (*destructor)(void*)) noexcept;
void destroy_recorded(void* object);

void link_throw_hook() noexcept {}
}  // namespace tarkel::foundation::stack_trace_detail

extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destructor)(void*)) {
    using ThrowFn = void (*)(void*, void*, void (*)(void*));
    static const auto next = reinterpret_cast<ThrowFn>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    if (!next) std::abort();
    namespace detail = tarkel::foundation::stack_trace_detail;
    const bool recorded = detail::record_throw(object, destructor);
    next(object, type, recorded ? &detail::destroy_recorded : destructor);
    __builtin_unreachable();
}
