/*
 * Compares both forms of the plug-in dump, JSON and text, with listings written by hand, for a
 * native and a wasm build of one fixture kit. The first tests load plug-ins in-process and pass
 * them to dump_json or dump_text, or call dump_vmp and catch the ExitRequest that carries its
 * refusal. The later ones start the real program and check its status, its streams and, for
 * oversized modules, its peak memory. Refusals are held to a single line naming the option and the
 * file, with status 1. A change to the fixture kit, the dump layout or a refusal's wording has to
 * be matched by the literals here.
 */
#include "cli/dump_vmp.h"

#include "cli/cli_plugins.h"
#include "cli/command_line.h"
#include "cli_test_support.h"
#include "foundation/file_io.h"
#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "kits/kit_registry_adapters.h"
#include "plugin_hosts/tests/wasm_module_bytes.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::cli {
namespace {

using testing::ConsoleCapture;
using testing::run_program;
using testing::sh;
using testing::TempDir;

// The record of each fixture interface, written out by hand from dump_kit.c: what both hosts must
// give for it, byte for byte.
const std::string BEAM_RECORD = R"(    {
      "abi_symbol": "vmblock_beam_get_abi_interface",
      "group_name": "Dump Kit \u00b7 Deep",
      "name": "Beam",
      "version": "dump-kit 2.5",
      "abi_version": 3,
      "sample_rate": 48000,
      "supported_rates": [
        16000,
        48000
      ],
      "inputs": 3,
      "outputs": 2,
      "output_names": [
        "Beam",
        "Rear"
      ],
      "mode_description": "Delay and sum.\nSteered by azimuth.",
      "output_descriptions": [
        "The steered beam.\nFacing forward.",
        "The rear lobe."
      ],
      "interleaved": true,
      "polyphonic": true,
      "multi_instance": true,
      "wav_channels": [
        0,
        2,
        1
      ],
      "quonn_channels": [
        4,
        6
      ],
      "audiodev_channels": [
        1,
        0
      ],
      "loopback_channels": [
        15,
        15,
        0
      ],
      "audiodev_supported": true,
      "quonn_supported": true,
      "params": [
        {
          "name": "gain",
          "kind": "float",
          "applied": "dynamic",
          "visible": true,
          "writable": true,
          "default": 0.10000000149011612,
          "min": -12.0,
          "max": 12.0
        },
        {
          "name": "taps",
          "kind": "int",
          "applied": "creation",
          "visible": false,
          "writable": false,
          "default": 2,
          "min": -4,
          "max": 4
        },
        {
          "name": "count",
          "kind": "uint",
          "applied": "static",
          "visible": true,
          "writable": false,
          "default": 7,
          "min": 0,
          "max": 100
        },
        {
          "name": "AI",
          "kind": "enum",
          "applied": "static",
          "visible": true,
          "writable": true,
          "default": 1,
          "options": [
            {
              "label": "Off",
              "value": 0
            },
            {
              "label": "Small",
              "value": 1
            },
            {
              "label": "Large",
              "value": 5
            }
          ]
        },
        {
          "name": "eq",
          "kind": "blob",
          "applied": "static",
          "visible": true,
          "writable": true,
          "default": null,
          "blob_type": 2
        },
        {
          "name": "cal",
          "kind": "blob",
          "applied": "static",
          "visible": false,
          "writable": true,
          "default": null,
          "blob_type": 1
        }
      ]
    })";

