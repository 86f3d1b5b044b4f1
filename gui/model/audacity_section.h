#pragma once
#include <cstdint>
#include <string>

namespace tarkel::gui {

/// One merged section of a recording's label sidecar: its name (the cleaned common prefix of the
/// label rows it stands for) and its span as absolute row indices into the recording's buffer at
/// the recording's own rate, start inclusive, end exclusive. A section may end before it starts or
/// lie past the recording's end; users clamp it when they slice.
struct AudacitySection {
    std::string name;
    std::int64_t start_sample = 0;
    std::int64_t end_sample = 0;

    friend bool operator==(const AudacitySection&, const AudacitySection&) = default;
};

}  // namespace tarkel::gui
