#include "kits/tarkel_config.h"

#include "foundation/runtime_paths.h"
#include "kits/kit_registry_view.h"
#include "kits/tests/test_support.h"

#include <gtest/gtest.h>

#include <map>

namespace tarkel::kits {
using foundation::Object;
using foundation::Opaque;
using foundation::Value;
using foundation::parse_json;

namespace {

using testing::CapturedStderr;
using testing::TempDir;

std::string entries_literal(const std::vector<HardwareEntry>& entries) {
    return Value(Value::Array(entries.begin(), entries.end())).literal();
}

std::string replace_all(std::string text, std::string_view from, const std::string& to) {
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

constexpr const char* ALGORITHMS_LITERAL =
    "['beamformers_aec', 'cardioid_boom', 'doa_cardioid', 'dunt', 'earbuds', 'grellis', 'mirandel', 'pellow', "
    "'vmq2200', 'vmq2210', 'vmr0520_w', 'vosker']";

// One document per row: either the entries the load gives (in the literal form of diagnostics,
// foundation/text.h) or the exact error, with {path} standing for the file's path.
TEST(LoadHardwareConfig, DocumentsGiveEntriesOrExactMessages) {
    struct Row {
        const char* name;
        std::string document;
        std::string entries = {};  // literal form, when the load succeeds
        std::string error = {};    // exact message, when it fails
        bool json_error_line = false;
    };
    const std::string k = R"("algorithm": "dunt", "required_channels": 2)";
    const std::vector<Row> rows = {
        {"variants expand over the shared part",
         R"({"hardware": [{"label": "G", )" + k + R"(, "_doc": "c", "variants": [{"label": "G1"}, "x",
            {"label": "G2", "required_channels": 4, "extra": true}]}]})",
         "[{'label': 'G1', 'algorithm': 'dunt', 'required_channels': 2}, "
         "{'label': 'G2', 'algorithm': 'dunt', 'required_channels': 4, 'extra': True}]"},
        {"variant merge is shallow and keeps its own _doc",
         R"({"hardware": [{"label": "G", )" + k + R"(, "doa": {"a": 1, "b": 2},
            "variants": [{"label": "V", "doa": {"c": 3}, "_doc": "own"}]}]})",
         "[{'label': 'V', 'algorithm': 'dunt', 'required_channels': 2, 'doa': {'c': 3}, '_doc': 'own'}]"},
        {"an empty variants list stays an ordinary entry",
         R"({"hardware": [{"label": "A", )" + k + R"(, "variants": [], "_doc": "d"}]})",
         "[{'label': 'A', 'algorithm': 'dunt', 'required_channels': 2, 'variants': [], '_doc': 'd'}]"},
        {"variants as text or object yield nothing",
         R"({"hardware": [{"label": "A", )" + k + R"(, "variants": "ab"}, {"label": "B", )" + k +
             R"(, "variants": {"x": 1}}]})",
         "[]"},
        {"variants of another kind fail", R"({"hardware": [{"label": "A", )" + k + R"(, "variants": 3}]})", "",
         "{path}: 'hardware' item [0]: 'variants' must be a list, got a number"},
        {"sample rate default as a text, own values and null kept",
         R"({"defaults": {"sample_rate": "16000"}, "hardware": [{"label": "A", )" + k + R"(},
            {"label": "B", )" +
             k + R"(, "required_sample_rate": null},
            {"label": "C", "required_sample_rate": 48000, )" +
             k + R"(}]})",
         "[{'label': 'A', 'algorithm': 'dunt', 'required_channels': 2, 'required_sample_rate': 16000}, "
         "{'label': 'B', 'algorithm': 'dunt', 'required_channels': 2, 'required_sample_rate': None}, "
         "{'label': 'C', 'required_sample_rate': 48000, 'algorithm': 'dunt', 'required_channels': 2}]"},
        {"sample rate default as a real is cut toward zero",
         R"({"defaults": {"sample_rate": 16000.9}, "hardware": [{"label": "A", )" + k + R"(}]})",
         "[{'label': 'A', 'algorithm': 'dunt', 'required_channels': 2, 'required_sample_rate': 16000}]"},
        {"an unconvertible sample rate fails with entries",
         R"({"defaults": {"sample_rate": "16 kHz"}, "hardware": [{"label": "A", )" + k + R"(}]})", "",
         "{path}: 'sample_rate' of 'defaults' must be an integer, got '16 kHz'"},
        {"an unconvertible sample rate passes without entries",
         R"({"defaults": {"sample_rate": "16 kHz"}, "hardware": []})", "[]"},
        {"a sample rate beyond 64 bits is an error, never a wrap",
         R"({"defaults": {"sample_rate": 1e30}, "hardware": [{"label": "A", )" + k + R"(}]})", "",
         "{path}: 'sample_rate' of 'defaults' must be an integer, got 1e+30"},
        {"defaults that is no object fail", R"({"defaults": [1], "hardware": []})", "",
         "{path}: 'defaults' must be an object, got a list"},
        {"no hardware key", R"({"defaults": {}})", "[]"},
        {"hardware null", R"({"hardware": null})", "", "{path}: top-level 'hardware' must be a list"},
        {"hardware an object", R"({"hardware": {"label": "A"}})", "", "{path}: top-level 'hardware' must be a list"},
        {"items that are no objects take no index",
         R"({"hardware": [5, {"variants": [{"label": "a", )" + k + R"(}, {"label": "b", )" + k +
             R"(}, "t", {"label": "c", )" + k + R"(}]}, "x", {"algorithm": "dunt", "required_channels": 1}]})",
         "", "tarkel_config.json entry [3] missing fields: ['label']"},
        {"a missing key in the second variant is entry 1",
         R"({"hardware": [{"algorithm": "dunt", "variants": [{"label": "a", "required_channels": 1},
            {"label": "b"}]}]})",
         "", "tarkel_config.json entry [1] missing fields: ['required_channels']"},
        {"missing algorithm and label are listed sorted before the algorithm check",
         R"({"hardware": [{"required_channels": 1}]})", "",
         "tarkel_config.json entry [0] missing fields: ['algorithm', 'label']"},
        {"algorithm is compared exactly",
         R"({"hardware": [{"label": "K", "algorithm": "Dunt", "required_channels": 1}]})", "",
         std::string("tarkel_config.json entry [0] 'K': algorithm must be one of ") + ALGORITHMS_LITERAL +
             ", got 'Dunt'"},
        {"algorithm null reads None, a number label its plain form",
         R"({"hardware": [{"label": 7, "algorithm": null, "required_channels": 1}]})", "",
         std::string("tarkel_config.json entry [0] '7': algorithm must be one of ") + ALGORITHMS_LITERAL +
             ", got None"},
        {"a disabled entry with a missing key still fails",
         R"({"hardware": [{"label": "A", "enabled": false, "algorithm": "dunt"}]})", "",
         "tarkel_config.json entry [0] missing fields: ['required_channels']"},
        {"enabled: the text false stays, 0 false and null drop",
         R"({"hardware": [{"label": "A", )" + k + R"(, "enabled": "false"}, {"label": "B", )" + k +
             R"(, "enabled": 0}, {"label": "C", )" + k + R"(, "enabled": false}, {"label": "D", )" + k +
             R"(, "enabled": null}, {"label": "E", )" + k + R"(, "enabled": true}]})",
         "[{'label': 'A', 'algorithm': 'dunt', 'required_channels': 2, 'enabled': 'false'}, "
         "{'label': 'E', 'algorithm': 'dunt', 'required_channels': 2, 'enabled': True}]"},
        {"repeated labels are named once, sorted",
         R"({"hardware": [{"label": "B", )" + k + R"(}, {"label": "A", )" + k + R"(}, {"label": "A", )" + k +
             R"(}, {"label": "B", )" + k + R"(}, {"label": "A", )" + k + R"(}, {"label": "C", )" + k + R"(}]})",
         "", "{path}: duplicate hardware labels: ['A', 'B']"},
        {"a disabled entry may repeat an enabled label",
         R"({"hardware": [{"label": "A", )" + k + R"(}, {"label": "A", )" + k + R"(, "enabled": false}]})",
         "[{'label': 'A', 'algorithm': 'dunt', 'required_channels': 2}]"},
        {"variants inheriting the group label repeat it",
         R"({"hardware": [{"label": "G", )" + k + R"(, "variants": [{"x": 1}, {"x": 2}]}]})", "",
         "{path}: duplicate hardware labels: ['G']"},
        {"variants inheriting the group label pass when all but one are disabled",
         R"({"hardware": [{"label": "G", )" + k + R"(, "variants": [{"x": 1, "enabled": false}, {"x": 2}]}]})",
         "[{'label': 'G', 'algorithm': 'dunt', 'required_channels': 2, 'x': 2}]"},
        {"a null document gives no kits", "null", "[]"},
        {"a top-level list fails", "[1]", "", "{path}: the document must be a JSON object, got a list"},
        {"a byte-order mark is a JSON error", "\xEF\xBB\xBF{\"hardware\": []}", "[]", "", true},
        {"an empty file is a JSON error", "", "[]", "", true},
        {"a syntax error", R"({"hardware": [}")", "[]", "", true},
        {"NaN and Infinity are read", R"({"hardware": [{"label": "A", )" + k + R"(, "g": NaN, "h": -Infinity}]})",
         "[{'label': 'A', 'algorithm': 'dunt', 'required_channels': 2, 'g': nan, 'h': -inf}]"},
        {"a repeated key keeps its first place and last value",
         R"({"hardware": [{"label": "X", )" + k + R"(, "label": "A"}]})",
         "[{'label': 'A', 'algorithm': 'dunt', 'required_channels': 2}]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        auto path = dir.write("tarkel_config.json", row.document);
        const std::vector<std::filesystem::path> candidates = {path};
        CapturedStderr err;
        if (!row.error.empty()) {
            try {
                (void)load_hardware_config(candidates);
                ADD_FAILURE() << "no error";
            } catch (const ConfigError& error) {
                EXPECT_EQ(error.what(), replace_all(row.error, "{path}", path.string()));
            }
        } else {
            EXPECT_EQ(entries_literal(load_hardware_config(candidates)), row.entries);
        }
        const std::string prefix = "[tarkel_config] " + path.string() + " has a JSON error and will be ignored: ";
        if (row.json_error_line) {
            std::string text = err.text();
            EXPECT_EQ(text.substr(0, prefix.size()), prefix);
            EXPECT_NE(text.find("line 1 column "), std::string::npos) << text;
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
            EXPECT_EQ(text.back(), '\n');
        } else {
            EXPECT_EQ(err.text(), "");
        }
    }
}

