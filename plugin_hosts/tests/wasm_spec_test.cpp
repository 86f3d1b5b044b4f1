// The WebAssembly core test suite, run through the engine layer on each back end, metered and not.
//
// Each .wast script is converted with wast2json at test time and its commands are executed
// through wasm_rt. The expectations come from the suite itself; wabt's own spectest-interp runs
// the same converted script first, and an assertion the reference interpreter fails is reported
// but not required of the layer. What the layer cannot express is skipped and counted: values
// that cannot cross between host and guest (references), global reads, imports of
// memories, tables and globals, and the text-format checks (they test a text parser, not an
// engine). A module the back end refuses as UnsupportedFeature is skipped with every command on
// it, and counted apart, so a refusal never hides behind another reason.
#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "plugin_hosts/wasm_runtime.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using wasm_rt::TrapKind;
using wasm_rt::Value;
using wasm_rt::ValType;

fs::path suite_dir() { return WASM_SPEC_SUITE_DIR; }

std::vector<std::string> script_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(suite_dir(), ec)) {
        if (entry.path().extension() == ".wast") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    const std::string bytes = tarkel::foundation::read_file(path);
    return {bytes.begin(), bytes.end()};
}

/// The folder of a program on PATH, or empty.
fs::path find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin";
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        fs::path candidate = fs::path(list.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

/// Runs a command with the output in `out_file`; true when it exited with 0.
bool run(const std::string& command, const fs::path& out_file) {
    const std::string line = command + " > '" + out_file.string() + "' 2>&1";
    return std::system(line.c_str()) == 0;
}

/// The lines of the script the reference interpreter reports as failed. Its report names each
/// failed assertion as "<script>:<line>: <finding>", passes end in "passed".
std::set<int> reference_failures(const std::string& report, const std::string& script_path) {
    std::set<int> lines;
    std::size_t pos = 0;
    while (pos < report.size()) {
        std::size_t end = report.find('\n', pos);
        if (end == std::string::npos) end = report.size();
        const std::string line = report.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind(script_path + ":", 0) != 0) continue;
        const std::string rest = line.substr(script_path.size() + 1);
        int number = 0;
        auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
        if (ec != std::errc() || ptr == rest.data()) continue;
        if (rest.find(" passed") != std::string::npos) continue;
        lines.insert(number);
    }
    return lines;
}

// ---- values ----

std::optional<ValType> numeric_type(const std::string& name) {
    if (name == "i32") return ValType::i32;
    if (name == "i64") return ValType::i64;
    if (name == "f32") return ValType::f32;
    if (name == "f64") return ValType::f64;
    return std::nullopt;
}

/// What a script's value stands for: exact bits, or a class of NaNs; a v128 lane by lane.
struct Expected {
    enum Form { exact, canonical_nan, arithmetic_nan };
    struct Lane {
        Form form;
        std::uint64_t bits;
    };
    ValType type;
    Form form;
    std::uint64_t bits;
    // A v128: its lanes, lane 0 first, each `lane_bits` wide, floats when `float_lanes`.
    std::vector<Lane> lanes{};
    unsigned lane_bits = 0;
    bool float_lanes = false;
};

/// Thrown for a command whose values or kind the layer cannot express.
struct Unsupported {
    std::string reason;
};

/// A member the converter always writes; a script of another shape is skipped, not misread.
const rapidjson::Value& field(const rapidjson::Value& json, const char* name) {
    if (!json.IsObject() || !json.HasMember(name)) throw Unsupported{"commands of an unknown shape"};
    return json[name];
}

/// A JSON string whole: names may hold NUL bytes.
std::string text_of(const rapidjson::Value& json) {
    if (!json.IsString()) throw Unsupported{"commands of an unknown shape"};
    return {json.GetString(), json.GetStringLength()};
}

std::uint64_t parse_bits(const std::string& text) {
    std::uint64_t bits = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), bits);
    if (ec != std::errc() || ptr != text.data() + text.size()) throw Unsupported{"value " + text};
    return bits;
}

Expected::Form form_of(const std::string& value, std::uint64_t* bits) {
    if (value == "nan:canonical") return Expected::canonical_nan;
    if (value == "nan:arithmetic") return Expected::arithmetic_nan;
    *bits = parse_bits(value);
    return Expected::exact;
}

