/*
 * Checks how recordings from three sources, a local mirror folder, a download cache and a manifest
 * of remote keys, turn into the entries of a sample menu. _collect_sample_files merges the sources
 * into one SampleInventory keyed by clip name, _sample_sort_key ranks those names against the kit
 * drop-down, and _resolve_sample_file decides between a local path and a download.
 * sample_menu_plan joins these steps, taking the resolver as a callback. The tests work on real
 * files in temporary folders, with FakeSampleLibrary in place of a remote library and fake_kits in
 * place of a kit registry.
 */
#include "gui/model/sample_menu.h"

#include "foundation/tests/test_support.h"
#include "gui/model/tests/fake_sample_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;
using testing::FakeSampleLibrary;
using testing::stamped;

// Three distinct 64-character lower-case tokens. A key such as "Kit." + T + ".flac" stands for the
// clip name "Kit.flac", so two keys that differ in the token alone are two versions of one clip.
const std::string T(64, 'a');
const std::string U(64, 'b');
const std::string V(64, 'c');

// Creates missing parent folders and replaces what the file held before. The stream is a
// temporary, so it is flushed and closed before the path is returned and a later size check sees
// the full content. The default content is four bytes long.
fs::path touch(const fs::path& path, const std::string& content = "clip") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Publishes the keys one by one through the fake library, so the entries come out in the form that
// library gives them. Tests about "first of two keys" depend on the order of `keys`.
samples::Manifest manifest_of(const std::vector<std::string>& keys) {
    FakeSampleLibrary library;
    for (const std::string& key : keys) library.publish(key);
    return library.entries;
}

// Each record as "name: local=… cached=… remote=…", paths relative to `root`, in inventory order.
std::vector<std::string> rows_of(const SampleInventory& files, const fs::path& root) {
    std::vector<std::string> rows;
    // Paths are shown relative to the temporary root, because its absolute name differs from run
    // to run. An absent path becomes "-", which keeps a missing source visible in the compared
    // row.
    const auto shown = [&](const std::optional<fs::path>& path) {
        return path ? fs::relative(*path, root).string() : std::string("-");
    };
    for (const auto& [name, info] : files.items())
        rows.push_back(name + ": local=" + shown(info.local) + " cached=" + shown(info.cached) +
                       " remote=" + (info.remote ? info.remote->path() : "-"));
    return rows;
}

// ---- the inventory ----

TEST(SampleInventoryTest, MergesMirrorCacheAndManifestOnOneClipName) {
    tarkel::testing::TempDir dir;
    const fs::path mirror = dir / "mirror";
    const fs::path cache = dir / "cache";
    touch(mirror / ("Kit." + T + ".flac"));
    // Neither this file nor the "_labels" text below may produce a row, since the inventory lists
    // recordings.
    touch(mirror / ".gitkeep");
    // The mirror is read one level deep: "Deep.wav" is missing from the expected rows.
    touch(mirror / "sub" / ("Deep." + T + ".wav"));
    touch(mirror / ("Kit_labels." + U + ".txt"));
    // The extension is matched without regard to case, and a name without a token is kept as it
    // is, so the row reads "Loud.FLAC".
    touch(mirror / "Loud.FLAC");
    // An upper-case token is no content token: it stays part of the name.
    touch(mirror / ("Shout." + std::string(64, 'A') + ".wav"));
    touch(cache / "Kit.flac");
    // The manifest below does not list this clip, so the merged view drops it. With an empty
    // manifest it counts again, and together with "Kit.flac" it makes the two rows expected
    // further down.
    touch(cache / "Retired.wav");  // an older release's clip
    touch(cache / ".cache_index.json");
    // A clip in a subfolder gets no row, even though this one is both cached and named by the
    // manifest.
    touch(cache / "aec_playback" / "Tone.wav");
    // Of these four keys two reach the rows: "Kit.flac", which joins its mirror and cache copies
    // in one record, and "Remote.wav", which exists in the manifest alone.
    const samples::Manifest manifest = manifest_of({
        "Kit." + T + ".flac",
        "Kit_labels." + U + ".txt",
        "aec_playback/Tone." + V + ".wav",
        "Remote." + V + ".wav",
    });

    std::vector<std::string> rows = rows_of(_collect_sample_files(mirror, cache, manifest), dir.path());
    std::ranges::sort(rows);  // the mirror's listing order is the file system's
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "Kit.flac: local=mirror/Kit." + T + ".flac cached=cache/Kit.flac remote=Kit." + T + ".flac",
                        "Loud.FLAC: local=mirror/Loud.FLAC cached=- remote=-",
                        "Remote.wav: local=- cached=- remote=Remote." + V + ".wav",
                        "Shout." + std::string(64, 'A') + ".wav: local=mirror/Shout." + std::string(64, 'A') +
                            ".wav cached=- remote=-",
                    }));

    // Without a manifest every cached recording counts; with none anywhere, nothing does.
    EXPECT_EQ(rows_of(_collect_sample_files(std::nullopt, cache, {}), dir.path()).size(), 2u);
    // Folders that do not exist count as empty and raise no error.
    EXPECT_TRUE(rows_of(_collect_sample_files(dir / "none", dir / "none either", {}), dir.path()).empty());
}

