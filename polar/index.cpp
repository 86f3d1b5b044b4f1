/*
 * Reads the JSON index of polar measurements and turns a kit label and a mode into a PolarEntry,
 * which carries a data file name, a reason why there is none, or both. load_index() parses the
 * document, and ShippedIndex shares ownership of it and passes each lookup to the free
 * entry_for(). That lookup tries the listings of the mode first, then the skip records, and for
 * some skip reasons comes back to one of the kit's entries. The free functions throw PolarError on
 * malformed records, while ShippedIndex catches and reports the failure. Lookups work with raw
 * pointers into the parsed document, so it must outlive the call and stay unchanged.
 */
#include "polar/index.h"

#include "polar/measurement_file.h"
#include "polar/measurement_id.h"
#include "polar/polar_pattern.h"

#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"

#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace tarkel::polar {
namespace {

using foundation::Value;

// Has static lifetime because list_member() hands out a reference to it; a local empty list would
// dangle.
const Value::Array EMPTY_LIST;

std::string quote(std::string_view text) { return foundation::quoted(text); }

// A list member of a record, the empty list when absent; a present value that is no list fails.
const Value::Array& list_member(const Value& record, std::string_view key, const std::string& what) {
    const Value* value = record.get(key);
    if (!value) return EMPTY_LIST;
    if (!value->is_array()) throw PolarError("index: " + what + " is not a list");
    return value->as_array();
}

// An absent or non-text value simply differs from the text, so a label or mode of the wrong type
// is passed over here instead of failing.
bool text_equals(const Value* value, std::string_view text) {
    return value && value->is_text() && value->as_text() == text;
}

// JSON equality with numbers compared by value (1 equals 1.0), as the index's writer means it.
bool same_value(const Value& a, const Value& b) {
    if (a.is_number() && b.is_number()) {
        // Two integers are compared as integers, since large ones that differ can become the same
        // double.
        if (a.is_int() && b.is_int()) return a.as_int() == b.as_int();
        return a.as_real() == b.as_real();
    }
    // Only a top-level pair of numbers gets the comparison by value; lists and objects go to
    // Value's own equality.
    return a == b;
}

std::string reason_text(const Value& s) {
    const Value* reason = s.get("reason");
    return reason ? reason->plain_text() : std::string();
}

// The running entry of a chosen kit entry.
PolarEntry running_entry(const Value& kit, std::string_view tarkel, const std::filesystem::path& base,
                         kits::ParamMap reference_params, std::optional<std::string> reason) {
    // Needs a measurement_id that reads as an integer, otherwise it throws. The file name is built
    // from the id alone, so id 7 gives "7.npz" under `base`, and the file's existence is not
    // checked here. A null channel stays in the order as nullopt, so the channels after it keep
    // their positions.
    const std::string label = quote(tarkel);
    const Value* id_value = kit.get("measurement_id");
    if (!id_value) throw PolarError("index: kit entry " + label + " has no measurement_id");
    const std::optional<std::int64_t> id = measurement_id_from(*id_value);
    if (!id) throw PolarError("index: measurement_id " + id_value->literal() + " of " + label + " is not an integer");
    PolarEntry entry;
    entry.tarkel = std::string(tarkel);
    entry.measurement_id = *id;
    entry.file = base / (std::to_string(*id) + ".npz");
    if (const Value* order = kit.get("binary_input_order")) {
        if (!order->is_array()) throw PolarError("index: binary_input_order of " + label + " is not a list");
        for (const Value& channel : order->as_array())
            entry.binary_input_order.push_back(channel.is_null() ? std::nullopt : std::optional(channel.plain_text()));
    }
    entry.reference_params = std::move(reference_params);
    entry.skipped_reason = std::move(reason);
    return entry;
}

// The "params" of a listing as (name, value) members; absent, null, false, zero or empty: none.
const foundation::Object* params_of(const Value& mode_entry, std::string_view mode) {
    // The result points into the record, and nullptr stands for no parameters, so callers test it
    // before looking up a name.
    const Value* params = mode_entry.get("params");
    if (!params || !params->truthy()) return nullptr;
    if (!params->is_object()) throw PolarError("index: 'params' of mode " + quote(mode) + " is not an object");
    return &params->as_object();
}

// The main window's index: lookups that never fail, each failure said once per kit and mode.
class ShippedIndex final : public PolarIndex {
public:
    ShippedIndex(std::shared_ptr<const Value> document, std::filesystem::path directory)
        : document_(std::move(document)), directory_(std::move(directory)) {}