Expected parse_expected(const rapidjson::Value& json) {
    const std::string type_text = text_of(field(json, "type"));
    if (type_text == "v128") {
        const std::string lane_type = text_of(field(json, "lane_type"));
        const rapidjson::Value& values = field(json, "value");
        if (!values.IsArray() || lane_type.size() < 2) throw Unsupported{"a value of no single form"};
        Expected out{ValType::v128, Expected::exact, 0};
        out.float_lanes = lane_type[0] == 'f';
        out.lane_bits = static_cast<unsigned>(std::stoul(lane_type.substr(1)));
        if (values.Size() * out.lane_bits != 128) throw Unsupported{"a value of no single form"};
        for (const auto& lane : values.GetArray()) {
            std::uint64_t bits = 0;
            const Expected::Form form = form_of(text_of(lane), &bits);
            out.lanes.push_back({form, bits});
        }
        return out;
    }
    auto type = numeric_type(type_text);
    if (!type) throw Unsupported{"values of type " + type_text};
    if (!json.HasMember("value") || !json["value"].IsString()) throw Unsupported{"a value of no single form"};
    std::uint64_t bits = 0;
    const Expected::Form form = form_of(text_of(field(json, "value")), &bits);
    return {*type, form, bits};
}

/// The bits of lane `lane`, `width` bits wide, of a v128.
std::uint64_t lane_bits_of(const Value& value, unsigned lane, unsigned width) {
    const unsigned first = lane * width;
    const std::uint64_t half = first < 64 ? value.v128_low() : value.v128_high();
    const std::uint64_t mask = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    return (half >> (first % 64)) & mask;
}

/// Whether `got`, of `width` bits, is what `form` and `bits` stand for (a NaN class: as a float).
bool matches_bits(Expected::Form form, std::uint64_t bits, std::uint64_t got, unsigned width) {
    const bool wide = width == 64;
    const std::uint64_t quiet = wide ? std::uint64_t{1} << 51 : std::uint64_t{1} << 22;
    const std::uint64_t exponent = wide ? std::uint64_t{0x7ff} << 52 : std::uint64_t{0xff} << 23;
    const std::uint64_t magnitude = got & (wide ? ~(std::uint64_t{1} << 63) : 0x7fffffffu);
    switch (form) {
        case Expected::exact:
            return got == bits;
        case Expected::canonical_nan:
            return magnitude == (exponent | quiet);
        case Expected::arithmetic_nan:
            return (magnitude & (exponent | quiet)) == (exponent | quiet);
    }
    return false;
}

bool matches(const Expected& expected, const Value& got) {
    if (got.type() != expected.type) return false;
    if (expected.type == ValType::v128) {
        for (unsigned i = 0; i < expected.lanes.size(); ++i) {
            const Expected::Lane& lane = expected.lanes[i];
            if (!matches_bits(lane.form, lane.bits, lane_bits_of(got, i, expected.lane_bits), expected.lane_bits))
                return false;
        }
        return true;
    }
    return matches_bits(expected.form, expected.bits, got.bits(), expected.type == ValType::f64 ? 64 : 32);
}

/// A script's value as an argument: exact bits only.
Value argument_of(const Expected& value) {
    if (value.type != ValType::v128) {
        if (value.form != Expected::exact) throw Unsupported{"NaN patterns as arguments"};
        return Value::from_bits(value.type, value.bits);
    }
    std::uint64_t halves[2] = {0, 0};
    for (unsigned i = 0; i < value.lanes.size(); ++i) {
        if (value.lanes[i].form != Expected::exact) throw Unsupported{"NaN patterns as arguments"};
        const unsigned first = i * value.lane_bits;
        halves[first / 64] |= value.lanes[i].bits << (first % 64);
    }
    return Value::v128(halves[0], halves[1]);
}

/// A script's value as its text: one value, or a v128's lanes.
std::string value_text(const rapidjson::Value& json) {
    const rapidjson::Value& value = field(json, "value");
    if (!value.IsArray()) return text_of(value);
    std::string out;
    for (const auto& lane : value.GetArray()) out += (out.empty() ? "" : " ") + text_of(lane);
    return out;
}

std::string show(const Value& value) {
    if (value.type() == ValType::v128) {
        return "v128:" + std::to_string(value.v128_low()) + "," + std::to_string(value.v128_high());
    }
    return std::string(wasm_rt::type_name(value.type())) + ":" + std::to_string(value.bits());
}

/// The trap kind a script's trap text names; none for texts without one kind.
std::optional<TrapKind> trap_kind(const std::string& text) {
    static const std::vector<std::pair<std::string, TrapKind>> kinds = {
        {"unreachable", TrapKind::unreachable},
        {"integer divide by zero", TrapKind::integer_divide_by_zero},
        {"integer overflow", TrapKind::integer_overflow},
        {"invalid conversion to integer", TrapKind::bad_conversion_to_integer},
        {"out of bounds memory access", TrapKind::memory_out_of_bounds},
        {"out of bounds table access", TrapKind::table_out_of_bounds},
        {"undefined element", TrapKind::table_out_of_bounds},
        {"uninitialized element", TrapKind::empty_table_slot},
        {"indirect call type mismatch", TrapKind::indirect_call_type_mismatch},
        {"call stack exhausted", TrapKind::call_stack_exhausted},
    };
    for (const auto& [prefix, kind] : kinds) {
        if (text.rfind(prefix, 0) == 0) return kind;
    }
    return std::nullopt;
}

