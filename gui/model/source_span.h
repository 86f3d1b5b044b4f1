#pragma once
#include <cstdint>
#include <string>
#include <utility>

namespace tarkel::gui {

/// One stretch during which a named sound source plays ("hats", "artificial_mouth",
/// "front_left"): sample indices of the recording, `start` up to, not including, `end`, as the
/// transcript sidecar gives them (overlapping, reversed or empty-named spans included). The
/// ambisonics window keeps a track's spans. Immutable once made.
class SourceSpan {
public:
    SourceSpan(std::string name, std::int64_t start, std::int64_t end)
        : name_(std::move(name)), start_(start), end_(end) {}
    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] std::int64_t start() const { return start_; }
    [[nodiscard]] std::int64_t end() const { return end_; }
    friend bool operator==(const SourceSpan&, const SourceSpan&) = default;

private:
    std::string name_;
    std::int64_t start_;
    std::int64_t end_;
};

}  // namespace tarkel::gui
