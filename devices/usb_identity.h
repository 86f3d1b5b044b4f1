#pragma once
#include "audio/platform_support.h"  // Os, the system whose lookup board_id_for_on takes
#include "devices/serial_port.h"     // PortLister taken by value

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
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
// Linux finds the board through the sound card's sysfs tree. Windows has no such link from a device
// name: the snapshot also takes two views of the KS audio filters that SetupAPI lists (their
// normalised names and their enumeration order, each tied to its board by a walk up the devnode
// tree), and a row is then found by name, or, for identical boards, by its place among the raw
// rows. Every lookup answers none rather than fail or guess: a board labelled with another board's
// id is worse than an unlabelled one. Qt-free; a snapshot is a value used by one thread.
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

    /// board_id_for_on() for the system this build runs on.
    [[nodiscard]] std::optional<std::string> board_id_for(std::string_view pa_name, std::string_view hostapi_name = "",
                                                          std::optional<int> wdmks_ordinal = std::nullopt,
                                                          std::optional<int> wdmks_total = std::nullopt) const;

    /// The board behind the audio library's device `pa_name` by the lookup of system `os`: with
    /// exactly one board seen, that one for every device. Otherwise, on Linux, the sysfs lookup;
    /// on Windows the name tier, then the positional tier, which alone reads `wdmks_ordinal` (the
    /// row's 0-based place among the Quonn rows of the raw-capture host API) and `wdmks_total`
    /// (how many such rows there are); on macOS none. A board found by sysfs or by name is dropped
    /// when boards were seen and it is none of them. `hostapi_name` plays no part. Never fails.
    [[nodiscard]] std::optional<std::string> board_id_for_on(audio::Os os, std::string_view pa_name,
                                                             std::string_view hostapi_name = "",
                                                             std::optional<int> wdmks_ordinal = std::nullopt,
                                                             std::optional<int> wdmks_total = std::nullopt) const;

    /// The Windows name tier: the first of the forms of `pa_name` (normalised; without its number
    /// prefix; without its pin suffix; without both) that is a key of the name map, else the first
    /// that is, once every key has lost its number prefix, the key of one board only. Never fails.
    [[nodiscard]] std::optional<std::string> _win_lookup(std::string_view pa_name) const;

    /// The Windows positional tier: board `ordinal` of the KS order, when an ordinal and a total are
    /// given, the KS order, the total and the boards seen agree in number, the KS order holds
    /// exactly the boards seen, and the ordinal lies within it. Never fails.
    [[nodiscard]] std::optional<std::string> _win_positional(std::optional<int> ordinal,
                                                             std::optional<int> total) const;

private:
    std::vector<std::string> uids_;
    std::map<std::string, std::string> name_map_;
    std::vector<std::string> ks_order_;
    std::filesystem::path sys_sound_;
};

// ---- Windows: the KS audio filters through SetupAPI and CfgMgr32 ----
//
// The system calls stand behind three small seams, bound by win_setupapi.cpp on Windows and faked
// in tests, so that everything decided over them is built and tested on every system.

/// A devnode handle (CfgMgr32's DEVINST).
using DevInst = std::uint32_t;

/// The two CfgMgr32 calls of the devnode walk.
class CfgMgrApi {
public:
    virtual ~CfgMgrApi() = default;
    /// The device instance id of `devinst` (CM_Get_Device_IDW into a 200-unit buffer) as UTF-8;
    /// none on a non-zero CONFIGRET.
    [[nodiscard]] virtual std::optional<std::string> device_id(DevInst devinst) const = 0;
    /// The parent devnode of `devinst` (CM_Get_Parent); none on a non-zero CONFIGRET.
    [[nodiscard]] virtual std::optional<DevInst> parent(DevInst devinst) const = 0;
};

/// The device properties read of a devnode, by their SetupAPI codes.
enum class DeviceProperty : std::uint32_t { device_desc = 0, friendly_name = 12 };

/// One device interface of an AudioInterfaceList: its devnode through the detail call, none when
/// that call failed.
struct ListedInterface {
    std::optional<DevInst> devnode;
};

/// One SetupAPI device-information list of the present KSCATEGORY_AUDIO interfaces. Destroying
/// it releases the list. Used by one thread.
class AudioInterfaceList {
public:
    virtual ~AudioInterfaceList() = default;
    /// The DevInst of devnode `index` (SetupDiEnumDeviceInfo); none past the last devnode or when
    /// the call fails.
    [[nodiscard]] virtual std::optional<DevInst> devnode(std::uint32_t index) = 0;
    /// Property `code` of devnode `index` as UTF-8: the text before the first NUL of a
    /// 512-character buffer; none when the call fails, as it does for a value that does not fit.
    [[nodiscard]] virtual std::optional<std::string> property(std::uint32_t index, DeviceProperty code) = 0;
    /// Interface `index` of every devnode (SetupDiEnumDeviceInterfaces); none past the last
    /// interface or when the call fails.
    [[nodiscard]] virtual std::optional<ListedInterface> interface_at(std::uint32_t index) = 0;
};