std::string kind_text(TrapKind kind) {
    switch (kind) {
        case TrapKind::unreachable:
            return "unreachable";
        case TrapKind::integer_divide_by_zero:
            return "integer_divide_by_zero";
        case TrapKind::integer_overflow:
            return "integer_overflow";
        case TrapKind::bad_conversion_to_integer:
            return "bad_conversion_to_integer";
        case TrapKind::memory_out_of_bounds:
            return "memory_out_of_bounds";
        case TrapKind::table_out_of_bounds:
            return "table_out_of_bounds";
        case TrapKind::empty_table_slot:
            return "empty_table_slot";
        case TrapKind::indirect_call_type_mismatch:
            return "indirect_call_type_mismatch";
        case TrapKind::call_stack_exhausted:
            return "call_stack_exhausted";
        case TrapKind::out_of_fuel:
            return "out_of_fuel";
        case TrapKind::interrupted:
            return "interrupted";
        case TrapKind::other:
            return "other";
    }
    return "?";
}

// ---- one script ----

constexpr const char* NOT_COMPILED = "modules using what the back end does not compile";

/// A failed expectation of one command.
struct Failed {
    std::string finding;
};

struct Tally {
    int passed = 0;
    int failed = 0;
    int reference_failed = 0;  // failed here and in the reference interpreter too
    std::map<std::string, int> skipped;
    std::vector<std::string> findings;
};

class ScriptRunner {
public:
    ScriptRunner(const fs::path& folder, std::set<int> reference_failed, const wasm_rt::Engine& engine)
        : folder_(folder), reference_failed_(std::move(reference_failed)), engine_(engine), store_(engine_) {}

    Tally run(const rapidjson::Value& commands) {
        for (const auto& command : commands.GetArray()) {
            const int line = command.IsObject() && command.HasMember("line") && command["line"].IsInt()
                                 ? command["line"].GetInt()
                                 : 0;
            std::string type;
            std::string finding;
            try {
                type = text_of(field(command, "type"));
                execute(type, command);
                ++tally_.passed;
                continue;
            } catch (const Unsupported& unsupported) {
                ++tally_.skipped[unsupported.reason];
                continue;
            } catch (const Failed& failed) {
                finding = failed.finding;
            } catch (const wasm_rt::Error& error) {
                finding = std::string("threw: ") + error.what();
            }
            if (reference_failed_.contains(line)) {
                ++tally_.reference_failed;
            } else {
                ++tally_.failed;
                tally_.findings.push_back("line " + std::to_string(line) + ": " + type + ": " + finding);
            }
        }
        return tally_;
    }

private:
    /// Whether a skipped command may have changed what an instance's later commands see:
    /// its own calls, or those of an instance it imports from.
    struct Taint {
        bool set = false;
        std::vector<std::shared_ptr<Taint>> sources;
        bool any() const {
            return set || std::any_of(sources.begin(), sources.end(), [](const auto& s) { return s->any(); });
        }
    };

    struct Loaded {
        wasm_rt::Module module;
        wasm_rt::Instance instance;
        std::shared_ptr<Taint> taint;
    };

    void execute(const std::string& type, const rapidjson::Value& command) {
        if (type == "module") {
            load(command);
        } else if (type == "register") {
            const std::string as = text_of(field(command, "as"));
            try {
                registered_.insert_or_assign(as, instance_named(command, "name"));
                unavailable_.erase(as);
            } catch (const Unsupported&) {
                registered_.erase(as);
                unavailable_.insert(as);
                throw;
            }
        } else if (type == "action") {
            act(field(command, "action"));
        } else if (type == "assert_return") {
            assert_return(command);
        } else if (type == "assert_trap" || type == "assert_exhaustion") {
            assert_trap(command);
        } else if (type == "assert_invalid" || type == "assert_malformed") {
            assert_refused(command);
        } else if (type == "assert_unlinkable") {
            assert_unlinkable(command);
        } else if (type == "assert_uninstantiable") {
            assert_uninstantiable(command);
        } else {
            throw Unsupported{"commands of type " + type};
        }
    }

