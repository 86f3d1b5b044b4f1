/*
 * Lets the registry tests run without a shipped module, a device or a user configuration. fake()
 * makes interfaces, a test puts them with its other data into a Harness, and make() wraps that
 * data in the callbacks a KitRegistry reads from. The tables are copied at that point, so they
 * must be filled first. Interfaces and the two read counters are held by shared pointer instead: a
 * change to a FakeIface, or a counted read, is seen on both sides at once.
 */
#pragma once
#include "foundation/json_value.h"
#include "kits/kit_interface.h"
#include "kits/kit_registry.h"
#include "kits/tarkel_config.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Fake kit interfaces and a registry built from test-supplied sources, for the kit registry tests.
namespace tarkel::kits::testing {

/// An interface whose attributes are plain fields; counts its closes and the streams it opens.
struct FakeIface : KitInterface {
    std::string version_ = "1.0";
    std::string category_;
    std::string name_;
    int n_inputs_ = 2;
    int sample_rate_ = 48000;
    std::vector<int> loopback_channels_;  // empty: every input a microphone
    std::vector<int> wav_channels_{0, 1};
    std::vector<int> quonn_channels_{0, 1};
    std::vector<int> audiodev_channels_{0, 1};
    // From here on, an empty optional stands for something the interface does not declare, which
    // is how fake() leaves these fields.
    std::optional<std::filesystem::path> directory_;
    std::optional<std::vector<KitParam>> params_;
    std::optional<std::vector<std::string>> output_names_;
    std::optional<std::vector<std::string>> output_descriptions_;
    std::optional<std::string> mode_description_;
    std::optional<bool> polyphonic_;
    std::optional<int> n_loopback_;
    std::optional<bool> quonn_supported_;
    std::optional<bool> audiodev_supported_;
    std::optional<int> take_channels_;
    // Mutable because close() is const, and atomic so that closes from several threads would still
    // add up.
    mutable std::atomic<int> closes{0};
    bool close_throws = false;

    std::vector<int> quonn_channels() const override { return quonn_channels_; }
    std::string version() const override { return version_; }
    std::string category() const override { return category_; }
    std::string name() const override { return name_; }
    int n_inputs() const override { return n_inputs_; }
    int sample_rate() const override { return sample_rate_; }
    std::vector<int> loopback_channels() const override {
        // Without a list set by the test, gives one CHANNEL_NONE for each input, so three inputs
        // give three entries. The input count must not be negative, as the cast would turn it into
        // a huge size.
        return loopback_channels_.empty() ? std::vector<int>(static_cast<std::size_t>(n_inputs_), CHANNEL_NONE)
                                          : loopback_channels_;
    }
    std::vector<int> wav_channels() const override { return wav_channels_; }
    std::vector<int> audiodev_channels() const override { return audiodev_channels_; }
    // Gives no stream at all, so a caller must not use the result without checking it.
    std::unique_ptr<KitStream> open_stream(int, std::optional<ParamConfig>, std::optional<int>) const override {
        return nullptr;
    }
    void close() const override {
        // Counts first, so that an attempt that then throws is counted too.
        ++closes;
        if (close_throws) throw tarkel::Error("cannot unload " + name_);
    }
    std::optional<std::filesystem::path> directory() const override { return directory_; }
    std::optional<std::vector<KitParam>> params() const override { return params_; }
    std::optional<std::vector<std::string>> output_names() const override { return output_names_; }
    std::optional<std::vector<std::string>> output_descriptions() const override { return output_descriptions_; }
    std::optional<std::string> mode_description() const override { return mode_description_; }
    std::optional<bool> polyphonic() const override { return polyphonic_; }
    std::optional<int> n_loopback() const override { return n_loopback_; }
    std::optional<bool> quonn_supported() const override { return quonn_supported_; }
    std::optional<bool> audiodev_supported() const override { return audiodev_supported_; }
    std::optional<int> take_channels() const override { return take_channels_; }
};

// Returns the concrete type, so a test can go on setting fields, even after a registry has been
// given the same pointer.
inline std::shared_ptr<FakeIface> fake(std::string category, std::string name, std::string version = "1.0") {
    auto iface = std::make_shared<FakeIface>();
    iface->category_ = std::move(category);
    iface->name_ = std::move(name);
    iface->version_ = std::move(version);
    return iface;
}

/// The sources a test registry reads: configuration entries, shipped interfaces, DoA profiles by
/// (folder, group) with a read counter, visibility and calibration folders.
struct Harness {
    std::vector<foundation::Value> config;
    std::vector<KitInterfacePtr> bundled;
    std::vector<KitInterfacePtr> reloaded;  // what a forced re-read gives
    // Makes the loader throw on the start-up read and on a forced one alike.
    bool bundled_throws = false;
    // A missing folder is a key of its own, for interfaces that have no directory.
    std::map<std::pair<std::optional<std::filesystem::path>, std::string>, foundation::Object> profiles;
    std::map<std::string, foundation::Object> builtin_profiles;  // by group
    // Held by pointer so that the callbacks, which copy the tables, still add to the counter the
    // test reads.
    std::shared_ptr<int> profile_reads = std::make_shared<int>(0);
    std::shared_ptr<int> builtin_reads = std::make_shared<int>(0);
    std::set<std::pair<std::string, std::string>> hidden;  // (group, mode)
    std::vector<std::filesystem::path> shipped_dirs;
    std::optional<std::filesystem::path> user_dir;