// The sparse counterpart of the record above. Empty texts appear as "" here, where the text form
// prints (none), the description list still has one entry for its one output, and an empty params
// list stays on one line as [].
const std::string PLAIN_RECORD = R"(    {
      "abi_symbol": "vmblock_plain_get_abi_interface",
      "group_name": "",
      "name": "Plain",
      "version": "dump-kit 2.5",
      "abi_version": 1,
      "sample_rate": 32000,
      "supported_rates": [
        32000
      ],
      "inputs": 1,
      "outputs": 1,
      "output_names": [
        "Out"
      ],
      "mode_description": "",
      "output_descriptions": [
        ""
      ],
      "interleaved": false,
      "polyphonic": false,
      "multi_instance": false,
      "wav_channels": [
        0
      ],
      "quonn_channels": [
        3
      ],
      "audiodev_channels": [
        15
      ],
      "loopback_channels": [
        15
      ],
      "audiodev_supported": false,
      "quonn_supported": true,
      "params": []
    })";

// Both records begin with their own indent and end without a newline, so only ",\n" goes between
// them. The path passes through json_string because it is a JSON value and may need escapes. The
// app_version literal is repeated in the test without interfaces, so the two change together.
std::string expected_document(const std::string& plugin_path) {
    return "{\n  \"schema\": 1,\n  \"app_version\": \"2026.11.6\",\n  \"plugin\": " +
           foundation::json_string(plugin_path) + ",\n  \"interfaces\": [\n" + BEAM_RECORD + ",\n" + PLAIN_RECORD +
           "\n  ]\n}\n";
}

// The first member only labels a failure; the second is the path to load. Both builds are held to
// the same expected texts, so a difference between the hosts shows up as a failure of one of them.
const std::vector<std::pair<std::string, std::string>> HOST_KITS = {
    {"native", CLI_DUMP_KIT_NATIVE},
    {"wasm", CLI_DUMP_KIT_WASM},
};

TEST(DumpVmp, EachHostGivesTheRecordsTheKitSourceDeclares) {
    for (const auto& [host, kit] : HOST_KITS) {
        SCOPED_TRACE(host);
        auto plugins = kits::_load_plugins_any(kit);
        ASSERT_EQ(plugins.size(), 2u);
        // The path passed in is deliberately not the kit's: the document must name the module the
        // plug-ins were loaded from. The argument shows up only when there are no plug-ins to ask,
        // as a later test checks.
        EXPECT_EQ(dump_json(plugins, "given/path"), expected_document(kit));
    }
}