    /// The command's module; Unsupported when the back end refuses a valid module it cannot compile.
    wasm_rt::Module compile(const rapidjson::Value& command) {
        const auto bytes = read_bytes(folder_ / text_of(field(command, "filename")));
        try {
            return wasm_rt::Module::compile(engine_, bytes);
        } catch (const wasm_rt::UnsupportedFeature&) {
            throw Unsupported{NOT_COMPILED};
        }
    }

    /// Only functions cross the linker; a module importing anything else, or from a module that
    /// was not made here, cannot be made either. Its segments and start function could have
    /// changed the instances it imports from.
    void require_function_imports(const wasm_rt::Module& module) {
        for (const auto& import : module.imports()) {
            if (unavailable_.contains(import.module)) {
                throw Unsupported{"modules importing from a module that was not made"};
            }
            if (import.kind != wasm_rt::ExternKind::func) {
                for (const auto& other : module.imports()) {
                    auto source = registered_.find(other.module);
                    if (source != registered_.end()) source->second.taint->set = true;
                }
                throw Unsupported{"modules importing a " + std::string(wasm_rt::kind_name(import.kind))};
            }
        }
    }

    wasm_rt::Linker linker() {
        wasm_rt::Linker linker(engine_);
        const std::vector<std::pair<std::string, std::vector<ValType>>> prints = {
            {"print", {}},
            {"print_i32", {ValType::i32}},
            {"print_i64", {ValType::i64}},
            {"print_f32", {ValType::f32}},
            {"print_f64", {ValType::f64}},
            {"print_i32_f32", {ValType::i32, ValType::f32}},
            {"print_f64_f64", {ValType::f64, ValType::f64}},
        };
        for (const auto& [name, params] : prints) {
            linker.define("spectest", name, {params, {}}, [](auto&, auto, auto) {});
        }
        for (const auto& [as, loaded] : registered_) {
            for (const auto& exp : loaded.module.exports()) {
                if (exp.kind == wasm_rt::ExternKind::func) {
                    linker.define(as, exp.name, loaded.instance.func(exp.name));
                }
            }
        }
        return linker;
    }

    void load(const rapidjson::Value& command) {
        current_.reset();  // later commands on this module are skipped unless it loads
        current_missing_ = "commands on a module that was not made";
        const std::optional<std::string> name =
            command.HasMember("name") ? std::optional(text_of(field(command, "name"))) : std::nullopt;
        if (name) {
            named_.erase(*name);
            named_missing_.insert_or_assign(*name, current_missing_);
        }
        std::optional<wasm_rt::Module> module;
        try {
            module = compile(command);
        } catch (const Unsupported& unsupported) {
            current_missing_ = unsupported.reason;  // what follows on it is skipped for the same reason
            if (name) named_missing_.insert_or_assign(*name, unsupported.reason);
            throw;
        } catch (const wasm_rt::CompileError& error) {
            throw Failed{std::string("the module does not compile: ") + error.what()};
        }
        require_function_imports(*module);
        try {
            auto taint = std::make_shared<Taint>();
            for (const auto& import : module->imports()) {
                auto source = registered_.find(import.module);
                if (source != registered_.end()) taint->sources.push_back(source->second.taint);
            }
            Loaded loaded{*module, linker().instantiate(store_, *module), taint};
            current_ = loaded;
            if (name) named_.insert_or_assign(*name, loaded);
        } catch (const wasm_rt::Error& error) {
            throw Failed{std::string("the module does not instantiate: ") + error.what()};
        }
    }

    /// The instance `json[field]` names, or the latest one when it names none.
    const Loaded& instance_named(const rapidjson::Value& json, const char* field) {
        if (json.HasMember(field)) {
            const std::string name = text_of(json[field]);
            auto found = named_.find(name);
            if (found != named_.end()) return found->second;
            auto missing = named_missing_.find(name);
            throw Unsupported{missing != named_missing_.end() ? missing->second
                                                              : "commands on a module that was not made"};
        }
        if (!current_) throw Unsupported{current_missing_};
        return *current_;
    }

    /// The instance an action runs on, when what it sees can be trusted.
    const Loaded& target_of(const rapidjson::Value& action) {
        const std::string type = text_of(field(action, "type"));
        if (type != "invoke") throw Unsupported{"actions of type " + type};
        const Loaded& loaded = instance_named(action, "module");
        if (loaded.taint->any()) throw Unsupported{"commands on an instance a skipped command may have changed"};
        return loaded;
    }

    /// Runs `prepare`; when it finds something the layer cannot express, the action is skipped
    /// and, since the skipped call might have changed it, so is everything later on its instance.
    template <typename F>
    void prepare_or_taint(const Loaded& target, F&& prepare) {
        try {
            prepare();
        } catch (const Unsupported&) {
            target.taint->set = true;
            throw;
        }
    }