TEST(ReadConfig, FirstExistingCopyDecidesEvenWhenBroken) {
    TempDir dir;
    const std::string valid = R"({"hardware": [{"label": "A", "algorithm": "dunt", "required_channels": 1}]})";
    auto second = dir.write("src/tarkel_config.json", valid);
    auto missing = dir.path() / "nowhere" / "tarkel_config.json";
    {
        CapturedStderr err;
        const std::vector<std::filesystem::path> candidates = {missing, second};
        EXPECT_EQ(load_hardware_config(candidates).size(), 1u);
        ReadResult read = _read(candidates);
        EXPECT_EQ(read.path, second);
        EXPECT_EQ(err.text(), "");
    }
    auto first = dir.write("bin/tarkel_config.json", "{\"hardware\": [");
    CapturedStderr err;
    const std::vector<std::filesystem::path> candidates = {first, second};
    EXPECT_TRUE(load_hardware_config(candidates).empty());
    EXPECT_EQ(load_raw(candidates), Value(Object()));
    // One line per read: the two reads above wrote two.
    std::string text = err.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(text.find(first.string()), std::string::npos);
    EXPECT_EQ(text.find(second.string()), std::string::npos);
}

TEST(ReadConfig, NoFileAnywhereIsQuiet) {
    TempDir dir;
    CapturedStderr err;
    const std::vector<std::filesystem::path> candidates = {dir.path() / "a.json", dir.path() / "b.json"};
    ReadResult read = _read(candidates);
    EXPECT_FALSE(read.path);
    EXPECT_FALSE(read.document);
    EXPECT_TRUE(load_hardware_config(candidates).empty());
    EXPECT_EQ(load_raw(candidates), Value(Object()));
    EXPECT_EQ(err.text(), "");
}

