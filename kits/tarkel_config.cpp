/*
 * Finds and parses the JSON configuration, then serves it in two shapes. The hardware path runs
 * from _read through variant expansion, filling in of defaults, validation, removal of disabled
 * entries and a duplicate check, and it parses again on each call. The display path goes through
 * load_raw into a ModeTable, whose lookup tables are filled once in the constructor and afterwards
 * filtered by an atomic stable-only switch. The free functions at the end share one lazily built
 * table. Default panes also need a registry view, which must be installed before they are asked
 * for.
 */
#include "kits/tarkel_config.h"

#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/runtime_paths.h"
#include "foundation/text.h"
#include "kits/kit_registry_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace tarkel::kits {
using foundation::JsonSyntaxError;
using foundation::Object;
using foundation::Value;
using foundation::parse_json;

namespace fs = std::filesystem;

using foundation::strip;

namespace {

std::string path_text(const fs::path& path) { return fs::absolute(path).string(); }

// A number cut toward zero, or a text read as a decimal integer; none for anything else,
// including reals and texts beyond the 64-bit range (never a wrapping cast).
std::optional<std::int64_t> to_integer(const Value& value) {
    if (value.is_int()) return value.as_int();
    if (value.is_real()) {
        // Truncation comes before the range test, so 16000.9 gives 16000 and -2.7 gives -2. The
        // cast below is undefined for NaN, infinities and values outside the 64-bit range, which
        // is why they leave first.
        double truncated = std::trunc(value.as_real());
        // 2^63 is exactly representable; every double below it in magnitude fits.
        if (!std::isfinite(truncated) || truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(truncated);
    }
    if (value.is_text()) {
        std::string_view text = strip(value.as_text());
        // from_chars does not accept a leading plus, so it is removed here. The digit test then
        // keeps "+-5" from passing as -5, while " +48000 " still reads as 48000.
        if (!text.empty() && text.front() == '+') {
            text.remove_prefix(1);
            if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
        }
        std::int64_t result = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
        // Both tests are needed: ec reports no digits or overflow, and the end pointer catches
        // trailing characters, so "48k" is refused rather than read as 48.
        if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return result;
    }
    return std::nullopt;
}

// Sorting the by-value copy makes the message text independent of the order in which the caller
// collected the names.
std::string literal_of_texts(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    std::vector<std::string> items;
    for (const auto& text : texts) items.push_back(foundation::quoted(text));
    return foundation::literal_list(items);
}

// Turns a filesystem failure into a ConfigError that names the absolute path. Other exception
// types pass through unchanged.
std::string read_file(const fs::path& path) {
    try {
        return foundation::read_file(path);
    } catch (const fs::filesystem_error& error) {
        throw ConfigError(path_text(path) + ": " + foundation::read_failure(error));
    }
}

// The text form of a document value used as a name: a false value gives the empty text, a text
// stays, anything else reads in its literal form; then trimmed.
std::string name_of(const Value* value) {
    // A missing key arrives as a null pointer and ends as the same empty name as a false value, so
    // callers need only test for empty.
    if (!value || !value->truthy()) return {};
    return std::string(strip(value->plain_text()));
}

// Switches are on by default: an absent key counts as true, and only a present value that counts
// as false turns the switch off.
bool flag_of(const Value& entry, std::string_view key) {
    const Value* value = entry.get(key);
    return !value || value->truthy();
}

}  // namespace

// ---- reading the file ----

std::vector<fs::path> search_paths() {
    std::vector<fs::path> paths;
    if (auto dir = foundation::bundle_dir()) paths.push_back(*dir / CONFIG_FILENAME);
    std::error_code ec;
    // The error_code form keeps a path that cannot be resolved from throwing; the plain absolute
    // path then takes its place.
    fs::path root = fs::weakly_canonical(foundation::source_root(), ec);
    if (ec) root = fs::absolute(foundation::source_root());
    paths.push_back(root / CONFIG_FILENAME);
    return paths;
}

// The first candidate that exists settles the result, whether it parses, has a syntax error or
// throws. A broken file beside the executable therefore hides an intact one in the source root.
ReadResult _read(std::span<const fs::path> candidates) {
    for (const auto& candidate : candidates) {
        std::error_code ec;
        // With the error_code overload, a candidate whose status cannot be determined counts as
        // absent, and the search moves on.
        if (!fs::exists(candidate, ec)) continue;
        fs::path path = fs::absolute(candidate);
        std::string text = read_file(path);
        std::size_t bad = 0;
        // The encoding is checked before parsing so that bad bytes raise ConfigError with their
        // offset, instead of falling into the milder syntax-error branch below.
        if (!foundation::is_valid_utf8(text, &bad))
            throw ConfigError(path.string() + ": not valid UTF-8 text (byte " + std::to_string(bad) + ")");
        try {
            return {path, parse_json(text)};
        } catch (const JsonSyntaxError& error) {
            foundation::write_err("[tarkel_config] " + path.string() +
                                  " has a JSON error and will be ignored: " + error.what() + "\n");
            // The path stays set although the document is none, which lets a caller tell a broken
            // file from no file, where both members are none.
            return {path, std::nullopt};
        }
    }
    return {};
}

ReadResult _read() { return _read(search_paths()); }

Value load_raw(std::span<const fs::path> candidates) {
    ReadResult read = _read(candidates);
    // Only a document that counts as false is replaced by an empty record. A non-empty list at top
    // level is passed on as it is, so the result is not guaranteed to be an object.
    if (read.document && read.document->truthy()) return std::move(*read.document);
    return Value(Object());
}

Value load_raw() { return load_raw(search_paths()); }

// ---- the hardware list ----

std::vector<HardwareEntry> _expand_variants(const Value& parent, std::string_view where) {
    const Value* variants = parent.get("variants");
    // A missing, null or otherwise false 'variants' value leaves the item as one entry, copied
    // whole with its other keys.
    if (!variants || !variants->truthy()) return {parent};
    // A non-empty text or an object here yields no entries, so the item adds nothing to the list.
    // A number or true reaches the throw below instead.
    if (variants->is_text() || variants->is_object()) return {};
    if (!variants->is_array())
        throw ConfigError(std::string(where) + "'variants' must be a list, got " + std::string(variants->kind_name()));

    // Members common to the variants, without the list itself and the "_doc" member. A parent with
    // algorithm "pellow" and variants labelled A and B becomes two records, both with "pellow".
    Object shared;
    for (const auto& [key, value] : parent.as_object())
        if (key != "variants" && key != "_doc") shared.set(key, value);
    std::vector<HardwareEntry> entries;
    for (const auto& item : variants->as_array()) {
        if (!item.is_object()) continue;
        // Each variant starts from a fresh copy of the shared members, so nothing leaks from one
        // variant to the next. Its own keys are set afterwards and therefore win over the
        // parent's. A "variants" key inside a variant is copied but not expanded again.
        Object merged = shared;
        for (const auto& [key, value] : item.as_object()) merged.set(key, value);
        entries.emplace_back(std::move(merged));
    }
    return entries;
}

// Returns the very reference it was given, so the result lives no longer than the argument. The
// idx in messages counts expanded entries: if the first hardware item has three variants, the
// second item starts at 3.
const HardwareEntry& _validate_entry(const HardwareEntry& entry, std::size_t idx) {
    const std::string prefix = std::string(CONFIG_FILENAME) + " entry [" + std::to_string(idx) + "]";
    // Missing keys are gathered before throwing, so one message names them all. Only presence is
    // tested here; the kinds of label and required_channels are not.
    std::vector<std::string> missing;
    for (std::string_view key : {"label", "algorithm", "required_channels"})
        if (!entry.get(key)) missing.emplace_back(key);
    if (!missing.empty()) throw ConfigError(prefix + " missing fields: " + literal_of_texts(std::move(missing)));

    // The presence check above guarantees that this pointer and the label used in the message
    // below are set.
    const Value& algorithm = *entry.get("algorithm");
    bool valid = algorithm.is_text() && std::find(VALID_ALGORITHMS.begin(), VALID_ALGORITHMS.end(),
                                                  algorithm.as_text()) != VALID_ALGORITHMS.end();
    if (!valid) {
        std::vector<std::string> allowed(VALID_ALGORITHMS.begin(), VALID_ALGORITHMS.end());
        throw ConfigError(prefix + " '" + entry.get("label")->plain_text() + "': algorithm must be one of " +
                          literal_of_texts(std::move(allowed)) + ", got " + algorithm.literal());
    }
    return entry;
}

// The order of the steps matters: defaults go in after expansion so that variants receive them,
// validation sees disabled entries too, and labels are compared only among the entries that
// remain.
std::vector<HardwareEntry> load_hardware_config(std::span<const fs::path> candidates) {
    ReadResult read = _read(candidates);
    // Unlike load_raw, which replaces any false document, only an absent or null one means no kits
    // here. An empty list at top level goes on to the object check and throws.
    if (!read.document || read.document->is_null()) return {};
    // _read sets the path whenever it sets a document, so the dereference holds after the return
    // above.
    const std::string path = read.path->string();
    const Value& document = *read.document;
    if (!document.is_object())
        throw ConfigError(path + ": the document must be a JSON object, got " + std::string(document.kind_name()));

    std::vector<HardwareEntry> expanded;
    if (const Value* hardware = document.get("hardware")) {
        if (!hardware->is_array()) throw ConfigError(path + ": top-level 'hardware' must be a list");
        const auto& items = hardware->as_array();
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Items that are not objects are passed over, but i still counts them, so messages
            // give the position as written in the file.
            if (!items[i].is_object()) continue;
            auto entries = _expand_variants(items[i], path + ": 'hardware' item [" + std::to_string(i) + "]: ");
            std::move(entries.begin(), entries.end(), std::back_inserter(expanded));
        }
    }