    /// Runs an action; Unsupported when its values cannot cross between host and guest.
    std::vector<Value> act(const rapidjson::Value& action) { return act(action, target_of(action)); }

    std::vector<Value> act(const rapidjson::Value& action, const Loaded& target) {
        std::vector<Value> args;
        std::optional<wasm_rt::Func> func;
        prepare_or_taint(target, [&] {
            for (const auto& arg : field(action, "args").GetArray()) args.push_back(argument_of(parse_expected(arg)));
            func = target.instance.func(text_of(field(action, "field")));
            for (auto result : func->type().results) {
                if (result != ValType::v128 && !numeric_type(std::string(wasm_rt::type_name(result)))) {
                    throw Unsupported{"values of type " + std::string(wasm_rt::type_name(result))};
                }
            }
        });
        return func->call(args);
    }

    void assert_return(const rapidjson::Value& command) {
        const Loaded& target = target_of(field(command, "action"));
        std::vector<Expected> expected;
        prepare_or_taint(target, [&] {
            for (const auto& value : field(command, "expected").GetArray()) expected.push_back(parse_expected(value));
        });
        std::vector<Value> got;
        try {
            got = act(field(command, "action"), target);
        } catch (const wasm_rt::Error& error) {
            throw Failed{std::string("threw: ") + error.what()};
        }
        if (got.size() != expected.size()) {
            throw Failed{"returned " + std::to_string(got.size()) + " value(s), expected " +
                         std::to_string(expected.size())};
        }
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (!matches(expected[i], got[i])) {
                throw Failed{"result " + std::to_string(i + 1) + " is " + show(got[i]) + ", expected " +
                             value_text(field(command, "expected")[static_cast<rapidjson::SizeType>(i)])};
            }
        }
    }

    static void check_kind(const std::string& text, TrapKind got, const std::string& message) {
        auto wanted = trap_kind(text);
        if (wanted && *wanted != got) {
            throw Failed{"trapped as " + kind_text(got) + " (" + message + "), expected \"" + text + "\""};
        }
    }

    void assert_trap(const rapidjson::Value& command) {
        const std::string text = text_of(field(command, "text"));
        try {
            act(field(command, "action"));
        } catch (const wasm_rt::Trap& trap) {
            check_kind(text, trap.kind(), trap.what());
            return;
        } catch (const wasm_rt::Error& error) {
            throw Failed{std::string("threw a non-trap error: ") + error.what()};
        }
        throw Failed{"returned, expected the trap \"" + text + "\""};
    }

    void assert_refused(const rapidjson::Value& command) {
        if (std::string(text_of(field(command, "module_type"))) != "binary") {
            throw Unsupported{"checks of the text format"};
        }
        try {
            compile(command);
        } catch (const wasm_rt::CompileError&) {
            return;
        }
        throw Failed{std::string("compiled, expected \"") + text_of(field(command, "text")) + "\""};
    }

    void assert_unlinkable(const rapidjson::Value& command) {
        wasm_rt::Module module = compile(command);
        require_function_imports(module);
        try {
            linker().instantiate(store_, module);
        } catch (const wasm_rt::LinkError&) {
            return;
        } catch (const wasm_rt::Error& error) {
            throw Failed{std::string("threw a non-link error: ") + error.what()};
        }
        throw Failed{std::string("linked, expected \"") + text_of(field(command, "text")) + "\""};
    }

    void assert_uninstantiable(const rapidjson::Value& command) {
        const std::string text = text_of(field(command, "text"));
        wasm_rt::Module module = compile(command);
        require_function_imports(module);
        try {
            linker().instantiate(store_, module);
        } catch (const wasm_rt::InstantiationTrap& trap) {
            check_kind(text, trap.kind(), trap.what());
            return;
        } catch (const wasm_rt::Error& error) {
            throw Failed{std::string("threw a non-trap error: ") + error.what()};
        }
        throw Failed{"instantiated, expected the trap \"" + text + "\""};
    }

    fs::path folder_;
    std::set<int> reference_failed_;
    wasm_rt::Engine engine_;
    wasm_rt::Store store_;
    std::optional<Loaded> current_;
    std::string current_missing_ = "commands on a module that was not made";  // why, when no current_
    std::map<std::string, Loaded> named_;
    std::map<std::string, std::string> named_missing_;  // why each named module that was not made is missing
    std::map<std::string, Loaded> registered_;
    std::set<std::string> unavailable_;  // registered names of modules that were not made
    Tally tally_;
};

