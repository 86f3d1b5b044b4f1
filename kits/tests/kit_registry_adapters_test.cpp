#include "kits/kit_registry_adapters.h"

#include "foundation/file_io.h"
#include "foundation/process_memory.h"
#include "foundation/tests/archive_writer.h"
#include "kits/kit_registry.h"
#include "kits/kit_registry_wrappers.h"
#include "kits/plugin_archive.h"
#include "kits/tests/kit_registry_fakes.h"
#include "kits/tests/test_support.h"
#include "plugin_hosts/plugin.h"
#include "plugin_hosts/plugin_wasm.h"
#include "plugin_hosts/tests/wasm_test_support.h"
#include "plugin_hosts/wasm_runtime.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own entry, which GCC ships no header for: frees the quarantine now.
extern "C" void __sanitizer_purge_allocator();
#endif

namespace tarkel::kits {
using foundation::Value;

namespace {

using testing::CapturedStderr;
using testing::Harness;
using testing::TempDir;
using tarkel::testing::write_archive;

// The native host's two-input mixing kit: group "Tests", mode "Mix", version "mix-1.0", outputs
// a, b, c where output k at frame t is (k + 1) * x0[t] + (k + 2) * x1[t - 1] + bias.
TEST(KitRegistryNative, ANativeModuleRegistersAndRunsThroughTheRegistry) {
    auto ifaces = load_native_kit_interfaces(KITS_NATIVE_MIX);
    ASSERT_EQ(ifaces.size(), 1u);
    Harness h;
    CapturedStderr err;
    auto reg = h.make();
    auto entries = reg->register_plugin_kit(ifaces);
    ASSERT_EQ(entries.size(), 1u);
    const Value& entry = entries[0];
    EXPECT_EQ(*entry.get("label"), Value("mix-1.0 · Tests · Mix"));
    EXPECT_EQ(*entry.get("required_channels"), Value(2));
    EXPECT_EQ(*entry.get("required_sample_rate"), Value(48000));
    EXPECT_EQ(entry.get("record_channels")->literal(), "[3, 4]");
    EXPECT_EQ(entry.get("default_panes")->literal(), "[{'source': 'a', 'variant': 'Mix'}]");
    EXPECT_EQ(reg->hardware_families().back(), "Tests (mix-1.0)");

    KitInterfacePtr iface = reg->config_iface_for_kit("mix-1.0 · Tests · Mix");
    ASSERT_TRUE(iface);
    std::vector<std::string> names;
    const std::vector<KitParam> params = iface->params().value();
    for (const auto& param : params) names.push_back(param.name);
    EXPECT_EQ(names, (std::vector<std::string>{"block", "bias"}));
    EXPECT_EQ(iface->directory(), std::filesystem::path(KITS_NATIVE_MIX).parent_path());

    auto stream = iface->open_stream(1, ParamConfig{{"block", std::int64_t{4}}}, 48000);
    const std::vector<float> x0{1, 2, 3, 4}, x1{10, 20, 30, 40};
    const std::vector<std::span<const float>> inputs{x0, x1};
    KitStreamOutput head = stream->chunk(inputs);
    KitStreamOutput tail = stream->flush();
    stream->close();
    std::vector<float> out = head.samples;
    out.insert(out.end(), tail.samples.begin(), tail.samples.end());
    // Output b (k = 1): 2 * x0[t] + 3 * x1[t - 1], exact in float32.
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), (std::vector<float>{2, 34, 66, 98}));

    auto returned = reg->unregister_plugin_kit("mix-1.0");
    ASSERT_EQ(returned.size(), 1u);
    returned[0]->close();
    EXPECT_TRUE(native_plugin_of(*returned[0])->is_closed());
}

TEST(KitRegistryNative, ALoopbackKitGivesItsColumns) {
    auto ifaces = load_native_kit_interfaces(KITS_NATIVE_MIX_PP);
    Harness h;
    CapturedStderr err;
    auto reg = h.make();
    reg->register_plugin_kit(ifaces);
    const std::string kit = "mixpp-1.0 · Tests · Mix";
    EXPECT_TRUE(reg->kit_has_loopback(kit));
    EXPECT_EQ(reg->loopback_wav_columns(kit), (std::vector<int>{1}));
    EXPECT_EQ(_live_cols_with_loopback(*ifaces[0], {3}, std::vector<int>{12}), (std::vector<int>{3, 12}));
    for (auto& iface : reg->unregister_plugin_kit("mixpp-1.0")) iface->close();
}