    const Value* defaults = document.get("defaults");
    if (defaults && defaults->truthy()) {
        if (!defaults->is_object())
            throw ConfigError(path + ": 'defaults' must be an object, got " + std::string(defaults->kind_name()));
        const Value* sample_rate = defaults->get("sample_rate");
        if (sample_rate && !sample_rate->is_null()) {
            for (auto& entry : expanded) {
                // Presence of the key decides, not its value, so an entry's own setting is not
                // overwritten.
                if (entry.get("required_sample_rate")) continue;
                // Converted inside the loop, so an unusable default rate raises an error only when
                // some entry needs it.
                auto rate = to_integer(*sample_rate);
                if (!rate)
                    throw ConfigError(path + ": 'sample_rate' of 'defaults' must be an integer, got " +
                                      sample_rate->literal());
                entry.as_object().set("required_sample_rate", Value(*rate));
            }
        }
    }

    // Runs before the removal below, so a disabled entry must still be well formed and idx matches
    // the full expanded list.
    for (std::size_t idx = 0; idx < expanded.size(); ++idx) (void)_validate_entry(expanded[idx], idx);

    // Removing disabled entries before the label comparison lets a disabled entry share its label
    // with an enabled one.
    std::erase_if(expanded, [](const HardwareEntry& entry) { return !flag_of(entry, "enabled"); });