/// The converted script, its reference failures, and the folder its modules lie in.
struct Converted {
    rapidjson::Document document;
    std::set<int> reference_failed;
};

/// Converts `script` into `work` and runs the reference interpreter on it. Returns no value,
/// with the reason in `skip`, when the tools are missing or cannot read the script.
std::optional<Converted> convert(const fs::path& script, const fs::path& work, std::string* skip) {
    const fs::path wast2json = find_program("wast2json");
    const fs::path reference = find_program("spectest-interp");
    if (wast2json.empty() || reference.empty()) {
        *skip = "wast2json or spectest-interp is not installed";
        return std::nullopt;
    }
    const fs::path json = work / (script.stem().string() + ".json");
    if (!run("'" + wast2json.string() + "' '" + script.string() + "' -o '" + json.string() + "'",
             work / "wast2json.txt")) {
        // Neither the reference nor the layer can run a script the converter cannot read.
        const std::string finding = tarkel::foundation::read_file(work / "wast2json.txt");
        *skip = "wast2json cannot convert " + script.filename().string() + ": " + finding.substr(0, finding.find('\n'));
        return std::nullopt;
    }
    run("'" + reference.string() + "' '" + json.string() + "'", work / "reference.txt");
    Converted converted;
    converted.reference_failed =
        reference_failures(tarkel::foundation::read_file(work / "reference.txt"), script.string());
    const std::string text = tarkel::foundation::read_file(json);
    converted.document.Parse(text.data(), text.size());
    if (converted.document.HasParseError() || !converted.document.IsObject() ||
        !converted.document.HasMember("commands") || !converted.document["commands"].IsArray()) {
        throw std::runtime_error("wast2json wrote a file that is not a command list: " + json.string());
    }
    return converted;
}

/// One script on one back end, metered or not; on the compiler, with quick code first (as it
/// runs by default) or optimised code from the first call.
struct Variant {
    std::string script;
    wasm_rt::BackendChoice backend;
    bool metered;
    bool quick_code = true;
};

std::string backend_text(wasm_rt::BackendChoice backend) {
    return backend == wasm_rt::BackendChoice::compiler ? "compiler" : "interpreter";
}

bool on_compiler(const Variant& variant) { return variant.backend == wasm_rt::BackendChoice::compiler; }

void PrintTo(const Variant& variant, std::ostream* out) {
    *out << variant.script << " on the " << backend_text(variant.backend) << (variant.metered ? ", metered" : "")
         << (on_compiler(variant) && !variant.quick_code ? ", optimised at once" : "");
}

/// The engine of a variant, keeping compiled code in `cache` (empty: nowhere); none, with the
/// reason in `skip`, where this machine cannot make it.
std::optional<wasm_rt::Engine> engine_for(const Variant& variant, std::string* skip, const fs::path& cache = {}) {
    try {
        return wasm_rt::Engine({.consume_fuel = variant.metered,
                                .backend = variant.backend,
                                .quick_code = variant.quick_code,
                                .code_cache = {.enabled = !cache.empty(), .folder = cache}});
    } catch (const wasm_rt::Error& error) {
        *skip = "no " + backend_text(variant.backend) + " back end here: " + error.what();
        return std::nullopt;
    }
}

std::string test_name_of(const Variant& variant) {
    std::string name = variant.script;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name + "_" + backend_text(variant.backend) + (variant.metered ? "_metered" : "") +
           (on_compiler(variant) && !variant.quick_code ? "_optimised" : "");
}

class WasmSpecSuite : public ::testing::TestWithParam<Variant> {
protected:
    static void report(const std::string& name, const Tally& tally);
};

// Metered calls take another path through each engine than unmetered ones (and on the compiler,
// other generated code), so every variant is held to the suite. A script runs on the compiler
// with its code cache empty; with quick code first it runs once more with the cache that run
// filled, as a later process would (its optimised code takes the same path through the cache).
TEST_P(WasmSpecSuite, PassesWhatTheReferencePasses) {
    const Variant& variant = GetParam();
    std::string skip;
    if (!engine_for(variant, &skip)) GTEST_SKIP() << skip;
    const tarkel::testing::TempDir work;
    auto converted = convert(suite_dir() / (variant.script + ".wast"), work.path(), &skip);
    if (!converted) GTEST_SKIP() << skip;
    std::vector<std::string> runs = {""};
    if (on_compiler(variant))
        runs = variant.quick_code ? std::vector<std::string>{"cold", "warm"} : std::vector<std::string>{"cold"};
    for (const std::string& run : runs) {
        auto engine = engine_for(variant, &skip, run.empty() ? fs::path() : work / "code cache");
        const Tally tally =
            ScriptRunner(work.path(), converted->reference_failed, *engine).run(converted->document["commands"]);
        std::string notes;
        auto note = [&notes](const std::string& text) { notes += (notes.empty() ? " (" : ", ") + text; };
        if (variant.metered) note("metered");
        if (on_compiler(variant) && !variant.quick_code) note("optimised at once");
        if (!run.empty()) note(run + " code cache");
        report(variant.script + notes + (notes.empty() ? "" : ")") + " on " + engine->version(), tally);
    }
}

