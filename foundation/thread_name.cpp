#include "foundation/thread_name.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarkel::foundation {
namespace {

// The full name given to this thread; the system keeps only 15 bytes of it.
thread_local std::string given_name;

}  // namespace

void name_current_thread(const std::string& name) {
    given_name = name;
    std::string system_name = name.substr(0, 15);
    ::pthread_setname_np(::pthread_self(), system_name.c_str());
}

std::string current_thread_name() {
    if (!given_name.empty()) return given_name;
    if (::syscall(SYS_gettid) == ::getpid()) return "MainThread";
    char name[16] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "?";
    return name;
}

}  // namespace tarkel::foundation