    /// Entries from a JSON list text.
    void set_config(std::string_view json) {
        // A second call replaces the entries of the first instead of adding to them.
        config.clear();
        // The document has a name so that it outlives the loop over its array.
        const foundation::Value document = foundation::parse_json(json);
        for (const foundation::Value& entry : document.as_array()) config.push_back(entry);
    }

    // The callbacks capture copies and never the harness itself, so the result may outlive it;
    // config_only().make() relies on this with a temporary harness.
    RegistrySources sources() const {
        RegistrySources s;
        auto entries = config;
        s.load_hardware_config = [entries] { return entries; };
        auto first = bundled;
        auto second = reloaded;
        bool throws = bundled_throws;
        s.load_bundled_interfaces = [first, second, throws](bool force) -> std::vector<KitInterfacePtr> {
            if (throws) throw ConfigError("module broken");
            // Start-up reads without force and a reload with it. Leaving the second list empty
            // plays a module that is missing on reload.
            return force ? second : first;
        };
        auto table = profiles;
        auto reads = profile_reads;
        auto builtin = builtin_profiles;
        auto breads = builtin_reads;
        s.doa_profile = [table, reads, builtin, breads](const std::optional<std::filesystem::path>& dir,
                                                        std::string_view group) -> foundation::Object {
            // A folder such as /builtin/Cam is recognised by its parent and looked up by group
            // alone, with its own counter. Anything else, including no folder, uses the pair of
            // folder and group. A miss gives an empty object but is counted all the same.
            if (dir && dir->parent_path() == "/builtin") {
                ++*breads;
                auto it = builtin.find(std::string(group));
                return it == builtin.end() ? foundation::Object{} : it->second;
            }
            ++*reads;
            auto it = table.find({dir, std::string(group)});
            return it == table.end() ? foundation::Object{} : it->second;
        };
        s.builtin_doa_dir = [](std::string_view group) {
            return std::filesystem::path("/builtin") / std::string(group);
        };
        auto hide = hidden;
        s.is_visible = [hide](std::string_view mode, std::optional<std::string_view> group) {
            // The set holds the group first while the callback gets the mode first, so the two are
            // swapped here. A missing group is looked up as an empty text.
            return !hide.contains({std::string(group.value_or("")), std::string(mode)});
        };
        auto dirs = shipped_dirs;
        s.dod_bundled_dirs = [dirs] { return dirs; };
        auto user = user_dir;
        s.user_dod_dir = [user]() -> std::filesystem::path {
            // An unset folder is reported by throwing, not by an empty path, so whoever asks for
            // it has to be ready for that.
            if (!user) throw tarkel::Error("no home");
            return *user;
        };
        return s;
    }

    // Each call gives a separate registry built from the harness as it stands at that moment.
    std::shared_ptr<KitRegistry> make() const { return std::make_shared<KitRegistry>(sources()); }
};

}  // namespace tarkel::kits::testing