void WasmSpecSuite::report(const std::string& name, const Tally& tally) {
    std::string line = "[wasm-spec] " + name + ": " + std::to_string(tally.passed) + " passed, " +
                       std::to_string(tally.failed) + " failed";
    if (tally.reference_failed > 0) {
        line += ", " + std::to_string(tally.reference_failed) + " failed in the reference too";
    }
    for (const auto& [reason, count] : tally.skipped) {
        line += "; skipped " + std::to_string(count) + " (" + reason + ")";
    }
    tarkel::foundation::write_out(line + "\n");
    for (std::size_t i = 0; i < tally.findings.size() && i < 20; ++i) {
        ADD_FAILURE() << name << ": " << tally.findings[i];
    }
    EXPECT_EQ(tally.failed, 0) << name << ": " << tally.failed << " assertion(s) failed";
}

// The runner on a script of its own: wrong expectations are failures unless the reference fails
// them too, a trap of the wrong kind is a failure, and a skipped call hides what follows on its
// instance.
TEST(WasmSpecRunner, TellsFailuresReferenceFailuresAndSkipsApart) {
    const tarkel::testing::TempDir work;
    const fs::path script = work.path() / "self_check.wast";
    {
        std::ofstream out(script);
        out << R"((module
  (global $n (mut i32) (i32.const 0))
  (func (export "one") (result i32) (i32.const 1))
  (func (export "boom") unreachable)
  (func (export "bump") (param externref) (global.set $n (i32.const 5)))
  (func (export "n") (result i32) (global.get $n)))
(assert_return (invoke "one") (i32.const 1))
(assert_return (invoke "one") (i32.const 2))
(assert_trap (invoke "boom") "unreachable")
(assert_trap (invoke "one") "unreachable")
(assert_trap (invoke "boom") "integer overflow")
(assert_malformed (module quote "(func") "unexpected end")
(assert_return (invoke "bump" (ref.null extern)))
(assert_return (invoke "n") (i32.const 5))
)";
    }
    std::string skip;
    auto converted = convert(script, work.path(), &skip);
    if (!converted) GTEST_SKIP() << skip;
    // The reference does not judge trap texts; the runner holds the layer to the trap's kind.
    EXPECT_EQ(converted->reference_failed, (std::set<int>{8, 10}));

    const wasm_rt::Engine engine({.backend = wasm_rt::BackendChoice::interpreter});
    const Tally judged =
        ScriptRunner(work.path(), converted->reference_failed, engine).run(converted->document["commands"]);
    EXPECT_EQ(judged.passed, 3);  // the module, "one" = 1, "boom" traps
    EXPECT_EQ(judged.failed, 1);
    EXPECT_EQ(judged.reference_failed, 2);
    EXPECT_EQ(judged.skipped,
              (std::map<std::string, int>{{"checks of the text format", 1},
                                          {"values of type externref", 1},
                                          {"commands on an instance a skipped command may have changed", 1}}));

    const Tally alone = ScriptRunner(work.path(), {}, engine).run(converted->document["commands"]);
    EXPECT_EQ(alone.failed, 3);
    ASSERT_EQ(alone.findings.size(), 3u);
    EXPECT_EQ(alone.findings[0].rfind("line 8: assert_return: result 1 is i32:1, expected 2", 0), 0u)
        << alone.findings[0];
    EXPECT_EQ(alone.findings[1].rfind("line 10: assert_trap: returned", 0), 0u) << alone.findings[1];
    EXPECT_EQ(alone.findings[2].rfind("line 11: assert_trap: trapped as unreachable", 0), 0u) << alone.findings[2];
}

// A module the compiler refuses is skipped with every command on it, by name or as the latest
// module, under its own reason; the modules around it still run. (An engine made without SIMD
// refuses the vector module.)
TEST(WasmSpecRunner, CountsModulesTheBackEndDoesNotCompileApart) {
    std::string skip;
    if (!engine_for({"", wasm_rt::BackendChoice::compiler, false}, &skip)) GTEST_SKIP() << skip;
    wasm_rt::CodeCacheConfig no_cache;
    no_cache.enabled = false;
    const std::optional<wasm_rt::Engine> compiler =
        wasm_rt::Engine({.backend = wasm_rt::BackendChoice::compiler, .code_cache = no_cache, .simd = false});
    const tarkel::testing::TempDir work;
    const fs::path script = work.path() / "self_check_unsupported.wast";
    std::ofstream(script) << R"((module $vec
  (func (export "lanes") (result i32) (i32x4.extract_lane 1 (v128.const i32x4 1 2 3 4))))