TEST(DumpVmp, RecordKeysAndTypesFollowTheContract) {
    // Order counts as well as presence, because the vectors are compared element by element. A new
    // key has to be entered at the place where the dump writes it, and the count below raised with
    // it.
    const std::vector<std::string> keys = {"abi_symbol",
                                           "group_name",
                                           "name",
                                           "version",
                                           "abi_version",
                                           "sample_rate",
                                           "supported_rates",
                                           "inputs",
                                           "outputs",
                                           "output_names",
                                           "mode_description",
                                           "output_descriptions",
                                           "interleaved",
                                           "polyphonic",
                                           "multi_instance",
                                           "wav_channels",
                                           "quonn_channels",
                                           "audiodev_channels",
                                           "loopback_channels",
                                           "audiodev_supported",
                                           "quonn_supported",
                                           "params"};
    ASSERT_EQ(keys.size(), 22u);
    // Kept in a named variable because interfaces, and params further down, are references into
    // it.
    const auto document = foundation::parse_json(dump_json(kits::_load_plugins_any(CLI_DUMP_KIT_WASM), "x"));
    const auto& interfaces = document.get("interfaces")->as_array();
    ASSERT_EQ(interfaces.size(), 2u);
    for (const auto& record : interfaces) {
        std::vector<std::string> seen;
        for (const auto& [key, value] : record.as_object()) seen.push_back(key);
        EXPECT_EQ(seen, keys);
    }
    // An enum carries options and no range, a blob its sub-type and no range, a number its range.
    const auto& params = interfaces[0].get("params")->as_array();
    // Gives a parameter's keys in the order they are met, so a member that is missing, added or
    // moved fails the comparison.
    auto member_names = [](const foundation::Value& param) {
        std::vector<std::string> names;
        for (const auto& [key, value] : param.as_object()) names.push_back(key);
        return names;
    };
    const std::vector<std::string> base = {"name", "kind", "applied", "visible", "writable", "default"};
    // Works on a copy of base, so each call starts from the six shared keys. The extra ones must
    // follow "default", as they do in the hand-written record.
    auto with = [&](std::vector<std::string> extra) {
        auto all = base;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    // The indices follow the order of the fixture's parameters: 0 is the float gain, 3 the enum AI
    // and 4 the blob eq. Reordering them in the kit breaks these lines.
    EXPECT_EQ(member_names(params[0]), with({"min", "max"}));
    EXPECT_EQ(member_names(params[3]), with({"options"}));
    EXPECT_EQ(member_names(params[4]), with({"blob_type"}));
    // Each option is an object with a label and a value, not a bare label, because values need not
    // follow the position: Large is third but has the value 5.
    EXPECT_TRUE(params[3].get("options")->as_array()[0].is_object());
}

TEST(DumpVmp, BothBuildsOfTheBundledModuleDescribeTheSameInterfaces) {
    const std::string wasm = std::string(TARKEL_TEST_BIN_DIR) + "/vmblock_tarkels.vmp2";
    // Cuts off the head of the document, which names the plug-in's path and so differs between the
    // two builds even when their interfaces agree.
    auto interfaces_of = [](const std::string& path) {
        auto document = dump_json(kits::_load_plugins_any(path), path);
        return document.substr(document.find("\"interfaces\""));
    };
    const std::string from_wasm = interfaces_of(wasm);
    EXPECT_EQ(from_wasm, interfaces_of(BUNDLED_KIT_NATIVE));
    auto blocks_of = [](const std::string& path) {
        auto text = dump_text(kits::_load_plugins_any(path), path);
        return text.substr(text.find('\n'));  // past the header line naming the file
    };
    EXPECT_EQ(blocks_of(wasm), blocks_of(BUNDLED_KIT_NATIVE));
    const auto document = foundation::parse_json(dump_json(kits::_load_plugins_any(wasm), wasm));
    // Guards the comparisons above: two builds that both listed nothing would be equal too.
    EXPECT_GT(document.get("interfaces")->as_array().size(), 1u);
}

// The text form of the fixture kit, written out by hand from dump_kit.c: every value in column 23,
// the third input a loopback, descriptions on one line, the ABI 1 interface's empty texts.
const std::string KIT_TEXT_BLOCKS = R"(
[0] vmblock_beam_get_abi_interface
    group_name      : Dump Kit · Deep
    name            : Beam
    version         : dump-kit 2.5
    abi_version     : 3
    sample_rate     : 48000 Hz
    inputs          : 3  (2 mic + 1 loopback)
    outputs         : 2  [Beam, Rear]
    mode_desc       : Delay and sum. | Steered by azimuth.
    output_descs    : [0] The steered beam. | Facing forward.
    output_descs    : [1] The rear lobe.
    sample_ordering : interleaved
    output_mode     : polyphonic
    instance        : multi
    wav->algo map   : [0, 2, 1]
    quonn->algo map : [4, 6]
    audiodev->algo  : [1, 0]
    loopback->algo  : [15, 15, 0]
    params          : 6
      - gain (float, dynamic, visible=True, writable=True) min=-12.0 max=12.0 default=0.10000000149011612
      - taps (int, creation, visible=False, writable=False) min=-4 max=4 default=2
      - count (uint, static, visible=True, writable=False) min=0 max=100 default=7
      - AI (enum, static, visible=True, writable=True) default=1 options=[Off=0, Small=1, Large=5]
      - eq (blob, static, visible=True, writable=True) blob_type=2
      - cal (blob, static, visible=False, writable=True) blob_type=1

[1] vmblock_plain_get_abi_interface
    group_name      : (none)
    name            : Plain
    version         : dump-kit 2.5
    abi_version     : 1
    sample_rate     : 32000 Hz
    inputs          : 1
    outputs         : 1  [Out]
    mode_desc       : (none)
    output_descs    : [0] (none)
    sample_ordering : planar
    output_mode     : monophonic
    instance        : single
    wav->algo map   : [0]
    quonn->algo map : [3]
    audiodev->algo  : [15]  (generic devices unsupported)
    params          : (none)
)";