TEST(ReadConfig, FalseDocumentsReadAsAnEmptyRecordButTrueOnesAsTheyAre) {
    TempDir dir;
    struct Row {
        const char* document;
        Value expected;
    };
    const Row rows[] = {{"null", Value(Object())},
                        {"[]", Value(Object())},
                        {"0", Value(Object())},
                        {"[1]", Value(Value::Array{Value(1)})},
                        {"\"kits\"", Value("kits")}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.document);
        const std::vector<std::filesystem::path> candidates = {dir.write("c.json", row.document)};
        EXPECT_EQ(load_raw(candidates), row.expected);
    }
}

TEST(ReadConfig, InvalidUtf8IsAnErrorToTheCaller) {
    TempDir dir;
    CapturedStderr err;
    const std::vector<std::filesystem::path> candidates = {dir.write("c.json", "{\"hardware\": [\"\xC3\x28\"]}")};
    EXPECT_THROW((void)load_hardware_config(candidates), ConfigError);
    EXPECT_THROW((void)load_raw(candidates), ConfigError);
    EXPECT_EQ(err.text(), "");
}

TEST(SearchPaths, SourceRootIsTheLastCandidate) {
    auto paths = search_paths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.back(), std::filesystem::weakly_canonical(foundation::source_root()) / "tarkel_config.json");
    EXPECT_EQ(paths.size(), foundation::bundle_dir() ? 2u : 1u);
    if (auto dir = foundation::bundle_dir()) {
        EXPECT_EQ(paths.front(), *dir / "tarkel_config.json");
    }
}

