// The native host's interfaces: validation of the record, derived attributes, the parameter
// table, loading, the registry and the text forms. Kits are the C modules in fixtures/native_*.
#include "foundation/tests/mapped_files.h"
#include "foundation/tests/test_support.h"
#include "plugin_hosts/plugin.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace tarkel::plugin_hosts {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tarkel::testing::mapped;

// The bare stem is enough here, because the directory comes from the build's macro and the
// extension is appended: "native_mix" becomes NATIVE_KIT_DIR/native_mix.vmp.
fs::path kit(const std::string& name) { return fs::path(NATIVE_KIT_DIR) / (name + ".vmp"); }

std::string error_of(const std::function<void()>& fn) { return tarkel::testing::message_of<PluginError>(fn); }

// Compares addresses, not symbols or paths, so two interfaces opened from the same kit stay
// distinct.
bool listed(const Plugin* plugin) {
    for (const auto& p : open_plugins())
        if (p.get() == plugin) return true;
    return false;
}

TEST(NativeValidation, EachFaultyRecordGetsItsMessage) {
    // Each expected message begins with the bare file name, not the full path, so the texts hold
    // wherever the fixtures are built.
    const std::string f = "native_bad.vmp";
    const struct {
        const char* tag;
        std::string message;
    } cases[] = {
        {"magic", f + ": ABI magic 0x00000000 != 0xB692ABC0 \u2014 not a valid vmblock plugin interface (wrong DLL, or "
                      "ABI struct mismatch)"},
        {"version0", f + " reports ABI version 0; this build only supports 1\u20133"},
        {"version4", f + " reports ABI version 4; this build only supports 1\u20133"},
        {"rates01",
         f + " supports none of the app's sample rates (16000, 32000, 48000 Hz) \u2014 sample_rates bitmask is 0x01"},
        {"ratesF0",
         f + " supports none of the app's sample rates (16000, 32000, 48000 Hz) \u2014 sample_rates bitmask is 0xF0"},
        {"inputs", f + ": nb_algo_inputs is 0"},
        {"outputs", f + ": nb_algo_outputs is 0"},
        {"ordering", f + ": unknown sample_ordering 2"},
        {"instance", f + ": unknown instance value 5"},
        {"create", f + ": ABI create function pointer is NULL"},
        {"process", f + ": ABI process_block function pointer is NULL"},
        {"destroy", f + ": ABI destroy function pointer is NULL"},
        {"versionfn", f + ": ABI version function pointer is NULL"},
    };
    // One module holds all the faulty records. The tag selects the accessor, so "version4" opens
    // bad_version4_get_abi_interface, and the trace names the tag when a message differs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(error_of([&] {
                      (void)Plugin::open(kit("native_bad"), std::string("bad_") + c.tag + "_get_abi_interface");
                  }),
                  c.message);
    }
    // Every input a loopback: the loopback decoder's own refusal, which names the file.
    EXPECT_THAT(error_of([&] { (void)Plugin::open(kit("native_bad"), "bad_allloop_get_abi_interface"); }),
                HasSubstr("native_bad.vmp"));
}

TEST(NativeValidation, AccessorChoiceWithoutASymbol) {
    EXPECT_EQ(error_of([] { (void)Plugin::open(kit("native_none")); }),
              "native_none.vmp exports no *get_abi_interface* function \u2014 not a plugin built against the vmblock "
              "ABI interface.");
    // The count is taken relative to now instead of being expected to be zero, since the registry
    // is shared by the whole process.
    const std::size_t before = open_plugins().size();
    EXPECT_EQ(
        error_of([] { (void)Plugin::open(kit("native_pair")); }),
        "native_pair.vmp exports multiple *get_abi_interface* functions \u2014 use load_plugins() to load them all.");
    EXPECT_EQ(open_plugins().size(), before);  // nothing loaded or registered
    // A file with a single matching export needs no symbol argument. The block name is the symbol
    // without its vmblock_ prefix and _get_abi_interface suffix; a symbol without that prefix,
    // such as rec_loop_get_abi_interface further down, just loses the suffix.
    auto only = Plugin::open(kit("native_mix"));
    EXPECT_EQ(only->_abi_symbol(), "vmblock_mix_get_abi_interface");
    EXPECT_EQ(only->block(), "mix");
}

