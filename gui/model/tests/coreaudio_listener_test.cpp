/*
 * Drives CoreAudioListener with a fake pair of add and remove functions in place of the system
 * library. The fake records each call and, through fire(), notifies the listener that was
 * registered. install() gives a listener object or, when adding fails, nullptr; the tests then
 * check that the handler is reached while the object is registered and not afterwards, and that no
 * exception gets out.
 */
#include "gui/model/coreaudio_listener.h"

#include "gui/model/window_constants.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

// The two Core Audio functions as a fake: each call recorded with what it was given; `add`
// answers `add_status` (or throws).
struct FakeCoreAudio {
    // The address is kept by value, so it can still be compared after the call that passed the
    // pointer has returned.
    struct Call {
        std::string which;
        std::uint32_t object;
        CoreAudioAddress address;
        CoreAudioListenerProc listener;
        void* client_data;
    };
    std::int32_t add_status = 0;
    bool add_throws = false;
    bool remove_throws = false;
    std::vector<Call> calls;

    // Both functions hold a pointer to this fake, so it has to outlive the listener; the tests
    // declare it first for that reason to hold.
    CoreAudioFunctions functions() {
        return {
            [this](std::uint32_t object, const CoreAudioAddress* address, CoreAudioListenerProc listener, void* data) {
                // Recorded before the throw, so a failed registration is counted too and fire()
                // can still find its listener.
                calls.push_back({"add", object, *address, listener, data});
                if (add_throws) throw std::runtime_error("symbol vanished");
                return add_status;
            },
            [this](std::uint32_t object, const CoreAudioAddress* address, CoreAudioListenerProc listener, void* data) {
                calls.push_back({"remove", object, *address, listener, data});
                if (remove_throws) throw std::runtime_error("gone");
                // A removal here reports a nonzero status even when it does not throw.
                return std::int32_t{-50};
            }};
    }
    // What Core Audio would do: call the registered listener as it was handed over.
    std::int32_t fire() {
        const CoreAudioAddress address = calls.at(0).address;
        return calls.at(0).listener(kAudioObjectSystemObject, 1, &address, nullptr);
    }
};

TEST(CoreAudioListener, RegistersTheDeviceListListenerAndRemovesItOnce) {
    FakeCoreAudio core;
    int changes = 0;
    std::unique_ptr<CoreAudioListener> listener = CoreAudioListener::install(core.functions(), [&] { ++changes; });
    ASSERT_NE(listener, nullptr);
    ASSERT_EQ(core.calls.size(), 1u);
    const FakeCoreAudio::Call add = core.calls[0];
    EXPECT_EQ(add.which, "add");
    EXPECT_EQ(add.object, 1u);
    EXPECT_EQ(add.address.mSelector, 1684370979u);  // 'dev#'
    EXPECT_EQ(add.address.mScope, 1735159650u);     // 'glob'
    EXPECT_EQ(add.address.mElement, 0u);
    EXPECT_EQ(add.client_data, nullptr);

    EXPECT_EQ(core.fire(), 0);
    EXPECT_EQ(core.fire(), 0);
    EXPECT_EQ(changes, 2);

    core.remove_throws = true;  // swallowed: the window closes either way
    listener->remove();
    // Neither the second remove() nor the destructor behind reset() may call the library again, so
    // the count stays at one add and one remove.
    listener->remove();
    listener.reset();
    ASSERT_EQ(core.calls.size(), 2u) << "one removal, whatever the status";
    EXPECT_EQ(core.calls[1].which, "remove");
    EXPECT_EQ(core.calls[1].listener, add.listener);
    EXPECT_EQ(core.calls[1].address.mSelector, add.address.mSelector);

    // A removal that did not take effect: Core Audio goes on calling, and nothing is reached.
    EXPECT_EQ(core.fire(), 0);
    EXPECT_EQ(changes, 2);
}

TEST(CoreAudioListener, AFailedRegistrationKeepsNothing) {
    struct Case {
        const char* what;
        std::int32_t status;
        bool throws;
    };
    // A nonzero status and an exception have to end alike: nullptr, no handler and no removal,
    // though the registered function can still be called and answers 0.
    for (const Case& c : {Case{"status -1", -1, false}, Case{"a failing call", 0, true}}) {
        SCOPED_TRACE(c.what);
        FakeCoreAudio core;
        core.add_status = c.status;
        core.add_throws = c.throws;
        int changes = 0;
        EXPECT_EQ(CoreAudioListener::install(core.functions(), [&] { ++changes; }), nullptr);
        EXPECT_EQ(core.fire(), 0);
        EXPECT_EQ(changes, 0) << "the handler is not kept";
        EXPECT_EQ(core.calls.size(), 1u) << "and nothing is removed";
    }
}

TEST(CoreAudioListener, AHandlerThatThrowsStillAnswersZero) {
    FakeCoreAudio core;
    auto listener = CoreAudioListener::install(core.functions(), [] { throw std::runtime_error("closed"); });
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(core.fire(), 0);
}

TEST(CoreAudioListener, NoLibraryOffMacOs) {
#if !defined(__APPLE__)
    EXPECT_FALSE(load_coreaudio_functions().has_value());
#else
    GTEST_SKIP() << "the library is present on macOS";
#endif
}

}  // namespace
}  // namespace tarkel::gui
