#include "foundation/fault_dumper.h"

#include "foundation/error.h"
#include "foundation/part_files.h"

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace tarkel::foundation {
namespace {

struct FatalSignal {
    int number;
    const char* name;
    const char* description;
};

constexpr FatalSignal FATAL_SIGNALS[] = {
    {SIGSEGV, "SIGSEGV", "Segmentation fault"},
    {SIGBUS, "SIGBUS", "Bus error"},
    {SIGFPE, "SIGFPE", "Floating-point exception"},
    {SIGILL, "SIGILL", "Illegal instruction"},
    {SIGABRT, "SIGABRT", "Aborted"},
};
constexpr int FATAL_COUNT = sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0];
constexpr int MAX_FRAMES = 128;
constexpr int ANSWER_WAIT_MS = 500;

int dump_signal() { return SIGRTMIN + 3; }

// ---- shared between the control thread and signal handlers: lock-free atomics only ----
std::atomic<int> output_fd{-1};
std::atomic<bool> dumping{false};
std::atomic<pid_t> asked_thread{0};     // the thread asked to write its stack now
std::atomic<pid_t> answered_thread{0};  // the last thread that finished writing

// A step that may fault in its turn (unwinding through a mapping that changed under it, looking
// up a symbol in one): its thread, and where a fault during it jumps back to. Only one thread
// writes at any moment, so one guard serves all.
std::atomic<pid_t> guarded_thread{0};
sigjmp_buf guard_jump;

// The native module whose code the thread runs (mark_thread_in_native_module), read by the
// thread's own handler.
thread_local std::atomic<const char*> native_module{nullptr};

// The frames of the thread writing now, preallocated: nothing is allocated in a handler.
void* frames[MAX_FRAMES];

// ---- control thread only, under install_mutex ----
std::mutex install_mutex;  // guards installed and the saved actions
bool installed = false;
struct sigaction previous_fatal[FATAL_COUNT];
struct sigaction previous_dump;

pid_t thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// ---- signal context: async-signal-safe calls only ----

void put(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

void put(int fd, const char* text) { put(fd, text, std::strlen(text)); }

void put_number(int fd, long value) {
    char digits[24];
    int at = sizeof digits;
    const bool negative = value < 0;
    unsigned long rest = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[--at] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0 && at > 1);
    if (negative) digits[--at] = '-';
    put(fd, digits + at, sizeof digits - static_cast<std::size_t>(at));
}

void put_hex(int fd, std::uintptr_t value) {
    char digits[2 + 2 * sizeof value];
    int at = sizeof digits;
    do {
        digits[--at] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    digits[--at] = 'x';
    digits[--at] = '0';
    put(fd, digits + at, sizeof digits - static_cast<std::size_t>(at));
}

// Runs `step` so that a fault inside it comes back here as false instead of ending the dump.
template <class Step>
bool guarded(Step step) {
    if (sigsetjmp(guard_jump, 0) != 0) {
        guarded_thread.store(0);
        return false;
    }
    guarded_thread.store(thread_id());
    step();
    guarded_thread.store(0);
    return true;
}

// The interrupted instruction's address from a handler's context; 0 where it cannot be read.
std::uintptr_t interrupted_pc(const void* context) {
#if defined(__x86_64__)
    return context ? static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP])
                   : 0;
#elif defined(__aarch64__)
    return context ? static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.pc) : 0;
#else
    (void)context;
    return 0;
#endif
}

