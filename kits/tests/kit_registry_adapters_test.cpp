#include "kits/kit_registry_adapters.h"

#include "kits/kit_registry.h"
#include "kits/kit_registry_wrappers.h"
#include "kits/tests/kit_registry_fakes.h"
#include "kits/tests/test_support.h"
#include "plugin_hosts/plugin.h"
#include "plugin_hosts/plugin_wasm.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <vector>

namespace tarkel::kits {
using foundation::Value;

namespace {

using testing::CapturedStderr;
using testing::Harness;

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

}  // namespace
}  // namespace tarkel::kits
