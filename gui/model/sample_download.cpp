/*
 * Runs a batch of sample downloads in two passes and turns the ways it can end into an outcome
 * value. The first pass adds up sizes for the progress display; the second adopts or downloads
 * each entry in turn through one shared JobControl, which converts per-transfer byte counts to a
 * batch count. Errors that end the batch leave either pass as exceptions, and the handlers at the
 * end sort them into cancelled, not found or failed.
 */
#include "gui/model/sample_download.h"

#include "foundation/console.h"
#include "foundation/job_control.h"
#include "gui/model/sample_library_seam.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string_view>

namespace tarkel::gui {

std::int64_t sample_dl_total_kib(std::int64_t total_bytes) { return std::max<std::int64_t>(1, total_bytes / 1024); }

SampleDlOutcome run_sample_batch(const std::vector<samples::RemoteSample>& entries,
                                 const std::map<std::string, std::filesystem::path>& sources,
                                 const SampleLibrarySeam& library, const foundation::JobControl& control) {
    try {
        const std::filesystem::path cache = library.cache_dir();
        std::int64_t total = 0;
        bool every_size_known = true;
        for (const samples::RemoteSample& entry : entries) {
            if (control.stop_requested()) throw samples::SampleDownloadCancelled();
            std::optional<std::uint64_t> size;
            if (const auto source = sources.find(entry.path()); source != sources.end()) {
                // Throws when the file is missing, which ends the whole batch; the fallback to a
                // download exists only in the second pass.
                size = std::filesystem::file_size(source->second);
            } else {
                size = library.content_length(entry, control);
            }
            if (size) {
                total += static_cast<std::int64_t>(*size);
            } else {
                // One unknown size is enough to withhold the size stage, since the sum would leave
                // that entry out.
                every_size_known = false;
            }
        }
        if (every_size_known) {
            const std::int64_t kib = sample_dl_total_kib(total);
            control.progress(SAMPLE_DL_SIZE_STAGE, kib, kib);
        }

        // Each transfer reports its own bytes so far; the batch adds those of the transfers before
        // it, a copy that did not verify included.
        std::int64_t received = 0;
        std::int64_t transferred = 0;
        const foundation::JobControl transfer =
            control.part(control.stop_token(), [&](std::string_view, std::int64_t done, std::int64_t) {
                // The count runs from the start of the current transfer, so it replaces the old
                // value: after a 100-byte transfer, 30 bytes into the next reports 130.
                transferred = done;
                control.progress(SAMPLE_DL_BYTES_STAGE, received + transferred, 0);
            });
        const auto transfer_ended = [&] {
            received += transferred;
            // Without the reset, a following transfer that reports nothing would add the previous
            // one's bytes again.
            transferred = 0;
        };
        for (const samples::RemoteSample& entry : entries) {
            if (const auto source = sources.find(entry.path()); source != sources.end()) {
                try {
                    (void)library.adopt(source->second, entry, cache, transfer);
                    transfer_ended();
                    continue;
                } catch (const samples::SampleDownloadError& error) {
                    transfer_ended();
                    foundation::write_err(std::string("[samples] ") + error.what() + "; downloading it\n");
                }
            }
            (void)library.download(entry, cache, transfer);
            transfer_ended();
        }
        return SampleDlOutcome{.complete = true, .msg = {}};
    } catch (const samples::SampleDownloadCancelled&) {
        // Entries stored before the stop are left in place; nothing here undoes them.
        return SampleDlOutcome{.cancelled = true, .msg = {}};
    } catch (const samples::SampleDownloadError& error) {
        return SampleDlOutcome{.not_found = error.not_found(), .msg = error.what()};
    } catch (const std::exception& error) {
        return SampleDlOutcome{.msg = error.what()};
    } catch (...) {
        return SampleDlOutcome{.msg = "unknown error"};
    }
}

}  // namespace tarkel::gui
