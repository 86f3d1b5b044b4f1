/*
 * Decides which serial port may receive a board command, and supplies a console that lists no
 * ports and answers each send with a failed reply.
 */
#include "gui/model/quonn_console.h"

#include <algorithm>

namespace tarkel::gui {
namespace {

class NoQuonnConsole final : public QuonnConsole {
public:
    std::vector<QuonnPort> ports() const override { return {}; }
    ConsoleReply send_set_tarkel_raw(const std::string& port) override {
        return {false, "Cannot open " + port + ": no console access in this build"};
    }
};

}  // namespace

std::shared_ptr<QuonnConsole> no_quonn_console() { return std::make_shared<NoQuonnConsole>(); }

ConsolePortChoice choose_console_port(const std::vector<QuonnPort>& ports, const std::optional<std::string>& board_id) {
    if (ports.empty()) return {};
    if (ports.size() == 1) return {ports.front().device, false};
    // Without this test an absent id would match a port whose own id is unreadable, since two
    // empty optionals compare equal.
    if (board_id) {
        const auto match =
            std::find_if(ports.begin(), ports.end(), [&](const QuonnPort& p) { return p.board_id == board_id; });
        if (match != ports.end()) return {match->device, false};
    }
    return {std::nullopt, true};
}

}  // namespace tarkel::gui