// KIT_TEXT_BLOCKS starts with the newline that follows its opening quote, which gives the blank
// line after the count. The path goes in as it is, without the escaping that the JSON form needs.
std::string expected_text(const std::string& module_path) {
    return "vmblock plugin: " + module_path + "\n  2 ABI interface(s)\n" + KIT_TEXT_BLOCKS;
}

TEST(DumpVmp, TextFormOfEachHostIsTheHandWrittenListing) {
    for (const auto& [host, kit] : HOST_KITS) {
        SCOPED_TRACE(host);
        EXPECT_EQ(dump_text(kits::_load_plugins_any(kit), "given/path"), expected_text(kit));
    }
}

TEST(DumpVmp, BothFormsOfAnArchiveNameTheExtractedModule) {
    TempDir dir;
    // Here testing means tarkel::cli::testing, not GoogleTest's namespace, because the lookup from
    // inside tarkel::cli finds the nearer one first. The module sits in a subfolder of the archive
    // so that the test can see the inner path survive extraction.
    testing::write_archive(dir / "kit.zip", true, {{"pkg/dump_kit.vmp2", foundation::read_file(CLI_DUMP_KIT_WASM)}});
    const auto plugins = kits::_load_plugins_any(dir / "kit.zip");
    ASSERT_EQ(plugins.size(), 2u);
    // Asked of the loaded plug-in because the folder it was unpacked to isn't known beforehand.
    // The two checks below pin only what can be said of it: it ends up under pkg, and not beside
    // the archive.
    const std::string extracted = kits::module_path_of(plugins.front()).string();
    EXPECT_NE(extracted.find("/pkg/dump_kit.vmp2"), std::string::npos) << extracted;
    EXPECT_EQ(extracted.find(dir.path().string()), std::string::npos) << "the archive's folder is not the module's";
    // Both forms are given the archive's path and must still print the extracted module's.
    EXPECT_EQ(dump_text(plugins, (dir / "kit.zip").string()), expected_text(extracted));
    EXPECT_EQ(dump_json(plugins, (dir / "kit.zip").string()), expected_document(extracted));
}

TEST(DumpVmp, WithoutInterfacesBothFormsNameTheGivenPath) {
    // With an empty list there is no module to ask for its path, so the argument is printed. This
    // is also the one case where interfaces is written as [] on the same line.
    EXPECT_EQ(dump_text({}, "kits/none.vmp"), "vmblock plugin: kits/none.vmp\n  0 ABI interface(s)\n");
    EXPECT_EQ(dump_json({}, "kits/none.vmp"),
              "{\n  \"schema\": 1,\n  \"app_version\": \"2026.11.6\",\n  \"plugin\": \"kits/none.vmp\",\n"
              "  \"interfaces\": []\n}\n");
}

TEST(DumpVmp, OneLineAndOptionListForms) {
    // An absent text and an empty one read the same. A newline is replaced rather than trimmed, so
    // "end\n" keeps a trailing separator and becomes "end | ".
    const std::vector<std::pair<std::optional<std::string>, std::string>> rows = {
        {std::nullopt, "(none)"}, {"", "(none)"}, {"one", "one"}, {"two\nlines", "two | lines"}, {"end\n", "end | "},
    };
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text.value_or("<none>"));
        EXPECT_EQ(_one_line(text), expected);
    }
    // Options keep the order they are given in, and a negative value keeps its sign. An empty list
    // gives an empty text, not (none).
    EXPECT_EQ(enum_option_list({{"Off", 0}, {"Small", 1}, {"Minus", -2}}), "Off=0, Small=1, Minus=-2");
    EXPECT_EQ(enum_option_list({}), "");
}

