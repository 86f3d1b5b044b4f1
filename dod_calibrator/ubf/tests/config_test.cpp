/*
 * Checks the UBFConfig record against its own field table, its map form and the ways of overriding
 * it. Defaults are read back through as_dict and fields, which are walked by the same index and so
 * must keep one order. Override maps are filled with set and handed to the constructor or to
 * replaced, and the outcome is compared value by value or with a whole expected record. Bad maps
 * must end in a UbfError with exact text. The tests share no objects, so they may run in any
 * order.
 */
#include "dod_calibrator/ubf/config.h"

#include "dod_calibrator/ubf/errors.h"

#include <gtest/gtest.h>

#include <map>

namespace tarkel::ubf {
namespace {

using Overrides = UBFConfig::Overrides;

TEST(UbfConfig, DefaultsInDeclarationOrder) {
    const Overrides dict = UBFConfig().as_dict();
    // Fatal when wrong, because front() and back() below need a nonempty list. The number is also
    // the sum of the census in the next test, 47 + 19 + 1 + 118 + 22 + 11 + 1 + 2 + 3 = 224, so
    // adding a field changes both.
    ASSERT_EQ(dict.size(), 224u);
    EXPECT_EQ(dict.items().front().first, "nfft");
    EXPECT_EQ(dict.items().front().second, ConfigValue(1024));
    EXPECT_EQ(dict.items().back().first, "limiter_dbfs");
    EXPECT_EQ(dict.items().back().second, ConfigValue(-1.0));
    EXPECT_EQ(*dict.find("lf_burst_db"), ConfigValue(PairOfReals{2.0, 6.0}));
    EXPECT_TRUE(dict.find("ref_channel")->is_none());
    EXPECT_EQ(*dict.find("mode"), ConfigValue("online"));
    EXPECT_EQ(*dict.find("front_mask_floor_db"), ConfigValue(-18.0));
    // The names of the table and of as_dict are one list.
    const auto fields = UBFConfig::fields();
    ASSERT_EQ(fields.size(), dict.size());
    for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i].name, dict.items()[i].first);
}

TEST(UbfConfig, TypeCensus) {
    std::map<FieldKind, int> census;
    // A kind without fields gets no entry, so the map comparison fails for a missing or an extra
    // kind as well as for a wrong count.
    for (const FieldInfo& field : UBFConfig::fields()) ++census[field.kind];
    const std::map<FieldKind, int> expected{
        {FieldKind::BOOLEAN, 47}, {FieldKind::INTEGER, 19},  {FieldKind::OPT_INTEGER, 1},
        {FieldKind::REAL, 118},   {FieldKind::OPT_REAL, 22}, {FieldKind::TEXT, 11},
        {FieldKind::OPT_TEXT, 1}, {FieldKind::PAIR, 2},      {FieldKind::OPT_PAIR, 3},
    };
    EXPECT_EQ(census, expected);
    // Each value of as_dict has its field's kind (none only where the default is none).
    const Overrides dict = UBFConfig().as_dict();
    for (std::size_t i = 0; i < dict.size(); ++i) {
        SCOPED_TRACE(std::string(UBFConfig::fields()[i].name));
        const ConfigValue& value = dict.items()[i].second;
        switch (UBFConfig::fields()[i].kind) {
            case FieldKind::INTEGER:
                EXPECT_EQ(value.kind(), ConfigValue::Kind::INTEGER);
                break;
            case FieldKind::REAL:
                EXPECT_EQ(value.kind(), ConfigValue::Kind::REAL);
                break;
            case FieldKind::BOOLEAN:
                EXPECT_EQ(value.kind(), ConfigValue::Kind::BOOLEAN);
                break;
            case FieldKind::TEXT:
                EXPECT_EQ(value.kind(), ConfigValue::Kind::TEXT);
                break;
            case FieldKind::PAIR:
                EXPECT_EQ(value.kind(), ConfigValue::Kind::PAIR);
                break;
            // The optional kinds end here because their default may be none or a value:
            // ref_channel starts as none, front_mask_floor_db as -18.0.
            default:
                break;
        }
    }
}

TEST(UbfConfig, EqualityIsFieldByField) {
    UBFConfig a, b;
    EXPECT_EQ(a, b);
    b.live_wpe_trust_dr = PairOfReals{1.0, 2.0};
    EXPECT_NE(a, b);
    // Starting again from a makes the next inequality rest on limiter_dbfs alone, the last field
    // in declaration order, which a comparison that stopped early would miss.
    b = a;
    b.limiter_dbfs = -1.5;
    EXPECT_NE(a, b);
}

