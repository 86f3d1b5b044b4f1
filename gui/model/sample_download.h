#pragma once
#include "samples/sample_library.h"  // RemoteSample

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarkel::foundation {
class JobControl;
}

namespace tarkel::gui {

class SampleLibrarySeam;

/// How a batch of sample downloads ended, as the download worker reports it to the window:
/// `complete` when every entry was stored, else cancelled, not found, or failed with `msg`.
struct SampleDlOutcome {
    bool complete = false;
    bool cancelled = false;
    bool not_found = false;
    std::string msg;
};

/// The size of a download batch in KiB as the window's progress shows it: the bytes divided by
/// 1024, remainder dropped, at least 1 (so a progress maximum is never 0).
[[nodiscard]] std::int64_t sample_dl_total_kib(std::int64_t total_bytes);

/// The stages a batch reports: its size in KiB (done and total both sample_dl_total_kib of it),
/// then the bytes received so far (total 0).
inline constexpr std::string_view SAMPLE_DL_SIZE_STAGE = "size";
inline constexpr std::string_view SAMPLE_DL_BYTES_STAGE = "download";

/// One batch, on the download worker's thread: the sizes first (a local source by its file size,
/// else the server's answer, the stop polled between them), the size stage only when every size
/// is known; then each entry in order, adopted from its local source (falling back to a download,
/// with one "[samples] … ; downloading it" line on standard error, when the copy does not verify)
/// or downloaded, the bytes stage with the running byte count after every piece. A stop asked for
/// through `control` reaches the transfers under way. Stops at the first failure. Never throws:
/// any error, also of the size pass, ends the batch with its text.
[[nodiscard]] SampleDlOutcome run_sample_batch(const std::vector<samples::RemoteSample>& entries,
                                               const std::map<std::string, std::filesystem::path>& sources,
                                               const SampleLibrarySeam& library, const foundation::JobControl& control);

}  // namespace tarkel::gui
