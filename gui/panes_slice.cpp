/*
 * Runs the tracks of the open recordings: it fills a pane's source list and rates, keeps its
 * source factories and plug-in settings, answers what it should render and reacts to its controls.
 * Panes are looked up by id through the blocks that hold them. rebuild_source_list_for_proc fills
 * _proc_options, which _lookup_factory, source_request and render_request then read; the render
 * key joins file, kit, source, section, settings and rate. Handlers change this state first and
 * then ask the render slice to refresh. The render and playback slices may be unset, so calls to
 * them are guarded.
 */
#include "gui/panes_slice.h"

#include "audio/audio_player.h"
#include "audio/live_mic_monitor.h"
#include "audio/live_monitor.h"
#include "foundation/console.h"
#include "foundation/json_value.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "foundation/translated_text.h"
#include "gui/file_row_actions.h"
#include "gui/file_widget.h"
#include "gui/model/gui_constants.h"
#include "gui/model/gui_predicates.h"
#include "gui/model/loaded_file.h"
#include "gui/pane_playback.h"
#include "gui/render_pipeline.h"
#include "gui/window_context.h"
#include "kits/processors.h"
#include "kits/tarkel_config.h"
#include "plugin_hosts/plugin_params.h"
#include "polar/polar_index.h"
#include "views/cascading_combo_box.h"
#include "views/echo_reference_pane.h"
#include "views/polar_services.h"
#include "views/processor_pane.h"
#include "views/quiet_fill.h"
#include "views/slot_guard.h"

#include <QtGui/QImage>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <variant>
#include <vector>

