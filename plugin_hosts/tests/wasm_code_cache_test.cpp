// The compiling back end's code cache on its own: entries come back whole or not at all, damaged
// and foreign files are ignored and replaced, the folder stays bounded and private, and a cache
// that cannot be written costs one log line and nothing else.
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "plugin_hosts/wasm_runtime_code_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using wasm_rt::backend::CodeCache;

std::string payload(char fill, std::size_t size = 4000) { return std::string(size, fill) + "end"; }

std::string bytes_of(const fs::path& file) { return tarkel::foundation::read_file(file); }

void write_bytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// Sets a file's time of last use `hours` hours back.
void age(const fs::path& file, int hours) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(hours));
}

TEST(WasmCodeCache, KeepsEntriesWholeInAPrivateFolder) {
    const tarkel::testing::TempDir dir;
    const fs::path folder = dir / "a" / "wasm-code";
    CodeCache cache(folder);
    EXPECT_FALSE(cache.load("key one").has_value());
    EXPECT_FALSE(cache.holds("key one"));

    cache.store("key one", payload('x'));
    cache.store("key two", "");
    EXPECT_EQ(cache.load("key one"), payload('x'));
    EXPECT_EQ(cache.load("key two"), "");
    EXPECT_TRUE(cache.holds("key one"));
    cache.store("key one", payload('y'));
    EXPECT_EQ(cache.load("key one"), payload('y'));

    // Every folder the cache made is the user's alone, and so is every entry; no temporary
    // file is left behind.
    for (const fs::path& made : {dir / "a", folder}) {
        SCOPED_TRACE(made.string());
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
        EXPECT_EQ(entry.status().permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(names, (std::set<std::string>{cache.entry_path("key one").filename().string(),
                                            cache.entry_path("key two").filename().string()}));
}

// What a damaged or foreign file makes of an entry: nothing, and the next store puts it right.
TEST(WasmCodeCache, IgnoresDamagedAndForeignEntriesAndReplacesThem) {
    const tarkel::testing::TempDir dir;
    CodeCache cache(dir.path());
    cache.store("the key", payload('p'));
    cache.store("another key", payload('q'));
    const fs::path file = cache.entry_path("the key");
    const std::string good = bytes_of(file);
    const std::string foreign = bytes_of(cache.entry_path("another key"));
    const std::size_t header = good.size() - payload('p').size() - std::string("the key").size();

    struct Row {
        const char* name;
        std::function<std::string(std::string)> damage;
    };
    auto flip = [](std::size_t at) {
        return [at](std::string bytes) {
            bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
            return bytes;
        };
    };
    const std::vector<Row> rows = {
        {"a flipped byte in the magic", flip(0)},
        {"a flipped byte in the format", flip(8)},
        {"a flipped byte in the key's length", flip(12)},
        {"a flipped byte in the payload's length", flip(16)},
        {"a flipped byte in the checksum", flip(30)},
        {"a flipped byte in the key", flip(header + 2)},
        {"a flipped byte in the payload", flip(header + 7 + 100)},
        {"the last byte flipped",
         [](std::string bytes) {
             bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
             return bytes;
         }},
        {"truncated by one byte", [](std::string bytes) { return bytes.substr(0, bytes.size() - 1); }},
        {"truncated to its header", [header](std::string bytes) { return bytes.substr(0, header); }},
        {"empty", [](std::string) { return std::string(); }},
        {"a byte appended", [](std::string bytes) { return bytes + "z"; }},
        {"another key's entry", [&foreign](std::string) { return foreign; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write_bytes(file, row.damage(good));
        EXPECT_FALSE(cache.load("the key").has_value());
        cache.store("the key", payload('p'));
        EXPECT_EQ(cache.load("the key"), payload('p'));
        EXPECT_EQ(bytes_of(file), good);
    }

    // A link in the folder is not followed, not even to a good entry.
    fs::rename(file, dir / "elsewhere");
    fs::create_symlink(dir / "elsewhere", file);
    EXPECT_FALSE(cache.load("the key").has_value());
}

// Past its limit the folder loses the entries used longest ago, a load counting as a use, and
// the temporary files of writers that died; never an entry used lately.
TEST(WasmCodeCache, StaysWithinItsLimitByDroppingWhatWasUsedLongestAgo) {
    const tarkel::testing::TempDir dir;
    std::uint64_t entry_bytes = 0;
    {
        CodeCache filling(dir.path());
        for (const char* key : {"a", "b", "c", "d"}) filling.store(key, payload('e'));
        entry_bytes = fs::file_size(filling.entry_path("a"));
        age(filling.entry_path("a"), 40);
        age(filling.entry_path("b"), 30);
        age(filling.entry_path("c"), 20);
        age(filling.entry_path("d"), 10);
        EXPECT_TRUE(filling.load("a").has_value());  // used now, though written long ago
    }
    const fs::path stale = dir / "left.code.123-0.part";
    const fs::path fresh = dir / "writing.code.456-0.part";
    write_bytes(stale, "half an entry");
    write_bytes(fresh, "half an entry");
    age(stale, 5);

    // A new process's first store prunes: five entries where three fit.
    CodeCache cache(dir.path(), 3 * entry_bytes);
    cache.store("e", payload('e'));
    std::set<std::string> left;
    for (const char* key : {"a", "b", "c", "d", "e"}) {
        if (fs::exists(cache.entry_path(key))) left.insert(key);
    }
    EXPECT_EQ(left, (std::set<std::string>{"a", "d", "e"}));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));  // may belong to a writer at work
}

// Writers of one entry in parallel, and a reader meanwhile: the reader finds some writer's
// payload whole, or nothing yet, never a mixture.
TEST(WasmCodeCache, ParallelWritersNeverShowHalfAnEntry) {
    const tarkel::testing::TempDir dir;
    std::vector<std::string> payloads;
    for (char fill : {'k', 'l', 'm', 'n'}) payloads.push_back(payload(fill, 200000));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> seen{0};
    std::thread reader([&] {
        CodeCache cache(dir.path());
        while (!done.load()) {
            if (auto found = cache.load("shared")) {
                ++seen;
                if (std::find(payloads.begin(), payloads.end(), *found) == payloads.end()) ++torn;
            }
        }
    });
    std::vector<std::thread> writers;
    for (const std::string& mine : payloads) {
        writers.emplace_back([&dir, &mine] {
            CodeCache cache(dir.path());  // one process each, as far as the cache can tell
            for (int i = 0; i < 40; ++i) cache.store("shared", mine);
        });
    }
    for (auto& writer : writers) writer.join();
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(seen.load(), 0);
    const auto last = CodeCache(dir.path()).load("shared");
    ASSERT_TRUE(last.has_value());
    EXPECT_NE(std::find(payloads.begin(), payloads.end(), *last), payloads.end());
}

// A folder that cannot be made or written loses entries, not the run: one line says why, once.
// Below a plain file no one can write, not even the superuser; a folder of mode 0500 stops
// everyone else, and its entries are still read.
TEST(WasmCodeCache, AnUnwritableFolderCostsOneLogLine) {
    const tarkel::testing::TempDir dir;
    dir.write("plain file", "not a folder");
    {
        const tarkel::testing::CapturedStderr err;
        CodeCache cache(dir / "plain file" / "wasm-code");
        cache.store("one", payload('a'));
        cache.store("two", payload('b'));
        EXPECT_FALSE(cache.load("one").has_value());
        EXPECT_EQ(err.text(), "[wasm] code cache not written: cannot make the folder " +
                                  (dir / "plain file" / "wasm-code").string() + ": Not a directory\n");
    }
    if (::geteuid() == 0) return;  // the superuser writes into a read-only folder all the same
    const fs::path folder = dir / "read-only";
    CodeCache(folder).store("kept", payload('k'));
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const tarkel::testing::CapturedStderr err;
    CodeCache cache(folder);
    EXPECT_EQ(cache.load("kept"), payload('k'));
    cache.store("one", payload('a'));
    cache.store("two", payload('b'));
    EXPECT_FALSE(cache.load("one").has_value());
    const std::string logged = err.text();
    EXPECT_EQ(logged.rfind("[wasm] code cache not written: cannot create " + cache.entry_path("one").string(), 0), 0u)
        << logged;
    EXPECT_TRUE(logged.ends_with(": Permission denied\n")) << logged;
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    fs::permissions(folder, fs::perms::owner_all);
}

// The folder's entries get executed, so only a folder of the user's own is used: one that lets
// others in is made private first; a link, a folder of another user's or an entry others may
// write is never read, and a refused folder costs one line.
TEST(WasmCodeCache, UsesOnlyAFolderAndEntriesOfTheUsersOwn) {
    const tarkel::testing::TempDir dir;
    // A good entry in a folder of its own, for the rows to offer the cache.
    const fs::path good = dir / "good";
    CodeCache(good).store("key", payload('g'));
    const std::string entry_name = CodeCache(good).entry_path("key").filename().string();
    auto fresh = [&](const std::string& name, fs::perms perms) {
        const fs::path folder = dir / name;
        fs::create_directories(folder);
        fs::copy_file(good / entry_name, folder / entry_name);
        fs::permissions(folder, perms);
        return folder;
    };
    fs::create_directory_symlink(good, dir / "link");
    fs::path foreign = "/";  // the superuser's
    if (::geteuid() == 0) {
        foreign = fresh("foreign", fs::perms::owner_all);
        EXPECT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }
    struct Row {
        const char* name;
        fs::path folder;
        std::string refusal;  // the logged reason; empty: the folder is used
    };
    const std::vector<Row> rows = {
        {"a private folder", fresh("private", fs::perms::owner_all), ""},
        {"a folder open to everyone", fresh("open", fs::perms::all), ""},
        {"a link to a good folder", dir / "link", "the folder " + (dir / "link").string() + " is a link"},
        {"a folder of another user's", foreign, "the folder " + foreign.string() + " belongs to another user"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const tarkel::testing::CapturedStderr err;
        CodeCache cache(row.folder);
        if (row.refusal.empty()) {
            EXPECT_EQ(cache.load("key"), payload('g'));
            EXPECT_TRUE(cache.holds("key"));
            EXPECT_EQ(fs::status(row.folder).permissions() & fs::perms::all, fs::perms::owner_all);
            EXPECT_EQ(err.text(), "");
        } else {
            EXPECT_FALSE(cache.holds("key"));
            EXPECT_FALSE(cache.load("key").has_value());
            cache.store("new", payload('n'));
            EXPECT_FALSE(fs::exists(cache.entry_path("new")));
            EXPECT_EQ(err.text(), "[wasm] code cache not written: " + row.refusal + "\n");
        }
    }

    // An entry others may write is not read, however whole.
    CodeCache cache(good);
    fs::permissions(cache.entry_path("key"), fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
    EXPECT_FALSE(cache.load("key").has_value());
}

// The cache may be deleted at any time, also while a process writes to it: the folder comes back
// with the next entry, and nothing is logged.
TEST(WasmCodeCache, AFolderDeletedWhileInUseIsMadeAgain) {
    const tarkel::testing::TempDir dir;
    const fs::path folder = dir / "wasm-code";
    const tarkel::testing::CapturedStderr err;
    CodeCache cache(folder);
    cache.store("one", payload('a'));
    fs::remove_all(folder);
    EXPECT_FALSE(cache.load("one").has_value());
    cache.store("two", payload('b'));
    EXPECT_EQ(cache.load("two"), payload('b'));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(err.text(), "");
}

}  // namespace
