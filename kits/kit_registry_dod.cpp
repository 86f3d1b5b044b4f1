// Vavoroziziv Uzizevirar calibration kits: listing the calibration files, binding each to the
// template with as many inputs as it has capsules, and bringing them into the registry through
// the plug-in registration path.
#include "kits/kit_registry.h"

#include "calibration/dod_error.h"
#include "calibration/dod_reader.h"
#include "foundation/console.h"
#include "foundation/error_text.h"
#include "foundation/file_io.h"
#include "foundation/text.h"
#include "kits/kit_registry_state.h"
#include "kits/kit_registry_wrappers.h"

#include <algorithm>
#include <exception>
#include <set>
#include <system_error>

namespace tarkel::kits {
using foundation::Value;

namespace fs = std::filesystem;

namespace {

// Finds calibration files, reads them and turns each usable one into a kit built on the template
// with the matching number of inputs. The listing runs from shipped folders through the user
// folder to files loaded in this session, and that order decides who keeps a contested name.
// Expansion records the source interfaces and the label of each accepted file in a State, which
// later refreshes and loads rely on. Changes are made on a copy of the current snapshot and then
// published, so a reader holding an older snapshot is not disturbed. Registering anew re-expands
// the recorded source, which is how new files come in.
std::string dod_label(std::string_view display_name) {
    return std::string(DOD_FAMILY) + std::string(GROUP_LEVEL_SEP) + std::string(display_name);
}

// A file named just ".dod" has an empty extension under std::filesystem rules and is not counted.
bool is_dod_file(const fs::path& path) {
    const std::string extension = path.extension().string();
    return extension.size() == 4 && foundation::file_name_ends_with(extension, ".dod");
}

// With the error_code overload a path that cannot be examined counts as no file instead of
// throwing.
bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The name and channels are copies taken from the record, so they stay usable after the record is
// moved into a kit.
struct DodHeader {
    std::string name;
    std::vector<int> channels;
    std::int64_t take_channels = 0;
    calibration::Calibration record;
};

// Reads the whole calibration. A file that fails with one of the two caught errors costs one
// message and an empty result, so the others still load; other exceptions pass through.
std::optional<DodHeader> dod_header(const fs::path& path) {
    try {
        calibration::Calibration record = calibration::read(path);
        DodHeader header;
        header.name = record.name;
        for (std::int64_t channel : record.channels) header.channels.push_back(static_cast<int>(channel));
        header.take_channels = record.nb_take_channels;
        // Moved last, because the fields above are copied out of the record.
        header.record = std::move(record);
        return header;
    } catch (const calibration::DodError& error) {
        foundation::write_err(std::string("[dod] skipped: ") + error.what() + "\n");
    } catch (const fs::filesystem_error& error) {
        foundation::write_err(std::string("[dod] skipped: ") + error.what() + "\n");
    }
    return std::nullopt;
}

}  // namespace

// Needs the family prefix, " mics)" and one of the two bracketed words, so other interfaces of the
// family pass through expansion as ordinary kits.
bool _is_dod_template(const KitInterface& iface) {
    std::string category = iface.category();
    return starts_with(category, DOD_FAMILY) && category.find(" mics)") != std::string::npos &&
           (category.find("Calibration (") != std::string::npos || category.find("Custom (") != std::string::npos);
}

std::vector<fs::path> KitRegistry::_dod_bundled_dirs() const {
    return sources_.dod_bundled_dirs ? sources_.dod_bundled_dirs() : std::vector<fs::path>{};
}

namespace {

// The first listing of a resolved path wins: a file reachable from both a shipped and the user
// folder appears once, as shipped.
std::vector<KitRegistry::DodFile> list_dod_files(const std::vector<fs::path>& shipped_dirs,
                                                 const std::function<fs::path()>& user_dir,
                                                 const std::vector<fs::path>& session_files) {
    std::vector<KitRegistry::DodFile> listed;
    std::set<fs::path> seen;
    auto add_sorted = [&](std::vector<fs::path> paths, bool shipped) {
        // Directory iteration has no set order, so sorting keeps the listing, and the numbered
        // names derived from it, repeatable. Session files are sorted too and lose their loading
        // order.
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths)
            if (seen.insert(resolved(path)).second) listed.push_back({path, shipped});
    };
    for (const auto& dir : shipped_dirs) {
        if (!is_dir(dir)) continue;
        std::vector<fs::path> found;
        std::error_code ec;
        // The iterator reports failures through ec, which ends the loop and keeps what was found
        // so far.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (is_dod_file(it->path()) && is_file(it->path())) found.push_back(it->path());
        add_sorted(std::move(found), true);
    }
    // The user folder is searched at any depth (per-vendor subfolders) without following
    // directory links, so a link loop cannot hang the listing; a failure ends this step quietly.
    std::vector<fs::path> found;
    try {
        if (user_dir) {
            fs::path dir = user_dir();
            if (is_dir(dir)) {
                std::error_code ec;
                for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
                    if (is_dod_file(it->path()) && is_file(it->path())) found.push_back(it->path());
            }
        }
    } catch (const std::exception&) {
        // What was found before the failure is still listed.
    }
    add_sorted(std::move(found), false);
    // A session file that has since disappeared is left out of the listing but stays in the state,
    // so it returns if the file does.
    std::vector<fs::path> loaded;
    for (const auto& path : session_files)
        if (is_file(path)) loaded.push_back(path);
    add_sorted(std::move(loaded), false);
    return listed;
}

}  // namespace

