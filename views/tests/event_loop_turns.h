#pragma once
#include "foundation/tests/test_support.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QObject>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace tarkel::views::testing {

/// Shows whether anything run from the event loop turned a loop of its own (a processEvents()
/// re-entry, a dialog's exec): each top-level turn() wakes the dispatcher once, a nested loop under
/// a handler it runs wakes it again inside that one call. GUI thread.
class EventLoopTurns {
public:
    EventLoopTurns() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        awake_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] { ++wakes_; });
        blocks_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { ++wakes_; });
    }
    ~EventLoopTurns() {
        QObject::disconnect(awake_);
        QObject::disconnect(blocks_);
    }
    EventLoopTurns(const EventLoopTurns&) = delete;
    EventLoopTurns& operator=(const EventLoopTurns&) = delete;

    /// One top-level turn of the event loop.
    void turn() {
        wakes_ = 0;
        QCoreApplication::processEvents();
        most_ = std::max(most_, wakes_);
    }
    /// Turns the loop, a millisecond apart, until `done` holds or `bound` has passed; `done()` then.
    bool turn_until(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        return tarkel::testing::eventually(done, bound, [this] {
            turn();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    /// The most wakes of one turn so far: 1 when no handler turned a loop.
    [[nodiscard]] int most_in_one_turn() const { return most_; }
    /// Wakes since the last turn() began (0 when nothing turned the loop since).
    [[nodiscard]] int wakes() const { return wakes_; }
    void reset_wakes() { wakes_ = 0; }

private:
    int wakes_ = 0;
    int most_ = 0;
    QMetaObject::Connection awake_;
    QMetaObject::Connection blocks_;
};

}  // namespace tarkel::views::testing