// The cache is read before the manifest, so "B.wav" comes first. The manifest then adds "C.wav",
// meets "B.wav" again without moving it, and adds "A.wav". The result is B, C, A, which is neither
// alphabetical nor the manifest's own order.
TEST(SampleInventoryTest, NamesKeepTheOrderTheyWereFirstMetIn) {
    tarkel::testing::TempDir dir;
    touch(dir / "cache" / "B.wav");
    const samples::Manifest manifest = manifest_of({"C." + T + ".wav", "B." + T + ".wav", "A." + T + ".wav"});
    const SampleInventory files = _collect_sample_files(std::nullopt, dir / "cache", manifest);
    std::vector<std::string> names;
    for (const auto& [name, info] : files.items()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"B.wav", "C.wav", "A.wav"}));
}

TEST(SampleInventoryTest, TheMirrorIsTheFirstSampleFolderBesideTheProgramThenAtTheSourceRoot) {
    tarkel::testing::TempDir dir;
    const fs::path program = dir / "program";
    const fs::path source = dir / "source";
    fs::create_directories(program);
    fs::create_directories(source / "sample_audio");
    // The first member is the program directory, the second the source root. A shipped build has
    // the program directory in both, a development run has no program directory at all.
    const foundation::ShippedFolders shipped{program, program};
    const foundation::ShippedFolders development{std::nullopt, source};
    const foundation::ShippedFolders shipped_over_source{program, source};

    // The program folder exists but holds no "sample_audio" yet, and the source tree is not
    // reachable through these folders.
    EXPECT_EQ(sample_mirror_dir(shipped), std::nullopt);
    EXPECT_EQ(sample_mirror_dir(development), source / "sample_audio");
    EXPECT_EQ(sample_mirror_dir(shipped_over_source), source / "sample_audio");
    touch(program / "sample_audio");  // a plain file does not count
    EXPECT_EQ(sample_mirror_dir(shipped), std::nullopt);
    // The plain file has to go first, because a folder cannot be created under a name that a file
    // holds.
    fs::remove(program / "sample_audio");
    fs::create_directories(program / "sample_audio");
    // Both places now have the folder, so this shows the precedence: the one beside the program
    // wins.
    EXPECT_EQ(sample_mirror_dir(shipped_over_source), program / "sample_audio");
}

// ---- kit hints and order ----

// "External", two single kits, a variants family of two, a plug-in family loaded last, and two
// families sharing one display label.
SampleKitView fake_kits(std::set<std::string> hidden = {}) {
    // Static storage lets the display_label function below use the map without capturing it, also
    // after this function has returned.
    static const std::map<std::string, std::string> labels = {
        {"Pellow", "XYZ + Omni Tarkel (Pellow)"},
        {"Grellis", "Boom Headset Tarkel (Grellis)"},
        {"Tolkar", "Modules Tarkel (Tolkar)"},
        {"Tolkar VMQ2200", "Modules Tarkel (Tolkar) · VMQ2200"},
        {"Tolkar VMQ3300", "Modules Tarkel (Tolkar) · VMQ3300"},
        {"Twin A", "Twin Tarkel"},
        {"Twin B", "Twin Tarkel"},
        {"Plugged", "Plug-in Tarkel"},
    };
    // The order of `families` is the drop-down order that the sort tests rely on. `hidden` is
    // captured by value, because the returned view outlives the argument.
    return SampleKitView{
        .families = {"External", "Pellow", "Tolkar VMQ2200", "Tolkar VMQ3300", "Grellis", "Twin A", "Twin B",
                     "Plugged"},
        .display_label =
            [](const std::string& label) {
                // A label without an entry is its own display label, which is the case for
                // "External".
                const auto found = labels.find(label);
                return found == labels.end() ? label : found->second;
            },
        .split_family_variant = [](const std::string& label) -> std::pair<std::string, std::optional<std::string>> {
            // The prefix "Tolkar " is seven characters long, so "Tolkar VMQ2200" splits into the
            // family "Tolkar" and the variant "VMQ2200". Other labels have no variant.
            if (label.starts_with("Tolkar ")) return {"Tolkar", label.substr(7)};
            return {label, std::nullopt};
        },
        .family_variants_in_tarkel = [](const std::string& family) { return family == "Tolkar"; },
        .visible = [hidden](const std::string& family) { return !hidden.contains(family); },
    };
}