TEST(NativeValidation, FailedCheckLeavesTheRegistryOnceDiscarded) {
    // The throw leaves the caller no interface to close, so the entry has to vanish from the
    // registry by itself.
    EXPECT_THROW((void)Plugin::open(kit("native_bad"), "bad_outputs_get_abi_interface"), PluginError);
    for (const auto& p : open_plugins()) EXPECT_NE(p->_abi_symbol(), "bad_outputs_get_abi_interface");
}

TEST(NativeAttributes, ShapeRoutingAndTextsOfOddRecords) {
    {
        SCOPED_TRACE("mix: v2 interleaved multi mono");
        auto p = Plugin::open(kit("native_mix"), "vmblock_mix_get_abi_interface");
        EXPECT_EQ(p->abi_version(), 2);
        EXPECT_THAT(p->supported_rates(), ElementsAre(16000, 48000));
        // With no rate chosen, the highest supported rate is the default.
        EXPECT_EQ(p->sample_rate(), 48000);
        EXPECT_TRUE(p->interleaved());
        EXPECT_TRUE(p->multi_instance());
        EXPECT_FALSE(p->polyphonic());
        // The value 15 marks an input that is no loopback. Both inputs carry it, so both are
        // microphone inputs and the loopback count is 0.
        EXPECT_THAT(p->loopback_channels(), ElementsAre(15, 15));
        EXPECT_THAT(p->mic_inputs(), ElementsAre(0, 1));
        EXPECT_EQ(p->n_loopback(), 0);
        EXPECT_THAT(p->quonn_channels(), ElementsAre(3, 4));
        EXPECT_THAT(p->output_names(), ElementsAre("a", "b", "c"));
        EXPECT_EQ(p->category(), "Tests");
        // The display name joins name and version with " - ". The record with neither, at the end
        // of this test, gives an empty text without the separator.
        EXPECT_EQ(p->display_name(), "Mix - mix-1.0");
        EXPECT_EQ(p->directory(), fs::path(NATIVE_KIT_DIR));
        // The loopback list is left out when no input is a loopback; compare the text of rec_loop
        // below, which has one.
        EXPECT_EQ(repr(*p),
                  "<Plugin 'mix-1.0' block=mix abi=v2 in=2 out=3 interleaved multi quonn=[3, 4] wav=[0, 1] dir=" +
                      std::string(NATIVE_KIT_DIR) + ">");
    }
    {
        SCOPED_TRACE("v3 loopback, null group, padded name, quoted version");
        auto p = Plugin::open(kit("native_records"), "rec_loop_get_abi_interface");
        // Input 1 takes loopback channel 2. That leaves inputs 0 and 2 as microphones, and the
        // loopback count is the highest channel plus one, 3, not the number of loopback inputs.
        EXPECT_THAT(p->loopback_channels(), ElementsAre(15, 2, 15));
        EXPECT_THAT(p->mic_inputs(), ElementsAre(0, 2));
        EXPECT_EQ(p->n_mic_inputs(), 2);
        EXPECT_EQ(p->n_loopback(), 3);
        // The quonn and audiodev tables have one entry per microphone input, here two, while the
        // wav table covers all three inputs.
        EXPECT_THAT(p->quonn_channels(), ElementsAre(1, 5));
        // An audiodev table made up of 15s counts as not supported, whereas the quonn table above
        // holds real channels and is.
        EXPECT_THAT(p->audiodev_channels(), ElementsAre(15, 15));
        EXPECT_FALSE(p->audiodev_supported());
        EXPECT_TRUE(p->quonn_supported());
        EXPECT_THAT(p->wav_channels(), ElementsAre(0, 1, 2));
        EXPECT_THAT(p->supported_rates(), ElementsAre(16000, 48000));
        EXPECT_FALSE(p->polyphonic());  // output mode 7 reads as mono
        EXPECT_EQ(p->category(), "");
        EXPECT_EQ(p->name(), "Wide");  // tab, blanks and a no-break space trimmed
        // An output without a usable name falls back to its number counted from 1, so index 1
        // reads "Output 2".
        EXPECT_THAT(p->output_names(), ElementsAre("Output 1", "Output 2", "B"));
        EXPECT_EQ(p->block(), "rec_loop");
        // The version contains an apostrophe, so the text form switches to double quotes around
        // it, as Python's repr does.
        EXPECT_EQ(repr(*p),
                  "<Plugin \"it's 1\" block=rec_loop abi=v3 in=3 loopback=[15, 2, 15] out=3 planar multi "
                  "quonn=[1, 5] wav=[0, 1, 2] dir=" +
                      std::string(NATIVE_KIT_DIR) + ">");
    }
    {
        SCOPED_TRACE("v1 record cut short");
        // The descriptions are absent from a record this short. They must come back empty, with
        // one entry per output still present, instead of being read from memory behind the record.
        auto p = Plugin::open(kit("native_records"), "rec_v1_get_abi_interface");
        EXPECT_EQ(p->version(), "rec-1");
        EXPECT_EQ(p->mode_description(), "");
        EXPECT_THAT(p->output_descriptions(), ElementsAre("", ""));
        EXPECT_THAT(p->output_names(), ElementsAre("Output 1", "Output 2"));
    }
    {
        SCOPED_TRACE("v2 with bytes in the v3 field");
        auto p = Plugin::open(kit("native_records"), "rec_v2_get_abi_interface");
        // The loopback field counts from v3 on. Whatever bytes a v2 record has there are ignored,
        // and the input reads as 15, a plain microphone.
        EXPECT_EQ(p->n_loopback(), 0);
        EXPECT_THAT(p->loopback_channels(), ElementsAre(15));
        EXPECT_EQ(p->mode_description(), " A mode ");  // descriptions are not trimmed
        EXPECT_THAT(p->output_descriptions(), ElementsAre(" first", ""));
    }
    {
        SCOPED_TRACE("20 inputs");
        auto p = Plugin::open(kit("native_records"), "rec_wide_get_abi_interface");
        ASSERT_EQ(p->wav_channels().size(), 20u);
        EXPECT_EQ(p->wav_channels()[0], 0xF);
        EXPECT_EQ(p->wav_channels()[15], 0x0);
        // Inputs 16 to 19 lie past the sixteen entries that carry values. They read as 0 in both
        // tables and must not repeat earlier entries.
        for (int i = 16; i < 20; ++i) {
            EXPECT_EQ(p->wav_channels()[static_cast<std::size_t>(i)], 0);
            EXPECT_EQ(p->quonn_channels()[static_cast<std::size_t>(i)], 0);
        }
        EXPECT_FALSE(p->quonn_supported());  // input 0 has 0xF
    }
    {
        SCOPED_TRACE("no name, null version");
        auto p = Plugin::open(kit("native_records"), "rec_noname_get_abi_interface");
        EXPECT_EQ(p->version(), "");
        // An empty name and version must not leave a lone " - " behind.
        EXPECT_EQ(p->display_name(), "");
        EXPECT_EQ(p->name(), "");
    }
}