// "  #<n> <address> <symbol>+<offset> (<module>+<offset>)": the module offset is what a
// symboliser takes later, the symbol is the dynamic one nearest below (the programs link with
// -rdynamic). A look-up that faults leaves "(?)".
void put_frame(int fd, int index, std::uintptr_t address) {
    put(fd, "  #");
    put_number(fd, index);
    put(fd, " ");
    put_hex(fd, address);
    Dl_info info{};
    int found = 0;
    // A return address points past its call; the one before it lies inside the calling function.
    const std::uintptr_t inside = index == 0 ? address : address - 1;
    if (!guarded([&] { found = ::dladdr(reinterpret_cast<void*>(inside), &info); }) || found == 0) {
        put(fd, " (?)\n");
        return;
    }
    if (info.dli_sname) {
        put(fd, " ");
        put(fd, info.dli_sname);
        put(fd, "+");
        put_hex(fd, address - reinterpret_cast<std::uintptr_t>(info.dli_saddr));
    }
    put(fd, " (");
    put(fd, info.dli_fname ? info.dli_fname : "?");
    put(fd, "+");
    put_hex(fd, address - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
    put(fd, ")\n");
}

// "<title> <tid> "<name>" (most recent call first):" and the calling thread's frames from the
// interrupted instruction `pc` (the handler's own frames left out) outwards. The unwinding runs
// guarded: a fault inside it keeps the frames found so far, and `pc` is written even when none is.
void put_own_stack(int fd, const char* title, std::uintptr_t pc) {
    char name[17] = {};
    ::prctl(PR_GET_NAME, name, 0, 0, 0);
    put(fd, "\n");
    put(fd, title);
    put(fd, " ");
    put_number(fd, thread_id());
    put(fd, " \"");
    put(fd, name);
    put(fd, "\" (most recent call first):\n");
    for (void*& frame : frames) frame = nullptr;
    int count = 0;
    if (!guarded([&] { count = ::backtrace(frames, MAX_FRAMES); })) {
        put(fd, "  (the stack could not be walked to its end)\n");
        while (count < MAX_FRAMES && frames[count]) ++count;
    }
    int first = 0;
    while (first < count && reinterpret_cast<std::uintptr_t>(frames[first]) != pc) ++first;
    int index = 0;
    if (first == count) {  // the interrupted instruction is not among them: it leads on its own
        first = 0;
        if (pc != 0) put_frame(fd, index++, pc);
    }
    for (int at = first; at < count; ++at) put_frame(fd, index++, reinterpret_cast<std::uintptr_t>(frames[at]));
}

void sleep_one_ms() {
    timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
}

// Asks one thread after the other, so their stacks never interleave in the file.
void put_other_threads(int fd, pid_t self) {
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        put(fd, "\n(the other threads could not be listed)\n");
        return;
    }
    alignas(8) char buffer[4096];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            pid_t tid = 0;
            const char* c = entry->d_name;
            if (*c < '0' || *c > '9') continue;
            for (; *c >= '0' && *c <= '9'; ++c) tid = tid * 10 + (*c - '0');
            if (tid == self) continue;
            answered_thread.store(0);
            asked_thread.store(tid);
            bool answered = false;
            if (::syscall(SYS_tgkill, ::getpid(), tid, dump_signal()) == 0) {
                for (int waited = 0; waited < ANSWER_WAIT_MS; ++waited) {
                    if (answered_thread.load() == tid) {
                        answered = true;
                        break;
                    }
                    sleep_one_ms();
                }
            }
            asked_thread.store(0);
            if (!answered) {
                put(fd, "\nThread ");
                put_number(fd, tid);
                put(fd, " gave no stack\n");
            }
        }
    }
    ::close(dir);
}

void restore_default_actions() {
    for (const auto& fatal : FATAL_SIGNALS) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(fatal.number, &action, nullptr);
    }
}