/// SetupAPI's list of the audio interfaces.
class SetupApi {
public:
    virtual ~SetupApi() = default;
    /// A new list of the KSCATEGORY_AUDIO interfaces present (flags DIGCF_PRESENT and
    /// DIGCF_DEVICEINTERFACE); null when the list cannot be created.
    [[nodiscard]] virtual std::unique_ptr<AudioInterfaceList> open_list() const = 0;
};

/// What a Windows snapshot holds of the KS audio filters on Quonn boards.
struct WindowsAudioMaps {
    /// Normalised filter name (FriendlyName, else the device description) to board id; a name met
    /// with two boards is left out.
    std::map<std::string, std::string> name_map;
    /// The boards in interface enumeration order, each at its first interface.
    std::vector<std::string> ks_order;
};

/// `name` without the white space at both ends (the set of stable_uid), under full Unicode case
/// folding: "  2- Velmora Raw (Wave) " gives "2- velmora raw (wave)", and "Straße" "strasse".
[[nodiscard]] std::string _normalize_name(std::string_view name);

/// `name` without the number Windows puts before the endpoint names of identical devices: a
/// leading run of decimal digits (any script), "-" and the white space after it. "2- velmora raw"
/// gives "velmora raw"; "2 - velmora raw" stays.
[[nodiscard]] std::string _strip_num_prefix(std::string_view name);

/// `name` without a pin suffix: white space, then a group in parentheses that holds no
/// parenthesis and ends the text. "velmora raw (a) (b)" gives "velmora raw (a)"; "mic (a (b))"
/// and "velmora raw(wave)" stay.
[[nodiscard]] std::string _strip_pin_suffix(std::string_view name);

/// The USB serial number of the Quonn board above devnode `devinst`: the rest of the first device
/// id, of the devnode and its five nearest ancestors, that begins USB\VID_16C0&PID_0498\ in any
/// case. None when none does or when a parent cannot be read. Never fails unless `cfgmgr` does.
[[nodiscard]] std::optional<std::string> _win_instance_serial(const CfgMgrApi& cfgmgr, DevInst devinst);

/// Both views of the KSCATEGORY_AUDIO devnodes on Quonn boards, from one list of `setupapi`; both
/// empty when the list cannot be created. An error of `cfgmgr` passes on, after the list is
/// released.
[[nodiscard]] WindowsAudioMaps _windows_audio_maps(const SetupApi& setupapi, const CfgMgrApi& cfgmgr);

#if defined(_WIN32)
/// _windows_audio_maps() over the system's setupapi.dll and cfgmgr32.dll, loaded from the system
/// folder (win_setupapi.cpp). Throws tarkel::Error when a library or one of its functions cannot
/// be bound.
[[nodiscard]] WindowsAudioMaps system_windows_audio_maps();
#endif

/// Where snapshot_on() takes the Windows views from.
using WindowsMapsSource = std::function<WindowsAudioMaps()>;

/// snapshot_on() for the system this build runs on, its Windows views from the system.
[[nodiscard]] BoardSnapshot snapshot(const PortLister& list_ports = list_serial_ports,
                                     const std::filesystem::path& sys_sound = std::filesystem::path(SYS_SOUND));

/// The boards whose consoles the enumeration reports now (USB ids QUONN_VID and QUONN_PID, a serial
/// number of the board's shape), each once, ascending; on Windows (`os`) with the views of
/// `windows_maps`, both empty when it fails. An enumeration that fails at any point gives no
/// boards. Never fails.
[[nodiscard]] BoardSnapshot snapshot_on(audio::Os os, const PortLister& list_ports,
                                        const WindowsMapsSource& windows_maps, const std::filesystem::path& sys_sound);

/// The Linux lookup: the card C of the first "(hw:C,D)" in `pa_name` (digits of any script, kept as
/// written), `sys_sound`/card<C>/device resolved, then at most eight folders up to the first that
/// holds readable hexadecimal idVendor and idProduct: a Quonn there gives stable_uid of its serial
/// file, anything else none. Never fails.
[[nodiscard]] std::optional<std::string> _linux_uid_for_name(std::string_view pa_name,
                                                             const std::filesystem::path& sys_sound);

}  // namespace tarkel::devices