TEST(NativeParams, TableBecomesRecords) {
    auto p = Plugin::open(kit("native_params"));
    const auto& r = p->params();
    ASSERT_EQ(r.size(), 10u);  // the entry of type 7 yields none
    // The records keep the order of the kit's table, which the indexed checks below depend on:
    // r[5] is "eq" and r[9] is "c".
    std::vector<std::string> names;
    for (const auto& rec : r) names.push_back(rec.name);
    // The bytes EF BF BD are U+FFFD in UTF-8, the replacement for a byte that does not decode.
    // Configurations have to use this decoded name.
    EXPECT_THAT(names, ElementsAre("f", "i", "u", "e", "e0", "eq", "cal", "refuse", "f\xEF\xBF\xBD", "c"));
    EXPECT_EQ(r[0].kind, "float");
    // The float nearest to 0.1 widens to this double. Comparing with the literal 0.1 would fail,
    // because that is a different double.
    EXPECT_EQ(*r[0].min, 0.100000001490116119384765625);  // the float32 value, exactly
    EXPECT_EQ(*r[0].default_value, 1.5);
    EXPECT_EQ(r[1].kind, "int");
    EXPECT_EQ(r[1].applied, "static");  // code 5
    EXPECT_FALSE(r[1].visible);         // code 2
    EXPECT_TRUE(r[1].writable);
    EXPECT_EQ(r[2].kind, "uint");
    EXPECT_EQ(r[2].applied, "dynamic");
    EXPECT_EQ(r[3].kind, "enum");
    EXPECT_EQ(r[3].options, (std::vector<ParamOption>{{"one", 1}, {"two", 2}}));
    EXPECT_TRUE(r[4].options.empty());
    EXPECT_EQ(r[5].kind, "blob");
    EXPECT_EQ(r[5].blob_type, 2);
    // A blob has no default, which is an empty optional and not a zero.
    EXPECT_FALSE(r[5].default_value);
    EXPECT_EQ(r[9].applied, "creation");
    EXPECT_EQ(p->param_defaults().at("i"), -3.0);
    // The key exists although its value is empty; at() would throw if blobs were left out of the
    // map.
    EXPECT_FALSE(p->param_defaults().at("eq"));
}

