#pragma once
#include <QtCore/QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

// How long the GUI thread keeps its event loop from turning, as the benchmarks of the windows
// measure it and the tests of what must not hold the window record it: a 1 ms timer on that thread
// whose longest gap between two of its turns is the longest stall a user would have felt.
namespace tarkel::views::testing {

class GuiStallMeter {
public:
    using Clock = std::chrono::steady_clock;

    /// A stopped meter; `on_turn` runs at each of the timer's turns once the gap is taken (a
    /// benchmark checks there whether what it waits for has happened).
    explicit GuiStallMeter(std::function<void()> on_turn = {}) : on_turn_(std::move(on_turn)) {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
            if (on_turn_) on_turn_();
        });
    }

    /// Measures from now on, the longest stall so far forgotten.
    void start() {
        longest_ = {};
        start_ = last_ = Clock::now();
        timer_.start();
    }
    void stop() { timer_.stop(); }

    /// The longest gap since start, the one still open excluded.
    [[nodiscard]] Clock::duration longest() const { return longest_; }
    [[nodiscard]] double longest_seconds() const { return std::chrono::duration<double>(longest_).count(); }
    /// Seconds since start.
    [[nodiscard]] double elapsed_seconds() const {
        return std::chrono::duration<double>(Clock::now() - start_).count();
    }

private:
    QTimer timer_;
    std::function<void()> on_turn_;
    Clock::time_point start_{}, last_{};
    Clock::duration longest_{};
};

}  // namespace tarkel::views::testing