TEST(DumpVmp, ALoadFailureEndsWithTheDumpMessageAndWritesNothingToStdout) {
    TempDir dir;
    testing::write_file(dir / "notes.txt", "not a kit");
    testing::write_file(dir / "broken.zip", "not a zip either");
    // Covers a file that isn't there, under both module suffixes, a file with another suffix, and
    // an archive whose content is no archive.
    for (std::string name : {"missing.vmp2", "notes.txt", "broken.zip", "missing.vmp"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir / name).string();
        // Made before the call so that it sees what dump_vmp prints, and anew for each name so
        // that one case's output can't count against the next.
        ConsoleCapture console;
        try {
            (void)dump_vmp(path, true);
            ADD_FAILURE() << "no refusal";
        } catch (const ExitRequest& request) {
            EXPECT_EQ(request.status, 1);
            // Has to be an ASSERT: the lines below dereference the optional, and a plain EXPECT
            // would carry on into them when it is empty.
            ASSERT_TRUE(request.message);
            EXPECT_EQ(request.message->rfind("cli: --dump-vmp " + path + ": ", 0), 0u) << *request.message;
            // The reason comes from different loaders, so only its form is checked here: whatever
            // they say must fit on one line.
            EXPECT_EQ(request.message->find('\n'), std::string::npos) << *request.message;
        }
        EXPECT_EQ(console.out(), "");
    }
}

// A FIFO or a device is refused as what it is, never opened (a FIFO would wait for a writer).
TEST(DumpVmp, AFifoOrADeviceIsNotARegularFile) {
    TempDir dir;
    std::vector<std::string> paths;
    for (const char* name : {"pipe.vmp", "pipe.vmp2", "pipe.zip"}) {
        // The owner may read and write the pipe, so missing permission can't be what gets it
        // refused.
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
        paths.push_back((dir / name).string());
    }
    // Has none of the plug-in suffixes, yet the expected reason is the file's kind and not "not a
    // .vmp plugin", so the kind is decided first. Reading this device to its end would not finish.
    paths.emplace_back("/dev/zero");
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        ConsoleCapture console;
        try {
            (void)dump_vmp(path, false);
            ADD_FAILURE() << "no refusal";
        } catch (const ExitRequest& request) {
            EXPECT_EQ(request.status, 1);
            // Compares the optional itself with the text, so a missing message fails the check
            // without being dereferenced.
            EXPECT_EQ(request.message, "cli: --dump-vmp " + path + ": not a regular file");
        }
        EXPECT_EQ(console.out(), "");
    }
}

