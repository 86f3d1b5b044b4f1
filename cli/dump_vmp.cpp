/*
 * Turns the interfaces loaded from one module into a JSON document or a text listing and prints
 * it. dump_vmp loads the module, turns load errors into an exit request and hands the list to
 * dump_json or dump_text. Both walk it in load order, and std::visit picks the host's type, whose
 * accessors iface_json and iface_text read. Both forms ask the same integral_kind how to show a
 * number, so a value cannot be an integer in one and a real in the other. The result is built
 * whole in memory, and printing comes last.
 */
#include "cli/dump_vmp.h"

#include "cli/cli_plugins.h"
#include "cli/command_line.h"
#include "foundation/console.h"
#include "foundation/json_writer.h"
#include "foundation/text.h"
#include "foundation/version.h"
#include "plugin_hosts/dynamic_library.h"
#include "plugin_hosts/plugin.h"
#include "plugin_hosts/plugin_wasm.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace tarkel::cli {
namespace {

using plugin_hosts::ParamRecord;

// Integer kinds keep integer numbers in the record; only "float" values are reals.
bool integral_kind(const ParamRecord& param) { return param.kind != "float"; }

// The record holds numbers as doubles whatever the kind. An "int" default stored as 3.0 reaches
// the writer as the integer 3, while a "float" 3.0 stays a double; the cast drops a fraction
// toward zero.
void number(foundation::JsonWriter& json, const ParamRecord& param, double value) {
    if (integral_kind(param))
        json.value(static_cast<std::int64_t>(value));
    else
        json.value(value);
}

// Text counterpart of number(): the same kind test, so a change to one belongs in the other too.
std::string number_text(const ParamRecord& param, double value) {
    return integral_kind(param) ? std::to_string(static_cast<std::int64_t>(value)) : foundation::repr_real(value);
}

void int_list(foundation::JsonWriter& json, const std::vector<int>& items) {
    json.begin_array();
    for (int item : items) json.value(item);
    json.end_array();
}

void text_list(foundation::JsonWriter& json, const std::vector<std::string>& items) {
    json.begin_array();
    for (const auto& item : items) json.value(item);
    json.end_array();
}

// The members up to "default" are written for every kind; the kind then decides the tail:
// "options" for an enum, "blob_type" for a blob, "min" and "max" for the rest. A reader must look
// at "kind" before it expects any of these.
void param_json(foundation::JsonWriter& json, const ParamRecord& param) {
    json.begin_object();
    json.key("name");
    json.value(param.name);
    json.key("kind");
    json.value(param.kind);
    json.key("applied");
    json.value(param.applied);
    json.key("visible");
    json.value(param.visible);
    json.key("writable");
    json.value(param.writable);
    json.key("default");
    // A blob has no numeric default to show, so its "default" is null even if the record carries
    // one. The key itself is always there.
    if (param.default_value && param.kind != "blob")
        number(json, param, *param.default_value);
    else
        json.value(nullptr);
    if (param.kind == "enum") {
        json.key("options");
        json.begin_array();
        for (const auto& option : param.options) {
            json.begin_object();
            json.key("label");
            json.value(option.label);
            json.key("value");
            json.value(static_cast<std::int64_t>(option.value));
            json.end_object();
        }
        json.end_array();
    } else if (param.kind == "blob") {
        json.key("blob_type");
        if (param.blob_type)
            json.value(*param.blob_type);
        else
            json.value(nullptr);
    } else {
        // Runs twice, for "min" and then "max". An absent bound becomes null instead of dropping
        // its key, so an unbounded parameter has the same members as a bounded one.
        for (const auto& [key, bound] : {std::pair{"min", param.min}, std::pair{"max", param.max}}) {
            json.key(key);
            if (bound)
                number(json, param, *bound);
            else
                json.value(nullptr);
        }
    }
    json.end_object();
}

// Both hosts' interfaces answer the same attribute names, so one template serves them.
template <class P>
void iface_json(foundation::JsonWriter& json, const P& pl) {
    // A copy, because the interface is const and sorting needs its own storage. Rates held as
    // 48000, 16000 come out as 16000, 48000, so the document does not depend on the order the host
    // keeps them in.
    std::vector<int> rates = pl.supported_rates();
    std::sort(rates.begin(), rates.end());
    json.begin_object();
    json.key("abi_symbol");
    json.value(pl._abi_symbol());
    // The key and the accessor differ in name here: category() fills "group_name", in the text
    // dump as well. Unlike the text, the record writes an empty category or name as it is, without
    // "(none)".
    json.key("group_name");
    json.value(pl.category());
    json.key("name");
    json.value(pl.name());
    json.key("version");
    json.value(pl.version());
    json.key("abi_version");
    json.value(pl.abi_version());
    json.key("sample_rate");
    json.value(pl.sample_rate());
    json.key("supported_rates");
    int_list(json, rates);
    json.key("inputs");
    json.value(pl.n_inputs());
    json.key("outputs");
    json.value(pl.nb_algo_outputs());
    json.key("output_names");
    text_list(json, pl.output_names());
    json.key("mode_description");
    json.value(pl.mode_description());
    json.key("output_descriptions");
    text_list(json, pl.output_descriptions());
    json.key("interleaved");
    json.value(pl.interleaved());
    json.key("polyphonic");
    json.value(pl.polyphonic());
    json.key("multi_instance");
    json.value(pl.multi_instance());
    json.key("wav_channels");
    int_list(json, pl.wav_channels());
    json.key("quonn_channels");
    int_list(json, pl.quonn_channels());
    json.key("audiodev_channels");
    int_list(json, pl.audiodev_channels());
    // Written for every interface, whereas the text dump leaves its loopback line out when
    // n_loopback() is 0.
    json.key("loopback_channels");
    int_list(json, pl.loopback_channels());
    json.key("audiodev_supported");
    json.value(pl.audiodev_supported());
    json.key("quonn_supported");
    json.value(pl.quonn_supported());
    json.key("params");
    json.begin_array();
    for (const auto& param : pl.params()) param_json(json, param);
    json.end_array();
    json.end_object();
}

// "      - gain (float, dynamic, visible=True, writable=True) min=-12.0 max=12.0 default=0.5"
std::string param_line(const ParamRecord& param) {
    // The parenthesis opened here stays open: each return below closes it with its own ")" before
    // adding what its kind has to say. A new branch must do the same.
    std::string line = "      - " + param.name + " (" + param.kind + ", " + param.applied +
                       ", visible=" + foundation::literal_bool(param.visible) +
                       ", writable=" + foundation::literal_bool(param.writable);
    // Used for bounds and defaults alike, so an absent one is printed as the None literal and the
    // line keeps its shape.
    auto number_or_none = [&](const std::optional<double>& value) {
        return value ? number_text(param, *value) : foundation::literal_none();
    };
    if (param.kind == "enum") {
        std::vector<std::pair<std::string, int>> options;
        // Reduced to label and value pairs, the form enum_option_list takes.
        for (const auto& option : param.options) options.emplace_back(option.label, option.value);
        return line + ") default=" + number_or_none(param.default_value) + " options=[" + enum_option_list(options) +
               "]";
    }
    if (param.kind == "blob")
        return line +
               ") blob_type=" + (param.blob_type ? std::to_string(*param.blob_type) : foundation::literal_none());
    return line + ") min=" + number_or_none(param.min) + " max=" + number_or_none(param.max) +
           " default=" + number_or_none(param.default_value);
}

// One interface's block: its index line, then the field lines, every value in column 23.
template <class P>
std::string iface_text(const P& pl, std::size_t index) {
    std::string text = "[" + std::to_string(index) + "] " + pl._abi_symbol() + "\n";
    auto line = [&](std::string_view label, const std::string& value) {
        std::string padded(label);
        // Four blanks, 16 for the label and ": " make 22 characters, which puts the value in
        // column 23. resize also cuts, so a label longer than 16 would lose its end;
        // "sample_ordering", with 15, still fits.
        padded.resize(16, ' ');
        text += "    " + padded + ": " + value + "\n";
    };
    line("group_name", pl.category().empty() ? "(none)" : pl.category());
    line("name", pl.name().empty() ? "(none)" : pl.name());
    line("version", pl.version());
    line("abi_version", std::to_string(pl.abi_version()));
    line("sample_rate", std::to_string(pl.sample_rate()) + " Hz");
    std::string inputs = std::to_string(pl.n_inputs());
    // The loopback figure is the total less the microphones, not n_loopback() itself, so the two
    // parts add up to the printed total. Without loopback the line is the bare number.
    if (pl.n_loopback() != 0)
        inputs += "  (" + std::to_string(pl.n_mic_inputs()) + " mic + " +
                  std::to_string(pl.n_inputs() - pl.n_mic_inputs()) + " loopback)";
    line("inputs", inputs);
    // The names as they are, unquoted, in the list form of the channel maps.
    line("outputs", std::to_string(pl.nb_algo_outputs()) + "  " + foundation::literal_list(pl.output_names()));
    // Descriptions may span lines; flattening them keeps one field to one line for whoever reads
    // the dump line by line.
    line("mode_desc", _one_line(pl.mode_description()));
    const auto& descriptions = pl.output_descriptions();
    // The label repeats for each description, with its index in front of the text. An interface
    // without descriptions gets no such line at all.
    for (std::size_t k = 0; k < descriptions.size(); ++k)
        line("output_descs", "[" + std::to_string(k) + "] " + _one_line(descriptions[k]));
    line("sample_ordering", pl.interleaved() ? "interleaved" : "planar");
    line("output_mode", pl.polyphonic() ? "polyphonic" : "monophonic");
    line("instance", pl.multi_instance() ? "multi" : "single");
    line("wav->algo map", foundation::literal_int_list(pl.wav_channels()));
    line("quonn->algo map", foundation::literal_int_list(pl.quonn_channels()));
    line("audiodev->algo", foundation::literal_int_list(pl.audiodev_channels()) +
                               (pl.audiodev_supported() ? "" : "  (generic devices unsupported)"));
    if (pl.n_loopback() != 0) line("loopback->algo", foundation::literal_int_list(pl.loopback_channels()));
    line("params", pl.params().empty() ? "(none)" : std::to_string(pl.params().size()));
    for (const auto& param : pl.params()) text += param_line(param) + "\n";
    return text;
}

// The interfaces come from one load, so the first one's module path stands for them all. front()
// needs a non-empty list, hence the test before it.
std::string plugin_path(const std::vector<kits::HostPlugin>& plugins, const std::string& given_path) {
    return plugins.empty() ? given_path : kits::module_path_of(plugins.front()).string();
}

}  // namespace

