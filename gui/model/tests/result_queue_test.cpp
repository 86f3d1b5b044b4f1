/*
 * Checks a queue that carries results of several kinds from producer threads to a consumer, and a
 * book of the renders in flight, each with its buffer, valid end and ticket. The queue tests put
 * messages, take them back without blocking and count calls of the optional wake. The book tests
 * keep the tickets returned by enter and watch them become cancelled when a render leaves or is
 * replaced. Renders are looked up by the value of their key, so the tests build an equal key
 * afresh for each call.
 */
#include "gui/model/result_queue.h"

#include "foundation/thread_launcher.h"
#include "gui/model/in_flight_book.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::gui {
namespace {

using signal::AudioBuffer;

// Source and file are the parts that vary here, so two calls with the same names give equal keys.
RenderKey key(const std::string& source, const std::string& file = "/x/a.wav") {
    return make_render_key({.file_key = file, .source_label = source, .pipeline_rate = 16000});
}

TEST(ResultQueue, HandsOutEveryKindInTheOrderPut) {
    ResultQueue queue;
    EXPECT_FALSE(queue.try_take().has_value());
    const AudioBuffer frames = AudioBuffer::vector({0.5f, 0.25f});
    queue.put(LoadProgressMessage{"/x/a.wav", 480000, {}});
    queue.put(ChunkMessage{key("Beam"), 7, 160, 1, 3, frames, false, {}});
    queue.put(InputErrorMessage{key("Beam"), 7, "refused"});
    queue.put(ErrorMessage{key("Echo"), 8, "failed"});
    queue.put(LoadDoneMessage{"/x/a.wav", 480001});
    queue.put(LoadErrorMessage{"/x/b.wav", "unreadable"});

    // Throws when the queue is empty, which ends the test instead of reading an empty optional.
    // The std::get around each call throws as well if the message is of another kind, and that is
    // how the order of kinds is checked.
    auto next = [&] {
        std::optional<ResultMessage> message = queue.try_take();
        if (!message) throw std::runtime_error("the queue ran dry");
        return std::move(*message);
    };
    EXPECT_EQ(std::get<LoadProgressMessage>(next()).frames, 480000);
    const ChunkMessage chunk = std::get<ChunkMessage>(next());
    EXPECT_EQ(chunk.key, key("Beam"));
    EXPECT_EQ(chunk.ticket, 7u);
    EXPECT_EQ(chunk.start, 160);
    EXPECT_EQ(chunk.idx, 1);
    EXPECT_EQ(chunk.n_chunks, 3);
    // The chunk's buffer shares its samples with the one put in, so passing through the queue does
    // not copy them.
    EXPECT_TRUE(chunk.data.same_samples(frames));
    EXPECT_FALSE(chunk.is_last);
    EXPECT_EQ(std::get<InputErrorMessage>(next()).text, "refused");
    EXPECT_EQ(std::get<ErrorMessage>(next()).key, key("Echo"));
    EXPECT_EQ(std::get<LoadDoneMessage>(next()).frames, 480001);
    EXPECT_EQ(std::get<LoadErrorMessage>(next()).file_key, "/x/b.wav");
    EXPECT_FALSE(queue.try_take().has_value());
}

// How the two producers interleave is left open; what must hold is that each one's messages come
// out in the order it put them.
TEST(ResultQueue, KeepsEachProducersOrderAcrossTwoThreads) {
    auto queue = std::make_shared<ResultQueue>();
    constexpr int count = 5000;
    {
        auto produce = [queue](std::string file) {
            return [queue, file](std::stop_token) {
                for (int i = 0; i < count; ++i) queue->put(LoadProgressMessage{file, i, {}});
            };
        };
        foundation::WorkerThread loader = foundation::start_thread("loader", produce("/x/a.wav"));
        foundation::WorkerThread capture = foundation::start_thread("capture", produce("<live>/Recording 1"));
    }  // both joined
    std::vector<std::int64_t> next{0, 0};
    int taken = 0;
    // Both threads have ended by this point, so an empty result means the queue is drained and not
    // that a producer is slow.
    while (std::optional<ResultMessage> message = queue->try_take()) {
        const auto& progress = std::get<LoadProgressMessage>(*message);
        // Each producer has its own counter of the next number due. After 0, 1 and 2 from one
        // file, a 4 would reveal a lost or misplaced message.
        std::int64_t& expected = next[progress.file_key == "/x/a.wav" ? 0 : 1];
        ASSERT_EQ(progress.frames, expected) << progress.file_key;
        ++expected;
        ++taken;
    }
    EXPECT_EQ(taken, 2 * count);
}

TEST(ResultQueue, OnlyPutNowWakesAndNothingWakesOnceTheWakeIsCleared) {
    ResultQueue queue;
    int wakes = 0;
    queue.put_now(LoadDoneMessage{"/x/a.wav", 1});  // no wake set: only put
    queue.set_wake([&] { ++wakes; });
    queue.put(LoadProgressMessage{"/x/a.wav", 10, {}});
    EXPECT_EQ(wakes, 0);
    queue.put_now(LoadProgressMessage{"/x/a.wav", 20, {}});
    // The count is read straight after put_now, so the wake must have run before that call
    // returns.
    EXPECT_EQ(wakes, 1);
    queue.clear_wake();
    queue.put_now(LoadProgressMessage{"/x/a.wav", 30, {}});
    EXPECT_EQ(wakes, 1);
    // The four are one message put before a wake was set, one through put, and two through
    // put_now, the last after the wake was cleared.
    int taken = 0;
    while (queue.try_take()) ++taken;
    EXPECT_EQ(taken, 4) << "every message is queued, woken or not";
}

TEST(InFlightBook, KeyBufferAndValidEndEnterAndLeaveTogether) {
    InFlightBook book;
    const AudioBuffer partial = AudioBuffer::vector(1000);
    const auto ticket = book.enter(key("Beam"), partial);
    ASSERT_TRUE(book.contains(key("Beam")));
    InFlightRender* render = book.find(key("Beam"));
    ASSERT_NE(render, nullptr);
    EXPECT_TRUE(render->partial.same_samples(partial));
    EXPECT_EQ(render->valid_end, 0);
    EXPECT_EQ(render->ticket.get(), ticket.get());
    // 1000 float samples of 4 bytes each; the whole buffer counts although none of it is valid
    // yet.
    EXPECT_EQ(book.partial_bytes(), 4000);
    // Moves the end away from 0, so that the last check of this test would show a stale 480 if
    // anything of this entry survived leave.
    render->valid_end = 480;

    // The ticket is shared with the book, so it can still be asked after its entry is gone, and
    // the render pointer is not used from here on.
    book.leave(key("Beam"));
    EXPECT_TRUE(ticket->cancelled()) << "the worker stops at its next slice";
    EXPECT_FALSE(book.contains(key("Beam")));
    EXPECT_EQ(book.find(key("Beam")), nullptr);
    EXPECT_EQ(book.partial_bytes(), 0);
    book.leave(key("Beam"));  // not in flight: nothing

    const auto again = book.enter(key("Beam"), AudioBuffer::vector(10));
    EXPECT_FALSE(again->cancelled());
    // Messages carry a ticket number beside the key. A new number lets results of the cancelled
    // render be told from those of its successor, whose key is the same.
    EXPECT_NE(again->number(), ticket->number());
    EXPECT_EQ(book.find(key("Beam"))->valid_end, 0) << "a new render starts with nothing valid";
}

TEST(InFlightBook, ARenderEnteredAgainCancelsTheOneBefore) {
    InFlightBook book;
    const auto first = book.enter(key("Beam"), AudioBuffer::vector(10));
    const auto second = book.enter(key("Beam"), AudioBuffer::vector(20));
    EXPECT_TRUE(first->cancelled());
    EXPECT_FALSE(second->cancelled());
    EXPECT_EQ(book.size(), 1u);
    // 20 samples of 4 bytes. Had the replaced buffer still been counted, the sum would be 120.
    EXPECT_EQ(book.partial_bytes(), 80);
}

TEST(InFlightBook, LeaveByTakesOutEveryMatchingRender) {
    InFlightBook book;
    const auto a = book.enter(key("Beam"), AudioBuffer::vector(10));
    const auto b = book.enter(key("Echo"), AudioBuffer::matrix(10, 2));
    const auto c = book.enter(key("Beam", "/x/b.wav"), AudioBuffer::vector(10));
    // The predicate sees just the key. Both sources of the first file go, while "Beam" of the
    // other file stays even though its source label matches.
    book.leave_by([](const RenderKey& k) { return k.file_key() == "/x/a.wav"; });
    EXPECT_TRUE(a->cancelled());
    EXPECT_TRUE(b->cancelled());
    EXPECT_FALSE(c->cancelled());
    EXPECT_EQ(book.size(), 1u);
    EXPECT_TRUE(book.contains(key("Beam", "/x/b.wav")));
}

}  // namespace
}  // namespace tarkel::gui
