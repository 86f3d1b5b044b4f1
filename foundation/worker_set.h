#pragma once
#include "foundation/thread_launcher.h"  // WorkerThread held by value

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

// The workers of one window, started through a Launcher and taken down with it.
//
// A Launcher is the seam through which a window starts its threads: ThreadLauncher starts each
// body on its own thread through start_thread(); a test launcher may keep the bodies and run them
// by hand on the test's thread, so nothing races the test. A WorkerSet starts every worker of its
// owner through one launcher, remembers how to cancel each (the loaded file's cancel event, the
// render's ticket), drops the ones that have finished whenever its owner asks (the window does at
// every drain of its result queue), and cancels and joins whatever still runs when it goes. A
// worker holds shared pointers to what it touches, never its owner, so a worker that is still
// finishing its last step when the window goes cannot reach the dead window.
//
//     WorkerSet workers(std::make_shared<ThreadLauncher>());
//     workers.start("file-load", [file, queue](std::stop_token) { ... }, [file] { file->cancel = true; });
//     ...  // on each drain: workers.reap();
//
// Thread: a WorkerSet belongs to one thread (the GUI thread); its bodies run on their own.
namespace tarkel::foundation {

/// Starts worker bodies. Implementations must be usable from the owner's thread.
class Launcher {
public:
    virtual ~Launcher() = default;
    /// Starts `body` as a worker named `name`; the returned thread may be empty when the launcher
    /// runs the body some other way. Throws std::system_error when no thread can start.
    [[nodiscard]] virtual WorkerThread start(std::string name, std::function<void(std::stop_token)> body) = 0;
};

/// The program's launcher: each body on a thread of its own through start_thread().
class ThreadLauncher final : public Launcher {
public:
    [[nodiscard]] WorkerThread start(std::string name, std::function<void(std::stop_token)> body) override;
};

class WorkerSet {
public:
    explicit WorkerSet(std::shared_ptr<Launcher> launcher);
    /// stop_all().
    ~WorkerSet();
    WorkerSet(const WorkerSet&) = delete;
    WorkerSet& operator=(const WorkerSet&) = delete;

    /// Starts `body` through the launcher. `cancel` sets the worker's own cancel flag; it runs on
    /// the owner's thread, from cancel_all() and stop_all(), and must not throw.
    void start(std::string name, std::function<void(std::stop_token)> body, std::function<void()> cancel);
    /// Forgets the workers whose body has returned (joining them costs nothing then).
    void reap();
    /// Sets every running worker's cancel flag and asks its thread to stop; waits for none.
    void cancel_all();
    /// cancel_all(), then waits until every worker has returned and forgets them all. A worker
    /// checks its flags between units of work (a kit chunk call, a file block), so this waits at
    /// most for one such unit.
    void stop_all();
    /// Workers started and not yet reaped, finished or not.
    [[nodiscard]] std::size_t size() const { return workers_.size(); }
    /// Workers whose body has not returned yet (bodies a test launcher has not run count).
    [[nodiscard]] std::size_t running() const;

private:
    struct Worker;
    std::shared_ptr<Launcher> launcher_;
    std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace tarkel::foundation