class FakeInterface : public KitInterfaceView {
public:
    explicit FakeInterface(std::vector<int> channels) : channels_(std::move(channels)) {}
    std::vector<int> quonn_channels() const override { return channels_; }

private:
    std::vector<int> channels_;
};

Value with_interfaces(Value entry, std::vector<std::pair<std::string, std::vector<int>>> ifaces) {
    Object record;
    for (auto& [name, channels] : ifaces)
        record.set(name, Value(std::shared_ptr<const Opaque>(std::make_shared<FakeInterface>(channels))));
    entry.as_object().set(std::string(BUNDLED_IFACES_KEY), Value(std::move(record)));
    return entry;
}

TEST(RecorderChannelIndices, RecordChannelsThenFirstInterfaceThenNothing) {
    auto entry = [](std::string_view json) { return parse_json(json); };
    using Columns = std::vector<std::int64_t>;
    EXPECT_EQ(recorder_channel_indices(entry(R"({"label": "A"})")), Columns{});
    EXPECT_EQ(recorder_channel_indices(entry(R"({"label": "A", "record_channels": [0, "3", 2.9, 11]})")),
              (Columns{0, 3, 2, 11}));
    // An explicit empty list wins over the interfaces.
    EXPECT_EQ(recorder_channel_indices(with_interfaces(entry(R"({"record_channels": []})"), {{"m", {1, 2}}})),
              Columns{});
    EXPECT_EQ(recorder_channel_indices(
                  with_interfaces(entry(R"({"record_channels": null})"), {{"beam", {4, 5, 6}}, {"aaa", {0, 1}}})),
              (Columns{4, 5, 6}));
    EXPECT_EQ(recorder_channel_indices(with_interfaces(entry(R"({"label": "A"})"), {})), Columns{});
    for (const char* bad :
         {R"({"label": "A", "record_channels": ["x"]})", R"({"label": "A", "record_channels": [1e30]})",
          R"({"label": "A", "record_channels": [null]})", R"({"label": "A", "record_channels": 3})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)recorder_channel_indices(entry(bad)), ConfigError);
    }
    try {
        (void)recorder_channel_indices(entry(R"({"label": "K8", "record_channels": [1, "two"]})"));
        ADD_FAILURE() << "no error";
    } catch (const ConfigError& error) {
        EXPECT_STREQ(error.what(), "hardware entry 'K8': 'record_channels' item must be an integer, got 'two'");
    }
}

// ---- display order and visibility ----

ModeTable table_of(std::string_view json) { return ModeTable(parse_json(json)); }

TEST(ModeTable, PositionsCountEveryEntryAndTheFirstEnabledOnePlaces) {
    auto table = table_of(R"({"algorithms": [
        {"tarkel": "K", "tarkel_note": "no mode here"},
        {"tarkel": " K ", "mode": "A\t"},
        {"tarkel": "K", "mode": "B", "enabled": false},
        {"tarkel": "K", "mode": "C"},
        {"tarkel": "K", "mode": "A", "show_stable": false},
        {"tarkel": "K", "mode": "D", "enabled": false},
        {"tarkel": "K", "mode": "D"},
        {"tarkel": "K", "mode": "E", "enabled": null},
        {"tarkel": "K", "mode": "F", "enabled": "no"},
        {"tarkel": "K", "mode": "G", "show_stable": 0},
        "not a record",
        {"tarkel": 5, "mode": 2.5}
    ]})");
    struct Row {
        const char* mode;
        std::optional<std::string_view> kit;
        std::int64_t position;
        bool visible_dev, dev_only, visible_stable;
    };
    const std::int64_t none = ModeTable::UNPLACED;
    const Row rows[] = {
        {"A", "K", 1, true, true, false},      {"A\t", " K ", none, true, false, true},
        {"B", "K", none, false, false, false}, {"C", "K", 3, true, false, true},
        {"D", "K", 6, false, false, false},    {"E", "K", none, false, false, false},
        {"F", "K", 8, true, false, true},      {"G", "K", 9, true, true, false},
        {"2.5", "5", 11, true, false, true},   {"A", std::nullopt, none, true, false, true},
        {"A", "", none, true, false, true},    {"Z", "K", none, true, false, true},
    };
    for (bool stable : {false, true, false}) {
        table.set_stable_only(stable);
        EXPECT_EQ(table.dev_channel(), !stable);
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.mode) + " / " + std::string(row.kit.value_or("<none>")) +
                         (stable ? " stable" : " dev"));
            EXPECT_EQ(table.order_index(row.mode, row.kit), row.position);
            EXPECT_EQ(table.is_visible(row.mode, row.kit), stable ? row.visible_stable : row.visible_dev);
            EXPECT_EQ(table.is_dev_only(row.mode, row.kit), stable ? false : row.dev_only);
        }
    }
    EXPECT_EQ(table.order_index("C"), none);
    EXPECT_EQ(table.all_algorithms().size(), 12u);
}