TEST(SampleOrderTest, KitHintsAreExactDisplayLabels) {
    const SampleKitView kits = fake_kits();
    // The stem has to equal a display label character for character: different case, a leading
    // blank or added text gives no hint. "External" gets none either, although it is listed as a
    // family and its display label is the same text.
    const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
        {"XYZ + Omni Tarkel (Pellow)", "Pellow"},
        {"Modules Tarkel (Tolkar) · VMQ3300", "Tolkar VMQ3300"},
        {"Twin Tarkel", "Twin A"},  // the earlier family wins
        {"External", std::nullopt},
        {"xyz + omni tarkel (pellow)", std::nullopt},
        {" XYZ + Omni Tarkel (Pellow)", std::nullopt},
        {"XYZ + Omni Tarkel (Pellow) take 2", std::nullopt},
    };
    for (const auto& [stem, hint] : rows) {
        SCOPED_TRACE(stem);
        EXPECT_EQ(_kit_hint_for_sample(stem, kits), hint);
    }
}

// Clips with a kit hint come first, ranked by the family's place in the drop-down and not by name.
// Among the rest, both spellings of the Office 3quest clips precede the Car one. The lower-case
// "xyz + omni tarkel (pellow)" matches no kit label exactly and so ends up among the generic
// clips.
TEST(SampleOrderTest, KitClipsInDropDownOrderThenTheBatteryOrder) {
    const SampleKitView kits = fake_kits();
    // Names in the expected order; the sort sees them reversed.
    const std::vector<std::string> expected = {
        "XYZ + Omni Tarkel (Pellow).flac",
        "Modules Tarkel (Tolkar) · VMQ2200.wav",
        "Boom Headset Tarkel (Grellis).wav",
        "Plug-in Tarkel.flac",
        "Office 3QUEST SNR=38dB.wav",
        "Office 3quest SNR = 32dB.wav",
        "Car 3quest.wav",
        "standard 3quest office.wav",
        "thd test sweep.wav",
        "External.wav",
        "xyz + omni tarkel (pellow).wav",
    };
    // Starting from the reverse order makes ties visible: a stable sort would leave two names with
    // equal keys reversed, and the comparison would fail.
    std::vector<std::string> names(expected.rbegin(), expected.rend());
    // The sort must be stable, because keys may be equal and such clips keep the order of the
    // merged view.
    std::ranges::stable_sort(names, {}, [&](const std::string& name) { return _sample_sort_key(name, kits); });
    EXPECT_EQ(names, expected);

    // One stem, two extensions: equal keys, so the merged view's order stands.
    EXPECT_EQ(_sample_sort_key("Car 3quest.wav", kits), _sample_sort_key("Car 3quest.flac", kits));
    // The plug-in family, loaded last, still comes before every generic clip.
    EXPECT_LT(_sample_sort_key("Plug-in Tarkel.flac", kits), _sample_sort_key("Car 3quest.wav", kits));
}

// ---- resolution and sidecars ----

