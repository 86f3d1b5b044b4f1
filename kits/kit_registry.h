#pragma once
#include "foundation/error.h"        // KitRegistryError's base
#include "foundation/json_value.h"   // Value and Object held and returned by value
#include "kits/kit_interface.h"      // KitInterfacePtr held by the tables
#include "kits/kit_registry_view.h"  // KitRegistryView, the base

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The kit registry: every kit and mode the workbench offers (the kit configuration's kits bound to
// the shipped kit module, plug-in builds registered at run time, Vavoroziziv Uzizevirar calibration
// kits and DoA Array modes bound to a plug-in's board) and every question about them.
//
// Snapshots. The tables live in one immutable State published as a shared_ptr<const State>. A
// query takes the current snapshot once and answers from it alone, so a query on a worker thread
// never sees a table half changed; a change copies the state, edits the copy and publishes it
// whole. Changes are made by one thread at a time: the thread that drives the user interface, or
// the worker on which the window brings in its start's kits while it holds its own changes back.
// Registration thereby is all-or-nothing: a refused build leaves every table as it was.
//
//     KitRegistry& reg = kit_registry();                   // initialised on first use
//     for (const std::string& line : reg.hardware_families()) ...;
//     reg.register_plugin_kit(adapters_of(loaded));        // throws KitRegistryError
//     auto returned = reg.unregister_plugin_kit(version);  // the caller closes these
//
// Ownership: the registry holds every interface it binds or registers and never closes one; an
// operation that unbinds interfaces hands them back to its caller. Qt-free.
namespace tarkel::kits {

inline constexpr std::string_view GROUP_LEVEL_SEP = " · ";
/// The drop-down text of "no kit" (raw channels and a mono mix); its kit id is none.
inline constexpr std::string_view EXTERNAL = "External";
inline constexpr std::string_view PLUGIN_ALGORITHM = "plugin";
inline constexpr std::string_view PLUGIN_DEFAULT_CATEGORY = "Plugins";
inline constexpr std::string_view DOD_FAMILY = "Vavoroziziv Uzizevirar";
inline constexpr std::string_view DOD_BUNDLED_DIR = "dod_calibrations";
inline constexpr std::string_view DOA_ARRAY_FAMILY = "DoA Array";
inline constexpr std::array<std::string_view, 4> DOA_ARRAY_MODES{"Single Cardioid", "Summed Cardioids", "Manual Beam",
                                                                 "Autosteered Cardioids"};
/// Family names whose kit ids are the family, a blank and the variant, chosen in the kit drop-down.
inline constexpr std::array<std::string_view, 1> HW_VARIANT_FAMILIES{"Tolkar"};
/// A column index that names no column: the input is fed zeros.
inline constexpr int LOOPBACK_ZEROS = -1;
/// The loopback channels the workbench plays.
inline constexpr int MAX_LOOPBACK_CHANNELS = 1;
/// The nibble of "no channel" in a capture map, of "microphone input" in a loopback map.
inline constexpr int CHANNEL_NONE = 15;
inline constexpr std::string_view BUNDLED_MODULE_NAME = "vmblock_tarkels.vmp2";

/// A value the registry refuses (a registration, a calibration file); the message is shown unchanged.
class KitRegistryError : public tarkel::Error {
public:
    using Error::Error;
};

/// The interfaces of one ABI group by mode name, in binding order; a later interface with the
/// same name replaces the earlier one in its place.
class InterfaceMap {
public:
    using Item = std::pair<std::string, KitInterfacePtr>;
    void set(const std::string& name, KitInterfacePtr iface);
    [[nodiscard]] KitInterfacePtr find(std::string_view name) const;
    [[nodiscard]] const std::vector<Item>& items() const { return items_; }
    [[nodiscard]] bool empty() const { return items_.empty(); }

private:
    std::vector<Item> items_;
};

/// One hardware entry: the configuration's keys in document order (for a plug-in kit, the keys
/// registration synthesises) plus the registry's private fields, typed. Immutable once published.
struct HardwareRecord {
    foundation::Object config;
    /// Shared by every configuration kit of one ABI group; null when unbound.
    std::shared_ptr<const InterfaceMap> bundled_ifaces;
    KitInterfacePtr bundled_iface;
    /// The interface of a kit registered at run time; null for a configuration kit.
    KitInterfacePtr plugin;
    std::optional<std::string> plugin_version;
    std::vector<int> wav_channels;
    std::vector<int> audiodev_channels;
    bool audiodev_supported = false;
    /// The DoA profile read at registration; shared by the entries of one (folder, group).
    std::shared_ptr<const foundation::Object> doa_profile;

    [[nodiscard]] const foundation::Value* get(std::string_view key) const { return config.find(key); }
    [[nodiscard]] std::string label() const;
    /// The record in its keyed form: the configuration keys, then `_bundled_ifaces` (opaque
    /// interfaces by mode name) and `_bundled_iface` where bound. A plug-in kit's private keys are
    /// among its configuration keys already.
    [[nodiscard]] foundation::Value to_value() const;
};
using HardwareRecordPtr = std::shared_ptr<const HardwareRecord>;

/// What the registry reads from outside, replaceable for tests.
struct RegistrySources {
    /// The kit configuration loader's entries (throws ConfigError on a structural fault).
    std::function<std::vector<foundation::Value>()> load_hardware_config;
    /// The shipped kit module's interfaces in export-name order; empty when it is missing or
    /// exports nothing. `force_reload` re-reads the file.
    std::function<std::vector<KitInterfacePtr>(bool force_reload)> load_bundled_interfaces;
    /// A folder's DoA profile (the sidecar reader).
    std::function<foundation::Object(const std::optional<std::filesystem::path>& directory, std::string_view group)>
        doa_profile;
    /// The DoA folder of a built-in group.
    std::function<std::filesystem::path(std::string_view group)> builtin_doa_dir;
    /// Whether a (group, mode) row shows on the release channel.
    std::function<bool(std::string_view mode, std::optional<std::string_view> group)> is_visible;
    /// The shipped calibration folders, in order (they need not exist).
    std::function<std::vector<std::filesystem::path>()> dod_bundled_dirs;
    /// The user's calibration folder (it need not exist; a throw counts as none).
    std::function<std::filesystem::path()> user_dod_dir;

    /// The program's own: the configuration file, the shipped module through the WebAssembly
    /// host, the sidecar reader, the release channel, bundle_dir()/source root and user_data_dir().
    [[nodiscard]] static RegistrySources program();
};

/// The user's calibration folder: user_data_dir() / "dod_calibrations" (not created).
[[nodiscard]] std::filesystem::path user_dod_dir();

/// The mic-array blob of a microphone list: u32 count, then per microphone x, y, z in metres and
/// the unit facing vector and the pattern code, float32 little-endian.
struct MicForBlob {
    double x_mm, y_mm, z_mm, dx, dy, dz;
    int pattern;
};
[[nodiscard]] calibration::Bytes _mic_array_blob(const std::vector<MicForBlob>& mics);

/// Whether the interface is a DoA Array template / a Vavoroziziv Uzizevirar template.
[[nodiscard]] bool _is_doa_array_template(const KitInterface& iface);
[[nodiscard]] bool _is_dod_template(const KitInterface& iface);

/// The representative interface of a hardware entry: its plug-in, else its one bundled interface,
/// else the first of its bundled group; null for a kit bound to nothing.
[[nodiscard]] KitInterfacePtr _rep_iface(const HardwareRecord* cfg);
/// The same over the keyed form (`_plugin`, `_bundled_iface`, `_bundled_ifaces` holding opaque
/// interfaces); any other record gives null.
[[nodiscard]] KitInterfacePtr _rep_iface(const foundation::Value& cfg);

/// One column per algorithm input of `iface` on a live slot: microphone inputs take `mic_cols` in
/// order, a loopback input the slot's column of its channel or LOOPBACK_ZEROS. An interface that
/// reads no loopback gets `mic_cols` unchanged. Throws KitRegistryError when `mic_cols` is short.
[[nodiscard]] std::vector<int> _live_cols_with_loopback(const KitInterface& iface, const std::vector<int>& mic_cols,
                                                        const std::optional<std::vector<int>>& loopback_columns);
[[nodiscard]] bool _iface_has_loopback(const KitInterface* iface);
[[nodiscard]] std::vector<int> _iface_loopback_wav_columns(const KitInterface& iface);

class KitRegistry : public KitRegistryView, public std::enable_shared_from_this<KitRegistry> {
public:
    /// Initialises the tables from `sources` and attaches the shipped kit module. A structural
    /// fault of the configuration propagates (ConfigError); a failure to load or attach the
    /// shipped module writes "[tarkel] bundled kit attach skipped: <Type>: <message>".
    explicit KitRegistry(RegistrySources sources);

    // ---- tables (snapshots; any thread) ----
    [[nodiscard]] std::vector<HardwareRecordPtr> hardware_list() const;
    /// ("External", none), then (label, label) per kit.
    [[nodiscard]] std::vector<std::pair<std::string, std::optional<std::string>>> hardware_options() const;
    [[nodiscard]] std::vector<KitInterfacePtr> bundled_plugin_ifaces() const;
    [[nodiscard]] std::set<std::string> plugin_loaded_versions() const;
    [[nodiscard]] std::map<std::string, std::string> family_display() const;
    /// Every table in one text, for tests that compare the registry before and after a change.
    [[nodiscard]] std::string debug_snapshot() const;

    // ---- kits, families and labels (any thread; never raise) ----
    [[nodiscard]] std::optional<foundation::Value> hardware_config(
        std::optional<std::string_view> hardware) const override;
    [[nodiscard]] HardwareRecordPtr hardware_record(std::optional<std::string_view> hardware) const;
    [[nodiscard]] std::optional<std::pair<std::int64_t, std::int64_t>> hardware_requirements(
        std::optional<std::string_view> hardware) const;
    [[nodiscard]] std::optional<std::string> hardware_mismatch(std::optional<std::string_view> hardware,
                                                               std::int64_t n_channels, std::int64_t sample_rate) const;
    [[nodiscard]] std::pair<std::string, std::optional<std::string>> _split_family_variant(
        std::string_view label) const;
    [[nodiscard]] bool is_plugin_family(std::optional<std::string_view> family) const;
    [[nodiscard]] static bool family_variants_in_tarkel(std::optional<std::string_view> family);
    [[nodiscard]] std::optional<std::string> hardware_family_of(std::optional<std::string_view> hardware) const;
    [[nodiscard]] std::vector<std::string> hardware_families() const;
    [[nodiscard]] std::vector<FamilyVariant> hardware_variants_of(std::string_view family) const override;
    [[nodiscard]] std::string hardware_display_label(std::optional<std::string_view> label) const;
    [[nodiscard]] std::string hardware_display_name(std::optional<std::string_view> hardware) const;
    [[nodiscard]] bool family_show_stable(std::optional<std::string_view> family) const;
    [[nodiscard]] std::optional<std::string> plugin_family_version(std::optional<std::string_view> family) const;
    [[nodiscard]] std::optional<std::string> plugin_family_group(std::optional<std::string_view> family) const;

    // ---- shipped kit attachment (the thread that drives the user interface) ----
    /// Binds `interfaces` to the configuration kits by ABI group and mode name.
    void attach_bundled_kits(const std::vector<KitInterfacePtr>& interfaces);
    /// Re-reads the shipped module, re-binds the configuration kits and re-registers the kits made
    /// from the previous shipped interfaces (calibration kits, bound DoA Array modes) on the new
    /// ones. Returns the previous interfaces that no registered kit refers to any more, for the
    /// caller to close. Throws plugin_hosts::PluginError "vmblock_tarkels.vmp2 is missing or
    /// exports no ABI interfaces" with nothing changed.
    [[nodiscard]] std::vector<KitInterfacePtr> reload_bundled_kits();

    // ---- plug-in kits (one changing thread at a time, as above) ----
    /// One kit per interface of one build (after the calibration expansion and DoA Array
    /// binding), all or nothing. Throws KitRegistryError.
    std::vector<foundation::Value> register_plugin_kit(const std::vector<KitInterfacePtr>& interfaces);
    /// Removes the build registered under `version` and returns its interfaces in registration
    /// order; empty when no such build is registered.
    [[nodiscard]] std::vector<KitInterfacePtr> unregister_plugin_kit(std::string_view version);
    /// The build under `old_version` replaced by the build of `interfaces` in one step, so no
    /// reader ever sees the kits missing; returns the old build's interfaces (the caller closes
    /// them once nothing runs on them). Refused (a version or a kit name taken, nothing to
    /// register) with KitRegistryError and nothing changed. An `old_version` not registered
    /// replaces nothing: the new build is simply registered.
    [[nodiscard]] std::vector<KitInterfacePtr> replace_plugin_kit(std::string_view old_version,
                                                                  const std::vector<KitInterfacePtr>& interfaces);

    // ---- interface lookups (any thread; never raise) ----
    [[nodiscard]] std::vector<std::string> plugin_kit_labels() const;
    [[nodiscard]] bool is_plugin_kit(std::optional<std::string_view> label) const;
    [[nodiscard]] KitInterfacePtr plugin_for_kit(std::optional<std::string_view> label) const;
    [[nodiscard]] std::vector<KitInterfacePtr> loaded_plugin_interfaces() const;
    [[nodiscard]] KitInterfacePtr config_iface_for_kit(std::optional<std::string_view> label,
                                                       std::optional<std::string_view> mode = std::nullopt) const;
    [[nodiscard]] std::string mode_description(std::optional<std::string_view> hardware, std::string_view mode) const;

    // ---- loopback channel maps (any thread; never raise) ----
    [[nodiscard]] std::vector<KitInterfacePtr> _loopback_ifaces(const HardwareRecord* cfg) const;
    [[nodiscard]] bool kit_has_loopback(std::optional<std::string_view> label) const;
    [[nodiscard]] bool family_has_loopback(std::optional<std::string_view> family) const;
    [[nodiscard]] std::vector<int> loopback_mic_columns(std::optional<std::string_view> family,
                                                        bool live_audiodev) const;
    [[nodiscard]] std::vector<int> loopback_wav_columns(std::optional<std::string_view> label) const;

    // ---- capture-path capabilities (any thread; never raise) ----
    [[nodiscard]] bool kit_supports_quonn(std::optional<std::string_view> label) const;
    [[nodiscard]] bool kit_supports_audiodev(std::optional<std::string_view> label) const;
    [[nodiscard]] bool family_supports_quonn(std::optional<std::string_view> family) const;
    [[nodiscard]] bool family_supports_audiodev(std::optional<std::string_view> family) const;

    // ---- DoA Array kits ----
    /// The registered list for one build's interfaces: groups whose folder describes a usable
    /// board become the four bound modes; templates are dropped. Throws the geometry reader's error.
    [[nodiscard]] std::vector<KitInterfacePtr> _bind_doa_arrays(const std::vector<KitInterfacePtr>& interfaces) const;
    /// 0 to 3 for a kit bound to that DoA Array mode, else 4.
    [[nodiscard]] int _doa_array_rank(std::optional<std::string_view> hw_id) const;

    // ---- DoA profiles (any thread; never raise) ----
    [[nodiscard]] foundation::Object doa_profile(std::optional<std::string_view> hardware) const;
    [[nodiscard]] std::optional<foundation::Object> doa_camera_config(std::optional<std::string_view> hardware) const;
    [[nodiscard]] foundation::Object doa_profile_for_group(std::optional<std::string_view> group) const;
    [[nodiscard]] std::optional<std::string> _representative_hw_id_for_group(
        std::optional<std::string_view> hardware) const;

    // ---- Vavoroziziv Uzizevirar calibration kits (one changing thread at a time, as above) ----
    struct DodFile {
        std::filesystem::path path;
        bool shipped = false;
    };
    [[nodiscard]] std::vector<std::filesystem::path> _dod_bundled_dirs() const;
    [[nodiscard]] std::vector<DodFile> _dod_calibration_files() const;
    /// The templates replaced by one calibrated interface per listed calibration file they take;
    /// records the template source and labels when the list holds templates.
    [[nodiscard]] std::vector<KitInterfacePtr> _expand_dod_templates(const std::vector<KitInterfacePtr>& interfaces);
    [[nodiscard]] std::optional<std::string> dod_source_version() const;
    [[nodiscard]] std::vector<KitInterfacePtr> dod_source_ifaces() const;
    [[nodiscard]] std::vector<std::pair<std::filesystem::path, std::string>> dod_labels() const;
    [[nodiscard]] std::vector<std::filesystem::path> dod_session_files() const;
    /// Adds one calibration file for the rest of the run; returns its kit label. Throws KitRegistryError.
    std::string load_dod_calibration(const std::filesystem::path& path);
    std::vector<foundation::Value> register_bundled_dod();
    std::vector<foundation::Value> refresh_dod_calibrations();

    struct State;

private:
    [[nodiscard]] std::shared_ptr<const State> snapshot() const;
    void publish(std::shared_ptr<const State> next);
    struct Prepared;
    /// DoA profiles read within one registration, by (folder, group): each pair is read once.
    using ProfileMemo = std::map<std::pair<std::optional<std::filesystem::path>, std::string>,
                                 std::shared_ptr<const foundation::Object>>;
    [[nodiscard]] std::shared_ptr<const foundation::Object> memo_profile(
        ProfileMemo& memo, const std::optional<std::filesystem::path>& directory, const std::string& group) const;
    [[nodiscard]] std::vector<KitInterfacePtr> bind_doa_arrays(const State& state,
                                                               const std::vector<KitInterfacePtr>& interfaces,
                                                               ProfileMemo& memo) const;
    /// Computes a registration against `base` without changing anything; throws KitRegistryError.
    [[nodiscard]] Prepared prepare_registration(const State& base, const std::vector<KitInterfacePtr>& bound,
                                                ProfileMemo& memo) const;
    static void apply_attachment(State& state, const std::vector<KitInterfacePtr>& interfaces);
    /// One build's kits added to `working` (after its calibration expansion and DoA Array binding,
    /// made there too); none when nothing is left to register. Throws KitRegistryError for a
    /// version or kit name taken, `working` then half changed and to be dropped.
    [[nodiscard]] std::optional<std::vector<foundation::Value>> add_build(
        State& working, const std::vector<KitInterfacePtr>& interfaces) const;
    /// Every kit of the registered build `version` taken out of `next`; returns its interfaces.
    [[nodiscard]] static std::vector<KitInterfacePtr> remove_build(State& next, std::string_view version);
    /// The calibration expansion over `state` (its template source and labels change there).
    [[nodiscard]] std::vector<KitInterfacePtr> expand_into(State& state,
                                                           const std::vector<KitInterfacePtr>& interfaces) const;
    [[nodiscard]] std::shared_ptr<const foundation::Object> builtin_doa(std::string_view group) const;
    [[nodiscard]] foundation::Object builtin_doa_profile(const HardwareRecord& cfg) const;

    RegistrySources sources_;
    mutable std::mutex state_mutex_;  // guards state_ (the pointer only; the State is immutable)
    std::shared_ptr<const State> state_;
    // The built-in DoA profiles by ABI group, filled on first request; the lock is held over the
    // test, the folder read and the insertion, and is taken before the sidecar reader's own lock.
    mutable std::mutex builtin_doa_mutex_;
    mutable std::map<std::string, std::shared_ptr<const foundation::Object>> builtin_doa_;
};

/// The shipped kit module's Vavoroziziv Uzizevirar kits, one per calibration file found
/// (KitRegistry::register_bundled_dod): the development channel's start of both programs. With no
/// calibration file there is no kit to make, and nothing is tried, since the registry refuses an
/// empty build outright. Returns the entries made; throws what the registration throws.
std::vector<foundation::Value> register_shipped_calibrations(KitRegistry& registry);

/// The process-wide registry, initialised on the first call (thread-safe) from
/// RegistrySources::program(), and installed as the kit configuration's registry view. A
/// structural fault of the kit configuration propagates from that first call.
[[nodiscard]] KitRegistry& kit_registry();

}  // namespace tarkel::kits