// A wrapper that answers nothing itself, as the registry's bound interfaces forward what they
// do not change.
struct PassThrough final : ForwardingInterface {
    using ForwardingInterface::ForwardingInterface;
};

TEST(KitModuleInfo, AdaptersNameTheirHostFileAndAbiAndWrappersForwardThem) {
    const auto native = load_native_kit_interfaces(KITS_NATIVE_MIX_PP);
    const auto wasm = load_bundled_kit_interfaces(false);
    ASSERT_EQ(native.size(), 1u);
    ASSERT_FALSE(wasm.empty()) << "the shipped kit module lies beside the programs";
    const std::filesystem::path shipped = std::filesystem::path(TARKEL_TEST_BIN_DIR) / "vmblock_tarkels.vmp2";
    struct Row {
        const char* name;
        KitInterfacePtr iface;
        std::string runtime;
        std::filesystem::path file;
        int abi_version;
    };
    const std::vector<Row> rows = {
        {"native adapter", native[0], "native", KITS_NATIVE_MIX_PP, 3},
        {"wasm adapter", wasm[0], "wasm", shipped, wasm_plugin_of(*wasm[0])->abi_version()},
        {"wrapper over native", std::make_shared<PassThrough>(native[0]), "native", KITS_NATIVE_MIX_PP, 3},
        {"wrapper over wasm", std::make_shared<PassThrough>(wasm[0]), "wasm", shipped,
         wasm_plugin_of(*wasm[0])->abi_version()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto info = row.iface->module_info();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->runtime, row.runtime);
        EXPECT_TRUE(std::filesystem::equivalent(info->module_path, row.file)) << info->module_path;
        EXPECT_EQ(info->abi_version, row.abi_version);
    }
    EXPECT_FALSE(std::make_shared<testing::FakeIface>()->module_info()) << "no module behind a plain interface";
    native[0]->close();
}

// ---- loading by file kind ----

enum class Host { native, wasm };

Host host_of(const HostPlugin& plugin) { return plugin.index() == 0 ? Host::native : Host::wasm; }

const std::filesystem::path SHIPPED_WASM = std::filesystem::path(TARKEL_TEST_BIN_DIR) / "vmblock_tarkels.vmp2";

TEST(LoadingByKind, EachPathGoesToTheHostItsNameOrFolderCalls) {
    TempDir dir;
    const std::string wasm = foundation::read_file(SHIPPED_WASM);
    const std::string native = foundation::read_file(KITS_NATIVE_MIX_PP);
    dir.write("file/kit.vmp2", wasm);
    dir.write("upper/KIT.VMP2", wasm);
    dir.write("mixed/kit.vmp2", wasm);
    dir.write("mixed/other.dll", "not a library");
    dir.write("nativedir/mix.vmp", native);
    dir.write("nativefile/kit.vmp", native);
    write_archive(dir / "Kit.ZIP", true, {{"kit.vmp2", wasm}, {"README.txt", "docs"}});
    write_archive(dir / "kit.tar.bz2", false, {{"pkg/mix.vmp", native}, {"pkg/LICENSE", "text"}});
    const std::size_t wasm_interfaces = load_wasm_kit_interfaces(SHIPPED_WASM).size();
    ASSERT_GT(wasm_interfaces, 1u);

    struct Row {
        std::string path;
        Host host;
    };
    const std::vector<Row> rows = {
        {"file/kit.vmp2", Host::wasm}, {"upper/KIT.VMP2", Host::wasm},       {"mixed", Host::wasm},
        {"nativedir", Host::native},   {"nativefile/kit.vmp", Host::native}, {"Kit.ZIP", Host::wasm},
        {"kit.tar.bz2", Host::native},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        auto plugins = _load_plugins_any(dir / row.path);
        ASSERT_EQ(plugins.size(), row.host == Host::wasm ? wasm_interfaces : 1u);
        EXPECT_EQ(host_of(plugins[0]), row.host);
        const std::filesystem::path module = module_path_of(plugins[0]);
        if (is_plugin_archive(row.path)) {
            // The module inside the extraction folder, not the archive.
            EXPECT_EQ(module.filename(), row.host == Host::wasm ? "kit.vmp2" : "mix.vmp");
            EXPECT_NE(module.parent_path(), dir.path());
        }
        EXPECT_EQ(kit_interfaces_of(plugins).size(), plugins.size());
    }
}

