#pragma once
#include "devices/serial_port.h"  // PortLister taken by value

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which Quonn board stands behind an audio capture device. A board is known by its board id, the
// first 17 characters of its USB serial number ("<uid0 hex8>-<uid1 hex8>-<build>-<mode>"),
// lower-cased; its display form is the last 4. One snapshot of the boards on the serial-port side
// serves one fill of the Input list:
//
//     const BoardSnapshot boards = snapshot();
//     std::optional<std::string> id = boards.board_id_for("Velmora Raw: USB Audio (hw:3,0)");
//
// Every lookup answers none rather than fail or guess: a board labelled with another board's id
// is worse than an unlabelled one. Qt-free; a snapshot is a value used by one thread.
namespace tarkel::devices {

/// Where the Linux lookup finds the sound cards.
inline constexpr std::string_view SYS_SOUND = "/sys/class/sound";

/// The board id in a USB serial number: after trimming Unicode white space (general category Zs,
/// bidirectional classes WS, B, S) at both ends, 8 hexadecimal digits, "-", 8 hexadecimal digits,
/// then "-" or the end, lower-cased. None for none or any other shape.
[[nodiscard]] std::optional<std::string> stable_uid(const std::optional<std::string>& iserial);

/// The last 4 characters of the board id of a board id or serial number, for labels only.
[[nodiscard]] std::optional<std::string> short_board_id(const std::optional<std::string>& uid_or_iserial);

/// The boards connected at one moment, seen from their consoles.
class BoardSnapshot {
public:
    /// `uids` ascending and each once (snapshot() makes them so). `name_map` and `ks_order` are the
    /// Windows views of the audio interfaces; empty elsewhere. `sys_sound` is where the Linux lookup
    /// looks.
    explicit BoardSnapshot(std::vector<std::string> uids, std::map<std::string, std::string> name_map = {},
                           std::vector<std::string> ks_order = {},
                           std::filesystem::path sys_sound = std::filesystem::path(SYS_SOUND));

    [[nodiscard]] const std::vector<std::string>& uids() const { return uids_; }
    [[nodiscard]] const std::map<std::string, std::string>& name_map() const { return name_map_; }
    [[nodiscard]] const std::vector<std::string>& ks_order() const { return ks_order_; }

    /// The board behind the audio library's device `pa_name`: with exactly one board seen, that
    /// one for every device; otherwise the Linux lookup's answer, dropped when boards were seen and
    /// it is none of them. The host API, ordinal and total tell identical boards apart on Windows
    /// and change nothing here. Never fails.
    [[nodiscard]] std::optional<std::string> board_id_for(std::string_view pa_name, std::string_view hostapi_name = "",
                                                          std::optional<int> wdmks_ordinal = std::nullopt,
                                                          std::optional<int> wdmks_total = std::nullopt) const;

private:
    std::vector<std::string> uids_;
    std::map<std::string, std::string> name_map_;
    std::vector<std::string> ks_order_;
    std::filesystem::path sys_sound_;
};

/// The boards whose consoles the enumeration reports now (USB ids QUONN_VID and QUONN_PID, a serial
/// number of the board's shape), each once, ascending. An enumeration that fails at any point gives
/// no boards. Never fails.
[[nodiscard]] BoardSnapshot snapshot(const PortLister& list_ports = list_serial_ports,
                                     const std::filesystem::path& sys_sound = std::filesystem::path(SYS_SOUND));

/// The Linux lookup: the card C of the first "(hw:C,D)" in `pa_name` (digits of any script, kept as
/// written), `sys_sound`/card<C>/device resolved, then at most eight folders up to the first that
/// holds readable hexadecimal idVendor and idProduct: a Quonn there gives stable_uid of its serial
/// file, anything else none. Never fails.
[[nodiscard]] std::optional<std::string> _linux_uid_for_name(std::string_view pa_name,
                                                             const std::filesystem::path& sys_sound);

}  // namespace tarkel::devices