// The hosts name the file in their refusals, as given, made absolute or resolved; the line names
// it once, as typed, for --dump-vmp and --plugin alike.
TEST(TarkelStudioCli, APluginRefusalNamesTheFileOnce) {
    TempDir dir;
    testing::write_file(dir / "notes.txt", "not a kit");
    // The literal is in two parts because a hex escape takes as many hex digits as follow, and the
    // E of ELF is one. The file then holds four bytes, which is why the expected reason speaks of
    // a read at offset 0x4 past the end.
    testing::write_file(dir / "cut.vmp",
                        "\x7f"
                        "ELF");
    std::filesystem::create_directory(dir / "empty");
    // The link leads to the empty folder, so its refusal must show the name typed, "linked", and
    // not the folder it resolves to.
    std::filesystem::create_directory_symlink(dir / "empty", dir / "linked");
    struct Row {
        std::string path;
        std::string reason;
    };
    // The paths are relative because run_program changes into the temporary folder first. A folder
    // is searched for its plug-in, hence the count in the last two reasons.
    const std::vector<Row> rows = {
        {"nope.vmp2", "no such file or directory"},
        {"nope.vmp", "no such file or directory"},
        {"notes.txt", "not a .vmp plugin"},
        {"cut.vmp", "couldn't read exports: read of 1 bytes at offset 0x4 past the end of the file (4 bytes)"},
        {"empty", "must contain exactly one .vmp plugin; found 0"},
        {"linked", "must contain exactly one .vmp plugin; found 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const auto dumped = run_program("--dump-vmp " + sh(row.path), dir);
        EXPECT_EQ(dumped.status, 1);
        EXPECT_EQ(dumped.out, "");
        EXPECT_EQ(dumped.err, "cli: --dump-vmp " + row.path + ": " + row.reason + "\n");
        // in.wav doesn't exist in the folder. Since the error output must equal the plug-in's line
        // exactly, the plug-in has to be refused without a word about the missing input.
        const auto loaded =
            run_program("--plugin " + sh(row.path) + " --input in.wav --output out.wav --tarkel T --mode M", dir);
        EXPECT_EQ(loaded.status, 1);
        EXPECT_EQ(loaded.err, "cli: --plugin " + row.path + ": " + row.reason + "\n");
    }
}

TEST(TarkelStudioCli, DumpsAModuleAsJsonAndIgnoresTheOtherOptions) {
    TempDir dir;
    // --reference normally goes with --transcribe, and no --input is given, yet neither matters
    // once --dump-vmp is there.
    auto result = run_program("--dump-vmp " + sh(CLI_DUMP_KIT_WASM) + " --json --model tiny --reference x", dir);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, expected_document(CLI_DUMP_KIT_WASM));

    // x.wav doesn't exist either; the dump must succeed without looking for it. Leaving out --json
    // selects the text form.
    auto text = run_program("--dump-vmp " + sh(CLI_DUMP_KIT_NATIVE) + " --input x.wav --profile", dir);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, expected_text(CLI_DUMP_KIT_NATIVE));

    // The doubled slash is folded before the path is used, so the message shows nowhere/kit.vmp2.
    // This is the one change made to a path as typed.
    auto missing = run_program("--dump-vmp nowhere//kit.vmp2", dir);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err.rfind("cli: --dump-vmp nowhere/kit.vmp2: ", 0), 0u) << missing.err;
}

// Modules a fuzzer sent: one aborted the program (status 134) on the compiler, two were valid on
// one engine only. On either engine, alone or inside an archive, each is one line and status 1.
TEST(TarkelStudioCli, MalformedModulesAreRefusedInOneLineOnBothEngines) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> modules = {
        {"assert.vmp2", "0061736d010000000609017f0141419b84040b090c010041010b14800103002141"},
        {"open.vmp2", "0061736d010000000105016000017f03020100070501016600000a0c010a00027f037f41120c010b"},
        {"past_end.vmp2", "0061736d0100000001060160017d017d030201000a0d010b00430000843f0b0095910b"},
    };
    for (const auto& [name, hex] : modules) testing::write_file(dir / name, tarkel::testing::from_hex(hex));
    // Packs the first module again inside an archive, to check that the refusal then names both
    // the archive and the module in it.
    testing::write_archive(dir / "assert.zip", true,
                           {{"pkg/assert.vmp2", tarkel::testing::from_hex(modules[0].second)}});
    for (const char* engine : {"interpreter", "compiler"}) {
        // The engine is chosen through the environment, which the program started by run_program
        // inherits, so the guard has to be alive during the runs below. The compiler is the
        // default and is selected by giving no value.
        tarkel::testing::EnvGuard choice("TARKEL_WASM_ENGINE", std::string_view(engine) == "compiler"
                                                                   ? std::nullopt
                                                                   : std::optional<std::string>(engine));
        for (const std::string name : {"assert.vmp2", "open.vmp2", "past_end.vmp2", "assert.zip"}) {
            SCOPED_TRACE(std::string(engine) + ", " + name);
            const auto result = run_program("--dump-vmp " + name, dir);
            EXPECT_EQ(result.status, 1) << result.err;
            EXPECT_EQ(result.out, "");
            // The module inside an archive is named after it; a module given itself is named once.
            const std::string module = name == "assert.zip" ? "assert.vmp2: " : "";
            // Only the beginning is compared: what follows the last colon is the engine's own
            // explanation and is left open.
            EXPECT_EQ(result.err.rfind("cli: --dump-vmp " + name + ": " + module + "not a valid wasm module: ", 0), 0u)
                << result.err;
            // One newline in the whole error output means that nothing else, such as an abort
            // message, came with the refusal.
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
    }
}