TEST(ModeTable, OddShapesGiveEmptyTables) {
    for (const char* json : {R"({})", R"({"algorithms": null})", R"({"algorithms": {"tarkel": "K", "mode": "A"}})",
                             R"([{"tarkel": "K", "mode": "A", "enabled": false}])", R"("text")"}) {
        SCOPED_TRACE(json);
        auto table = table_of(json);
        EXPECT_TRUE(table.is_visible("A", "K"));
        EXPECT_EQ(table.order_index("A", "K"), ModeTable::UNPLACED);
        EXPECT_TRUE(table.all_algorithms().empty());
        EXPECT_TRUE(table.default_recording_sources().empty());
    }
}

TEST(ModeTable, DefaultRecordingSources) {
    using Texts = std::vector<std::string>;
    struct Row {
        const char* json;
        Texts expected;
    };
    const Row rows[] = {
        {R"({"defaults": {"panes": []}, "default_recording_sources": ["old"]})", {}},
        {R"({"defaults": {"panes": null}, "default_recording_sources": ["old"]})", {"old"}},
        {R"({"default_recording_sources": ["old", "older"]})", {"old", "older"}},
        {R"({"defaults": {"panes": ["  label ", "", null, 0, 5, 2.5, true]}})", {"  label ", "5", "2.5", "True"}},
        {R"({"defaults": {}, "default_recording_sources": null})", {}},
        {R"({"defaults": {"panes": "abc"}})", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(table_of(row.json).default_recording_sources(), row.expected);
    }
}

TEST(NormalisePanes, TextsAndRecordsWithASourceBecomePanes) {
    Value raw = parse_json(R"(["", "A", {"source": ""}, {"source": "B", "variant": null},
                               {"source": "C", "variant": "V", "gain": 3}, 7, ["D"], {"variant": "W"}])");
    std::vector<Value> panes = _normalise_panes(&raw);
    EXPECT_EQ(Value(Value::Array(panes)).literal(),
              "[{'source': 'A'}, {'source': 'B'}, {'source': 'C', 'variant': 'V', 'gain': 3}]");
    Value text("A");
    EXPECT_TRUE(_normalise_panes(&text).empty());
    EXPECT_TRUE(_normalise_panes(nullptr).empty());
}