    // Holds each repeated label once: A, B, A, A gives just A. Labels are compared as values
    // because validation does not require them to be texts.
    std::vector<Value> repeated;
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        const Value& label = *expanded[i].get("label");
        if (std::find(repeated.begin(), repeated.end(), label) != repeated.end()) continue;
        for (std::size_t j = i + 1; j < expanded.size(); ++j) {
            if (*expanded[j].get("label") == label) {
                repeated.push_back(label);
                break;
            }
        }
    }
    if (!repeated.empty()) {
        // Texts in code-point order (byte order of UTF-8); labels of other kinds after them.
        std::sort(repeated.begin(), repeated.end(), [](const Value& a, const Value& b) {
            if (a.is_text() != b.is_text()) return a.is_text();
            return a.plain_text() < b.plain_text();
        });
        std::vector<std::string> items;
        for (const auto& label : repeated) items.push_back(label.literal());
        throw ConfigError(path + ": duplicate hardware labels: " + foundation::literal_list(items));
    }
    return expanded;
}

std::vector<HardwareEntry> load_hardware_config() { return load_hardware_config(search_paths()); }

// The order of the returned columns follows the source list, and repeated columns are kept.
std::vector<std::int64_t> recorder_channel_indices(const HardwareEntry& cfg) {
    auto label = [&] {
        const Value* value = cfg.get("label");
        return value ? value->plain_text() : std::string("?");
    };
    std::vector<std::int64_t> columns;
    // Any non-null 'record_channels' settles the answer, so an empty list returns no columns and
    // does not fall back to the bundled interface.
    if (const Value* channels = cfg.get("record_channels"); channels && !channels->is_null()) {
        if (!channels->is_array())
            throw ConfigError("hardware entry '" + label() + "': 'record_channels' must be a list, got " +
                              std::string(channels->kind_name()));
        for (const auto& item : channels->as_array()) {
            // Conversion is lenient in the manner of to_integer: [0, "2", 3.7] gives columns 0, 2
            // and 3.
            auto column = to_integer(item);
            if (!column)
                throw ConfigError("hardware entry '" + label() + "': 'record_channels' item must be an integer, got " +
                                  item.literal());
            columns.push_back(*column);
        }
        return columns;
    }
    const Value* bundled = cfg.get(BUNDLED_IFACES_KEY);
    if (!bundled || !bundled->truthy()) return columns;
    // Faults from here on raise InternalError rather than ConfigError.
    if (!bundled->is_object())
        throw InternalError("hardware entry '" + label() + "': bundled interfaces are not a record");
    // Taking the first member relies on truthy() having turned an empty record away above.
    const Value& first = bundled->as_object().begin()->second;
    // The pointer is borrowed from the opaque value inside cfg and must not outlive it. A value of
    // another class gives null and ends in the throw below.
    const auto* iface = first.is_opaque() ? dynamic_cast<const KitInterfaceView*>(first.as_opaque().get()) : nullptr;
    if (!iface) throw InternalError("hardware entry '" + label() + "': bundled interface is not a kit interface");
    for (int channel : iface->quonn_channels()) columns.push_back(channel);
    return columns;
}