TEST(NativeLoading, LoadPluginsIsSortedAndAllOrNothing) {
    // One call returns an interface for each accessor the file exports, ordered by symbol name
    // whatever the order in the library.
    auto all = load_plugins(kit("native_records"));
    std::vector<std::string> symbols;
    for (const auto& p : all) symbols.push_back(p->_abi_symbol());
    EXPECT_THAT(symbols,
                ElementsAre("rec_loop_get_abi_interface", "rec_noname_get_abi_interface", "rec_v1_get_abi_interface",
                            "rec_v2_get_abi_interface", "rec_wide_get_abi_interface"));

    const std::size_t before = open_plugins().size();
    // One bad interface refuses the whole file, so callers never receive a partial list.
    EXPECT_THAT(error_of([] { (void)load_plugins(kit("native_pair")); }), HasSubstr("ABI magic 0x12345678"));
    EXPECT_EQ(open_plugins().size(), before);  // vmblock_a was built first and is gone again

    EXPECT_EQ(error_of([] { (void)load_plugins(kit("native_none")); }),
              "native_none.vmp exports no *get_abi_interface* function \u2014 not a plugin built against the vmblock "
              "ABI interface.");
    // A dependency that cannot be found fails in the dynamic loader. The loader's wording varies
    // between systems, so just the prefix and the missing library's name are checked.
    const std::string missing = error_of([] { (void)load_plugins(kit("native_nodep")); });
    EXPECT_THAT(missing, HasSubstr("failed to load native_nodep.vmp: "));
    EXPECT_THAT(missing, HasSubstr("libnative_gone.so"));
}