void _iface_json(foundation::JsonWriter& json, const kits::HostPlugin& plugin) {
    // The alternatives are pointer-like and are dereferenced for the template. A further host type
    // in the variant has to offer every accessor iface_json names, or this stops compiling.
    std::visit([&](const auto& pl) { iface_json(json, *pl); }, plugin);
}

std::string _one_line(std::optional<std::string_view> text) {
    if (!text || text->empty()) return "(none)";
    std::string out;
    // Each line feed is replaced on its own, a last one included: "a\nb\n" becomes "a | b | ".
    // Other control characters pass unchanged.
    for (char c : *text) {
        if (c == '\n')
            out += " | ";
        else
            out += c;
    }
    return out;
}

std::string enum_option_list(const std::vector<std::pair<std::string, int>>& options) {
    std::string out;
    // An empty result marks the first option, which gets no separator. This holds even for an
    // empty label, since "=" and the number are always added.
    for (const auto& [label, value] : options) out += (out.empty() ? "" : ", ") + label + "=" + std::to_string(value);
    return out;
}

std::string dump_json(const std::vector<kits::HostPlugin>& plugins, const std::string& given_path) {
    foundation::JsonWriter json;
    json.begin_object();
    json.key("schema");
    json.value(DUMP_SCHEMA);
    json.key("app_version");
    json.value(foundation::VERSION);
    json.key("plugin");
    json.value(plugin_path(plugins, given_path));
    json.key("interfaces");
    json.begin_array();
    // With no interfaces the loop writes nothing and "interfaces" is an empty array, so the
    // document keeps its members.
    for (const auto& plugin : plugins) _iface_json(json, plugin);
    json.end_array();
    json.end_object();
    return json.finish();
}