    std::optional<PolarEntry> entry_for(std::string_view tarkel, std::string_view mode) const override {
        try {
            // The qualifier is needed: inside the class, a plain entry_for would find this member,
            // not the namespace's function.
            return polar::entry_for(document_.get(), tarkel, mode, directory_);
        } catch (const std::exception& error) {
            // The track then shows no polar button; the failure is said once, not on every refresh.
            std::lock_guard lock(mutex_);
            // emplace() reports true only for a pair not seen before, so the first failure of a
            // kit and mode is written and repeats stay silent. The set lives as long as this
            // object, so a newly loaded index reports again.
            if (reported_.emplace(std::string(tarkel), std::string(mode)).second)
                foundation::write_err("[polar] index lookup failed for " + quote(tarkel) + " / " + quote(mode) + ": " +
                                      foundation::describe_error(error) + "\n");
            return std::nullopt;
        }
    }

private:
    std::shared_ptr<const Value> document_;
    std::filesystem::path directory_;
    mutable std::mutex mutex_;  // guards reported_
    mutable std::set<std::pair<std::string, std::string>> reported_;
};

}  // namespace

// Gives null for a missing, unreadable, badly encoded, unparsable or wrong-schema file, so callers
// need one null check. Exceptions of other types still pass through.
std::shared_ptr<const Value> load_index(const std::optional<std::filesystem::path>& path) {
    const std::filesystem::path file = path ? *path : polar_dir() / INDEX_NAME;
    // The overload taking an error code reports a failed file query as "not a regular file" where
    // the other would throw.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
    std::string text;
    try {
        text = foundation::read_file(file);
    } catch (const std::filesystem::filesystem_error&) {
        return nullptr;
    }
    if (!foundation::is_valid_utf8(text)) return nullptr;
    Value document;
    try {
        document = foundation::parse_json(text);
    } catch (const foundation::JsonSyntaxError&) {
        return nullptr;
    }
    if (!document.is_object()) return nullptr;
    const Value* schema = document.get("schema");
    // Compared as a real, so a schema written with a decimal point passes when its value is equal.
    if (!schema || !schema->is_number() || schema->as_real() != static_cast<double>(INDEX_SCHEMA)) return nullptr;
    return std::make_shared<const Value>(std::move(document));
}

// Looks at the first two characters after stripping: "ai voice" matches, while "a" and a null
// reason do not. The size test comes first because it guards both element reads.
bool ai_skipped_reason(const Value& reason) {
    const std::string text = reason.is_null() ? std::string() : reason.plain_text();
    const std::u32string points = foundation::code_points(foundation::strip_unicode(text));
    // Upper-cased, the text begins with "AI": the only characters whose capitals are A and I are
    // a, A and i, I and the dotless i.
    return points.size() >= 2 && (points[0] == U'a' || points[0] == U'A') &&
           (points[1] == U'i' || points[1] == U'I' || points[1] == U'\u0131');
}

// With a truthy "prefix", the record's label must begin the requested one: "Kit" covers "Kit A",
// but "Kit A" does not cover "Kit". Otherwise the labels must be equal. A record without "mode"
// covers every mode, whereas a present mode that is not text covers none.
bool _skip_matches(const Value& s, std::string_view tarkel, std::string_view mode, std::string_view where) {
    if (!s.is_object()) throw PolarError("index: " + std::string(where) + " is not an object");
    const Value* label = s.get("tarkel");
    if (!label) throw PolarError("index: " + std::string(where) + " has no 'tarkel'");
    const Value* prefix = s.get("prefix");
    if (prefix && prefix->truthy()) {
        if (!label->is_text()) throw PolarError("index: 'tarkel' of " + std::string(where) + " is not a text");
        if (!tarkel.starts_with(label->as_text())) return false;
    } else if (!text_equals(label, tarkel)) {
        return false;
    }
    const Value* entry_mode = s.get("mode");
    return !entry_mode || text_equals(entry_mode, mode);
}

const Value* _kit_entry_for_unlisted_mode(const std::vector<const Value*>& kits, std::string_view mode) {
    // A single entry is taken without looking at its modes.
    if (kits.size() == 1) return kits.front();
    // Without a separator, find() gives npos and substr() keeps the whole mode. So "Clean · Low"
    // and "Clean" both yield the prefix "Clean · ", and the first entry whose modes all begin with
    // it is chosen.
    const std::size_t separator = mode.find(" \u00b7 ");
    const std::string prefix = std::string(mode.substr(0, separator)) + " \u00b7 ";
    for (const Value* kit : kits) {
        const Value* label = kit->get("tarkel");
        const std::string name = label ? label->plain_text() : std::string();
        const Value::Array& modes = list_member(*kit, "modes", "'modes' of kit entry " + quote(name));
        // An entry with no modes would otherwise pass the test below without a single comparison.
        if (modes.empty()) continue;
        bool all = true;
        for (const Value& entry : modes) {
            if (!entry.is_object())
                throw PolarError("index: a mode entry of kit entry " + quote(name) + " is not an object");
            const Value* text = entry.get("mode");
            if (text && !text->is_text())
                throw PolarError("index: a mode of kit entry " + quote(name) + " is not a text");
            // A missing mode reads as empty text, which cannot begin with the prefix, so it rules
            // the entry out.
            if (!(text ? std::string_view(text->as_text()) : std::string_view()).starts_with(prefix)) {
                all = false;
                break;
            }
        }
        if (all) return kit;
    }
    return nullptr;
}

