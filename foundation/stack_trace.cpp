#include "foundation/stack_trace.h"

#include "foundation/error.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <unwind.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <unordered_map>

namespace tarkel::foundation {
namespace {

constexpr int MAX_FRAMES = 128;

using Destructor = void (*)(void*);

struct ThrowRecord {
    StackAddresses stack;
    Destructor destructor = nullptr;
};

// Throw-site stacks of the exception objects alive now, keyed by object address. Leaked on
// purpose: exceptions may be thrown and destroyed during static destruction.
struct ThrowTable {
    std::mutex mutex;  // guards records
    std::unordered_map<void*, ThrowRecord> records;
};

ThrowTable& throw_table() {
    static auto* table = new ThrowTable;
    return *table;
}

struct Walk {
    void** frames;
    int count;
};

_Unwind_Reason_Code take_frame(_Unwind_Context* context, void* state) {
    auto& walk = *static_cast<Walk*>(state);
    if (walk.count == MAX_FRAMES) return _URC_END_OF_STACK;
    const auto pc = _Unwind_GetIP(context);
    if (pc == 0) return _URC_END_OF_STACK;  // the end of the outermost frame
    walk.frames[walk.count++] = reinterpret_cast<void*>(pc);
    return _URC_NO_REASON;
}

// The unwinder itself rather than backtrace(): the address sanitizer intercepts backtrace(),
// which would add a frame of its own and shift the count of frames to skip.
[[gnu::noinline]] StackAddresses capture_raw(int skip) {
    void* frames[MAX_FRAMES];
    Walk walk{frames, 0};
    _Unwind_Backtrace(&take_frame, &walk);
    const int first = std::min(walk.count, skip + 1);  // +1: this function itself
    return StackAddresses(frames + first, frames + walk.count);
}

}  // namespace

namespace stack_trace_detail {

void link_throw_hook() noexcept;  // defined beside the hook; calling it links the hook in

namespace {

// Set while this thread records a throw, so that a throw inside the recording itself (an
// allocation failing) goes straight to the runtime instead of recursing.
thread_local bool recording = false;

}  // namespace

// The destructor handed to the runtime in place of the object's own: forgets the record, then
// runs the object's real destructor, if it has one.
void destroy_recorded(void* object) {
    Destructor destructor = nullptr;
    {
        auto& table = throw_table();
        std::lock_guard lock(table.mutex);
        auto it = table.records.find(object);
        if (it != table.records.end()) {
            destructor = it->second.destructor;
            table.records.erase(it);
        }
    }
    if (destructor) destructor(object);
}

// True when the throw was recorded, so the runtime must be given destroy_recorded().
[[gnu::noinline]] bool record_throw(void* object, Destructor destructor) noexcept {
    if (recording) return false;
    recording = true;
    bool recorded = false;
    try {
        ThrowRecord record{capture_raw(2), destructor};  // skip record_throw and __cxa_throw
        auto& table = throw_table();
        std::lock_guard lock(table.mutex);
        table.records.insert_or_assign(object, std::move(record));
        recorded = true;
    } catch (...) {
        // Out of memory while throwing: the exception still goes out, just without its stack.
    }
    recording = false;
    return recorded;
}

}  // namespace stack_trace_detail

namespace {

// The address of the thrown object inside an exception_ptr. libstdc++'s exception_ptr is, by
// its fixed ABI, exactly one pointer to the object that __cxa_throw was given.
void* object_of(const std::exception_ptr& error) {
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    void* object = nullptr;
    std::memcpy(&object, static_cast<const void*>(&error), sizeof object);
    return object;
}

std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

std::string hex(std::uintptr_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return "0x" + text;
}

std::string render_frame(void* address) {
    // A return address points after the call; one byte back lies inside the calling line.
    const auto pc = reinterpret_cast<std::uintptr_t>(address);
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(pc - 1), &info) == 0 || !info.dli_fname) {
        return "  at ?? (" + hex(pc) + ")\n";
    }
    const std::string object = info.dli_fname;
    if (info.dli_sname && info.dli_saddr) {
        const auto offset = pc - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
        return "  at " + demangle(info.dli_sname) + " +" + hex(offset) + " (" + object + ")\n";
    }
    const auto offset = pc - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    return "  at ?? (" + object + "+" + hex(offset) + ")\n";
}

}  // namespace

std::string readable_type_name(const std::type_info& type) { return demangle(type.name()); }

std::string error_kind(const std::exception& error) {
    std::string name = readable_type_name(typeid(error));
    const std::size_t last_colon = name.rfind("::", name.find('<'));
    if (last_colon != std::string::npos) name.erase(0, last_colon + 2);
    return name;
}

std::string describe_error(const std::exception& error) { return error_kind(error) + ": " + error.what(); }

StackAddresses capture_stack(int skip) { return capture_raw(skip + 1); }

std::string render_frames(const StackAddresses& innermost_first) {
    std::string text;
    for (auto it = innermost_first.rbegin(); it != innermost_first.rend(); ++it) text += render_frame(*it);
    return text;
}

std::string current_stack() { return render_frames(capture_raw(1)); }

StackAddresses throw_site_stack(const std::exception_ptr& error) {
    stack_trace_detail::link_throw_hook();
    if (!error) return {};
    auto& table = throw_table();
    std::lock_guard lock(table.mutex);
    auto it = table.records.find(object_of(error));
    return it == table.records.end() ? StackAddresses{} : it->second.stack;
}

std::string exception_type_name(const std::exception_ptr& error) {
    if (!error) return "?";
    try {
        std::rethrow_exception(error);
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type ? demangle(type->name()) : "?";
    }
}

std::string exception_message(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

std::string describe_exception(const std::exception_ptr& error) {
    std::string text = exception_type_name(error);
    const std::string message = exception_message(error);
    if (!message.empty()) text += ": " + message;
    return text;
}

std::string format_exception(const std::exception_ptr& error) {
    if (!error) throw InternalError("format_exception needs an exception");
    std::string text = std::string(TRACEBACK_HEADER) + ":\n";
    const StackAddresses stack = throw_site_stack(error);
    text += stack.empty() ? std::string("  (no stack recorded at the throw site)\n") : render_frames(stack);
    try {
        std::rethrow_exception(error);
    } catch (const InternalError& broken) {
        const std::string_view file = broken.where().file_name();
        text += "  detected at " + std::string(file.substr(file.find_last_of('/') + 1)) + ":" +
                std::to_string(broken.where().line()) + "\n";
    } catch (...) {
    }
    return text + describe_exception(error) + "\n";
}

}  // namespace tarkel::foundation