// ---- display order and visibility ----

ModeTable::ModeTable(Value document) : data_(std::move(document)) {
    // The tables are filled here and not changed afterwards, which lets const queries read them
    // without a lock.
    const Value* algorithms = data_.get("algorithms");
    if (!algorithms || !algorithms->is_array()) return;
    const auto& entries = algorithms->as_array();
    // Positions are raw list indexes, counting skipped and disabled entries. With the second of
    // three entries disabled, the others get 0 and 2; only the relative order matters.
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const Value& entry = entries[position];
        std::string kit = name_of(entry.get("tarkel"));
        std::string mode = name_of(entry.get("mode"));
        if (kit.empty() || mode.empty()) continue;
        Combination combination{std::move(kit), std::move(mode)};
        // A disabled entry gets no position and its "show_stable" is not looked at. One such entry
        // hides the combination even if another entry enables it, because is_visible tests
        // disabled_ first.
        if (!flag_of(entry, "enabled")) {
            disabled_.insert(combination);
            continue;
        }
        // Must come before the emplace below, which moves from combination.
        if (!flag_of(entry, "show_stable")) stable_hidden_.insert(combination);
        order_.emplace(std::move(combination), static_cast<std::int64_t>(position));  // first one keeps its place
    }
}

// The arguments come as mode then kit, but the pair is stored as kit then mode, as the constructor
// builds it.
ModeTable::Combination ModeTable::key(std::string_view mode, std::optional<std::string_view> tarkel) {
    return {std::string(tarkel.value_or("")), std::string(mode)};
}

std::vector<Value> ModeTable::all_algorithms() const {
    const Value* algorithms = data_.get("algorithms");
    if (!algorithms || !algorithms->is_array()) return {};
    return algorithms->as_array();
}

std::int64_t ModeTable::order_index(std::string_view mode, std::optional<std::string_view> tarkel) const {
    auto it = order_.find(key(mode, tarkel));
    return it == order_.end() ? UNPLACED : it->second;
}

// A combination the document does not mention is visible, since both sets list exceptions only.
bool ModeTable::is_visible(std::string_view mode, std::optional<std::string_view> tarkel) const {
    auto combination = key(mode, tarkel);
    if (disabled_.contains(combination)) return false;
    // The switch is read on each query, so a change takes effect at the next call without
    // rebuilding the tables.
    return !(stable_only_.load() && stable_hidden_.contains(combination));
}

bool ModeTable::is_dev_only(std::string_view mode, std::optional<std::string_view> tarkel) const {
    return dev_channel() && stable_hidden_.contains(key(mode, tarkel));
}

