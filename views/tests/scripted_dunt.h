#pragma once
#include "views/dunt_update_dialog.h"  // DuntService, the base

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A Dunt flasher that answers from a script, for the update dialog's tests and pictures. A test
// sets the script before the step that reads it, may shut the gate to hold the step's worker in
// the middle of its call while it looks at the dialog, and reads back the calls made:
//
//     auto dunt = std::make_shared<ScriptedDunt>();
//     dunt->gate.shut();
//     dialog_probe.connect_btn()->click();  // the worker waits in find_bootloader_port()
//     ...
//     dunt->gate.open();
namespace tarkel::views::testing {

/// Holds the threads that pass it while it is shut. Any thread.
class Gate {
public:
    void shut();
    void open();
    /// Returns at once while open; while shut, once opened, or after `bound` so that a broken test
    /// cannot hang the worker (and the dialog joining it) for good.
    void pass(std::chrono::milliseconds bound = std::chrono::seconds(20));
    /// Threads waiting in pass() now.
    [[nodiscard]] int waiting() const;

private:
    mutable std::mutex mutex_;  // guards shut_ and waiting_
    std::condition_variable changed_;
    bool shut_ = false;
    int waiting_ = 0;
};

class ScriptedDunt final : public DuntService {
public:
    /// find_firmware()'s answer.
    std::optional<std::filesystem::path> firmware =
        std::filesystem::path("/opt/TarkelStudio/assets/firmware/dunt-2.4.1.bin");
    /// find_bootloader_port()'s answer; it passes the gate before answering.
    std::optional<std::string> port = std::string("/dev/ttyACM0");
    /// probe_bootloader()'s answer, unless `probe_refusal` is set: then it throws a FlashError
    /// with that text, as a loader that does not answer does; or unless `probe_throws` is set:
    /// then it throws a tarkel::Error with that text, as a port that fails in the middle of the
    /// conversation does.
    std::string connected = "Connected to the Dunt bootloader on /dev/ttyACM0.";
    std::optional<std::string> probe_refusal;
    std::optional<std::string> probe_throws;
    /// flash_firmware() tells its progress these (done, total) pairs in order, passes the gate,
    /// then returns, or throws a FlashError with `flash_refusal` or a tarkel::Error with
    /// `flash_throws` when that is set.
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    std::optional<std::string> flash_refusal;
    std::optional<std::string> flash_throws;
    Gate gate;

    /// Every call so far, in order: "find_firmware", "find_bootloader_port", "probe <port>",
    /// "flash <port> <image>".
    [[nodiscard]] std::vector<std::string> calls() const;

    std::optional<std::filesystem::path> find_firmware() override;
    std::optional<std::string> find_bootloader_port() override;
    std::string probe_bootloader(const std::string& com_port) override;
    void flash_firmware(const std::string& com_port, const std::filesystem::path& image,
                        const foundation::JobControl& control) override;

private:
    void record(std::string call);

    mutable std::mutex mutex_;  // guards calls_
    std::vector<std::string> calls_;
};

}  // namespace tarkel::views::testing