TEST(UbfConfig, OverridesKeepTheOtherDefaults) {
    Overrides overrides;
    overrides.set("hop", 256);
    overrides.set("post_floor_db", -24);  // an integer for a real
    // Setting none differs from leaving the field out, which would keep the default of -18.0.
    overrides.set("front_mask_floor_db", std::nullopt);
    overrides.set("steer", "front");
    overrides.set("live_wpe_auto", PairOfReals{-3.0, 3.0});
    const UBFConfig cfg(overrides);
    EXPECT_EQ(cfg.hop, 256);
    // An integer widens to a real, but not the reverse: 512.0 for hop is refused further down
    // although it is whole.
    EXPECT_EQ(cfg.post_floor_db, -24.0);
    EXPECT_FALSE(cfg.front_mask_floor_db.has_value());
    EXPECT_EQ(cfg.steer, "front");
    EXPECT_EQ(cfg.live_wpe_auto, PairOfReals(-3.0, 3.0));
    // Built from the defaults, so the final comparison also catches a change to a field that no
    // override named.
    UBFConfig expected;
    expected.hop = 256;
    expected.post_floor_db = -24.0;
    expected.front_mask_floor_db.reset();
    expected.steer = "front";
    expected.live_wpe_auto = PairOfReals{-3.0, 3.0};
    EXPECT_EQ(cfg, expected);
}

TEST(UbfConfig, LaterOverrideMapWins) {
    Overrides preset, product;
    preset.set("post_floor_db", -12.0);
    preset.set("gate", true);
    product.set("post_floor_db", -30.0);
    // The maps are passed by reference and must outlive this call. They merge per field: -30.0
    // replaces -12.0, while gate, absent from the second map, keeps the value of the first.
    const UBFConfig cfg({std::cref(preset), std::cref(product)});
    EXPECT_EQ(cfg.post_floor_db, -30.0);
    EXPECT_TRUE(cfg.gate);
}

TEST(UbfConfig, ReplacementCopyLeavesTheSource) {
    const UBFConfig source;
    Overrides overrides;
    overrides.set("ref_channel", 2);
    overrides.set("wind_switch_lfmid_db", std::nullopt);
    const UBFConfig copy = replaced(source, overrides);
    EXPECT_EQ(copy.ref_channel, 2);
    EXPECT_FALSE(copy.wind_switch_lfmid_db.has_value());
    EXPECT_FALSE(source.ref_channel.has_value());
    EXPECT_EQ(source.wind_switch_lfmid_db, 53.0);
}

TEST(UbfConfig, AsDictIsIndependentOfTheRecord) {
    UBFConfig cfg;
    Overrides dict = cfg.as_dict();
    cfg.nfft = 512;
    EXPECT_EQ(*dict.find("nfft"), ConfigValue(1024));
    dict.set("hop", 128);
    EXPECT_EQ(cfg.hop, 512);
}

TEST(UbfConfig, RefusesUnknownFieldsAndMismatchedTypes) {
    const struct {
        const char* field;
        ConfigValue value;
        const char* message;
    } cases[] = {
        {"nfftt", 1024, "UBFConfig has no field 'nfftt'"},
        {"hop", "512", "UBFConfig field 'hop' takes an integer, not text"},
        {"nfft", std::nullopt, "UBFConfig field 'nfft' cannot be none"},
        {"hop", 512.0, "UBFConfig field 'hop' takes an integer, not a real"},
        {"float32", 1, "UBFConfig field 'float32' takes a boolean, not an integer"},
        {"ref_channel", "2", "UBFConfig field 'ref_channel' takes an integer or none, not text"},
        {"lf_burst_db", 2.0, "UBFConfig field 'lf_burst_db' takes a pair of reals, not a real"},
        {"post_floor_db", true, "UBFConfig field 'post_floor_db' takes a real, not a boolean"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.message);
        Overrides overrides;
        // A valid entry goes in first, so a bad one must be refused even when it is not the only
        // override.
        overrides.set("hop", 256);
        overrides.set(row.field, row.value);
        try {
            const UBFConfig cfg(overrides);
            // Reached only if the constructor accepted the map; the failure is not fatal, so
            // replaced is still tried.
            ADD_FAILURE() << "no error";
        } catch (const UbfError& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
        EXPECT_THROW((void)replaced(UBFConfig(), overrides), UbfError);
    }
}

}  // namespace
}  // namespace tarkel::ubf