// Modules past the engine's limits, each a few bytes to a few megabytes, that took the program to
// gigabytes (two million functions: 1.4 GB on the interpreter, 4.2 GB on the default engine; 17
// tables of 2^24 elements: 6.7 GB): each is refused in its one line, when it is read or before its
// instance makes its tables, on either engine, through --dump-vmp and --plugin alike, while the
// program grows by little more than it takes to dump a kit.
TEST(TarkelStudioCli, AModulePastTheEnginesLimitsIsRefusedInOneLineInLittleMemory) {
    using wasm_rt::testing::module_bytes;
    TempDir dir;
    struct Row {
        std::string name;
        std::string bytes;
        std::string reason;
    };
    // The generator adds a function of its own, so asking for 1,999,999 declares 2,000,000. The
    // last two rows test different limits: a table of 2^24 elements breaks the limit for one
    // table, while two tables of 10,000,000 each just meet it and fail on their sum, 20 M against
    // 16 M. That sum is checked after the module was found valid, so its reason lacks the usual
    // opening.
    const std::vector<Row> rows = {
        {"functions.vmp2", module_bytes({.functions = 1'999'999}),
         "not a valid wasm module: at byte 22: the module declares 2000000 functions, more than the limit of 1000000"},
        {"locals.vmp2", module_bytes({.locals = 140'000}),
         "not a valid wasm module: at byte 70: function 0 has 140000 locals, more than the limit of 50000"},
        {"body.vmp2", module_bytes({.body_bytes = 1 << 20}),
         "not a valid wasm module: at byte 72: function 0 has a body of 1048576 bytes, more than the limit of 131072"},
        {"big_tables.vmp2", module_bytes({.tables = 17, .table_elements = 1 << 24}),
         "not a valid wasm module: at byte 26: table 0 starts with 16777216 elements, more than the limit of "
         "10000000"},
        {"tables.vmp2", module_bytes({.tables = 2, .table_elements = 10'000'000}),
         "asks for 20 M table elements, more than the limit of 16 M"},
    };
    for (const Row& row : rows) testing::write_file(dir / row.name, row.bytes);
    const std::string program = std::string(TARKEL_TEST_BIN_DIR) + "/TarkelStudioCli";
    for (const char* engine : {"interpreter", "compiler"}) {
        SCOPED_TRACE(engine);
        // One entry for the program's environment: NAME=value for the interpreter, and the bare
        // name, without a value, for the default engine.
        const std::string choice =
            std::string("TARKEL_WASM_ENGINE") + (std::string_view(engine) == "compiler" ? "" : "=interpreter");
        // The measure for the memory check below, taken once per engine so that each is compared
        // with its own use on a small valid kit. This run_program is the shared one in
        // tarkel::testing, which reports the peak memory; the one imported above doesn't.
        const auto plain =
            tarkel::testing::run_program(program, {"--dump-vmp", CLI_DUMP_KIT_WASM}, {choice}, dir.path());
        // Without a good baseline the comparisons below would mean nothing, so the test stops
        // here.
        ASSERT_EQ(plain.exit_code, 0) << plain.err;
        for (const Row& row : rows) {
            for (const char* option : {"--dump-vmp", "--plugin"}) {
                SCOPED_TRACE(row.name + " " + option);
                // The path is absolute this time, and the expected message repeats it in full.
                std::vector<std::string> args = {option, (dir / row.name).string()};
                if (std::string_view(option) == "--plugin")
                    args.insert(args.end(),
                                {"--input", "in.wav", "--output", "out.wav", "--tarkel", "T", "--mode", "M"});
                const auto refused = tarkel::testing::run_program(program, args, {choice}, dir.path());
                EXPECT_EQ(refused.exit_code, 1);
                EXPECT_EQ(refused.out, "");
                EXPECT_EQ(refused.err,
                          "cli: " + std::string(option) + " " + (dir / row.name).string() + ": " + row.reason + "\n");
                // Allows 64 MiB over the baseline, or 67,108,864 bytes. That leaves room for
                // reading the few megabytes of the largest module, but not for building what it
                // declares.
                EXPECT_LT(refused.peak_rss_bytes, plain.peak_rss_bytes + (std::uint64_t{64} << 20))
                    << refused.peak_rss_bytes / 1048576 << " MiB against " << plain.peak_rss_bytes / 1048576 << " MiB";
            }
        }
    }
}

// A load the system has no memory for (here a module of a million functions, within the limits,
// under a memory cap of the program's) is refused in the one line of its module, on either engine,
// where it ended in a stack trace of std::bad_alloc that named no module.
TEST(TarkelStudioCli, ALoadTheSystemHasNoMemoryForIsRefusedInTheModulesLine) {
    if (tarkel::testing::ADDRESS_SANITIZED)
        GTEST_SKIP() << "the address sanitizer ends a program whose allocation fails instead of throwing";
    TempDir dir;
    const std::string module = (dir / "functions.vmp2").string();
    // With the generator's own function this makes exactly 1,000,000, which the limit still
    // allows. One more would be refused for its count, and the test would no longer reach the
    // allocation failure.
    testing::write_file(module, wasm_rt::testing::module_bytes({.functions = 999'999}));
    const std::string program = std::string(TARKEL_TEST_BIN_DIR) + "/TarkelStudioCli";
    for (const char* engine : {"TARKEL_WASM_ENGINE=interpreter", "TARKEL_WASM_ENGINE"}) {
        SCOPED_TRACE(engine);
        for (const char* option : {"--dump-vmp", "--plugin"}) {
            std::vector<std::string> args = {option, module};
            if (std::string_view(option) == "--plugin")
                args.insert(args.end(), {"--input", "in.wav", "--output", "out.wav", "--tarkel", "T", "--mode", "M"});
            // The cap is set for the started program alone, so the test process keeps its own
            // memory.
            const auto refused =
                tarkel::testing::run_program(program, args, {engine, "TARKEL_CLI_MEMORY_LIMIT_MB=64"}, dir.path());
            EXPECT_EQ(refused.exit_code, 1);
            // The whole error output is compared, so a stack trace before or after the line would
            // fail the test.
            EXPECT_EQ(refused.err, "cli: " + std::string(option) + " " + module + ": out of memory while loading it\n");
        }
    }
}

TEST(TarkelStudioCli, ARecordPointingOutsideMemoryIsAOneLineDumpError) {
    TempDir dir;
    // The kit's bad record shows only when its parameters are read, and the failure must still
    // come out as an ordinary refusal, with no part of the dump printed before it.
    const auto result = run_program("--dump-vmp " + sh(CLI_BAD_PARAMS_KIT), dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // The offset is 16 below 2^32, so the four bytes end at 4294967284, far up the 32-bit address
    // range. The expected text stops at the parenthesis to leave open what follows it.
    EXPECT_EQ(result.err.rfind("cli: --dump-vmp " + std::string(CLI_BAD_PARAMS_KIT) +
                                   ": read of 4 bytes at wasm offset 4294967280 runs past the end of memory (",
                               0),
              0u)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

}  // namespace
}  // namespace tarkel::cli