std::vector<std::string> ModeTable::default_recording_sources() const {
    const Value* defaults = data_.get("defaults");
    const Value* list = defaults && defaults->truthy() ? defaults->get("panes") : nullptr;
    // The top-level list is consulted only when "panes" is missing or null. An empty "panes" list
    // is a valid answer and gives no sources.
    if (!list || list->is_null()) {
        list = data_.get("default_recording_sources");
        if (list && !list->truthy()) list = nullptr;
    }
    std::vector<std::string> sources;
    if (!list || !list->is_array()) return sources;
    for (const auto& item : list->as_array())
        if (item.truthy()) sources.push_back(item.plain_text());
    return sources;
}

std::vector<Value> _normalise_panes(const Value* raw) {
    std::vector<Value> panes;
    if (!raw || !raw->is_array()) return panes;
    for (const auto& item : raw->as_array()) {
        if (item.is_text() && !item.as_text().empty()) {
            Object pane;
            pane.set("source", item);
            panes.emplace_back(std::move(pane));
        } else if (item.is_object()) {
            const Value* source = item.get("source");
            if (!source || !source->truthy()) continue;
            Object pane;
            // Leaving nulls out means that a member found in a pane has a real value.
            for (const auto& [key, value] : item.as_object())
                if (!value.is_null()) pane.set(key, value);
            panes.emplace_back(std::move(pane));
        }
    }
    return panes;
}

std::vector<Value> ModeTable::default_recording_panes_for_family(const KitRegistryView& registry,
                                                                 std::string_view family) const {
    std::optional<Value> entry = registry.hardware_config(family);
    // The name is tried as a hardware id first; only when that fails is it taken as a family and
    // its first variant used. An unknown name gives no panes.
    if (!entry) {
        auto variants = registry.hardware_variants_of(family);
        if (variants.empty()) return {};
        entry = registry.hardware_config(variants.front().second);
        if (!entry) return {};
    }
    std::vector<Value> panes = _normalise_panes(entry->get("default_panes"));
    // Stays none when the entry has no group name, and is_visible then looks the pane up under the
    // empty kit.
    std::optional<std::string> group;
    if (const Value* value = entry->get("abi_group_name"); value && value->truthy()) group = value->plain_text();
    // The pane's source serves as the mode name. _normalise_panes keeps only panes with a source,
    // so the dereference holds.
    std::erase_if(panes, [&](const Value& pane) { return !is_visible(pane.get("source")->plain_text(), group); });
    return panes;
}

// ---- the process-wide tables ----

ModeTable& mode_table() {
    // Built from the file once, so later edits to the file are not seen. If load_raw throws, the
    // static stays unbuilt and the next call tries again.
    static ModeTable table(load_raw());
    return table;
}

std::vector<Value> all_algorithms() { return mode_table().all_algorithms(); }
void set_stable_only(bool stable_only) { mode_table().set_stable_only(stable_only); }
bool dev_channel() { return mode_table().dev_channel(); }
std::int64_t order_index(std::string_view mode, std::optional<std::string_view> tarkel) {
    return mode_table().order_index(mode, tarkel);
}
bool is_visible(std::string_view mode, std::optional<std::string_view> tarkel) {
    return mode_table().is_visible(mode, tarkel);
}
bool is_dev_only(std::string_view mode, std::optional<std::string_view> tarkel) {
    return mode_table().is_dev_only(mode, tarkel);
}
std::vector<std::string> default_recording_sources() { return mode_table().default_recording_sources(); }

namespace {
std::mutex registry_mutex;  // guards installed_registry
std::shared_ptr<const KitRegistryView> installed_registry;
}  // namespace

void set_kit_registry_view(std::shared_ptr<const KitRegistryView> registry) {
    std::lock_guard lock(registry_mutex);
    installed_registry = std::move(registry);
}

std::vector<Value> default_recording_panes_for_family(std::string_view family) {
    std::shared_ptr<const KitRegistryView> registry;
    {
        // The lock covers only the copy of the shared pointer. The copy keeps the view alive if
        // another thread installs a new one, and the registry is queried without the mutex held.
        std::lock_guard lock(registry_mutex);
        registry = installed_registry;
    }
    if (!registry) throw InternalError("default recorder panes asked for before the kit registry was installed");
    return mode_table().default_recording_panes_for_family(*registry, family);
}

}  // namespace tarkel::kits