std::vector<KitRegistry::DodFile> KitRegistry::_dod_calibration_files() const {
    return list_dod_files(_dod_bundled_dirs(), sources_.user_dod_dir, snapshot()->dod_session_files);
}

// Returns the other interfaces in their input order, followed by one kit per accepted file; the
// templates themselves are not returned. The caller owns the State and decides whether to publish
// it.
std::vector<KitInterfacePtr> KitRegistry::expand_into(State& state,
                                                      const std::vector<KitInterfacePtr>& interfaces) const {
    // Keyed by input count, so a later template with the same count replaces the earlier one.
    OrderedMap<int, KitInterfacePtr> templates;
    std::vector<KitInterfacePtr> result;
    for (const auto& iface : interfaces) {
        if (_is_dod_template(*iface))
            templates.set(iface->n_inputs(), iface);
        else
            result.push_back(iface);
    }
    // Leaving before the state is touched keeps a plug-in without templates from overwriting the
    // recorded source.
    if (templates.items().empty()) return result;

    // Recorded before any file is read, so the source is known even when no calibration is
    // accepted. The whole input is stored, not just the templates, because a refresh registers all
    // of it again.
    state.dod_source_set = true;
    state.dod_source_version = templates.items().front().second->version();
    state.dod_source_ifaces = interfaces;
    // Labels are rebuilt from scratch, so files that are gone or no longer accepted lose theirs.
    state.dod_labels.clear();

    std::set<std::string> taken;
    for (const auto& iface : result) taken.insert(iface->category());
    for (const DodFile& file : list_dod_files(_dod_bundled_dirs(), sources_.user_dod_dir, state.dod_session_files)) {
        std::optional<DodHeader> header = dod_header(file.path);
        if (!header) continue;
        // A calibration with 4 channels needs a template with 4 inputs. Without one it is passed
        // over without a message and gets no label, which load_dod_calibration takes as a refusal.
        const KitInterfacePtr* templ = templates.find(static_cast<int>(header->channels.size()));
        if (!templ) continue;
        std::string display = header->name;
        // On a name clash a shipped file is dropped, while a user or session file is renamed. With
        // "Alpha" taken, the first becomes "Alpha (custom)", the next "Alpha (custom 2)", then
        // "Alpha (custom 3)".
        if (taken.contains(dod_label(display))) {
            if (file.shipped) continue;
            display = header->name + " (custom)";
            for (int k = 2; taken.contains(dod_label(display)); ++k)
                display = header->name + " (custom " + std::to_string(k) + ")";
        }
        taken.insert(dod_label(display));
        // Keyed by the resolved path, so the file is found again however its path was spelled.
        state.dod_labels.set(resolved(file.path), dod_label(display));
        result.push_back(std::make_shared<DodCalibrated>(*templ, display, header->channels, header->take_channels,
                                                         std::move(header->record)));
    }
    return result;
}

// If expansion throws, the copy is discarded and the published state stays as it was.
std::vector<KitInterfacePtr> KitRegistry::_expand_dod_templates(const std::vector<KitInterfacePtr>& interfaces) {
    auto next = std::make_shared<State>(*snapshot());
    std::vector<KitInterfacePtr> result = expand_into(*next, interfaces);
    publish(next);
    return result;
}

std::optional<std::string> KitRegistry::dod_source_version() const {
    auto state = snapshot();
    // The flag, not an empty version text, tells that no source has been recorded.
    if (!state->dod_source_set) return std::nullopt;
    return state->dod_source_version;
}