std::optional<PolarEntry> entry_for(const Value* index, std::string_view tarkel, std::string_view mode,
                                    const std::optional<std::filesystem::path>& directory) {
    // An empty or null index counts as no data and returns quietly; only a truthy value that is
    // not an object reaches the throw below.
    if (!index || !index->truthy() || tarkel.empty() || mode.empty()) return std::nullopt;
    const std::filesystem::path base = directory ? *directory : polar_dir();
    if (!index->is_object()) throw PolarError("index: the index is not an object");

    // The kit's entries and, in index order, its listings of the mode.
    std::vector<const Value*> kits;
    // Each pair holds the kit entry and its mode entry; the kit's address later tells apart
    // entries that share a label.
    std::vector<std::pair<const Value*, const Value*>> listings;
    const Value::Array& all_kits = list_member(*index, "kits", "'kits'");
    for (std::size_t i = 0; i < all_kits.size(); ++i) {
        const Value& kit = all_kits[i];
        if (!kit.is_object()) throw PolarError("index: kit entry " + std::to_string(i + 1) + " is not an object");
        if (!text_equals(kit.get("tarkel"), tarkel)) continue;
        kits.push_back(&kit);
        const Value::Array& modes = list_member(kit, "modes", "'modes' of kit entry " + quote(tarkel));
        for (const Value& entry : modes) {
            if (!entry.is_object())
                throw PolarError("index: a mode entry of kit entry " + quote(tarkel) + " is not an object");
            if (text_equals(entry.get("mode"), mode)) listings.emplace_back(&kit, &entry);
        }
    }

    if (!listings.empty()) {
        // The first listing in index order decides which entry, and so which measurement, is used.
        const Value* chosen = listings.front().first;
        // The settings all of the chosen entry's listings share (listings under another entry of
        // the same kit label never narrow them); a null item survives a map that lacks its key.
        std::optional<std::vector<foundation::Object::Member>> settings;
        for (const auto& [kit, entry] : listings) {
            if (kit != chosen) continue;
            const foundation::Object* params = params_of(*entry, mode);
            // The optional separates "not seeded yet" from "nothing left in common"; with a plain
            // vector, a later listing could refill an emptied set. For example, {gain: 1, cut: 2}
            // followed by {gain: 1.0, cut: 3} leaves gain alone, with the first listing's value.
            if (!settings) {
                settings.emplace(params ? params->members() : std::vector<foundation::Object::Member>{});
                continue;
            }
            std::erase_if(*settings, [&](const foundation::Object::Member& item) {
                const Value* other = params ? params->find(item.first) : nullptr;
                return !same_value(other ? *other : Value(), item.second);
            });
        }
        kits::ParamMap reference;
        // `settings` holds a value here, because the first listing belongs to the chosen entry and
        // seeded it.
        for (const auto& [name, value] : *settings) reference.emplace_back(name, value.plain_text());
        return running_entry(*chosen, tarkel, base, std::move(reference), std::nullopt);
    }

    // Reached only when no entry lists the mode, so a malformed "skipped" list does not disturb
    // the lookup of a listed one.
    const Value::Array& skipped = list_member(*index, "skipped", "'skipped'");
    const Value* skip = nullptr;
    // The first matching record wins, and later ones are not examined. Error texts count records
    // from 1.
    for (std::size_t i = 0; i < skipped.size() && !skip; ++i)
        if (_skip_matches(skipped[i], tarkel, mode, "skipped entry " + std::to_string(i + 1))) skip = &skipped[i];
    if (!skip) return std::nullopt;
    std::string reason = reason_text(*skip);

    // A reason beginning with "AI" can still lead to a measurement: the entry then carries the id
    // and file together with the reason, but no reference parameters. If no kit entry fits,
    // control falls through and `reason` has not been moved from.
    const Value* reason_value = skip->get("reason");
    if (ai_skipped_reason(reason_value ? *reason_value : Value()) && !kits.empty())
        if (const Value* kit = _kit_entry_for_unlisted_mode(kits, mode))
            return running_entry(*kit, tarkel, base, {}, std::move(reason));
    // Only the label and the reason are filled in, as there is no measurement to point at.
    PolarEntry entry;
    entry.tarkel = std::string(tarkel);
    entry.skipped_reason = std::move(reason);
    return entry;
}

std::shared_ptr<const PolarIndex> index_over(std::shared_ptr<const Value> document, std::filesystem::path directory) {
    return std::make_shared<const ShippedIndex>(std::move(document), std::move(directory));
}

// Returns null when no document could be loaded. The directory is resolved here once and handed
// over, so later lookups do not ask polar_dir() again.
std::shared_ptr<const PolarIndex> load_index() {
    std::shared_ptr<const Value> document = load_index(std::nullopt);
    return document ? index_over(std::move(document), polar_dir()) : nullptr;
}

}  // namespace tarkel::polar