TEST(SampleResolutionTest, MirrorWinsThenTheCurrentCacheCopyElseTheDownload) {
    tarkel::testing::TempDir dir;
    const fs::path cache = dir / "cache";
    FakeSampleLibrary library;
    const std::string key = "Kit." + T + ".flac";
    // Both samples share the clip name "Kit.flac" but carry different tokens, so a cached copy
    // recorded under T is current for the first and outdated for the second.
    const samples::RemoteSample entry(key, T);
    const samples::RemoteSample republished("Kit." + U + ".flac", U);
    const fs::path copy = touch(cache / "Kit.flac", "1234");
    // A cached copy is current when its record matches both token and size. The file holds "1234",
    // hence the recorded size of 4.
    samples::_record_in_index(cache, "Kit.flac", T, 4);
    // The index is a snapshot taken here. Later changes to the cached file do not reach it, which
    // the checks at the end of the test rely on.
    const samples::CacheIndex index = samples::load_index(cache);
    // This file is never created. The resolver still returns the path, so it takes a mirror path
    // from the inventory without looking at the disk.
    const fs::path mirror = dir / "mirror" / ("Kit." + V + ".flac");

    // A row with no path and `download` false describes a clip that cannot be played or fetched at
    // all.
    struct Row {
        const char* name;
        SampleFileInfo info;
        std::optional<fs::path> path;
        bool download;
    };
    const std::vector<Row> rows = {
        {"mirror and manifest, other token", {mirror, copy, entry}, mirror, false},
        {"cache only, no manifest, no record",
         {std::nullopt, dir / "cache" / "Other.wav", std::nullopt},
         dir / "cache" / "Other.wav",
         false},
        {"current cache copy", {std::nullopt, copy, entry}, cache / "Kit.flac", false},
        {"manifest only, but the cache is current", {std::nullopt, std::nullopt, entry}, cache / "Kit.flac", false},
        {"republished", {std::nullopt, copy, republished}, std::nullopt, true},
        {"nothing at all", {}, std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The path and the download are checked separately, so a result that offers both would
        // fail as well.
        const SampleResolution got = _resolve_sample_file(row.info, library, cache, index);
        EXPECT_EQ(got.path, row.path);
        EXPECT_EQ(got.download.has_value(), row.download);
    }

    // The size changed, then the file deleted after the index was read: both must download.
    touch(copy, "12345");
    EXPECT_EQ(_resolve_sample_file({std::nullopt, copy, entry}, library, cache, index).download, entry);
    fs::remove(copy);
    // The index still has the record for T, so the resolver has to look at the file itself to
    // notice that it is gone.
    EXPECT_EQ(_resolve_sample_file({std::nullopt, copy, entry}, library, cache, index).download, entry);
}

// The token and the extension come off the clip's key, and the rest, folder included, must match a
// "_labels" or "_transcript" text exactly. For example "dir/Kit." + T + ".flac" finds
// "dir/Kit_labels" but not "Kit_labels" at the top level. Other dots stay, so "Kit.mk2" keeps its
// full stem. When two keys differ in the token alone, the earlier one in the manifest is taken.
TEST(SampleSidecarTest, LabelsThenTranscriptFromTheClipsOwnFolderAndStem) {
    const struct {
        const char* name;
        std::string clip;
        std::vector<std::string> manifest;
        std::vector<std::string> expected;
    } rows[] = {
        {"suffix order beats manifest order",
         "Kit." + T + ".flac",
         {"Kit." + T + ".flac", "Kit_transcript." + V + ".txt", "Kit_labels." + U + ".txt"},
         {"Kit_labels." + U + ".txt", "Kit_transcript." + V + ".txt"}},
        {"only a transcript", "Kit." + T + ".flac", {"Kit_transcript." + V + ".txt"}, {"Kit_transcript." + V + ".txt"}},
        {"empty manifest", "Kit." + T + ".flac", {}, {}},
        {"other folder, other stem, other case",
         "Kit." + T + ".flac",
         {"other/Kit_labels." + U + ".txt", "Kit2_labels." + U + ".txt", "kit_labels." + U + ".txt"},
         {}},
        {"a clip in a folder",
         "dir/Kit." + T + ".flac",
         {"Kit_labels." + U + ".txt", "dir/Kit_labels." + U + ".txt", "dir/Kit_transcript." + V + ".txt"},
         {"dir/Kit_labels." + U + ".txt", "dir/Kit_transcript." + V + ".txt"}},
        {"the first of two keys with one cache path",
         "Kit." + T + ".flac",
         {"Kit_labels." + V + ".txt", "Kit_labels." + U + ".txt"},
         {"Kit_labels." + V + ".txt"}},
        {"dots in the stem",
         "Kit.mk2." + T + ".flac",
         {"Kit.mk2_labels." + U + ".txt"},
         {"Kit.mk2_labels." + U + ".txt"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> keys;
        for (const samples::RemoteSample& entry : _sample_sidecar_entries(row.clip, manifest_of(row.manifest)))
            keys.push_back(entry.path());
        EXPECT_EQ(keys, row.expected);
    }
}

// ---- the menu plan ----

TEST(SampleMenuPlanTest, KitClipsFirstVariantsInTheirFamilySubmenuHiddenKitsLeftOut) {
    tarkel::testing::TempDir dir;
    const fs::path mirror = dir / "mirror";
    // The two mirror files resolve to local paths, so their entries say false in the third field.
    // The clips known from the manifest alone need a download and say true.
    touch(mirror / ("Boom Headset Tarkel (Grellis)." + T + ".wav"));
    touch(mirror / "Speech & Noise.wav");
    const samples::Manifest manifest = manifest_of({
        "Modules Tarkel (Tolkar) · VMQ3300." + T + ".flac",
        "Modules Tarkel (Tolkar) · VMQ2200." + T + ".flac",
        "XYZ + Omni Tarkel (Pellow)." + U + ".flac",
        "Twin Tarkel." + V + ".wav",
        "Office 3quest SNR=38dB." + T + ".wav",
    });
    const SampleInventory inventory = _collect_sample_files(mirror, dir / "cache", manifest);
    FakeSampleLibrary library;
    // The cache index passed here is empty and the cache folder is never created, so a clip
    // without a mirror file can resolve to nothing but a download.
    const auto resolve = [&](const SampleFileInfo& info) {
        return _resolve_sample_file(info, library, dir / "cache", {});
    };

    using E = SampleMenuEntry;
    const std::optional<std::string> tolkar = "Modules Tarkel (Tolkar)";
    // Variants go under the family's container with the short variant text, and VMQ2200 precedes
    // VMQ3300 although the manifest lists them the other way round. "Twin Tarkel.wav" belongs to
    // the earlier family, "Twin A". Since that one is hidden the clip is left out, even though
    // "Twin B" is visible.
    EXPECT_EQ(
        sample_menu_plan(inventory, fake_kits({"Twin A"}), resolve),
        (std::vector<E>{
            {std::nullopt, "XYZ + Omni Tarkel (Pellow)", true, "XYZ + Omni Tarkel (Pellow).flac", "Pellow"},
            {tolkar, "VMQ2200", true, "Modules Tarkel (Tolkar) · VMQ2200.flac", "Tolkar VMQ2200"},
            {tolkar, "VMQ3300", true, "Modules Tarkel (Tolkar) · VMQ3300.flac", "Tolkar VMQ3300"},
            {std::nullopt, "Boom Headset Tarkel (Grellis)", false, "Boom Headset Tarkel (Grellis).wav", "Grellis"},
            {std::nullopt, "Office 3quest SNR=38dB", true, "Office 3quest SNR=38dB.wav", std::nullopt},
            {std::nullopt, "Speech & Noise", false, "Speech & Noise.wav", std::nullopt},
        }));

    // A variants family's clip named otherwise shows its variant; a whole family hidden has no entry.
    SampleKitView renamed = fake_kits({"Pellow", "Grellis", "Twin A", "Tolkar VMQ3300"});
    // The replaced function keeps its own copy of the original one and passes every other label on
    // to it.
    renamed.display_label = [base = fake_kits().display_label](const std::string& label) {
        return label == "Tolkar VMQ2200" ? std::string("Quad module") : base(label);
    };
    touch(mirror / "Quad module.wav");
    // With an empty manifest the mirror alone supplies clips: the Grellis one, "Speech & Noise"
    // and "Quad module".
    const SampleInventory local_only = _collect_sample_files(mirror, dir / "cache", {});
    std::vector<std::string> shown;
    for (const E& entry : sample_menu_plan(local_only, renamed, resolve))
        shown.push_back(entry.container.value_or("") + "/" + entry.text);
    // An entry without a container shows as a leading slash. The Grellis clip is missing because
    // its family is hidden, and "Quad module" appears as VMQ2200 because its text comes from the
    // variant, not from the file name.
    EXPECT_EQ(shown, (std::vector<std::string>{"Modules Tarkel (Tolkar)/VMQ2200", "/Speech & Noise"}));
}

}  // namespace
}  // namespace tarkel::gui
