// Channel questions of the kit registry: the representative interface of a kit, loopback channel
// maps and the capture paths a kit or family can run from. Every answer reads one snapshot.
#include "kits/kit_registry.h"

#include "kits/kit_registry_state.h"

#include <algorithm>
#include <map>
#include <set>

namespace tarkel::kits {
using foundation::Value;

KitInterfacePtr _rep_iface(const HardwareRecord* cfg) {
    if (!cfg) return nullptr;
    if (cfg->plugin) return cfg->plugin;
    if (cfg->bundled_iface) return cfg->bundled_iface;
    if (cfg->bundled_ifaces && !cfg->bundled_ifaces->empty()) return cfg->bundled_ifaces->items().front().second;
    return nullptr;
}

KitInterfacePtr _rep_iface(const Value& cfg) {
    auto as_iface = [](const Value* value) -> KitInterfacePtr {
        if (!value || !value->is_opaque()) return nullptr;
        return std::dynamic_pointer_cast<const KitInterface>(value->as_opaque());
    };
    if (KitInterfacePtr plugin = as_iface(cfg.get("_plugin"))) return plugin;
    if (KitInterfacePtr bundled = as_iface(cfg.get("_bundled_iface"))) return bundled;
    const Value* map = cfg.get(BUNDLED_IFACES_KEY);
    if (map && map->is_object() && !map->as_object().empty()) return as_iface(&map->as_object().begin()->second);
    return nullptr;
}

// ---- loopback channel maps ----

bool _iface_has_loopback(const KitInterface* iface) { return iface && iface->n_loopback().value_or(0) != 0; }

std::vector<KitInterfacePtr> KitRegistry::_loopback_ifaces(const HardwareRecord* cfg) const {
    if (!cfg) return {};
    KitInterfacePtr single = cfg->plugin ? cfg->plugin : cfg->bundled_iface;
    if (single) {
        if (_iface_has_loopback(single.get())) return {single};
        return {};
    }
    std::vector<KitInterfacePtr> kept;
    if (!cfg->bundled_ifaces) return kept;
    const Value* group_value = cfg->get("abi_group_name");
    std::optional<std::string> group;
    if (group_value && group_value->is_text()) group = group_value->as_text();
    for (const auto& [mode, iface] : cfg->bundled_ifaces->items()) {
        if (!_iface_has_loopback(iface.get())) continue;
        bool visible = sources_.is_visible ? sources_.is_visible(mode, group) : true;
        if (visible) kept.push_back(iface);
    }
    return kept;
}

bool KitRegistry::kit_has_loopback(std::optional<std::string_view> label) const {
    return !_loopback_ifaces(hardware_record(label).get()).empty();
}

namespace {

/// The kit ids a family line stands for: none for none, "" and "External"; the line itself when
/// it is a kit id; else the family's variants.
std::vector<std::string> kits_of_family(const KitRegistry::State& state, std::optional<std::string_view> family) {
    if (!family || family->empty() || *family == EXTERNAL) return {};
    if (state.hardware_by_id.contains(*family)) return {std::string(*family)};
    std::vector<std::string> ids;
    for (const auto& [variant, id] : state.members_of(*family)) ids.push_back(id);
    return ids;
}

}  // namespace

bool KitRegistry::family_has_loopback(std::optional<std::string_view> family) const {
    auto state = snapshot();
    for (const auto& id : kits_of_family(*state, family))
        if (!_loopback_ifaces(state->by_id(id).get()).empty()) return true;
    return false;
}

std::vector<int> KitRegistry::loopback_mic_columns(std::optional<std::string_view> family, bool live_audiodev) const {
    auto state = snapshot();
    std::set<int> columns;
    for (const auto& id : kits_of_family(*state, family)) {
        HardwareRecordPtr record = state->by_id(id);
        auto ifaces = _loopback_ifaces(record.get());
        if (ifaces.empty()) continue;
        std::vector<int> gathered;
        if (record->plugin) {
            if (live_audiodev) {
                gathered = record->audiodev_channels;
            } else if (const Value* channels = record->get("record_channels"); channels && channels->is_array()) {
                for (const Value& item : channels->as_array())
                    if (item.is_int()) gathered.push_back(static_cast<int>(item.as_int()));
            }
        } else {
            for (const auto& iface : ifaces) {
                auto maps = live_audiodev ? iface->audiodev_channels() : iface->quonn_channels();
                gathered.insert(gathered.end(), maps.begin(), maps.end());
            }
        }
        for (int column : gathered)
            if (column != CHANNEL_NONE) columns.insert(column);
    }
    return {columns.begin(), columns.end()};
}

std::vector<int> _iface_loopback_wav_columns(const KitInterface& iface) {
    std::map<int, int> by_channel;
    std::vector<int> loopback = iface.loopback_channels();
    std::vector<int> wav = iface.wav_channels();
    for (std::size_t i = 0; i < loopback.size() && i < wav.size(); ++i)
        if (loopback[i] != CHANNEL_NONE) by_channel.emplace(loopback[i], wav[i]);
    std::vector<int> columns;
    for (const auto& [channel, column] : by_channel) columns.push_back(column);
    return columns;
}

std::vector<int> KitRegistry::loopback_wav_columns(std::optional<std::string_view> label) const {
    auto state = snapshot();
    std::vector<KitInterfacePtr> candidates;
    if (HardwareRecordPtr record = state->by_id(label)) {
        candidates = _loopback_ifaces(record.get());
    } else if (label && !label->empty() && *label != EXTERNAL) {
        for (const auto& [variant, id] : state->members_of(*label)) {
            auto more = _loopback_ifaces(state->by_id(id).get());
            candidates.insert(candidates.end(), more.begin(), more.end());
            if (!candidates.empty()) break;
        }
    }
    if (candidates.empty()) return {};
    return _iface_loopback_wav_columns(*candidates.front());
}

std::vector<int> _live_cols_with_loopback(const KitInterface& iface, const std::vector<int>& mic_cols,
                                          const std::optional<std::vector<int>>& loopback_columns) {
    if (!_iface_has_loopback(&iface)) return mic_cols;
    static const std::vector<int> none;
    const std::vector<int>& loop = loopback_columns ? *loopback_columns : none;
    std::vector<int> columns;
    std::size_t next_mic = 0;
    for (int channel : iface.loopback_channels()) {
        if (channel == CHANNEL_NONE) {
            if (next_mic >= mic_cols.size())
                throw KitRegistryError("the live capture map has " + std::to_string(mic_cols.size()) +
                                       " columns for more microphone inputs");
            columns.push_back(mic_cols[next_mic++]);
        } else if (channel >= 0 && static_cast<std::size_t>(channel) < loop.size()) {
            columns.push_back(loop[static_cast<std::size_t>(channel)]);
        } else {
            columns.push_back(LOOPBACK_ZEROS);
        }
    }
    return columns;
}

// ---- capture-path capabilities ----

namespace {

bool record_supports_quonn(const HardwareRecord* record) {
    if (!record) return false;
    KitInterfacePtr iface = _rep_iface(record);
    if (!iface) return true;  // a kit bound to no interface counts as capture-board capable
    return iface->quonn_supported().value_or(true);
}

bool record_supports_audiodev(const HardwareRecord* record) {
    if (!record) return false;
    KitInterfacePtr iface = _rep_iface(record);
    if (!iface) return false;
    return iface->audiodev_supported().value_or(false);
}

}  // namespace

bool KitRegistry::kit_supports_quonn(std::optional<std::string_view> label) const {
    return record_supports_quonn(hardware_record(label).get());
}

bool KitRegistry::kit_supports_audiodev(std::optional<std::string_view> label) const {
    return record_supports_audiodev(hardware_record(label).get());
}

bool KitRegistry::family_supports_quonn(std::optional<std::string_view> family) const {
    if (!family) return true;
    if (*family == EXTERNAL) return false;
    auto state = snapshot();
    if (HardwareRecordPtr record = state->by_id(family)) return record_supports_quonn(record.get());
    for (const auto& [variant, id] : state->members_of(*family))
        if (record_supports_quonn(state->by_id(id).get())) return true;
    return false;
}

bool KitRegistry::family_supports_audiodev(std::optional<std::string_view> family) const {
    if (!family || family->empty() || *family == EXTERNAL) return true;
    auto state = snapshot();
    if (HardwareRecordPtr record = state->by_id(family)) return record_supports_audiodev(record.get());
    for (const auto& [variant, id] : state->members_of(*family))
        if (record_supports_audiodev(state->by_id(id).get())) return true;
    return false;
}

}  // namespace tarkel::kits
