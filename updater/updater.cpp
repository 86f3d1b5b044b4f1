/*
 * Assembles the Linux updater by wiring the dialogs, the HTTPS requests and the installer's
 * process into the check that LinSparkle runs, and yields null for an empty key or on another
 * platform.
 */
#include "updater/updater.h"

#include "updater/https_requests.h"
#include "updater/linsparkle.h"
#include "updater/update_check.h"

#include <chrono>

namespace tarkel::updater {

std::unique_ptr<Updater> make_updater(std::string_view eddsa_public_key_b64, std::shared_ptr<UpdaterUi> ui,
                                      std::shared_ptr<Process> process) {
#if defined(__linux__)
    if (eddsa_public_key_b64.empty()) return nullptr;
    // The cast truncates, so a fraction of a millisecond is dropped.
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(FETCH_TIMEOUT_S));
    return std::make_unique<LinSparkle>(update_check(
        {.ui = std::move(ui), .requests = std::make_shared<HttpsRequests>(wait), .process = std::move(process)}));
#else
    return nullptr;
#endif
}

}  // namespace tarkel::updater
