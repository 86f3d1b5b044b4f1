#pragma once
#include "foundation/thread_launcher.h"  // the worker and the watch held by value

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The one thread that calls the audio library. A stream whose device stalls (a suspended sound
// server, a device pulled out) can hold its stop, or the next open, for as long as the device
// stays away, and the library serialises every call behind it: the thread that made the call
// waits with it. So no window, player or monitor calls the library itself: each posts its call
// here and learns the outcome later, on an owner thread. Every AudioBackend has one owner; the
// capture broker, the players, the monitors and the device lists all post to it.
//
//   backend.owner().post([stream](AudioOwner::Call&) -> std::optional<std::string> {
//       stream->stop();                       // the owner's worker: the library may block here
//       return std::nullopt;
//   }, [post = mailbox.poster()](const std::optional<std::string>& failure) {
//       post([failure] { show(failure); });   // an owner thread: post, never touch widgets
//   });
//
// The calls run one at a time in the order posted. A watch beside the worker gives up on a call
// that outlives DEVICE_BOUND_S: that call and every one queued behind it are told their
// not-answering text at once (logged once), and until the library returns every new call is told
// the same straight away. Calls posted as must_run (a stop, a close) still run once it returns,
// so a stream given up on is closed whenever the library lets go of it.
//
// An owner that goes away while a call hangs does not wait for it: its worker, with the hung call
// and the must-run calls behind it, is handed to foundation's worker keeper (parked_workers.h),
// which joins it once the library has let go and those calls have run. Everything those calls
// touch is held by them, never borrowed from the one who posted them.
namespace tarkel::audio {

/// Why a call is refused while a capture call into the audio library has outlived the owner's
/// wait for it.
inline constexpr std::string_view DEVICE_NOT_ANSWERING =
    "the input device stopped answering; reopening when it returns";
/// The same for a call of an output stream or a device list; written to the log only.
inline constexpr std::string_view OUTPUT_NOT_ANSWERING = "the output device stopped answering";

/// How a posted call ended: none when it did, else its one-line reason (its not-answering text
/// when it was given up on). Called once, on an owner thread, or on the caller's before post()
/// returns when the library is known not to answer (or the owner runs calls on the caller's thread).
using CallOutcome = std::function<void(const std::optional<std::string>& failure)>;

/// Where an owner runs its calls: on its own worker (every device backend), or on the thread that
/// posts them, before post() returns (test backends that drive every callback by hand).
enum class CallThread { owner, caller };

/// Thread: post() and the queries from any thread but the audio library's; a call's body on the
/// owner's worker.
class AudioOwner {
public:
    /// The longest a call may take before it is given up on.
    static constexpr double DEVICE_BOUND_S = 1.0;

    struct Call;
    /// Runs on the owner's worker; the failure's one line, or none. What it throws is its failure.
    using Body = std::function<std::optional<std::string>(Call&)>;

    /// Starts the worker and its watch (CallThread::owner). Throws std::system_error when no
    /// thread can start.
    explicit AudioOwner(CallThread where = CallThread::owner);
    /// retire().
    ~AudioOwner();
    AudioOwner(const AudioOwner&) = delete;
    AudioOwner& operator=(const AudioOwner&) = delete;

    /// Queues `body`; `done` (may be empty) is told its outcome once. `must_run`: the body runs even
    /// when given up on or posted while the library does not answer (a stop or a close).
    /// `not_answering` is the reason told when it is given up on.
    void post(Body body, CallOutcome done, bool must_run = false,
              std::string_view not_answering = DEVICE_NOT_ANSWERING);
    /// post() waited for: the outcome. Only from a thread that may wait up to DEVICE_BOUND_S.
    std::optional<std::string> run(Body body, bool must_run = false,
                                   std::string_view not_answering = DEVICE_NOT_ANSWERING);
    /// Returns once every call posted so far has run to its end, given-up ones included. A thread
    /// that may wait as long as the library does.
    void drain();
    /// settle(), then stops the owner. When a call was given up on (or this runs on one of the
    /// owner's own threads), the worker is parked with foundation's keeper instead of joined: it
    /// runs the must-run calls still queued once the library returns, and then ends. A call posted
    /// once the worker has ended is told its not-answering text and never runs. Not concurrently
    /// with itself.
    void retire() noexcept;
    /// Waits until every call posted so far has run, or until one of them has been given up on
    /// (each is given DEVICE_BOUND_S), so at most DEVICE_BOUND_S for each call queued; true when
    /// none is left. Returns false at once on one of the owner's own threads.
    bool settle();
    /// Called by a body at the point past which its work stands (a stream installed): false when
    /// the watch has given up on the call already, whose body must then undo what it did. Touches
    /// the call alone, so that a body given up on may still claim once its owner is gone.
    static bool claim(Call& call);
    /// claim(), but a call given up on returns false only once its not-answering outcome has been
    /// told, so that what the body does next (a late answer of its own) follows it. Never under a
    /// lock that an outcome told by the watch may take.
    static bool claim_in_order(Call& call);
    /// Whether the watch has given up on `call` (a body checks before it asks the library again:
    /// whoever posted it may be gone). Touches the call alone.
    [[nodiscard]] static bool given_up(const Call& call);
    /// False while a call given up on has not returned: every other call into the library would
    /// wait behind it. Takes no lock.
    [[nodiscard]] bool answering() const noexcept;
    /// Whether the calling thread is running one of this owner's calls (a call made there runs
    /// there and then). Takes no lock.
    [[nodiscard]] bool running_here() const noexcept;

private:
    struct Worker;
    /// Whether the calling thread is the owner's worker or its watch.
    [[nodiscard]] bool on_own_thread() const noexcept;

    std::shared_ptr<Worker> worker_;  // shared with its two threads; none: CallThread::caller
    foundation::WorkerThread watch_;
    foundation::WorkerThread thread_;
};

}  // namespace tarkel::audio
