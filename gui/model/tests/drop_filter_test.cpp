/*
 * Checks how a dropped path is sorted by its name alone into plugin, calibration or neither,
 * ignoring case. Calibrations also depend on the development channel, given as an argument or
 * taken from the process-wide setting.
 */
#include "gui/model/drop_filter.h"

#include "kits/tarkel_config.h"

#include <gtest/gtest.h>

namespace tarkel::gui {
namespace {

TEST(DropFilter, PluginAndCalibrationNames) {
    struct Case {
        const char* path;
        bool plugin;
        bool dod_on_development;
    };
    // A .bz2 counts only as part of .tar.bz2, and dots or suffixes in folder names do not matter.
    const Case cases[] = {
        {"/k/kit.tar.bz2", true, false},
        {"/k/Kit.ZIP", true, false},
        {"/k/mode.VMP2", true, false},
        {"/k/mode.vmp", true, false},
        {"/k/mode.dll", true, false},
        {"/k/v1.2/mode.vmp", true, false},
        {"/k/kit.bz2", false, false},
        {"/k/kit.tar.gz", false, false},
        {"/k/.vmp", false, false},           // the only dot leads: no suffix
        {"/k/mode.vmp2.bak", false, false},  // only the last suffix counts
        {"/k/kits.zip/readme.txt", false, false},
        {"/k/cal.DOD", false, true},
        {"/k/cal.dod.txt", false, false},
        {"/k/a.wav", false, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(_is_plugin_path(row.path), row.plugin);
        EXPECT_EQ(_is_dod_path(row.path, true), row.dod_on_development);
        EXPECT_FALSE(_is_dod_path(row.path, false));
    }
}

TEST(DropFilter, CalibrationsFollowTheProcessChannel) {
    // The channel is process-wide, so it is saved before the first change and put back on scope
    // exit, or later tests would inherit it. The setter takes the opposite sense, hence the
    // negation.
    struct Restore {
        bool dev = kits::dev_channel();
        ~Restore() { kits::set_stable_only(!dev); }
    } restore;
    kits::set_stable_only(false);
    EXPECT_TRUE(_is_dod_path("cal.dod"));
    kits::set_stable_only(true);
    // The same path now gets the other answer, so the channel is looked up at each call.
    EXPECT_FALSE(_is_dod_path("cal.dod"));
}

}  // namespace
}  // namespace tarkel::gui