(assert_return (invoke "lanes") (i32.const 2))
(module (func (export "one") (result i32) (i32.const 1)))
(assert_return (invoke $vec "lanes") (i32.const 2))
(assert_return (invoke "one") (i32.const 1))
(register "vec" $vec)
)";
    auto converted = convert(script, work.path(), &skip);
    if (!converted) GTEST_SKIP() << skip;
    const Tally tally = ScriptRunner(work.path(), {}, *compiler).run(converted->document["commands"]);
    EXPECT_EQ(tally.passed, 2);  // the second module and its call
    EXPECT_EQ(tally.failed, 0);
    EXPECT_EQ(tally.skipped, (std::map<std::string, int>{{NOT_COMPILED, 4}}));

    // The interpreter runs all of it.
    const wasm_rt::Engine interpreter({.backend = wasm_rt::BackendChoice::interpreter});
    const Tally reference = ScriptRunner(work.path(), {}, interpreter).run(converted->document["commands"]);
    EXPECT_EQ(reference.passed, 6);
    EXPECT_TRUE(reference.skipped.empty());
}

std::vector<Variant> variants() {
    std::vector<Variant> out;
    for (const auto& script : script_names()) {
        for (bool metered : {false, true}) {
            out.push_back({script, wasm_rt::BackendChoice::interpreter, metered});
            for (bool quick_code : {true, false})
                out.push_back({script, wasm_rt::BackendChoice::compiler, metered, quick_code});
        }
    }
    return out;
}

std::string test_name(const ::testing::TestParamInfo<Variant>& info) { return test_name_of(info.param); }

INSTANTIATE_TEST_SUITE_P(Scripts, WasmSpecSuite, ::testing::ValuesIn(variants()), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WasmSpecSuite);

TEST(WasmSpecSuiteFolder, IsPresent) {
    if (script_names().empty()) {
        GTEST_SKIP() << "the WebAssembly test suite is not at " << suite_dir().string();
    }
}

// The runner's own judgement of values, on hand-made cases.
TEST(WasmSpecRunner, MatchesNaNClassesAndExactBits) {
    struct Case {
        ValType type;
        std::string text;
        std::uint64_t bits;
        bool match;
    };
    const std::vector<Case> cases = {
        {ValType::f32, "nan:canonical", 0x7fc00000, true},
        {ValType::f32, "nan:canonical", 0xffc00000, true},
        {ValType::f32, "nan:canonical", 0x7fc00001, false},
        {ValType::f32, "nan:arithmetic", 0x7fc00001, true},
        {ValType::f32, "nan:arithmetic", 0x7fa00000, false},  // signalling
        {ValType::f32, "nan:arithmetic", 0x7f800000, false},  // infinity
        {ValType::f64, "nan:canonical", 0x7ff8000000000000, true},
        {ValType::f64, "nan:arithmetic", 0xfff8000000000001, true},
        {ValType::f64, "nan:arithmetic", 0x7ff4000000000000, false},
        {ValType::f64, "9221120237041090560", 0x7ff8000000000000, true},
        {ValType::i32, "4294967295", 0xffffffff, true},
        {ValType::i64, "18446744073709551615", 0xffffffffffffffff, true},
    };
    for (const auto& c : cases) {
        rapidjson::Document json;
        const std::string text =
            "{\"type\":\"" + std::string(wasm_rt::type_name(c.type)) + "\",\"value\":\"" + c.text + "\"}";
        json.Parse(text.c_str());
        EXPECT_EQ(matches(parse_expected(json), Value::from_bits(c.type, c.bits)), c.match)
            << c.text << " vs " << c.bits;
    }
}

TEST(WasmSpecRunner, ReadsTheReferenceFailures) {
    const std::string report =
        "/s/x.wast:12: assert_trap passed: integer overflow\n"
        "/s/x.wast:30: mismatch in result 0 of assert_return: expected i32:1, got i32:2\n"
        "/s/xy.wast:31: mismatch\n"
        "/s/x.wast:44: assert_trap: expected trap\n"
        "2/4 tests passed.\n";
    EXPECT_EQ(reference_failures(report, "/s/x.wast"), (std::set<int>{30, 44}));
}

}  // namespace