void on_fatal_signal(int number, siginfo_t*, void* context) {
    const int saved_errno = errno;
    // A fault inside a guarded step of the dump goes back into the dump.
    if (guarded_thread.load() == thread_id()) siglongjmp(guard_jump, 1);
    const int fd = output_fd.load();
    if (fd >= 0 && dumping.load()) {
        // Another thread faulted while one dumps: the dump ends the process when it is written.
        for (int waited = 0; waited < 10 * ANSWER_WAIT_MS; ++waited) sleep_one_ms();
    }
    const char* module = native_module.load();
    if (fd >= 0 && !dumping.exchange(true)) {
        const FatalSignal* fatal = nullptr;
        for (const auto& candidate : FATAL_SIGNALS)
            if (candidate.number == number) fatal = &candidate;
        if (module) {
            put(fd, module);
            put(fd, ": the native module crashed (");
            put(fd, fatal ? fatal->name : "?");
            put(fd, ")\n");
        }
        put(fd, "\n");
        put(fd, FATAL_SIGNAL_HEADER);
        put(fd, " ");
        put(fd, fatal ? fatal->name : "?");
        put(fd, " (");
        put(fd, fatal ? fatal->description : "unknown");
        put(fd, ")\n");
        put_own_stack(fd, "Current thread", interrupted_pc(context));
        put_other_threads(fd, thread_id());
        put(fd, "\n");
        if (module) {
            remove_listed_parts();
            ::_exit(1);
        }
    }
    // Default action from here on: the raise (SA_NODEFER) ends the process at once; a real
    // fault that somehow survives it recurs when the faulting instruction runs again.
    restore_default_actions();
    ::raise(number);
    errno = saved_errno;
}

void on_dump_request(int, siginfo_t*, void* context) {
    const int saved_errno = errno;
    const pid_t self = thread_id();
    const int fd = output_fd.load();
    if (fd >= 0 && asked_thread.load() == self) {
        put_own_stack(fd, "Thread", interrupted_pc(context));
        answered_thread.store(self);
    }
    errno = saved_errno;
}

void install(int number, void (*handler)(int, siginfo_t*, void*), int extra_flags, struct sigaction* previous) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | extra_flags;
    sigemptyset(&action.sa_mask);
    if (::sigaction(number, &action, previous) != 0) {
        throw Error(std::string("cannot install the handler of signal ") + std::to_string(number) + ": " +
                    std::strerror(errno));
    }
}

}  // namespace

void prepare_thread_for_fault_dump() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    // One per thread. At thread exit it is unregistered before its memory goes, so a signal in
    // the thread's last moments never runs on freed memory.
    constexpr std::size_t SIZE = 64 * 1024;
    struct AltStack {
        std::unique_ptr<char[]> memory = std::make_unique<char[]>(SIZE);
        AltStack() {
            stack_t stack{};
            stack.ss_sp = memory.get();
            stack.ss_size = SIZE;
            ::sigaltstack(&stack, nullptr);
        }
        ~AltStack() {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
        }
    };
    thread_local AltStack alt_stack;
    (void)alt_stack;
}

const char* mark_thread_in_native_module(const char* module) noexcept { return native_module.exchange(module); }

void enable_fault_dumper(int fd) {
    std::lock_guard lock(install_mutex);
    prepare_thread_for_fault_dump();
    // backtrace() loads the unwinder on first use; doing it now keeps that out of the handler.
    void* warm_up[4];
    (void)::backtrace(warm_up, 4);
    output_fd.store(fd);
    if (installed) return;
    int done = 0;
    try {
        for (; done < FATAL_COUNT; ++done)
            install(FATAL_SIGNALS[done].number, &on_fatal_signal, SA_NODEFER, &previous_fatal[done]);
        install(dump_signal(), &on_dump_request, SA_RESTART, &previous_dump);
    } catch (...) {
        for (int i = 0; i < done; ++i) ::sigaction(FATAL_SIGNALS[i].number, &previous_fatal[i], nullptr);
        output_fd.store(-1);
        throw;
    }
    installed = true;
}

void disable_fault_dumper() {
    std::lock_guard lock(install_mutex);
    output_fd.store(-1);
    if (!installed) return;
    for (int i = 0; i < FATAL_COUNT; ++i) ::sigaction(FATAL_SIGNALS[i].number, &previous_fatal[i], nullptr);
    ::sigaction(dump_signal(), &previous_dump, nullptr);
    installed = false;
}

}  // namespace tarkel::foundation
