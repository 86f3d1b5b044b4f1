/*
 * Answers the update dialog's four service calls from public fields that a test fills in, and logs
 * each call with its arguments. Each method logs first and only then waits at the gate or throws,
 * so a test can read what was called while the worker is still held. The gate and the log have
 * separate mutexes, so a shut gate does not block calls().
 */
#include "views/tests/scripted_dunt.h"

#include "devices/dunt.h"
#include "foundation/error.h"

namespace tarkel::views::testing {

void Gate::shut() {
    const std::lock_guard lock(mutex_);
    shut_ = true;
}

void Gate::open() {
    {
        const std::lock_guard lock(mutex_);
        shut_ = false;
    }
    changed_.notify_all();
}

void Gate::pass(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    // wait_for() releases mutex_ while it sleeps, so open() and waiting() can get in; running out
    // of `bound` is not reported to the caller.
    changed_.wait_for(lock, bound, [this] { return !shut_; });
    --waiting_;
}

int Gate::waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_;
}

std::vector<std::string> ScriptedDunt::calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

void ScriptedDunt::record(std::string call) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

std::optional<std::filesystem::path> ScriptedDunt::find_firmware() {
    record("find_firmware");
    return firmware;
}

std::optional<std::string> ScriptedDunt::find_bootloader_port() {
    record("find_bootloader_port");
    gate.pass();
    return port;
}

std::string ScriptedDunt::probe_bootloader(const std::string& com_port) {
    record("probe " + com_port);
    if (probe_refusal) throw devices::dunt::FlashError(*probe_refusal);
    if (probe_throws) throw Error(*probe_throws);
    return connected;
}

void ScriptedDunt::flash_firmware(const std::string& com_port, const std::filesystem::path& image,
                                  const foundation::JobControl& control) {
    record("flash " + com_port + " " + image.string());
    // All progress is reported before the gate, so a worker held there has already sent it.
    for (const auto& [done, total] : progress) control.progress("flash", done, total);
    gate.pass();
    if (flash_refusal) throw devices::dunt::FlashError(*flash_refusal);
    if (flash_throws) throw Error(*flash_throws);
}

}  // namespace tarkel::views::testing
