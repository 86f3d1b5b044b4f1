/*
 * Checks how a Topic delivers a publication to its subscribers: in subscription order,
 * synchronously, with a failure in one kept from stopping the rest. Each test subscribes callbacks
 * that append to a local `heard` vector, publishes, and compares the whole vector, so order,
 * omissions and extra calls all show. Subscriptions belong to a SubscriberToken, and the tests end
 * them either by unsubscribing the token or by destroying it.
 */
#include "gui/model/file_events.h"

#include "foundation/error.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using tarkel::testing::CapturedStderr;

// A subscriber as a slice is one: it subscribes in its constructor and holds its token.
class Listener {
public:
    // `heard` is captured by reference, so the vector must outlive the listener; `name` is copied
    // because the parameter is gone once the constructor returns.
    Listener(Topic<std::string, int>& topic, std::vector<std::string>& heard, std::string name) {
        topic.subscribe(token_, [&heard, name](const std::string& key, int index) {
            heard.push_back(name + " " + key + " " + std::to_string(index));
        });
    }

private:
    // Its destruction with the listener is what ends the subscription; no destructor has to
    // unsubscribe.
    SubscriberToken token_;
};

TEST(FileEvents, SubscribersHearEachPublicationInTheOrderTheySubscribed) {
    Topic<std::string, int> topic("section_changed");
    std::vector<std::string> heard;
    Listener render(topic, heard, "render");
    Listener launchers(topic, heard, "launchers");
    // A null result means no subscriber threw.
    EXPECT_EQ(topic.publish("/x/a.wav", 2), nullptr);
    topic.publish("/x/b.wav", 0);
    EXPECT_EQ(heard, (std::vector<std::string>{"render /x/a.wav 2", "launchers /x/a.wav 2", "render /x/b.wav 0",
                                               "launchers /x/b.wav 0"}));
}

TEST(FileEvents, UnsubscribingByTokenDropsOnlyThatOwnersSubscriptions) {
    Topic<std::string> topic("closing");
    std::vector<std::string> heard;
    SubscriberToken recorder, render;
    topic.subscribe(recorder, [&](const std::string& key) { heard.push_back("recorder discards " + key); });
    topic.subscribe(render, [&](const std::string& key) { heard.push_back("render forgets " + key); });
    topic.subscribe(recorder, [&](const std::string& key) { heard.push_back("recorder refreshes " + key); });
    // One call drops both of recorder's callbacks, the first and the third, though render's was
    // subscribed between them.
    topic.unsubscribe(recorder);
    topic.publish("k");
    EXPECT_EQ(heard, (std::vector<std::string>{"render forgets k"}));
    topic.unsubscribe(recorder);  // twice: nothing left to drop
    topic.publish("l");
    // Two entries are render's "k" and "l"; a recorder callback still subscribed would add more.
    EXPECT_EQ(heard.size(), 2u);
}

TEST(FileEvents, ASubscriberDestroyedBeforeThePublicationIsNeverCalled) {
    Topic<std::string, int> topic("section_changed");
    std::vector<std::string> heard;
    auto gone = std::make_unique<Listener>(topic, heard, "gone");
    Listener stays(topic, heard, "stays");
    gone.reset();
    topic.publish("k", 1);
    EXPECT_EQ(heard, (std::vector<std::string>{"stays k 1"}));

    // One that goes during a round, its turn still to come, is not called either.
    std::optional<Listener> later;
    SubscriberToken first;
    // Subscribed ahead of `later`, so within the round this callback destroys the listener before
    // its turn comes.
    topic.subscribe(first, [&](const std::string&, int) { later.reset(); });
    later.emplace(topic, heard, "later");
    topic.publish("k", 2);
    EXPECT_EQ(heard, (std::vector<std::string>{"stays k 1", "stays k 2"}));
}

TEST(FileEvents, AThrowingSubscriberIsLoggedWithTheEventAndTheOthersStillRun) {
    Topic<std::string, std::string> topic("copied");
    std::vector<std::string> heard;
    SubscriberToken a, b, c, d;
    topic.subscribe(a, [&](const std::string&, const std::string&) { throw Error("no room"); });
    topic.subscribe(b, [&](const std::string& from, const std::string& to) { heard.push_back(from + " -> " + to); });
    // An int is not a std::exception and carries no message, hence "unknown error" in the log.
    topic.subscribe(c, [&](const std::string&, const std::string&) { throw 7; });
    topic.subscribe(d, [&](const std::string&, const std::string&) { heard.push_back("last"); });
    // Must exist before the publication, since the failures are logged while it runs.
    CapturedStderr err;
    const std::exception_ptr failure = topic.publish("a", "a (2)");
    EXPECT_EQ(heard, (std::vector<std::string>{"a -> a (2)", "last"}));
    EXPECT_EQ(err.text(),
              "[file-events] copied: a subscriber failed: Error: no room\n"
              "[file-events] copied: a subscriber failed: unknown error\n");
    ASSERT_NE(failure, nullptr) << "the first failure goes back to the publisher";
    // The type tells which failure was kept: Error came from `a`, whereas the later one from `c`
    // would rethrow as an int.
    EXPECT_THROW(std::rethrow_exception(failure), Error);
}

TEST(FileEvents, ASubscriptionMadeDuringARoundStartsWithTheNextOne) {
    Topic<std::string> topic("added");
    std::vector<std::string> heard;
    SubscriberToken outer, inner;
    topic.subscribe(outer, [&](const std::string& key) {
        heard.push_back("outer " + key);
        // Subscribes while the topic is delivering "a"; the key test keeps round "b" from
        // subscribing `inner` a second time.
        if (key == "a") topic.subscribe(inner, [&](const std::string& k) { heard.push_back("inner " + k); });
    });
    topic.publish("a");
    topic.publish("b");
    // There is no "inner a": the new callback is first heard in round "b", after `outer`.
    EXPECT_EQ(heard, (std::vector<std::string>{"outer a", "outer b", "inner b"}));
}

}  // namespace
}  // namespace tarkel::gui