// Returned by value, so the list stays valid after the snapshot is released.
std::vector<KitInterfacePtr> KitRegistry::dod_source_ifaces() const { return snapshot()->dod_source_ifaces; }

std::vector<std::pair<fs::path, std::string>> KitRegistry::dod_labels() const { return snapshot()->dod_labels.items(); }

std::vector<fs::path> KitRegistry::dod_session_files() const { return snapshot()->dod_session_files; }

// ---- loading ----

std::vector<Value> KitRegistry::register_bundled_dod() {
    // Takes all bundled interfaces of the family, not only the templates, so that they are
    // registered as one set.
    std::vector<KitInterfacePtr> selection;
    for (const auto& iface : bundled_plugin_ifaces())
        if (starts_with(iface->category(), DOD_FAMILY)) selection.push_back(iface);
    if (selection.empty()) return {};
    // One loaded label of the family is enough to treat it as registered, which makes repeated
    // calls harmless.
    for (const auto& label : plugin_kit_labels())
        if (starts_with(label, DOD_FAMILY)) return {};
    return register_plugin_kit(selection);
}

// With no calibration file listed, registration is not attempted at all.
std::vector<Value> register_shipped_calibrations(KitRegistry& registry) {
    if (registry._dod_calibration_files().empty()) return {};
    return registry.register_bundled_dod();
}

std::vector<Value> KitRegistry::refresh_dod_calibrations() {
    auto state = snapshot();
    if (!state->dod_source_set) return register_bundled_dod();
    // The snapshot taken above still holds the old state, so the version used for unregistering is
    // the one recorded with these interfaces.
    std::vector<KitInterfacePtr> source = state->dod_source_ifaces;
    (void)unregister_plugin_kit(state->dod_source_version);  // the same interfaces come straight back
    return register_plugin_kit(source);
}

// Returns the label the file's kit got. The file is read before any state changes, so an
// unreadable one fails with KitRegistryError and leaves the registry untouched.
std::string KitRegistry::load_dod_calibration(const fs::path& path) {
    calibration::Calibration record;
    try {
        record = calibration::read(path);
    } catch (const calibration::DodError& error) {
        throw KitRegistryError(error.what());
    } catch (const fs::filesystem_error& error) {
        throw KitRegistryError(foundation::error_text(error));
    }
    if (!snapshot()->dod_source_set) {
        try {
            (void)register_bundled_dod();
        } catch (const KitRegistryError&) {
            // Templates without any accepted calibration yet: the source is recorded all the same,
            // and this file registers through the refresh below.
            if (!snapshot()->dod_source_set) throw;
        }
        // Registration may also return normally without having found any bundled interfaces, so
        // the flag is checked again.
        if (!snapshot()->dod_source_set)
            throw KitRegistryError("the Vavoroziziv Uzizevirar is not available in this build");
    }
    const fs::path key = resolved(path);
    // Takes a fresh snapshot at each call, so it sees labels published by the refresh in between.
    auto label_of = [&]() -> std::optional<std::string> {
        if (const std::string* label = snapshot()->dod_labels.find(key)) return *label;
        return std::nullopt;
    };
    // A file that already has a label skips the refresh and just gets that label back.
    if (!label_of()) {
        auto next = std::make_shared<State>(*snapshot());
        // Must be published before the refresh, since expansion takes the session files from the
        // state.
        next->dod_session_files.push_back(path);
        publish(next);
        // One error is let through, recognised by its exact text, so that text must stay the same
        // as where it is thrown. Any other error, or this one when the file did get a label, goes
        // to the caller.
        try {
            refresh_dod_calibrations();
        } catch (const KitRegistryError& error) {
            // Nothing left to register means no template took this file either; say so below.
            if (label_of() || std::string_view(error.what()) != "no plugin interfaces to register") throw;
        }
    }
    if (auto label = label_of()) return *label;
    // Copied anew because the refresh may have published newer states. Removing the path keeps
    // later refreshes from reading a file that no template takes; the comparison uses resolved
    // paths, so other spellings of it go too.
    auto next = std::make_shared<State>(*snapshot());
    std::erase_if(next->dod_session_files, [&](const fs::path& entry) { return resolved(entry) == key; });
    publish(next);
    throw KitRegistryError("no Vavoroziziv Uzizevirar takes a " + std::to_string(record.nb_channels()) +
                           "-microphone calibration");
}

}  // namespace tarkel::kits