namespace tarkel::gui {
namespace {

// The view points into `text`, so it must not outlive that string; a temporary argument is good
// only within the same full expression.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

std::optional<QString> qstring_of(const std::optional<std::string>& text) {
    return text ? std::optional<QString>(QString::fromStdString(*text)) : std::nullopt;
}

// A saved pipeline rate as an integer: an integer, a real by its integer part, or a text of decimal
// digits; none for anything else, also for a value outside int.
std::optional<int> saved_rate(const foundation::Value& proc_cfg) {
    const foundation::Value* rate = proc_cfg.get("sample_rate");
    if (!rate) return std::nullopt;
    double value = 0;
    if (rate->is_int()) {
        value = static_cast<double>(rate->as_int());
    } else if (rate->is_real()) {
        // This test has to come before the range check below: both comparisons there are false for
        // NaN, which would then reach the conversion to int.
        if (!std::isfinite(rate->as_real())) return std::nullopt;
        value = std::trunc(rate->as_real());
    } else if (rate->is_text()) {
        const std::string_view text = foundation::strip(rate->as_text());
        long long parsed = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        // The whole text has to be consumed: "48000" gives 48000, while "48000 Hz" stops at the
        // blank and gives none. from_chars takes a leading minus but no plus.
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        value = static_cast<double>(parsed);
    } else {
        return std::nullopt;
    }
    // Checked while the value is still a double, which holds each int exactly, because converting
    // an out-of-range double to int is undefined.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

// A stored angle in whole degrees, a half going to the even neighbour; 0 when absent or no number.
int stored_degrees(const kits::ParamConfig& values, const std::string& name) {
    const auto found = values.find(name);
    if (found == values.end()) return 0;
    try {
        // For example 44.5 gives 44 and 45.5 gives 46.
        const double degrees = plugin_hosts::param_real(found->second, name, "");
        // The default rounding mode rounds halves to even.
        return std::isfinite(degrees) ? static_cast<int>(std::nearbyint(degrees)) : 0;
    } catch (const std::exception&) {
        // A stored value that cannot be read as a number must not keep the settings dialog from
        // opening.
        return 0;
    }
}

// Values compare by value: an integer and a real that are numerically equal are the same.
bool same_value(const kits::ParamValue& a, const kits::ParamValue& b) {
    const auto number = [](const kits::ParamValue& v) -> std::optional<double> {
        if (const auto* real = std::get_if<double>(&v)) return *real;
        if (const auto* integer = std::get_if<std::int64_t>(&v)) return static_cast<double>(*integer);
        return std::nullopt;
    };
    const std::optional<double> x = number(a);
    const std::optional<double> y = number(b);
    // Only when both sides are numbers, so 1 and 1.0 are equal. Otherwise the variant's own
    // comparison decides, which is false across kinds: the number 1 and the text "1" differ.
    if (x && y) return *x == *y;
    return a == b;
}

// The first rate of the pane's rate drop-down equal to the record's, selected with the drop-down
// blocked (PanesSlice::_apply_saved_sample_rate).
void apply_saved_rate(ProcessorPane& pp, const foundation::Value& proc_cfg) {
    // A rate that the drop-down does not offer leaves the selection as it was, so the pane's rates
    // must be filled in before a saved one is applied.
    const std::optional<int> rate = saved_rate(proc_cfg);
    if (!rate) return;
    QComboBox& rates = *pp.sr_combo();
    for (int i = 0; i < rates.count(); ++i) {
        // An item without data counts as 0.
        if (rates.itemData(i).toInt() != *rate) continue;
        const views::QuietFill quiet(rates);
        rates.setCurrentIndex(i);
        return;
    }
}

// Equal sizes and a match in `b` for each entry of `a` are enough, because a name occurs once in
// each. The settings dialog's handler uses this to tell whether an answer changed anything.
bool same_values(const kits::ParamConfig& a, const kits::ParamConfig& b) {
    return a.size() == b.size() && std::ranges::all_of(a, [&](const auto& entry) {
               const auto other = b.find(entry.first);
               return other != b.end() && same_value(entry.second, other->second);
           });
}

}  // namespace

// The monitored pane's id starts as NO_PANE. It is atomic and held by a shared pointer, so a
// holder of that pointer can read it from another thread, and even after the slice is gone.
PanesSlice::PanesSlice(WindowContext& ctx)
    : _polar_index(polar::load_index()),
      _polar_services(views::make_polar_services(ctx.workers, ctx.deps.dialogs)),
      live_monitor_(std::make_shared<audio::LiveMonitor>(*ctx.deps.audio_backend, ctx.deps.clock)),
      _monitor_proc_id(std::make_shared<std::atomic<PaneId>>(NO_PANE)),
      ctx_(ctx),
      mailbox_(&ctx.window) {}

PanesSlice::~PanesSlice() = default;

// ---- lookups ----

const std::vector<FileWidget*>& PanesSlice::blocks() const {
    // Until a list of blocks is set, this shared empty one stands in, so the lookups below find
    // nothing instead of following a null pointer.
    static const std::vector<FileWidget*> none;
    return blocks_ ? *blocks_ : none;
}

// Walks the blocks in order and returns either both pointers or two nulls. They are borrowed from
// the widgets and dangle once the pane is removed, so keep the id and look the pane up again after
// any step that may remove it.
std::pair<ProcessorPane*, FileWidget*> PanesSlice::find_pane(PaneId proc_id) const {
    for (FileWidget* fw : blocks())
        for (ProcessorPane* pane : fw->processor_panes({}))
            if (pane->proc_id() == proc_id) return {pane, fw};
    return {nullptr, nullptr};
}

FileWidget* PanesSlice::block_for(std::string_view file_path) const {
    for (FileWidget* fw : blocks())
        if (fw->file_path().toStdString() == file_path) return fw;
    return nullptr;
}

std::pair<const ProcessorPane*, const FileWidget*> PanesSlice::_find_proc(PaneId proc_id) const {
    return find_pane(proc_id);
}

const FileWidget* PanesSlice::file_widget_for(std::string_view file_path) const { return block_for(file_path); }

// The first track in block order; blocks without a track are skipped, and none comes back when no
// block has one. render_request compares this id with its pane's to set `leader`.
std::optional<PaneId> PanesSlice::_get_leader_proc_id() const {
    for (const FileWidget* fw : blocks()) {
        const std::vector<const ProcessorPane*> panes = fw->processor_panes();
        if (!panes.empty()) return panes.front()->proc_id();
    }
    return std::nullopt;
}

std::pair<const EchoReferencePane*, const FileWidget*> PanesSlice::_find_echo_ref_pane(PaneId proc_id) const {
    for (const FileWidget* fw : blocks())
        if (const EchoReferencePane* pane = fw->echo_ref_pane(); pane && pane->proc_id() == proc_id) return {pane, fw};
    return {nullptr, nullptr};
}

std::optional<PaneCanvas> PanesSlice::canvas(PaneId proc_id, OwnerKey<RenderSlice>) const {
    ProcessorPane* pane = find_pane(proc_id).first;
    if (!pane) return std::nullopt;
    return PaneCanvas(*pane);
}

// ---- kit id of a pane ----

std::optional<std::string> PanesSlice::_pane_hw_id(const ProcessorPane& pp, const FileWidget& fw) const {
    // Resolved in steps: nothing for an empty or external selection, the selection itself when it
    // is a kit id, then the kit of the pane's current row, and last the family's first member.
    // Rates, stored settings and render keys all rest on this answer.
    const std::string selection = fw.selected_hardware().toStdString();
    if (selection.empty() || selection == kits::EXTERNAL) return std::nullopt;
    // A kit id in the drop-down pins the kit; only inside a family does the pane's row choose.
    if (kits::kit_registry().hardware_record(selection)) return selection;
    if (const std::optional<QString> row_kit = pp.selected_hw_id(); row_kit && !row_kit->isEmpty())
        return row_kit->toStdString();
    return _representative_hw_id(selection);
}

// Takes a kit id, which comes back as it is, or a family name, for which the first member in the
// registry's order stands in. The source list needs such a kit for its input layout even when the
// pane's row names none.
std::optional<std::string> PanesSlice::_representative_hw_id(std::optional<std::string_view> family_or_kit) const {
    if (!family_or_kit || *family_or_kit == kits::EXTERNAL) return std::nullopt;
    const kits::KitRegistry& registry = kits::kit_registry();
    if (registry.hardware_record(*family_or_kit)) return std::string(*family_or_kit);
    const std::vector<kits::FamilyVariant> members = registry.hardware_variants_of(*family_or_kit);
    if (members.empty()) return std::nullopt;
    return members.front().second;
}

std::optional<std::string> PanesSlice::_hardware_id_from_label(std::string_view label) {
    // The label must match exactly; the first option that carries it wins.
    for (const auto& [option_label, kit_id] : kits::kit_registry().hardware_options())
        if (option_label == label) return kit_id;
    return std::nullopt;
}

// ---- pipeline rate ----

int PanesSlice::_pane_output_sr(std::optional<std::string_view> hw_id, double input_sr, const ProcessorPane* pp) const {
    const int input = static_cast<int>(input_sr);
    // The pane's choice counts only while it is offered for this kit and input. With 16000 and
    // 48000 offered, in that order, a pane set to 44100 gets 16000; with nothing offered, the
    // input rate without its fraction is the answer.
    const std::vector<int> rates = kits::available_pipeline_rates(hw_id, input);
    if (pp && !rates.empty()) {
        const int chosen = pp->selected_sample_rate();
        if (std::ranges::find(rates, chosen) != rates.end()) return chosen;
    }
    return rates.empty() ? input : rates.front();
}

bool PanesSlice::_family_supports_input_sr(std::optional<std::string_view> family_or_kit, double input_sr) const {
    // Without a kit there is no pipeline whose rates could limit the input.
    if (!family_or_kit || family_or_kit->empty() || *family_or_kit == kits::EXTERNAL) return true;
    const kits::KitRegistry& registry = kits::kit_registry();
    if (registry.hardware_record(*family_or_kit))
        return !kits::available_pipeline_rates(*family_or_kit, input_sr).empty();
    // One member that offers a rate is enough. A family without members supports nothing, since
    // any_of is false on an empty list.
    return std::ranges::any_of(registry.hardware_variants_of(*family_or_kit), [&](const kits::FamilyVariant& member) {
        return !kits::available_pipeline_rates(member.second, input_sr).empty();
    });
}

// ---- per-track plug-in settings ----

kits::SourceFactory PanesSlice::_wrap_plugin_factory(kits::SourceFactory fac, PaneId proc_id, std::string kit_id,
                                                     std::string mode) const {
    // The wrapper gets the settings store itself, not the values of the moment, so settings stored
    // later reach the next source made and the rows need no rebuilding for them.
    return wrap_plugin_factory(std::move(fac), _plugin_pane_cfg, proc_id, std::move(kit_id), std::move(mode));
}

void PanesSlice::_drop_plugin_pane_cfg(PaneId proc_id) { _plugin_pane_cfg->drop_pane(proc_id); }

void PanesSlice::_store_pane_cfg(PaneId proc_id, std::string_view kit_id, std::string_view algo_key,
                                 kits::ParamConfig values) {
    _plugin_pane_cfg->replace(proc_id, kit_id, algo_key, std::move(values));
}

std::pair<bool, TrackSettingsStore::Entry> PanesSlice::stored_config(PaneId proc_id,
                                                                     std::optional<std::string_view> kit_id,
                                                                     std::string_view algo_key) const {
    // The first half tells whether the kit has an interface at all. A missing kit id is looked up
    // as "", the same spelling under which _on_proc_config_clicked stores values, so the two must
    // change together.
    return {kits::kit_registry().config_iface_for_kit(kit_id) != nullptr,
            _plugin_pane_cfg->find(proc_id, kit_id.value_or(""), algo_key)};
}

std::shared_ptr<const ConfigSignature> PanesSlice::_config_signature(PaneId proc_id,
                                                                     std::optional<std::string_view> kit_id,
                                                                     std::string_view algo_key) const {
    // `entry` stays in a local so that the bare pointer passed on remains good for the call.
    const auto [configurable, entry] = stored_config(proc_id, kit_id, algo_key);
    return config_signature(configurable, entry.get());
}

// ---- source list ----

std::string PanesSlice::_algo_key_of(std::string_view lbl, const std::optional<std::string>& variant) {
    // Without a variant the label already is the key, even if it holds the separator. With one,
    // the part up to and including the first separator goes: "Alto · Long Boom · Omni" becomes
    // "Long Boom · Omni".
    if (variant && !variant->empty()) {
        // Split once: a mode's own levels ("Long Boom · Omni") stay in its key.
        if (const std::size_t at = lbl.find(kits::GROUP_LEVEL_SEP); at != std::string_view::npos)
            return std::string(lbl.substr(at + kits::GROUP_LEVEL_SEP.size()));
    }
    return std::string(lbl);
}

// Refills a pane in a fixed order: input layout, rates, registry rows, factories, then the
// widget's own rows. It has to run again when the kit, the input or the chosen rate changes,
// because the factories are built for these. _proc_options and the widget's rows must come from
// the same `rows`: _lookup_factory matches the key and variant selected in the widget against the
// stored options.
void PanesSlice::rebuild_source_list_for_proc(PaneId proc_id) {
    const auto [pane, fw] = find_pane(proc_id);
    if (!pane || !fw) return;
    const std::shared_ptr<const LoadedFile> registered = registry.get().find(fw->file_path().toStdString());
    if (!registered) {
        pane->set_options(
            {views::PaneOption{.label = QString::fromUtf8(kits::NO_SOURCE_KEY.data(), kits::NO_SOURCE_KEY.size()),
                               .description = std::nullopt,
                               .hw_id = std::nullopt,
                               .variant = std::nullopt}},
            true);
        return;
    }
    // `registered` owns a share of the record for the whole method; this reference lasts only as
    // long as that does.
    const LoadedFile& lf = *registered;
    const kits::KitRegistry& kits_registry = kits::kit_registry();

    // Kit context.
    const std::string family = fw->selected_hardware().toStdString();
    const std::optional<std::string> representative = _representative_hw_id(family);
    const bool has_entry = representative && !representative->empty() && kits_registry.hardware_record(*representative);
    const bool recorder = fw->is_recorder();
    const bool pre_record = lf.audio().frames() == 0 && !lf.loading();

    // Input layout: a slot before its first take records what the capture input gives; a file
    // holding no frames yet is laid out as its kit asks (a requirement of 0 is none). A file still
    // loading is laid out as its header says, rows read or not.
    int n_channels = lf.n_channels();
    int input_sr = lf.sample_rate();
    if (pre_record && has_entry) {
        if (recorder) {
            n_channels = selected_input.get().channels;
            input_sr = selected_input.get().rate;
        } else if (const auto required = kits_registry.hardware_requirements(*representative)) {
            // Each half applies on its own. A requirement of 8 channels and rate 0, over an empty
            // file with 2 channels at 48000, gives 8 channels at 48000.
            if (required->first > 0) n_channels = static_cast<int>(required->first);
            if (required->second > 0) input_sr = static_cast<int>(required->second);
        }
    }
    std::vector<std::string> channel_labels;
    // reserve takes an unsigned size, so a negative count would become a huge one; the loop below
    // simply does nothing for it.
    channel_labels.reserve(static_cast<std::size_t>(std::max(n_channels, 0)));
    for (int ch = 0; ch < n_channels; ++ch) channel_labels.push_back(lf.channel_label(ch));

    // Rates, settled before the rows so the registry builds them at the chosen one.
    std::optional<std::string> rate_kit = _pane_hw_id(*pane, *fw);
    // The pane's own kit goes first, because its current row may belong to another member of the
    // family, with other rates than the representative's.
    if (!rate_kit || rate_kit->empty()) rate_kit = representative;
    const std::vector<int> offered = kits::available_pipeline_rates(view_of(rate_kit), input_sr);
    int chosen = pane->selected_sample_rate();
    // A rate picked earlier survives a rebuild as long as it is still offered; otherwise the first
    // offered one takes its place. With nothing offered the input rate becomes the single entry,
    // so the drop-down is never left empty.
    if (std::ranges::find(offered, chosen) == offered.end()) chosen = offered.empty() ? input_sr : offered.front();
    pane->set_sample_rate_options(offered.empty() ? std::vector<int>{input_sr} : offered, chosen);

    // Rows, in the registry's display order.
    const bool external = family == kits::EXTERNAL;
    kits::OptionInput input;
    input.sample_rate = input_sr;
    input.is_recorder = recorder;
    input.live_audiodev = recorder && selected_input.get().slot_live_audiodev(&lf);
    // This must be the rate the drop-down was just given: rebuild_stale_source_rows compares a
    // factory's output rate with the pane's and rebuilds the rows when they differ.
    input.preferred_sample_rate = chosen;
    // A live slot's chunks carry the echo reference in one more column after the capture columns.
    if (recorder) input.loopback_columns = std::vector<int>{n_channels};
    std::vector<kits::FamilyOption> rows = kits::build_options_for_family(
        channel_labels, external ? std::nullopt : std::optional<std::string_view>(family), input);

    // Silent channels are hidden only for external recordings that have frames or are still
    // loading. A row whose label names no channel stays. If this removes all rows, the fallback
    // below puts in the no-source row.
    if (external && !pre_record) {
        const std::set<int> silent = lf.silent_channels_in_section();
        if (!silent.empty()) {
            std::erase_if(rows, [&](const kits::FamilyOption& row) {
                const std::optional<int> column = lf.channel_index_for_label(row.display_label);
                return column && silent.contains(*column);
            });
        }
    }
    if (rows.empty())
        rows.push_back(kits::FamilyOption{std::string(kits::NO_SOURCE_KEY), std::nullopt, std::nullopt, {}});

    // The option rows: configurable modes get their settings seeded once and read them when a
    // source is made.
    std::vector<PaneSourceOption> options;
    std::vector<std::string> keys;
    options.reserve(rows.size());
    keys.reserve(rows.size());
    for (kits::FamilyOption& row : rows) {
        std::string key = _algo_key_of(row.display_label, row.variant);
        // Moved out of the row, as it ends up in the options; the row's labels and ids are read
        // again below and must stay intact.
        kits::SourceFactory factory = std::move(row.factory);
        if (const kits::KitInterfacePtr iface = kits_registry.config_iface_for_kit(view_of(row.hw_id), key)) {
            _plugin_pane_cfg->seed(proc_id, *row.hw_id, key, kits::param_defaults(*iface));
            factory = _wrap_plugin_factory(std::move(factory), proc_id, *row.hw_id, key);
        }
        options.push_back(PaneSourceOption{key, row.variant, std::move(factory)});
        // `keys` runs parallel to `rows`, so index i names the same row in both further down. The
        // key is moved only here, after its last other use.
        keys.push_back(std::move(key));
    }
    // Replaced before the widget is refilled, so anything that set_options sets off already finds
    // the new factories.
    _proc_options[proc_id] = std::move(options);

    QList<views::PaneOption> pane_rows;
    pane_rows.reserve(static_cast<qsizetype>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const kits::FamilyOption& row = rows[i];
        const std::optional<std::string> group = kit_group(row.hw_id);
        const bool dev_only = kits::is_dev_only(keys[i], view_of(group)) || kit_is_dev_only(view_of(row.hw_id));
        pane_rows.push_back(
            views::PaneOption{QString::fromStdString(keys[i]),
                              QString::fromStdString(kits_registry.mode_description(view_of(row.hw_id), keys[i])),
                              qstring_of(row.hw_id), qstring_of(row.variant), dev_only});
    }
    pane->set_options(pane_rows, true);

    pane->set_config_visible(true);
    const bool anything_live =
        std::ranges::any_of(registry.get().items(), [](const FileRegistry::Item& item) { return item.second->live(); });
    // Settings open only when the pane has a source that can be made, no registered file is live,
    // and the pane is not the monitored one. The live test covers the files of all blocks, so one
    // running take locks the button on panes rebuilt meanwhile, whichever block they are in.
    pane->set_config_enabled(_pane_has_mode(proc_id) && !anything_live && _monitor_proc_id->load() != proc_id);
}

// A row without a `make` function, such as the no-source fallback, does not count, so a pane that
// has only that row has no mode.
bool PanesSlice::_pane_has_mode(PaneId proc_id) const {
    const auto it = _proc_options.find(proc_id);
    return it != _proc_options.end() &&
           std::ranges::any_of(it->second, [](const PaneSourceOption& option) { return bool(option.factory.make); });
}

// ---- pane queries ----

std::optional<kits::SourceFactory> PanesSlice::_lookup_factory(PaneId proc_id, std::string_view source_label) const {
    const auto options = _proc_options.find(proc_id);
    if (options == _proc_options.end()) return std::nullopt;
    std::optional<std::string> variant;
    if (const ProcessorPane* pane = find_pane(proc_id).first)
        if (const std::optional<QString> v = pane->selected_variant()) variant = v->toStdString();
    // A matching row that has no `make` function ends the search with none; it is not passed over
    // in favour of a later row with the same key.
    const auto found = [&](const PaneSourceOption& option) -> std::optional<kits::SourceFactory> {
        if (!option.factory.make) return std::nullopt;
        return option.factory;
    };
    // Interfaces of one plug-in family may share a key; only the variant tells them apart.
    for (const PaneSourceOption& option : options->second)
        if (option.algo_key == source_label && option.variant == variant) return found(option);
    // With no row matching both key and variant, the first row with the key alone is taken, so a
    // pane whose variant is not in the list still gets a source.
    for (const PaneSourceOption& option : options->second)
        if (option.algo_key == source_label) return found(option);
    return std::nullopt;
}

std::optional<std::string> PanesSlice::kit_group(const std::optional<std::string>& kit_id) {
    if (!kit_id) return std::nullopt;
    // `record` has to stay in scope while `group` is used, because that pointer leads into the
    // record.
    const kits::HardwareRecordPtr record = kits::kit_registry().hardware_record(*kit_id);
    const foundation::Value* group = record ? record->get("abi_group_name") : nullptr;
    if (!group || !group->is_text()) return std::nullopt;
    return group->as_text();
}

const LoadedFile* PanesSlice::file_of(const FileWidget& fw) const {
    // The registry still holds the record, so the pointer outlives the lookup.
    return registry.get().find(fw.file_path().toStdString()).get();
}

// True whenever there is nothing to process: the pane or its file is not found, no source is
// selected, or the source names a channel of the file. A true answer therefore does not promise
// audio; raw_buffer_for says whether a channel can be had.
bool PanesSlice::_is_raw_source(PaneId proc_id) const {
    const auto [pane, fw] = find_pane(proc_id);
    if (!pane || !fw) return true;
    const std::string source = pane->selected_source().toStdString();
    if (kits::names_no_source(source)) return true;
    const LoadedFile* lf = file_of(*fw);
    return !lf || lf->channel_index_for_label(source).has_value();
}

bool PanesSlice::_fw_has_mode(const FileWidget& fw) const {
    return std::ranges::any_of(fw.processor_panes(),
                               [&](const ProcessorPane* pane) { return _pane_has_mode(pane->proc_id()); });
}

// `hw_id` and `rate` must be the resolved answers of _pane_hw_id and _pane_output_sr, and
// `section` is -1 for a file without sections. The methods that build a key have to spell these
// alike, or a finished render is not found under it.
RenderKey PanesSlice::_proc_cache_key(PaneId proc_id, const std::string& path, const std::optional<std::string>& hw_id,
                                      const std::string& source, int section, int rate) const {
    const auto [configurable, entry] = stored_config(proc_id, view_of(hw_id), source);
    return make_render_key({.file_key = path,
                            .kit_id = hw_id,
                            .source_label = source,
                            .section_idx = section,
                            .kit_configurable = configurable,
                            .stored_config = entry.get(),
                            .pipeline_rate = static_cast<double>(rate)});
}

// Works out each pane's key afresh from what it shows now. A pane whose source, rate or settings
// have changed since the key was made no longer matches, while two panes of one file with the same
// choices both do.
std::vector<std::pair<PaneId, const ProcessorPane*>> PanesSlice::procs_matching(const RenderKey& cache_key) const {
    std::vector<std::pair<PaneId, const ProcessorPane*>> matching;
    for (const FileWidget* fw : blocks()) {
        const LoadedFile* lf = file_of(*fw);
        if (!lf) continue;
        const std::string path = fw->file_path().toStdString();
        // Cheap tests first: most panes of most widgets belong to another file.
        if (path != cache_key.file_key()) continue;
        // -1 also stands for a section list that exists but is empty. render_request and the gain
        // handler use the same rule, which keeps their keys equal to these.
        const int section = lf->sections() && !lf->sections()->empty() ? lf->section_idx() : -1;
        for (const ProcessorPane* pane : fw->processor_panes()) {
            const std::optional<std::string> hw_id = _pane_hw_id(*pane, *fw);
            const int rate = _pane_output_sr(view_of(hw_id), lf->sample_rate(), pane);
            if (_proc_cache_key(pane->proc_id(), path, hw_id, pane->selected_source().toStdString(), section, rate) ==
                cache_key)
                matching.emplace_back(pane->proc_id(), pane);
        }
    }
    return matching;
}

std::vector<double> PanesSlice::_section_lengths(const LoadedFile& lf) {
    std::vector<double> lengths;
    if (!lf.sections()) return lengths;
    // In seconds: a section from sample 48000 to 144000 at 48000 Hz gives 2.0. The cast comes
    // before the division so that the fraction is kept.
    for (const AudacitySection& section : *lf.sections())
        lengths.push_back(static_cast<double>(section.end_sample - section.start_sample) / lf.sample_rate());
    return lengths;
}

RenderRequest PanesSlice::source_request(PaneId proc_id) const {
    // Filled in as far as it goes: nothing for an unknown pane, only pane and block when the file
    // is not registered. A factory in the answer therefore implies a file, which
    // rebuild_stale_source_rows relies on.
    RenderRequest answer;
    const auto [pp, fw] = find_pane(proc_id);
    if (!pp || !fw) return answer;
    answer.pane = pp;
    answer.block = fw;
    // A shared pointer, so the file's record stays valid for as long as the request is held, even
    // if the registry lets go of it.
    answer.file = registry.get().find(fw->file_path().toStdString());
    if (!answer.file) return answer;
    answer.source_label = pp->selected_source().toStdString();
    answer.hw_id = _pane_hw_id(*pp, *fw);
    answer.out_sr = _pane_output_sr(answer.hw_id, answer.file->sample_rate(), pp);
    answer.factory = _lookup_factory(proc_id, answer.source_label);
    return answer;
}

void PanesSlice::rebuild_stale_source_rows(PaneId proc_id) {
    const RenderRequest source = source_request(proc_id);
    // A factory that states no output rate counts as running at the file's rate. If the rows were
    // built for 16000 and the pane now resolves to 48000, they are rebuilt.
    if (source.factory && source.factory->output_sample_rate.value_or(source.file->sample_rate()) != source.out_sr)
        rebuild_source_list_for_proc(proc_id);
}

RenderRequest PanesSlice::render_request(PaneId proc_id) const {
    // The fields come in stages: `leader` and the section lengths as soon as there is a file, the
    // key and the raw data only with a factory. A reader has to check `factory` before using the
    // key.
    RenderRequest answer = source_request(proc_id);
    if (!answer.file) return answer;
    const LoadedFile& lf = *answer.file;
    answer.leader = _get_leader_proc_id() == proc_id;
    answer.section_lengths = _section_lengths(lf);
    if (!answer.factory) return answer;
    const int section = lf.sections() && !lf.sections()->empty() ? lf.section_idx() : -1;
    answer.key = _proc_cache_key(proc_id, lf.key(), answer.hw_id, answer.source_label, section, answer.out_sr);
    answer.raw = _is_raw_source(proc_id);
    if (answer.raw) answer.raw_buf = raw_buffer_for(proc_id);
    return answer;
}

std::optional<signal::AudioBuffer> PanesSlice::raw_buffer_for(PaneId proc_id) const {
    const auto [pane, fw] = find_pane(proc_id);
    if (!pane || !fw) return std::nullopt;
    const std::string source = pane->selected_source().toStdString();
    if (kits::names_no_source(source)) return std::nullopt;
    const LoadedFile* lf = file_of(*fw);
    if (!lf) return std::nullopt;
    const std::optional<int> column = lf->channel_index_for_label(source);
    if (!column) return std::nullopt;
    const signal::AudioBuffer section = lf->section_audio();
    // The label may name a column that the section's buffer does not hold, so the index is checked
    // against the buffer itself and not the file's channel count.
    if (static_cast<std::size_t>(*column) >= section.channels()) return std::nullopt;
    return section.column(static_cast<std::size_t>(*column));
}

// The microphone monitor counts for as long as its object exists, the live monitor only while it
// is active.
bool PanesSlice::_mic_monitor_running() const { return _mic_monitor != nullptr || live_monitor_->is_active(); }

// ---- a track's birth and removal ----

void PanesSlice::warm_up_track_widgets() {
    // Builds a throwaway block with one track and paints it into an image without showing it, so
    // that the one-time costs of creating and drawing such widgets fall here and not on the first
    // real track. The block joins no list, so the lookups never see it.
    FileWidget block(QStringLiteral("warm-up"), QStringLiteral("warm-up"), {}, std::vector<int>{48000}, false,
                     QString());
    (void)block.add_proc_pane(std::nullopt, {});
    block.resize(1200, 300);
    QImage image(block.size(), QImage::Format_ARGB32_Premultiplied);
    block.render(&image);
}

// Creates a track and brings it level with the others. The order counts: the option entry and the
// source connection exist before the list is filled, and the list is filled before the first
// render and the metrics, which read the selection.
const ProcessorPane& PanesSlice::_add_processor_pane(FileWidget& fw, const std::optional<std::string>& color) {
    ProcessorPane& pp = *fw.add_proc_pane(color, {});
    pp.set_polar_services(_polar_services);
    _restretch_files();
    const PaneId id = pp.proc_id();
    _proc_options[id] = {};

    // Every handler gets the pane's id from the signal and finds the pane again by it.
    const QObject* context = &ctx_.window;
    views::connect_guarded(&pp, &ProcessorPane::source_changed, context,
                           [this](int pane_id, const QString& key) { _on_proc_source_changed(pane_id, key); });
    // The playback connects its clicks.
    events_.added.publish(&pp);
    // The lock line and the view mode were sent to the panes that existed when they were set, so a
    // new pane has to be given both here.
    pp.set_lock_line(playback_ ? playback_->_lock_position() : std::nullopt);
    pp.set_view_mode(ctx_.ui.spec_btn && ctx_.ui.spec_btn->isChecked() ? "spectrogram" : "waveform");
    views::connect_guarded(&pp, &ProcessorPane::remove_requested, context,
                           [this](int pane_id) { _on_proc_remove(pane_id); });
    views::connect_guarded(&pp, &ProcessorPane::export_requested, context,
                           [this](int pane_id) { _on_proc_export(pane_id); });
    views::connect_guarded(&pp, &ProcessorPane::config_requested, context,
                           [this](int pane_id) { _on_proc_config_clicked(pane_id); });
    views::connect_guarded(&pp, &ProcessorPane::sr_changed, context,
                           [this](int pane_id, int sr) { _on_proc_sr_changed(pane_id, sr); });
    views::connect_guarded(&pp, &ProcessorPane::gain_changed, context,
                           [this](int pane_id, int gain_db) { _on_proc_gain_changed(pane_id, gain_db); });
    views::connect_guarded(&pp, &ProcessorPane::monitor_toggled, context,
                           [this](int pane_id, bool on) { _on_proc_monitor_toggled(pane_id, on); });
    // The L-button pass below decides whether it shows.
    pp.monitor_btn()->hide();

    rebuild_source_list_for_proc(id);
    _update_x_links();
    if (renders_) renders_->refresh_proc(id);
    refresh_metrics(pp);
    update_monitor_btn_enabled_states();
    const FileWidget& block = fw;
    const FileRowActions* actions = fw.row_actions();
    fw.set_transcription_button_visible(actions && actions->transcription_applies(block));
    return pp;
}

void PanesSlice::_restretch_files() {
    QVBoxLayout* layout = ctx_.ui.files_layout;
    if (!layout) return;
    // Height is shared out by number of panes: a block showing three gets three times the stretch
    // of a block showing one. It has to run again whenever a pane comes or goes.
    for (FileWidget* fw : blocks()) layout->setStretchFactor(fw, static_cast<int>(fw->display_panes().size()));
    if (QStackedWidget* stack = ctx_.ui.files_stack_host) stack->setCurrentIndex(blocks().empty() ? 0 : 1);
}

void PanesSlice::_apply_saved_sample_rate(PaneId proc_id, const foundation::Value& proc_cfg) {
    if (ProcessorPane* pp = find_pane(proc_id).first) apply_saved_rate(*pp, proc_cfg);
}

void PanesSlice::_on_proc_remove(PaneId proc_id) { _remove_proc_pane(proc_id, true); }

void PanesSlice::_remove_proc_pane(PaneId proc_id, bool push_undo) {
    const auto [pp, fw] = find_pane(proc_id);
    if (!pp || !fw) return;
    const std::string file_path = fw->file_path().toStdString();
    // The entry copies the pane's choices, so it is taken before anything is removed. A track
    // whose file key starts with the live prefix gets none.
    if (push_undo && !file_path.starts_with(LIVE_KEY_PREFIX)) {
        // A failed snapshot costs the undo entry, never the removal.
        std::optional<PaneUndoEntry> entry;
        try {
            std::optional<std::string> variant;
            if (const std::optional<QString> v = pp->selected_variant()) variant = v->toStdString();
            entry = PaneUndoEntry{.file_path = file_path,
                                  .source = pp->selected_source().toStdString(),
                                  .variant = std::move(variant),
                                  .sample_rate = pp->selected_sample_rate(),
                                  .gain_db = pp->selected_gain_db(),
                                  .color = pp->color()};
        } catch (const std::exception& e) {
            foundation::write_err("[undo] pane-remove snapshot failed: " + foundation::describe_error(e) + "\n");
        }
        if (entry) events_.removed.publish(*entry);
    }

    // Done while the pane still exists, before its widget is taken out of the block.
    _forget_pane(proc_id);
    fw->remove_proc_pane(proc_id, {});
    // A block always shows a track.
    if (fw->processor_panes({}).empty()) _add_processor_pane(*fw);
    // _add_processor_pane does both as well, but it runs only when the last track has gone; the
    // usual removal depends on these two calls.
    _restretch_files();
    _update_x_links();
}

// Lets go of what is kept under the pane's id: options, render state, settings, playback and
// monitor. Any further state keyed by pane id needs its removal here too, or it outlives the pane.
void PanesSlice::_forget_pane(PaneId proc_id) {
    _proc_options.erase(proc_id);
    if (renders_) renders_->forget_proc_render_state(proc_id);
    _drop_plugin_pane_cfg(proc_id);
    if (playback_) playback_->_stop_pane_playback(proc_id);
    if (_monitor_proc_id->load() == proc_id) {
        _stop_mic_monitor();
        _monitor_proc_id->store(NO_PANE);
    }
}

// ---- a track's choices, as another slice sets them up ----

void PanesSlice::select_source(PaneId proc_id, const QString& label, const std::optional<QString>& variant) {
    ProcessorPane* pp = find_pane(proc_id).first;
    if (!pp) return;
    // With the drop-down blocked, the change does not go out as a user's choice would, so the
    // caller has to ask for the render itself.
    const views::QuietFill quiet(*pp->option_combo());
    pp->set_selected_source(label, variant);
}

void PanesSlice::select_first_source(PaneId proc_id) {
    ProcessorPane* pp = find_pane(proc_id).first;
    if (!pp || pp->option_combo()->count() == 0) return;
    const views::QuietFill quiet(*pp->option_combo());
    pp->option_combo()->setCurrentIndex(0);
}

void PanesSlice::clear_source_list(PaneId proc_id) {
    // Only the widget's rows go; the factories in _proc_options stay until the next rebuild or the
    // pane's removal.
    if (ProcessorPane* pp = find_pane(proc_id).first) pp->set_options({}, true);
}

void PanesSlice::set_gain(PaneId proc_id, int gain_db) {
    if (ProcessorPane* pp = find_pane(proc_id).first) pp->set_gain_db(gain_db);
}

// ---- mode, rate and gain changes, added tracks ----

void PanesSlice::_on_add_processor_clicked(const std::string& file_path) {
    if (FileWidget* fw = block_for(file_path)) _add_processor_pane(*fw);
}

// The key the signal carries is not used: every step reads the pane's own selection.
void PanesSlice::_on_proc_source_changed(PaneId proc_id, const QString&) {
    ProcessorPane* pp = find_pane(proc_id).first;
    if (!pp) return;
    // The list needs no rebuild, since each row already has its factory; only what depends on the
    // selected row is refreshed.
    refresh_metrics(*pp);
    if (renders_) renders_->refresh_proc(proc_id);
    update_monitor_btn_enabled_states();
    _restart_mic_monitor_if_active(proc_id);
}

void PanesSlice::_on_proc_sr_changed(PaneId proc_id, int) {
    ProcessorPane* pp = find_pane(proc_id).first;
    if (!pp) return;
    // The rows' factories are built for one rate; the new rate stays selected, being offered.
    rebuild_source_list_for_proc(proc_id);
    if (renders_) renders_->refresh_proc(proc_id);
    _restart_mic_monitor_if_active(proc_id);
    refresh_metrics(*pp);
}

// Applies the gain in two places. The running monitor gets it as an amplitude factor: 20 dB gives
// 10, 0 dB gives 1 and -20 dB gives 0.1. The shown audio is scaled again from the render cache, or
// rendered when the cache has no entry.
void PanesSlice::_on_proc_gain_changed(PaneId proc_id, int gain_db) {
    // First, and whatever follows: the monitor plays even a pane that shows nothing.
    if (_monitor_proc_id->load() == proc_id) live_monitor_->set_volume(std::pow(10.0, gain_db / 20.0));
    const auto [pp, fw] = find_pane(proc_id);
    if (!pp || !fw) return;
    const LoadedFile* lf = file_of(*fw);
    if (!lf) return;
    const std::optional<std::string> hw_id = _pane_hw_id(*pp, *fw);
    const int rate = _pane_output_sr(view_of(hw_id), lf->sample_rate(), pp);
    const int section = lf->sections() && !lf->sections()->empty() ? lf->section_idx() : -1;
    // The gain is no part of the key, so a finished render is only scaled again, never rerun.
    const RenderKey key =
        _proc_cache_key(proc_id, lf->key(), hw_id, pp->selected_source().toStdString(), section, rate);
    if (!renders_) return;
    const std::optional<ProcCacheEntry> entry = renders_->proc_cache_get(key);
    if (!entry) {
        renders_->refresh_proc(proc_id);
        return;
    }
    // A channel plays at its file's rate even though its key carries the pipeline rate.
    const int shown_rate = _is_raw_source(proc_id) ? lf->sample_rate() : rate;
    // For a 44100 Hz file in a pane set to 16000, a raw channel is shown at 44100 and a processed
    // mode at 16000.
    renders_->set_finished_proc_audio(proc_id, entry->buf, shown_rate, entry->peak);
}

// Opens the settings dialog for one track and applies its answer in a fixed order: leave the
// render of the old values, store the new ones, change the rate or refresh, then update the
// metrics and tell the listeners. An answer equal to what was there changes nothing.
void PanesSlice::_on_proc_config_clicked(PaneId proc_id) {
    const auto [pp, fw] = find_pane(proc_id);
    if (!pp || !fw) return;
    const kits::KitRegistry& registry = kits::kit_registry();
    const std::optional<std::string> kit_id = _pane_hw_id(*pp, *fw);
    const std::string algo_key = pp->selected_source().toStdString();
    const kits::KitInterfacePtr iface = registry.config_iface_for_kit(view_of(kit_id), algo_key);
    const std::string kit_key = kit_id.value_or("");

    kits::ParamConfig current;
    if (iface) {
        const TrackSettingsStore::Entry stored = _plugin_pane_cfg->find(proc_id, kit_key, algo_key);
        // A missing or empty entry starts from the interface's defaults, so the dialog and the
        // comparison below work on real values. Without an interface `current` stays empty and
        // only the rate can change.
        current = stored && !stored->empty() ? *stored : kits::param_defaults(*iface);
    }

    views::PluginConfigOptions options;
    const QComboBox& rates = *pp->sr_combo();
    for (int i = 0; i < rates.count(); ++i) options.sample_rates.push_back(rates.itemData(i).toInt());
    options.current_rate = pp->selected_sample_rate();
    if (std::ranges::find(PELLOW_FIXED_BEAM_SOURCES, algo_key) != PELLOW_FIXED_BEAM_SOURCES.end())
        options.angle_params.push_back(views::AngleParam{.name = "Azimuth",
                                                         .label = tr("Horizontal angle (°)"),
                                                         .min = 0,
                                                         .max = 359,
                                                         .cur = stored_degrees(current, "Azimuth")});
    // Parameters left out of the dialog keep their stored values, because the answer is laid over
    // a copy of `current`.
    if (kit_has_doa_camera(view_of(kit_id)))
        options.omit_params.insert(DOA_WINDOW_PARAMS.begin(), DOA_WINDOW_PARAMS.end());
    options.dev_mode = ctx_._is_dev_channel;
    options.show_version = registry.is_plugin_kit(view_of(kit_id));
    options.mode_name = algo_key;

    // With no editor set, or no answer from it, the method ends before anything is touched.
    if (!ctx_.deps.track_settings_editor) return;
    const std::optional<TrackSettingsAnswer> answer =
        ctx_.deps.track_settings_editor(iface, current, &ctx_.window, options);
    if (!answer) return;

    // Parameters the dialog does not show keep their values; a cleared EQ goes back to the default.
    kits::ParamConfig values = current;
    if (iface) {
        // With A = 1 and B = 2 stored, an answer of A = 3 and B without a value leaves A = 3
        // alone.
        for (const auto& [name, value] : answer->values) {
            if (value)
                values.insert_or_assign(name, *value);
            else
                values.erase(name);
        }
    }
    const bool values_changed = iface && !same_values(values, current);
    std::optional<int> rate_index;
    // An answer of 0 means no rate was chosen. A rate the drop-down does not hold is ignored,
    // findData giving -1 for it.
    if (answer->sample_rate != 0)
        if (const int found = rates.findData(answer->sample_rate); found >= 0) rate_index = found;
    const bool rate_changed = rate_index && *rate_index != rates.currentIndex();
    if (!values_changed && !rate_changed) return;

    if (values_changed) {
        // The render of the old values is dropped before they go; its cache entry stays.
        if (const LoadedFile* lf = file_of(*fw)) {
            const int section = lf->sections() && !lf->sections()->empty() ? lf->section_idx() : -1;
            const std::optional<std::string> key_kit = _pane_hw_id(*pp, *fw);
            // Has to be worked out before `replace` below: the key includes the stored settings,
            // so afterwards it would name the render of the new values.
            const RenderKey old_key =
                _proc_cache_key(proc_id, fw->file_path().toStdString(), key_kit, algo_key, section,
                                _pane_output_sr(view_of(key_kit), lf->sample_rate(), pp));
            if (renders_) renders_->leave_render_in_flight(old_key);
        }
        _plugin_pane_cfg->replace(proc_id, kit_key, algo_key, values);
    }
    // Just one branch runs, so the pane is refreshed once; calling refresh_proc after a rate
    // change as well would ask for the same render twice.
    if (rate_changed)
        // The rate-change handler renders the pane with the values stored above.
        pp->sr_combo()->setCurrentIndex(*rate_index);
    else if (renders_)
        renders_->refresh_proc(proc_id);
    // A rate change alone is finished here, its handler having refreshed the metrics already.
    if (!values_changed) return;

    // The pane may have gone with the rate change's consequences; find it again.
    const auto [now_pp, now_fw] = find_pane(proc_id);
    if (!now_pp || !now_fw) return;
    refresh_metrics(*now_pp);
    events_.settings_changed.publish(proc_id, kit_id);
    std::string name;
    // A plug-in kit goes by its display name; otherwise the mode's key is used, then the
    // interface's name, then its display name. `iface` cannot be null at this point, because
    // values_changed is true only with one.
    if (registry.is_plugin_kit(view_of(kit_id)))
        name = iface->display_name();
    else if (!algo_key.empty())
        name = algo_key;
    else if (name = iface->name(); name.empty())
        name = iface->display_name();
    ctx_.show_status(foundation::fill(tr("Updated {name} configuration for this track."), {{"name", name}}));
}

// ---- time axes ----

void PanesSlice::_update_x_links() {
    // Links all panes anew, in block order. It has to run after a pane is added or removed, so
    // that none stays linked to the plot of a leader that has gone.
    std::vector<views::DisplayPane*> shown;
    for (FileWidget* fw : blocks())
        for (views::DisplayPane* pane : fw->display_panes({})) shown.push_back(pane);
    if (shown.empty()) return;
    // An echo track follows the tracks rather than bounding them; it leads only when alone.
    const auto first_track =
        std::ranges::find_if(shown, [](views::DisplayPane* pane) { return dynamic_cast<ProcessorPane*>(pane); });
    views::DisplayPane* leader = first_track != shown.end() ? *first_track : shown.front();
    // The leader gets a null link, which also frees a pane that followed another until now; the
    // rest take their time axis from its plot.
    for (views::DisplayPane* pane : shown) pane->link_x_to(pane == leader ? nullptr : leader->plot());
}

void PanesSlice::show_active(PaneId proc_id) {
    // Every pane is set, not just the wanted one, so the earlier mark goes out. An id that no pane
    // has clears all marks.
    for (FileWidget* fw : blocks())
        for (views::DisplayPane* pane : fw->display_panes({})) pane->set_active(pane->proc_id() == proc_id);
}

void PanesSlice::show_playhead(PaneId proc_id, double time_seconds) {
    if (ProcessorPane* pp = find_pane(proc_id).first) {
        pp->set_playhead(time_seconds);
        return;
    }
    for (FileWidget* fw : blocks()) {
        if (EchoReferencePane* echo = fw->echo_ref_pane(OwnerKey<PanesSlice>()); echo->proc_id() == proc_id) {
            echo->set_playhead(time_seconds);
            return;
        }
    }
}

void PanesSlice::show_lock_line(std::optional<double> time_seconds) {
    // Reaches the panes that exist now, echo tracks included; a later track asks the playback
    // slice for the position when it is added.
    for (FileWidget* fw : blocks())
        for (views::DisplayPane* pane : fw->display_panes({})) pane->set_lock_line(time_seconds);
}

void PanesSlice::_on_spectrogram_toggled(bool checked) {
    const char* mode = checked ? "spectrogram" : "waveform";
    // A track added later reads its mode from the spectrogram button instead.
    for (FileWidget* fw : blocks())
        for (views::DisplayPane* pane : fw->display_panes({})) pane->set_view_mode(mode);
}

}  // namespace tarkel::gui