TEST(LoadingByKind, WhatNoHostTakesIsRefusedWithThePluginError) {
    TempDir dir;
    dir.write("deep/sub/kit.vmp2", foundation::read_file(SHIPPED_WASM));  // not directly inside
    dir.write("notes.txt", "hello");
    dir.write("empty.zip", "PK not really");
    for (std::string name : {"deep", "notes.txt", "empty.zip", "missing.vmp2"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW((void)_load_plugins_any(dir / name), plugin_hosts::PluginError);
    }
}

// The archive clean-up runs once per process, so it runs in a child of its own, which makes its
// folders itself: a threadsafe death test runs the test body again in the child.
TEST(LoadingByKindDeathTest, TheCleanupClosesTheNativeModulesUnpackedFromArchivesOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool ok = false;
            {
                TempDir dir;
                std::filesystem::create_directories(dir / "tmp");
                ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
                write_archive(dir / "kit.zip", true, {{"pkg/mix.vmp", foundation::read_file(KITS_NATIVE_MIX_PP)}});
                install_native_plugin_lister();
                const auto unpacked = std::get<0>(_load_plugins_any(dir / "kit.zip").at(0));
                const auto outside = std::get<0>(_load_plugins_any(KITS_NATIVE_MIX_PP).at(0));
                const auto root = _session_root();
                _cleanup();
                ok = unpacked->is_closed() && !outside->is_closed() && root && !std::filesystem::exists(*root);
                outside->close();
            }
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- refused builds ----

// What the process holds now: under the address sanitizer, whose quarantine keeps every block
// freed, once that is emptied.
std::uint64_t resident_now() {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
#endif
    return foundation::resident_set_bytes().value_or(0);
}

// A build refused as a second copy of one that is registered ("plugin versions must be unique"),
// as the window and the command line load and refuse it: everything its load made goes with it. A
// WebAssembly copy kept 0.64 MB each (its compiled module stayed cached by its path), so 80 more
// refusals grew the process by 51 MB and 160 by 102 MB; the bound leaves that far behind whatever
// the allocator keeps of its pools. The address sanitizer's allocator keeps more of what it hands
// back (13 MB over 80 and 21 MB over 160 wasm refusals, nothing held), which its bound allows.
TEST(RefusedBuilds, LetGoOfWhatTheirLoadMadeOnBothHosts) {
    struct Row {
        const char* name;
        std::filesystem::path module;
    };
    const std::vector<Row> rows = {{"wasm", SHIPPED_WASM}, {"native", KITS_NATIVE_MIX}};
    constexpr int N = 80;
    constexpr std::uint64_t BOUND = (tarkel::testing::ADDRESS_SANITIZED ? 40u : 8u) << 20;
    // A copy whose time on the interpreter passes the tier-up delay (as each may on a busy
    // machine) compiles without loading the compiler, and the measured refusals count what each keeps.
    wasm_rt::testing::load_the_compiler();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string bytes = foundation::read_file(row.module);
        const auto copy = [&](int i) {
            const std::filesystem::path path = dir / ("copy" + std::to_string(i) + row.module.extension().string());
            if (!std::filesystem::exists(path)) foundation::write_file_atomically(path, bytes);
            return path;
        };
        Harness h;
        CapturedStderr err;
        auto reg = h.make();
        (void)reg->register_plugin_kit(load_kit_interfaces(copy(0)));
        const auto refuse = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                std::vector<KitInterfacePtr> interfaces = load_kit_interfaces(copy(i));
                EXPECT_THROW((void)reg->register_plugin_kit(interfaces), KitRegistryError);
                for (const auto& iface : interfaces) iface->close();
            }
        };
        for (int i = 1; i <= 2 * N + 10; ++i) (void)copy(i);
        refuse(1, 11);  // the allocator's pools settle
        const std::uint64_t start = resident_now();
        refuse(11, 11 + N);
        const std::uint64_t after_n = resident_now();
        refuse(11 + N, 11 + 2 * N);
        const std::uint64_t after_2n = resident_now();
        const auto grown = [](std::uint64_t from, std::uint64_t to) { return to > from ? to - from : 0; };
        EXPECT_LE(grown(start, after_n), BOUND) << "over the first " << N << " refusals";
        EXPECT_LE(grown(start, after_2n), BOUND) << "over " << 2 * N << " refusals";
        EXPECT_EQ(reg->plugin_loaded_versions().size(), 1u);
    }
}

}  // namespace
}  // namespace tarkel::kits
