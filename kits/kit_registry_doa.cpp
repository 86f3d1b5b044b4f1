// DoA questions of the kit registry: the DoA Array modes bound to a plug-in group whose folder
// describes its board, and the DoA camera profile of a kit, family or ABI group.
#include "kits/kit_registry.h"

#include "doa/doa_engine.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "kits/kit_registry_state.h"
#include "kits/kit_registry_wrappers.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <exception>

namespace tarkel::kits {
using foundation::Object;
using foundation::Value;

namespace fs = std::filesystem;

namespace {

// Matches the DoA Array template modes to plug-in groups whose folder describes a microphone
// board, and answers which DoA profile belongs to a kit, family or group name. Binding splits the
// incoming interfaces into templates and groups, reads a group's profile through a memo, and then
// either replaces the group's interfaces with bound modes or keeps them as they are. The profile
// queries work on a state snapshot and try a kit id first, then a family, then a group name.
// Profiles of built-in groups are cached in the registry under a mutex, while those of plug-ins
// come with their hardware record.
constexpr std::string_view TEMPLATE_PREFIX = "DoA Array · Mic Array (";

// Writes the low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
void put_u32(calibration::Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Narrows to a 32-bit float and stores its bit pattern, so 0.5 becomes 0x3F000000 and goes out as
// 00 00 00 3F.
void put_f32(calibration::Bytes& out, double value) {
    put_u32(out, std::bit_cast<std::uint32_t>(static_cast<float>(value)));
}

}  // namespace

// The layout is a 32-bit count followed by seven 32-bit floats per microphone, so 4 microphones
// take 4 + 28 * 4 = 116 bytes. An empty list still yields the four count bytes. The order of the
// writes is the format.
calibration::Bytes _mic_array_blob(const std::vector<MicForBlob>& mics) {
    calibration::Bytes blob;
    blob.reserve(4 + 28 * mics.size());
    put_u32(blob, static_cast<std::uint32_t>(mics.size()));
    for (const MicForBlob& mic : mics) {
        // Positions change from millimetres to metres, 35 mm becoming 0.035; the direction and the
        // pattern are written unscaled.
        put_f32(blob, mic.x_mm / 1000.0);
        put_f32(blob, mic.y_mm / 1000.0);
        put_f32(blob, mic.z_mm / 1000.0);
        put_f32(blob, mic.dx);
        put_f32(blob, mic.dy);
        put_f32(blob, mic.dz);
        put_f32(blob, static_cast<double>(mic.pattern));
    }
    return blob;
}

// The prefix ends at the opening bracket, so a template matches here whatever its microphone
// count; bind_doa_arrays compares the count later.
bool _is_doa_array_template(const KitInterface& iface) { return starts_with(iface.category(), TEMPLATE_PREFIX); }

// ---- DoA Array binding ----

std::shared_ptr<const Object> KitRegistry::memo_profile(ProfileMemo& memo, const std::optional<fs::path>& directory,
                                                        const std::string& group) const {
    // The folder is part of the key, so groups of the same name in two folders keep separate
    // profiles.
    auto key = std::pair{directory, group};
    auto it = memo.find(key);
    if (it != memo.end()) return it->second;
    // Without a profile source the result is an empty object, and that is memoized too. If the
    // source throws, nothing is stored and the exception reaches the caller.
    auto profile =
        std::make_shared<const Object>(sources_.doa_profile ? sources_.doa_profile(directory, group) : Object{});
    memo.emplace(key, profile);
    return profile;
}

std::vector<KitInterfacePtr> KitRegistry::_bind_doa_arrays(const std::vector<KitInterfacePtr>& interfaces) const {
    ProfileMemo memo;
    return bind_doa_arrays(*snapshot(), interfaces, memo);
}

// The result lists the groups in the order they first appear, with a group's members brought
// together even if they were scattered in the input. Templates from the input are not passed
// through themselves.
std::vector<KitInterfacePtr> KitRegistry::bind_doa_arrays(const State& state_ref,
                                                          const std::vector<KitInterfacePtr>& interfaces,
                                                          ProfileMemo& memo) const {
    const State* state = &state_ref;
    std::vector<KitInterfacePtr> templates;
    for (const auto& iface : interfaces)
        if (_is_doa_array_template(*iface)) templates.push_back(iface);
    // The bundled templates are a fallback only: a single template in the input is enough to leave
    // them out.
    if (templates.empty())
        for (const auto& iface : state->bundled_plugin_ifaces)
            if (_is_doa_array_template(*iface)) templates.push_back(iface);

    using GroupKey = std::pair<std::optional<fs::path>, std::string>;
    // A vector searched linearly keeps first-seen order, which a map sorted by folder would lose.
    std::vector<std::pair<GroupKey, std::vector<KitInterfacePtr>>> groups;
    for (const auto& iface : interfaces) {
        if (_is_doa_array_template(*iface)) continue;
        GroupKey key{iface->directory(), trimmed(iface->category())};
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
        if (it == groups.end()) {
            groups.push_back({key, {}});
            // push_back may have reallocated the vector, so the iterator is taken afresh.
            it = std::prev(groups.end());
        }
        it->second.push_back(iface);
    }

    std::vector<KitInterfacePtr> result;
    for (const auto& [key, members] : groups) {
        const auto& [directory, group] = key;
        // Through a reference of its own: clang before 16 (the fuzz build's) lets no lambda name
        // a structured binding.
        const auto& own = members;
        auto keep_own = [&] { result.insert(result.end(), own.begin(), own.end()); };
        // Groups that carry a built-in kit's ABI group name, or belong to the calibration family,
        // are settled before any folder is read.
        if (state->abi_group_to_builtin.contains(group) || starts_with(group, DOD_FAMILY)) {
            keep_own();
            continue;
        }
        // This pointer must outlive camera and mics, which point into the profile it holds.
        std::shared_ptr<const Object> profile = memo_profile(memo, directory, group);
        const Value* camera = profile->find("doa_camera");
        const Value* mics = camera ? camera->get("mics") : nullptr;
        if (!mics || !mics->truthy()) {
            keep_own();
            continue;
        }
        doa::MicGeometry geometry = doa::parse_mic_geometry(*camera);
        const std::size_t n = geometry.mics.size();
        // Templates must match the whole category, count included: a board of 4 needs "DoA Array ·
        // Mic Array (4 mics)".
        const std::string category = std::string(TEMPLATE_PREFIX) + std::to_string(n) + " mics)";
        // One template per mode name; a later one of the same name replaces the earlier.
        std::vector<std::pair<std::string, KitInterfacePtr>> by_name;
        for (const auto& templ : templates) {
            if (templ->category() != category) continue;
            auto it =
                std::find_if(by_name.begin(), by_name.end(), [&](const auto& p) { return p.first == templ->name(); });
            if (it != by_name.end())
                it->second = templ;
            else
                by_name.emplace_back(templ->name(), templ);
        }
        auto template_of = [&](std::string_view mode) -> KitInterfacePtr {
            for (const auto& [name, templ] : by_name)
                if (name == mode) return templ;
            return nullptr;
        };

        // A group is created together with its first member, so front() exists. The checks below
        // look at this member alone and take it to stand for the group.
        const KitInterface& first = *members.front();
        std::string reason;
        // The first failing check supplies the reason. A board of 4 microphones whose first
        // interface takes 6 inputs passes this test if all modes exist, then fails the next with
        // "its interfaces take 6 inputs for 4 mics". Passing this test also guarantees that
        // template_of returns no null when the modes are bound.
        if (std::any_of(DOA_ARRAY_MODES.begin(), DOA_ARRAY_MODES.end(),
                        [&](std::string_view mode) { return !template_of(mode); })) {
            reason = "this build has no DoA Array modes for " + std::to_string(n) + " mics";
        } else if (first.n_inputs() != static_cast<int>(n)) {
            reason = "its interfaces take " + std::to_string(first.n_inputs()) + " inputs for " + std::to_string(n) +
                     " mics";
        } else if (first.audiodev_supported().value_or(false) && first.audiodev_channels() != geometry.columns) {
            // Columns matter only where the interface reports audio-device support; an unknown
            // answer counts as no.
            reason = "its audio-device columns " + foundation::literal_int_list(first.audiodev_channels()) +
                     " are not the mic array's " + foundation::literal_int_list(geometry.columns);
        }
        if (!reason.empty()) {
            foundation::write_err("[plugin] " + foundation::quoted(group) + " keeps its own modes: " + reason + "\n");
            keep_own();
            continue;
        }
        std::vector<MicForBlob> blob_mics;
        for (const auto& mic : geometry.mics)
            blob_mics.push_back({mic.x_mm, mic.y_mm, mic.z_mm, mic.dx, mic.dy, mic.dz, mic.pattern});
        // All bound modes of the group share this one read-only blob.
        auto blob = std::make_shared<const calibration::Bytes>(_mic_array_blob(blob_mics));
        // From here the group's own interfaces appear only inside the bound modes, which receive
        // the full member list.
        for (std::string_view mode : DOA_ARRAY_MODES)
            result.push_back(std::make_shared<DoaArrayBound>(template_of(mode), members, blob));
    }
    return result;
}

// The rank is the mode's index in DOA_ARRAY_MODES. Anything else gets the array's size, one past
// the last index, and so comes after the modes in an ascending sort.
int KitRegistry::_doa_array_rank(std::optional<std::string_view> hw_id) const {
    constexpr int unranked = static_cast<int>(DOA_ARRAY_MODES.size());
    HardwareRecordPtr record = hardware_record(hw_id);
    // The cast gives null for a record without a plug-in as well, so built-in kits end up
    // unranked.
    if (!record || !dynamic_cast<const DoaArrayBound*>(record->plugin.get())) return unranked;
    std::string name = record->plugin->name();
    for (std::size_t i = 0; i < DOA_ARRAY_MODES.size(); ++i)
        if (DOA_ARRAY_MODES[i] == name) return static_cast<int>(i);
    return unranked;
}

// ---- DoA profiles ----

std::shared_ptr<const Object> KitRegistry::builtin_doa(std::string_view group) const {
    // The lock is held while the folder is read, so two threads asking for one group cannot both
    // read it.
    std::lock_guard lock(builtin_doa_mutex_);
    auto it = builtin_doa_.find(std::string(group));
    if (it != builtin_doa_.end()) return it->second;
    Object profile;
    try {
        if (sources_.doa_profile && sources_.builtin_doa_dir)
            profile = sources_.doa_profile(sources_.builtin_doa_dir(group), group);
    } catch (const std::exception& error) {
        // A folder that cannot be read leaves the kit audio-only, like a bad sidecar file does.
        foundation::write_err("[plugin] DoA folder of " + foundation::quoted(group) + " skipped: " + error.what() +
                              "\n");
    }
    // An empty profile is cached as well, so a folder that failed is not read again and its
    // message is not repeated.
    auto stored = std::make_shared<const Object>(std::move(profile));
    builtin_doa_.emplace(std::string(group), stored);
    return stored;
}

Object KitRegistry::builtin_doa_profile(const HardwareRecord& cfg) const {
    const Value* group_value = cfg.get("abi_group_name");
    std::string group = group_value && group_value->is_text() ? group_value->as_text() : std::string();
    Object entry = cfg.to_value().as_object();
    if (group.empty()) return entry;
    std::shared_ptr<const Object> doa = builtin_doa(group);
    if (doa->empty()) return entry;
    // Folder keys are laid over the copy of the record, so a key present in both takes the
    // folder's value.
    for (const auto& [key, value] : *doa) entry.set(key, value);
    return entry;
}

namespace {

// An exact kit id wins over a family name. A family resolves to its first variant in hardware-list
// order; a null or empty label resolves to nothing.
HardwareRecordPtr resolve_kit(const KitRegistry::State& state, std::optional<std::string_view> hardware) {
    HardwareRecordPtr entry = state.by_id(hardware);
    if (!entry && hardware && !hardware->empty()) {
        const auto& variants = state.members_of(*hardware);
        if (!variants.empty()) entry = state.by_id(variants.front().second);
    }
    return entry;
}

}  // namespace

// A label that is neither kit nor family is tried as a group name. A plug-in kit without a profile
// answers with an empty object and does not fall back to its group.
Object KitRegistry::doa_profile(std::optional<std::string_view> hardware) const {
    auto state = snapshot();
    HardwareRecordPtr entry = resolve_kit(*state, hardware);
    if (!entry) return doa_profile_for_group(hardware);
    if (entry->plugin) return entry->doa_profile ? *entry->doa_profile : Object{};
    return builtin_doa_profile(*entry);
}

std::optional<Object> KitRegistry::doa_camera_config(std::optional<std::string_view> hardware) const {
    Object profile = doa_profile(hardware);
    const Value* block = profile.find("doa_camera");
    if (block && block->is_object()) return block->as_object();
    return std::nullopt;
}

// Built-in kits are searched first, and one is accepted only if its profile has a doa_camera
// object. The second pass accepts any non-empty plug-in profile, with or without a camera block.
Object KitRegistry::doa_profile_for_group(std::optional<std::string_view> group) const {
    if (!group || group->empty()) return {};
    auto state = snapshot();
    for (const auto& record : walked(state->hardware_list)) {
        if (record->plugin) continue;
        const Value* own = record->get("abi_group_name");
        if (!own || !own->is_text() || own->as_text() != *group) continue;
        Object profile = builtin_doa_profile(*record);
        const Value* camera = profile.find("doa_camera");
        if (camera && camera->is_object()) return profile;
    }
    for (const auto& record : walked(state->hardware_list)) {
        if (!record->plugin || !record->doa_profile || record->doa_profile->empty()) continue;
        // Trimmed as in bind_doa_arrays, so stray spaces around a category do not hide the group.
        if (trimmed(record->plugin->category()) == *group) return *record->doa_profile;
    }
    return {};
}

std::optional<std::string> KitRegistry::_representative_hw_id_for_group(
    std::optional<std::string_view> hardware) const {
    auto state = snapshot();
    HardwareRecordPtr entry = resolve_kit(*state, hardware);
    // The entry may be null here, when the label matched neither a kit nor a family.
    KitInterfacePtr iface = _rep_iface(entry.get());
    if (!iface) return std::nullopt;
    std::string category = iface->category();
    if (category.empty()) return std::nullopt;
    return category;
}

}  // namespace tarkel::kits