std::string dump_text(const std::vector<kits::HostPlugin>& plugins, const std::string& given_path) {
    std::string text = "vmblock plugin: " + plugin_path(plugins, given_path) + "\n";
    text += "  " + std::to_string(plugins.size()) + " ABI interface(s)\n";
    // The line feed goes before each block and the block ends in its own, which gives the empty
    // line between blocks and none at the end.
    for (std::size_t i = 0; i < plugins.size(); ++i)
        text += "\n" + std::visit([&](const auto& pl) { return iface_text(*pl, i); }, plugins[i]);
    return text;
}

int dump_vmp(const std::string& path, bool as_json) {
    std::vector<kits::HostPlugin> plugins;
    // Taking the common base lets the three handlers below share one message. The lambda always
    // throws, so control never goes on from a handler to the printing with an empty list.
    auto fail = [&](const std::exception& error) { throw ExitRequest{1, plugin_refusal("--dump-vmp", path, error)}; };
    try {
        // Only the load is inside the try: an error raised while the dump is built is not reported
        // as a module that failed to load. Exceptions of other types go on to the caller.
        plugins = kits::_load_plugins_any(path);
    } catch (const plugin_hosts::PluginError& error) {
        fail(error);
    } catch (const plugin_hosts::LoaderError& error) {
        fail(error);
    } catch (const std::system_error& error) {
        fail(error);
    }
    // The argument is complete before write_out starts, so a failure while rendering prints no
    // half document.
    foundation::write_out(as_json ? dump_json(plugins, path) : dump_text(plugins, path));
    return 0;
}

}  // namespace tarkel::cli
