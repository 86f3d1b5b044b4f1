#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A file's life as the main window's slices hear of it. The files slice builds, loads, copies,
// swaps and closes the recordings and publishes each of those steps through the registry's events;
// the render slice finishes every load and publishes its ends through its own (LoadEvents,
// gui/render_slice_events.h). A slice built after the publisher subscribes in its constructor to
// what it must forget or refresh, and the publisher never learns who listens:
//
//     RenderSlice::RenderSlice(...) {
//         files_.events().closing.subscribe(events_, [this](const std::string& key) {
//             _forget_file_renders(key);
//         });
//     }
//     _files.events().closing.publish(key);   // in the files slice, as the record goes
//
// Each event of a slice is an OwnedTopic: any slice subscribes, and only the slice named as its
// owner publishes (anyone else's publish does not compile), so what a file's life tells the
// others comes from the one slice that makes that step.
//
// A subscription belongs to its owner's token: once the token is gone (the slice with it), the
// subscription is never called again, so a slice destroyed first cannot be reached. Subscribers
// run in the order they subscribed; one that throws is logged with the event's name and the others
// still run. Qt-free; the GUI thread.
namespace tarkel::gui {

/// What a subscriber holds for as long as its subscriptions may be called: a member of the slice,
/// declared last so that it goes first.
class SubscriberToken {
public:
    SubscriberToken() = default;
    SubscriberToken(const SubscriberToken&) = delete;
    SubscriberToken& operator=(const SubscriberToken&) = delete;

private:
    template <class... Args>
    friend class Topic;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

/// Writes "[file-events] NAME: a subscriber failed: KIND: MESSAGE" for `error` on the error stream.
void log_subscriber_failure(const std::string& event_name, const std::exception_ptr& error);

/// One event with its arguments and its subscribers.
template <class... Args>
class Topic {
public:
    using Handler = std::function<void(const Args&...)>;

    explicit Topic(std::string name) : name_(std::move(name)) {}
    Topic(const Topic&) = delete;
    Topic& operator=(const Topic&) = delete;

    [[nodiscard]] const std::string& name() const { return name_; }

    /// Calls `handler` on every publication from now on while `owner` lives.
    void subscribe(const SubscriberToken& owner, Handler handler) {
        std::erase_if(subscribers_, [](const Subscriber& s) { return s.owner.expired(); });
        subscribers_.push_back({owner.alive_, std::make_shared<const Handler>(std::move(handler))});
    }

    /// Drops every subscription of `owner`.
    void unsubscribe(const SubscriberToken& owner) {
        std::erase_if(subscribers_, [&](const Subscriber& s) { return s.owner.expired() || same_owner(s, owner); });
    }

    /// Calls every live subscriber with `args`, in the order they subscribed; a subscriber that
    /// subscribes or publishes meanwhile changes nothing of this round. Each failure is logged and
    /// the rest still run; returns the first failure (null when none) for a publisher whose own
    /// step fails with it.
    std::exception_ptr publish(const Args&... args) {
        std::exception_ptr first;
        const std::vector<Subscriber> round = subscribers_;
        for (const Subscriber& s : round) {
            // Held for the call: a subscriber that unsubscribes itself finishes its own call.
            const std::shared_ptr<const int> alive = s.owner.lock();
            if (!alive) continue;
            try {
                (*s.handler)(args...);
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                log_subscriber_failure(name_, error);
                if (!first) first = error;
            }
        }
        return first;
    }

private:
    struct Subscriber {
        std::weak_ptr<const int> owner;
        std::shared_ptr<const Handler> handler;
    };

    static bool same_owner(const Subscriber& s, const SubscriberToken& owner) {
        return !s.owner.owner_before(owner.alive_) && !owner.alive_.owner_before(s.owner);
    }

    std::string name_;
    std::vector<Subscriber> subscribers_;
};

namespace testing {
struct TopicAccess;  // lets a test publish as the owner would (gui/tests/topic_access.h)
}

/// A Topic that only `Owner` publishes; everyone may subscribe.
template <class Owner, class... Args>
class OwnedTopic {
public:
    using Handler = typename Topic<Args...>::Handler;

    explicit OwnedTopic(std::string name) : topic_(std::move(name)) {}

    [[nodiscard]] const std::string& name() const { return topic_.name(); }
    void subscribe(const SubscriberToken& owner, Handler handler) { topic_.subscribe(owner, std::move(handler)); }
    void unsubscribe(const SubscriberToken& owner) { topic_.unsubscribe(owner); }

private:
    friend Owner;
    friend struct testing::TopicAccess;
    /// As Topic::publish.
    std::exception_ptr publish(const Args&... args) { return topic_.publish(args...); }

    Topic<Args...> topic_;
};

class FilesSlice;

/// The steps of a file's life that the files slice makes, each with the file key it concerns, all
/// published by it. "Block" is the file's widget. The ends of a load are the render slice's
/// LoadEvents.
struct FileEvents {
    /// A block was built for the file (a load, a new recorder slot, a copy, an Undo).
    OwnedTopic<FilesSlice, std::string> added{"added"};
    /// The block's kit changed and its tracks were rebuilt for it.
    OwnedTopic<FilesSlice, std::string> kit_changed{"kit_changed"};
    /// The file shows another section (its index, already set on the record).
    OwnedTopic<FilesSlice, std::string, int> section_changed{"section_changed"};
    /// The file `from` was copied to the new key `to`, before the copy's first render.
    OwnedTopic<FilesSlice, std::string, std::string> copied{"copied"};
    /// The block's recording is about to be swapped for another: what belongs to the old one goes.
    OwnedTopic<FilesSlice, std::string> replacing{"replacing"};
    /// The block shows the recording swapped in, under its new key (still loading).
    OwnedTopic<FilesSlice, std::string> reloaded{"reloaded"};
    /// The file's record is leaving the registry; its block still stands.
    OwnedTopic<FilesSlice, std::string> closing{"closing"};
    /// The file's block is gone.
    OwnedTopic<FilesSlice, std::string> closed{"closed"};
};

}  // namespace tarkel::gui