TEST(NativeLoading, CloseUnregistersOnceAndPrivateCopiesGo) {
    auto p = Plugin::open(kit("native_mix"));
    ASSERT_TRUE(p->_canonical_tmp_path());
    // The path is copied out first, because close() empties the optional it comes from.
    const fs::path copy = *p->_canonical_tmp_path();
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(copy.extension(), ".vmp");
    // A match of rfind at position 0 means "starts with": the copy's name is the original stem, an
    // underscore and a further part that keeps copies apart.
    EXPECT_EQ(copy.filename().string().rfind("native_mix_", 0), 0u);
    // The folder is open to its owner alone and the copy gives nothing to group or others, so
    // other accounts can neither read nor replace the code that gets mapped.
    EXPECT_EQ(fs::status(copy.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(copy).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_TRUE(listed(p.get()));
    p->close();
    EXPECT_FALSE(listed(p.get()));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(p->_canonical_tmp_path());
    EXPECT_NO_THROW(p->close());
    EXPECT_EQ(p->version(), "mix-1.0");  // attributes outlive the library
    EXPECT_THROW((void)p->open_stream(), PluginError);

    // A canonical copy that someone else already removed is no error.
    auto q = Plugin::open(kit("native_mix"));
    fs::remove(*q->_canonical_tmp_path());
    EXPECT_NO_THROW(q->close());
}

TEST(NativeLoading, AStreamKeepsItsImageMappedPastTheInterfacesClose) {
    auto p = Plugin::open(kit("native_mix"));
    const fs::path copy = *p->_canonical_tmp_path();
    // The stream takes its own share of the loaded image, so the interface's close() below drops
    // one share and leaves the code mapped.
    auto stream = p->open_stream(0);
    p->close();
    EXPECT_TRUE(p->is_closed());
    EXPECT_THROW((void)p->open_stream(), PluginError);
    EXPECT_TRUE(fs::exists(copy)) << "the stream still runs on it";
    const std::vector<std::vector<float>> in{{1.0f, 2.0f, 3.0f, 4.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    // Running a chunk calls into the kit, which would crash if the image had been unmapped with
    // the interface.
    EXPECT_EQ(stream->chunk(in).samples.size(), 4u);
    stream->close();
    EXPECT_FALSE(fs::exists(copy)) << "the last share unloads and deletes";
}

TEST(NativeLoading, OneLoadMapsOneCopyAndTheUsersFileNever) {
    const std::vector<std::shared_ptr<Plugin>> all = load_plugins(kit("native_records"));
    // Sharing can only be seen with two interfaces or more.
    ASSERT_GE(all.size(), 2u);
    const fs::path copy = *all.front()->_canonical_tmp_path();
    for (const auto& p : all) EXPECT_EQ(*p->_canonical_tmp_path(), copy) << p->_abi_symbol();
    // The interface reports the user's path while the mapping comes from the private copy, so the
    // path and the mapping are checked separately.
    EXPECT_EQ(all.front()->_dll_path(), fs::canonical(kit("native_records"))) << "named after the user's file";
    EXPECT_FALSE(mapped(fs::canonical(kit("native_records"))));
    EXPECT_TRUE(mapped(copy));
    // Each close drops one share of the common image. The first interface is kept back to show
    // that the others neither unmap nor delete it.
    for (std::size_t i = 1; i < all.size(); ++i) all[i]->close();
    EXPECT_TRUE(mapped(copy)) << "the first interface still maps it";
    all.front()->close();
    EXPECT_FALSE(mapped(copy));
    EXPECT_FALSE(fs::exists(copy));

    auto a = Plugin::open(kit("native_mix"));
    auto b = Plugin::open(kit("native_mix"));
    // Separate loads share nothing, so closing a cannot take the code away from b.
    EXPECT_NE(*a->_canonical_tmp_path(), *b->_canonical_tmp_path()) << "a copy per load";
    a->close();
    auto stream = b->open_stream(0);  // b's code is still mapped
    EXPECT_EQ(stream->chunk(std::vector<std::vector<float>>{{1, 1, 1, 1}, {0, 0, 0, 0}}).frames(), 4u);
    stream->close();
}

}  // namespace
}  // namespace tarkel::plugin_hosts