class FakeRegistry : public KitRegistryView {
public:
    std::map<std::string, Value> entries;
    std::map<std::string, std::vector<FamilyVariant>> families;

    std::optional<Value> hardware_config(std::optional<std::string_view> hardware) const override {
        if (!hardware) return std::nullopt;
        auto it = entries.find(std::string(*hardware));
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }
    std::vector<FamilyVariant> hardware_variants_of(std::string_view family) const override {
        auto it = families.find(std::string(family));
        return it == families.end() ? std::vector<FamilyVariant>{} : it->second;
    }
};

TEST(ModeTable, DefaultPanesOfAKitOrAFamilyFollowVisibility) {
    auto table = table_of(R"({"algorithms": [
        {"tarkel": "grp", "mode": "Off", "enabled": false},
        {"tarkel": "grp", "mode": "Dev", "show_stable": false}]})");
    FakeRegistry registry;
    registry.entries["Boom · 2ch"] = parse_json(R"({"label": "Boom · 2ch", "abi_group_name": "grp",
        "default_panes": ["Beam", "Off", {"source": "Dev", "variant": "V"}]})");
    registry.entries["Boom · 4ch"] = parse_json(R"({"label": "Boom · 4ch", "abi_group_name": "grp",
        "default_panes": ["Other"]})");
    registry.entries["Plain"] = parse_json(R"({"label": "Plain", "default_panes": ["Off", "Dev"]})");
    registry.entries["Single"] = parse_json(R"({"label": "Single", "default_panes": "Beam"})");
    registry.families["Boom"] = {{"2ch", "Boom · 2ch"}, {"4ch", "Boom · 4ch"}};
    registry.families["Ghost"] = {{std::nullopt, "Gone"}};

    auto panes = [&](std::string_view family) {
        auto list = table.default_recording_panes_for_family(registry, family);
        return Value(Value::Array(list)).literal();
    };
    EXPECT_EQ(panes("Boom"), "[{'source': 'Beam'}, {'source': 'Dev', 'variant': 'V'}]");
    EXPECT_EQ(panes("Boom · 4ch"), "[{'source': 'Other'}]");
    EXPECT_EQ(panes("Plain"), "[{'source': 'Off'}, {'source': 'Dev'}]");  // no group: nothing is filtered
    EXPECT_EQ(panes("Single"), "[]");
    EXPECT_EQ(panes("Ghost"), "[]");
    EXPECT_EQ(panes("Nothing"), "[]");
    table.set_stable_only(true);
    EXPECT_EQ(panes("Boom"), "[{'source': 'Beam'}]");
}

TEST(ModeTable, TheProcessTableAsksTheInstalledRegistry) {
    auto registry = std::make_shared<FakeRegistry>();
    registry->entries["K"] = parse_json(R"({"label": "K", "default_panes": ["A"]})");
    set_kit_registry_view(registry);
    EXPECT_EQ(default_recording_panes_for_family("K").size(), 1u);
    set_kit_registry_view(nullptr);
    EXPECT_THROW((void)default_recording_panes_for_family("K"), InternalError);
}

}  // namespace
}  // namespace tarkel::kits
