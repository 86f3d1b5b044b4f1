#pragma once
#include <cstdint>
#include <string>

namespace tarkel::gui {

/// How a batch of sample downloads ended, as the download worker reports it to the window.
struct SampleDlOutcome {
    bool cancelled = false;
    bool not_found = false;
    std::string msg;
};

/// The size of a download batch in KiB as the window's progress shows it: the bytes divided by
/// 1024, remainder dropped, at least 1 (so a progress maximum is never 0).
[[nodiscard]] std::int64_t sample_dl_total_kib(std::int64_t total_bytes);

}  // namespace tarkel::gui
