#include "foundation/fault_dumper.h"

#include "foundation/error.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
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
std::atomic<pid_t> asked_thread{0};    // the thread asked to write its stack now
std::atomic<pid_t> answered_thread{0};  // the last thread that finished writing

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

// "<tid> "<name>" (most recent call first):" and the calling thread's frames.
void put_own_stack(int fd, const char* title) {
    char name[17] = {};
    ::prctl(PR_GET_NAME, name, 0, 0, 0);
    put(fd, "\n");
    put(fd, title);
    put(fd, " ");
    put_number(fd, thread_id());
    put(fd, " \"");
    put(fd, name);
    put(fd, "\" (most recent call first):\n");
    void* frames[MAX_FRAMES];
    const int count = ::backtrace(frames, MAX_FRAMES);
    ::backtrace_symbols_fd(frames, count, fd);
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

void on_fatal_signal(int number, siginfo_t*, void*) {
    const int saved_errno = errno;
    const int fd = output_fd.load();
    if (fd >= 0 && !dumping.exchange(true)) {
        const FatalSignal* fatal = nullptr;
        for (const auto& candidate : FATAL_SIGNALS)
            if (candidate.number == number) fatal = &candidate;
        put(fd, "\n");
        put(fd, FATAL_SIGNAL_HEADER);
        put(fd, " ");
        put(fd, fatal ? fatal->name : "?");
        put(fd, " (");
        put(fd, fatal ? fatal->description : "unknown");
        put(fd, ")\n");
        put_own_stack(fd, "Current thread");
        put_other_threads(fd, thread_id());
        put(fd, "\n");
    }
    // Default action from here on: the raise (SA_NODEFER) ends the process at once; a real
    // fault that somehow survives it recurs when the faulting instruction runs again.
    restore_default_actions();
    ::raise(number);
    errno = saved_errno;
}

void on_dump_request(int, siginfo_t*, void*) {
    const int saved_errno = errno;
    const pid_t self = thread_id();
    const int fd = output_fd.load();
    if (fd >= 0 && asked_thread.load() == self) {
        put_own_stack(fd, "Thread");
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
