#pragma once
#include "kits/kit_interface.h"  // ParamConfig and ParamValue of the configuration signature

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The one identity of a render: it keys the render cache, the renders in flight with their partial
// buffers, the render worker's result messages and the key of PaneAudio. Six components, compared
// one by one: the file key, the kit id ("" for none), the source label, the section index (-1
// without sections), the configuration signature (none, or the stored per-track configuration's
// (name, value) pairs sorted by name) and the pipeline rate in whole Hz. The pane is an input, not
// a component: panes that agree in all six share one entry, one render and one partial buffer.
//
// Keys are built by make_render_key() alone, so every reader, writer and matcher agrees:
//
//     const RenderKey key = make_render_key({.file_key = lf.key(), .kit_id = kit, .source_label = "Beam",
//                                            .section_idx = idx, .kit_configurable = iface != nullptr,
//                                            .stored_config = cfg, .pipeline_rate = 16000});
//
// Copies are cheap (the signature is shared) and may cross threads.
namespace tarkel::gui {

/// The configuration part of a render key: the stored (name, value) pairs in ascending name
/// order. Values compare as the numbers and texts they are: an integer equals an equal real, a
/// NaN equals a NaN of the same bits, a text never equals a number; the hash agrees.
class ConfigSignature {
public:
    explicit ConfigSignature(const kits::ParamConfig& config);

    [[nodiscard]] const std::vector<std::pair<std::string, kits::ParamValue>>& pairs() const noexcept { return pairs_; }
    [[nodiscard]] std::size_t hash() const noexcept { return hash_; }
    friend bool operator==(const ConfigSignature& a, const ConfigSignature& b);

private:
    std::vector<std::pair<std::string, kits::ParamValue>> pairs_;
    std::size_t hash_;
};

/// The configuration part of a render key: none (null) unless the kit has a configurable
/// interface and `stored` (the entry kept for the pane, kit and mode, or null) is not empty.
[[nodiscard]] std::shared_ptr<const ConfigSignature> config_signature(bool kit_configurable,
                                                                      const kits::ParamConfig* stored);

class RenderKey;

/// What a render key is made of; see make_render_key().
struct RenderKeyParts {
    /// The loaded file's registry key.
    std::string file_key{};
    /// The pane's kit id; none and "" are the same kit.
    std::optional<std::string> kit_id{};
    /// The pane's source key (the English key of its Source choice, never the translated text).
    std::string source_label{};
    /// The file's selected section index when it has sections, else -1.
    int section_idx = -1;
    /// The kit registry has a configurable interface for the kit.
    bool kit_configurable = false;
    /// The per-track configuration stored for (pane, kit id, source label), if any; not kept.
    const kits::ParamConfig* stored_config = nullptr;
    /// The pane's pipeline rate in Hz; whole Hz count (48000.0 and 48000 give one key).
    double pipeline_rate = 0.0;
};

/// The render key of these parts. The signature is none unless the kit is configurable and the
/// stored configuration is not empty. Throws signal::InvalidArgument for a pipeline rate that is
/// not finite or does not fit whole Hz.
[[nodiscard]] RenderKey make_render_key(const RenderKeyParts& parts);

class RenderKey {
public:
    [[nodiscard]] const std::string& file_key() const noexcept { return file_key_; }
    /// "" for a pane without a kit.
    [[nodiscard]] const std::string& kit_id() const noexcept { return kit_id_; }
    [[nodiscard]] const std::string& source_label() const noexcept { return source_label_; }
    [[nodiscard]] int section_idx() const noexcept { return section_idx_; }
    /// None, or the sorted stored configuration.
    [[nodiscard]] const ConfigSignature* config() const noexcept { return config_.get(); }
    /// Hz.
    [[nodiscard]] std::int64_t pipeline_rate() const noexcept { return pipeline_rate_; }
    [[nodiscard]] std::size_t hash() const noexcept { return hash_; }
    /// The same key for another registry entry: every other element kept.
    [[nodiscard]] RenderKey with_file_key(std::string file_key) const;

    friend bool operator==(const RenderKey& a, const RenderKey& b);

private:
    friend RenderKey make_render_key(const RenderKeyParts& parts);
    RenderKey(std::string file_key, std::string kit_id, std::string source_label, int section_idx,
              std::shared_ptr<const ConfigSignature> config, std::int64_t pipeline_rate);

    std::string file_key_;
    std::string kit_id_;
    std::string source_label_;
    int section_idx_;
    std::shared_ptr<const ConfigSignature> config_;  // null: none
    std::int64_t pipeline_rate_;
    std::size_t hash_;
};

/// The key's source label: the {job} of the render's status and error texts.
[[nodiscard]] const std::string& human_key(const RenderKey& key);

}  // namespace tarkel::gui

template <>
struct std::hash<tarkel::gui::RenderKey> {
    std::size_t operator()(const tarkel::gui::RenderKey& key) const noexcept { return key.hash(); }
};
