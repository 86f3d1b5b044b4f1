/*
 * Exercises the WebAssembly plugin host from module loading up to streamed audio, by running small
 * kit modules and comparing samples and error texts. The host tests climb one path: a file is
 * compiled and cached, an instance is made, an interface record is decoded into a plugin, and a
 * stream feeds blocks to the kit. Some kits export counters and allocation totals, so a test can
 * look inside the module after the host has acted. The engine, the bound on prompt calls, the
 * console budgets and the standard error stream are shared by the whole process, so helpers
 * restore them on destruction, and cases that need an untouched engine run in child processes. Two
 * tests also run one kit through the native host and demand identical output.
 */
#include "plugin_hosts/plugin_wasm.h"

#include "calibration/calibration_images.h"
#include "calibration/dod_calib.h"
#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "foundation/thread_launcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tarkel::plugin_hosts::wasm;
using wasm_rt::Value;

// Takes the bare kit name and adds the folder and the extension. Expected error texts elsewhere
// spell the name with .vmp2, because the host reports the file name without its folder.
fs::path kit(const std::string& name) { return fs::path(WASM_KIT_DIR) / (name + ".vmp2"); }

using tarkel::testing::TempDir;

/// Stands in for standard error and keeps every write apart.
class CapturedErr : public tarkel::foundation::ConsoleStream {
public:
    // Returning the full size reports the text as accepted whole. The lock covers the append only:
    // the readers below take no lock, so a test looks at the pieces once nothing writes to the
    // stream any more.
    std::optional<std::size_t> write(std::string_view text) override {
        std::lock_guard lock(mutex);
        writes.emplace_back(text);
        return text.size();
    }
    // Counted so that a test can tell one flush for a joined write from no flush at all for a call
    // with zero vectors.
    void flush() override { ++flushes; }
    bool isatty() override { return false; }
    int fileno() override { return 2; }
    // Joins the pieces with nothing between them, so a line that arrived in several writes comes
    // out whole.
    std::string all() const {
        std::string out;
        for (const auto& w : writes) out += w;
        return out;
    }
    // Splits at newlines without adding an empty last line: "a\n\nb\n" gives "a", "" and "b",
    // since the loop ends once the position reaches the text's size. A last line without a newline
    // is kept as well.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::string text = all();
        for (std::size_t at = 0; at < text.size();) {
            auto end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            out.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }
    std::mutex mutex;
    // One element per write call, kept apart on purpose: the number of elements shows whether
    // output was joined into one write, and each element's size shows the cap per write.
    std::vector<std::string> writes;
    int flushes = 0;
};

/// Captures standard error for the life of the object.
struct ErrCapture {
    // The old stream is saved before the new one is installed in the body. Because the destructor
    // puts back exactly what was found, captures may nest as long as they end in reverse order.
    ErrCapture() : previous(tarkel::foundation::standard_error()), stream(std::make_shared<CapturedErr>()) {
        tarkel::foundation::set_standard_error(stream);
    }
    ~ErrCapture() { tarkel::foundation::set_standard_error(previous); }
    std::shared_ptr<tarkel::foundation::ConsoleStream> previous;
    std::shared_ptr<CapturedErr> stream;
};

/// For a test that spends the kit console's process-wide budget: the test starts with a fresh
/// second and the notice unsaid, and so does whatever runs after it in the same process (a
/// spent budget would drop the next test's kit output for the rest of that second).
struct FreshConsoleBudgets {
    FreshConsoleBudgets() { _reset_console_budgets(); }
    ~FreshConsoleBudgets() { _reset_console_budgets(); }
    // A copy would reset the budgets a second time when it is destroyed, possibly in the middle of
    // the test that is spending them.
    FreshConsoleBudgets(const FreshConsoleBudgets&) = delete;
    FreshConsoleBudgets& operator=(const FreshConsoleBudgets&) = delete;
};

using tarkel::testing::message_of;

// Without a symbol the file has to export exactly one interface; a kit with several needs its
// accessor named, or the constructor throws PluginError.
std::shared_ptr<Plugin> open_plugin(const std::string& kit_name, std::optional<std::string> symbol = std::nullopt) {
    return std::make_shared<Plugin>(kit(kit_name), std::move(symbol));
}

// A sawtooth of period 97: with scale 0.25 and offset -3 it starts at -3, reaches 21 at index 96
// and falls back to -3 at index 97. The period shares no factor with the block sizes of 16, 32 and
// 256 frames, so a block that is lost, repeated or swapped shows up in the comparison. The scales
// in use are sums of powers of two, which keeps the values exact in float32.
std::vector<float> ramp(std::size_t n, float scale, float offset) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = offset + scale * static_cast<float>(i % 97);
    return v;
}

// Returns only what the stream gives back now. Frames that do not fill a block are held, so the
// count may be below the number fed, and drain() is needed for the rest.
std::vector<float> feed(PluginStream& stream, const std::vector<std::vector<float>>& channels) {
    return stream.chunk(channels).samples;
}
std::vector<float> drain(PluginStream& stream) { return stream.flush().samples; }

// For exports that return one 32-bit value. A name the module does not export throws from the
// lookup before anything is called.
std::uint32_t call_u32(const WasmLibrary& lib, const std::string& name, std::initializer_list<Value> args = {}) {
    return lib[name](args).at(0).u32();
}

// ---- runtime ----

TEST(WasmRuntime, CachesByPathAndReloadsOnRequest) {
    TempDir dir;
    fs::copy_file(kit("wasm_odd_init"), dir / "m.vmp2");
    // The link leads to the very same bytes, so a different module for it proves that the cache
    // goes by the path as given and not by the file behind it.
    fs::create_symlink(dir / "m.vmp2", dir / "link.vmp2");
    // Both results are held to the end of the test. A compilation stays cached while someone holds
    // it, so dropping them could make the later comparisons pass or fail for the wrong reason.
    const LoadedModule first = load_module(dir / "m.vmp2");
    const LoadedModule again = load_module(dir / "m.vmp2");
    EXPECT_TRUE(first.module == again.module);
    EXPECT_EQ(first.linker, again.linker);
    EXPECT_FALSE(load_module(dir / "link.vmp2").module == first.module) << "a second path is a second entry";
    EXPECT_EQ(_module_filename(first.module), "m.vmp2");

    // A rebuild on disk is not seen until a forced reload, which replaces the entry.
    fs::copy_file(kit("wasm_odd_stubs"), dir / "m.vmp2", fs::copy_options::overwrite_existing);
    EXPECT_TRUE(load_module(dir / "m.vmp2").module == first.module);
    // After the replacement the old module still exists, but the path now belongs to the new one:
    // asked for its file name, the old module gets the general "wasm module" instead of "m.vmp2".
    const LoadedModule reloaded = load_module(dir / "m.vmp2", true);
    EXPECT_FALSE(reloaded.module == first.module);
    EXPECT_TRUE(reloaded.module.has_export("write"));
    EXPECT_TRUE(load_module(dir / "m.vmp2").module == reloaded.module);
    EXPECT_EQ(_module_filename(first.module), "wasm module");

    // A forced reload of a broken file fails and keeps the earlier compilation.
    dir.write("m.vmp2", "not wasm");
    // The new bytes have to compile before the cache entry is touched. If the entry were dropped
    // first, the last check of this test would meet the broken file and throw.
    const std::string message = message_of<PluginError>([&] { (void)load_module(dir / "m.vmp2", true); });
    EXPECT_TRUE(message.starts_with("m.vmp2: not a valid wasm module: ")) << message;
    // The engine's own reason must follow the prefix; its wording is left open.
    EXPECT_GT(message.size(), std::string("m.vmp2: not a valid wasm module: ").size());
    EXPECT_TRUE(load_module(dir / "m.vmp2").module == reloaded.module);
}

// A forced reload frees the replaced compilation while its code may still be compiling on the
// compile threads (its exports start at once, and each compile starts its callees'): the
// sanitizers see any job that outlives the code it belongs to.
TEST(WasmRuntime, ReloadingAModuleWhileItsCodeCompilesIsSafe) {
    if (engine().backend() != wasm_rt::BackendChoice::compiler) GTEST_SKIP() << "the interpreter compiles nothing";
    const std::optional<fs::path> shipped = bundled_vmblock_wasm();
    ASSERT_TRUE(shipped);
    TempDir dir;
    const fs::path path = dir / "reloaded.vmp2";
    fs::copy_file(*shipped, path);
    // Four threads times 60 rounds make 240 forced reloads of one path, each replacing the entry
    // that another thread may just have received.
    constexpr int kThreads = 4;
    constexpr int kRounds = 60;
    std::atomic<int> failures{0};
    {
        // The workers have to be finished when this scope closes: they refer to locals by
        // reference, and the failure count is read right after it.
        std::vector<tarkel::foundation::WorkerThread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value, because the loop variable changes while the
            // workers run.
            threads.push_back(tarkel::foundation::start_thread("reload", [&, t] {
                for (int round = 0; round < kRounds; ++round) {
                    try {
                        const LoadedModule loaded = load_module(path, true);
                        // Now and then a call waits for code too, while the next reload frees it.
                        if ((round + t) % 4 == 0) {
                            // The condition staggers the threads: thread 0 comes here in rounds 0,
                            // 4, 8, thread 1 in rounds 3, 7, 11, and so on, 15 times each. In any
                            // one round number exactly one of the four threads makes an instance
                            // and calls into it.
                            const InstancePair pair = instantiate(loaded.module, *loaded.linker);
                            (void)pair.exports.func("calloc").call({Value::i32(1), Value::i32(16)});
                        }
                    } catch (const std::exception&) {
                        // The workers only count; the verdict is given on the test's own thread.
                        // The counter is atomic because four threads may add to it.
                        ++failures;
                    }
                }
            }));
        }
    }
    EXPECT_EQ(failures.load(), 0);
}

TEST(WasmRuntime, AModuleTheCompilerDoesNotTakeRunsOnTheInterpreterWithOneLine) {
    if (engine().backend() != wasm_rt::BackendChoice::compiler) GTEST_SKIP() << "the interpreter runs every module";
    // A valid function of blocks nested 1001 deep, past what the compiler lowers.
    std::string body;
    // The blocks are opened 1001 times and closed 1001 times, one level past the limit of 1000
    // named in the expected notice. They are empty, so the function still returns the constant 7
    // that follows them.
    for (int i = 0; i < 1001; ++i) body += "(block ";
    body += std::string(1001, ')');
    TempDir dir;
    const fs::path wat = dir / "deep.wat";
    std::ofstream(wat) << "(module (func (export \"deep\") (result i32) " << body << " (i32.const 7)))";
    // Needs the wat2wasm tool on the search path. This is an ASSERT because without the converted
    // file nothing after it has a meaning.
    ASSERT_EQ(std::system(("wat2wasm '" + wat.string() + "' -o '" + (dir / "deep.vmp2").string() + "'").c_str()), 0);
    const tarkel::testing::CapturedStderr err;
    const LoadedModule loaded = load_module(dir / "deep.vmp2");
    EXPECT_EQ(err.text(),
              "[plugin] deep.vmp2: the compiling engine does not compile blocks nested more than 1000 deep; it runs "
              "on the interpreter\n");
    InstancePair pair = instantiate(loaded.module, *loaded.linker);
    EXPECT_EQ(call_u32(WasmLibrary(pair.store, pair.exports), "deep", {}), 7u);
    // No function has machine code, so the 7 above was computed by the interpreter and not by a
    // module that was compiled after all.
    EXPECT_TRUE(loaded.module.functions_with_code().empty());
}

TEST(WasmRuntime, UnreadableFileIsTheFileSystemsError) {
    // A file that cannot be read keeps its file system error type, while a file that can be read
    // but is no module becomes a PluginError. Callers can therefore tell the two apart by type.
    EXPECT_THROW((void)load_module(kit("no_such_module")), fs::filesystem_error);
}

TEST(WasmRuntime, InstantiationTrapsAndInitialisation) {
    // Both kits load without an error, so the fault comes up in instantiate() alone. There the
    // trap is turned into a PluginError that names the file.
    for (const char* name : {"wasm_odd_start_trap", "wasm_odd_data_oob"}) {
        SCOPED_TRACE(name);
        const LoadedModule m = load_module(kit(name));
        const std::string message = message_of<PluginError>([&] { (void)instantiate(m.module, *m.linker); });
        EXPECT_TRUE(message.starts_with(std::string(name) + ".vmp2: trapped during instantiation: ")) << message;
    }
    const LoadedModule bad_init = load_module(kit("wasm_odd_init_trap"));
    // A trap raised by "_initialize" is treated differently from one raised during instantiation:
    // it has to arrive as wasm_rt::Trap. The PluginError handler stands first so that an error
    // that was wrapped, or that is of both types, is reported as a failure; the empty handler is
    // the passing path.
    try {
        (void)instantiate(bad_init.module, *bad_init.linker);
        ADD_FAILURE() << "no trap";
    } catch (const PluginError&) {
        ADD_FAILURE() << "a trap in _initialize must stay the engine's error";
    } catch (const wasm_rt::Trap&) {
    }

    // "_initialize" runs in every instance, and two instances share no memory.
    const LoadedModule m = load_module(kit("wasm_odd_init"));
    InstancePair a = instantiate(m.module, *m.linker);
    InstancePair b = instantiate(m.module, *m.linker);
    WasmLibrary la(a.store, a.exports), lb(b.store, b.exports);
    EXPECT_EQ(call_u32(la, "peek", {Value::i32(0)}), 7u);
    // Offset 16 is written in the first instance only. The first then reads 99 and the second
    // still reads 0, although both come from one compiled module.
    la["poke"]({Value::i32(16), Value::i32(99)});
    EXPECT_EQ(call_u32(la, "peek", {Value::i32(16)}), 99u);
    EXPECT_EQ(call_u32(lb, "peek", {Value::i32(16)}), 0u);
}

TEST(WasmRuntime, LinkerRefusesWhatNoStubServes) {
    struct Row {
        const char* kit;
        std::string message;
    };
    // Three separate reasons for refusal: an import from a module the loader does not serve, a
    // function whose signature has two results, and an import that is not a function. Each is
    // found while loading, before any instance exists.
    const std::vector<Row> rows = {
        {"wasm_odd_env",
         "wasm_odd_env.vmp2: imports env.first, which this loader does not provide (only wasi_snapshot_preview1 "
         "stubs are supported)"},
        {"wasm_odd_two_results",
         "wasm_odd_two_results.vmp2: WASI import args_pair has an unsupported signature (2 results) -- no safe stub"},
        {"wasm_odd_wasi_memory",
         "wasm_odd_wasi_memory.vmp2: WASI import memory is a memory, not a function -- no safe stub"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kit);
        EXPECT_EQ(message_of<PluginError>([&] { (void)load_module(kit(row.kit)); }), row.message);
        // Nothing was cached: the next call compiles and fails again.
        EXPECT_EQ(message_of<PluginError>([&] { (void)load_module(kit(row.kit)); }), row.message);
    }
}

// GoogleTest builds a new fixture object for each test, so each one starts with a fresh instance
// and fresh memory. The offsets used in the tests are free choices within the module's single 64
// KiB page.
struct StubFixture : ::testing::Test {
    StubFixture()
        : loaded(load_module(kit("wasm_odd_stubs"))),
          pair(instantiate(loaded.module, *loaded.linker)),
          lib(pair.store, pair.exports) {}
    // Writes exactly the bytes of the view, with no terminating zero.
    void put(std::uint32_t at, std::string_view bytes) {
        auto mem = lib.memory();
        mem.write(at, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    // WebAssembly memory is little-endian, so the low byte goes first: 0x11223344 is stored as 44
    // 33 22 11. The casts keep the low eight bits of each shifted value.
    void put_u32(std::uint32_t at, std::uint32_t value) {
        std::array<std::uint8_t, 4> b{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        lib.memory().write(at, b);
    }
    std::uint32_t get_u32(std::uint32_t at) {
        auto b = lib.memory().read(at, 4);
        // The top byte is widened to unsigned before its shift. Left as an int, a byte of 0x80 or
        // more, such as the 0xDE of 0xDEADBEEF, would be shifted into the sign bit.
        return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    }
    // The vectors are an array of eight-byte entries in guest memory, an address followed by a
    // length, and the last argument is the address of the cell that receives the byte count. The
    // result is a WASI error number: 0 for success, 8 for a bad descriptor, 28 for an invalid
    // argument.
    std::int32_t write(int fd, std::uint32_t iovs, std::uint32_t n, std::uint32_t nwritten) {
        return lib["write"]({Value::i32(fd), Value::u32(iovs), Value::u32(n), Value::u32(nwritten)}).at(0).i32();
    }
    // Members are initialised in the order they are declared, and each uses the one before it: the
    // instance needs the loaded module and its linker, and the library view needs the instance.
    // Reordering these lines would read members that are not built yet.
    LoadedModule loaded;
    InstancePair pair;
    WasmLibrary lib;
};

TEST_F(StubFixture, FdWriteJoinsTheVectorIntoOneWrite) {
    ErrCapture err;
    put(100, "ab");
    put(200, "cdef");
    // Two entries lie at 300 and 308: two bytes at 100 and four bytes at 200. The stub has to join
    // them, which gives "abcdef" in one write and 2 + 4 = 6 in the count cell.
    put_u32(300, 100);
    put_u32(304, 2);
    put_u32(308, 200);
    put_u32(312, 4);
    EXPECT_EQ(write(1, 300, 2, 400), 0);
    ASSERT_EQ(err.stream->writes.size(), 1u);
    EXPECT_EQ(err.stream->writes[0], "abcdef");
    EXPECT_EQ(err.stream->flushes, 1);
    EXPECT_EQ(get_u32(400), 6u);

    // With zero vectors the call succeeds and stores a count of 0, but it neither writes nor
    // flushes. The 77 put here first proves that the cell was really set.
    put_u32(400, 77);
    EXPECT_EQ(write(2, 300, 0, 400), 0);
    EXPECT_EQ(err.stream->writes.size(), 1u);
    EXPECT_EQ(err.stream->flushes, 1);
    EXPECT_EQ(get_u32(400), 0u);

    // Descriptors 1 and 2 are the ones served, and both go to the host's standard error. Any value
    // next to them gets error 8, and the marker in the count cell must survive.
    for (int fd : {0, 3}) {
        put_u32(400, 0xDEADBEEF);
        EXPECT_EQ(write(fd, 300, 2, 400), 8) << fd;
        EXPECT_EQ(get_u32(400), 0xDEADBEEFu);
    }
    EXPECT_EQ(err.stream->writes.size(), 1u);

    // 0xFF can never occur in UTF-8, so it is replaced by U+FFFD, the bytes EF BF BD, and the "A"
    // after it is kept. The literal is split because A is a hexadecimal digit and would otherwise
    // be read as part of the \x escape.
    put(500,
        "\xFF"
        "A");
    put_u32(508, 500);
    put_u32(512, 2);
    EXPECT_EQ(write(2, 508, 1, 400), 0);
    EXPECT_EQ(err.stream->writes.back(),
              "\xEF\xBF\xBD"
              "A");
}

// A call passes at most the system's IOV_MAX of vectors, as writev() takes: past it the answer is
// EINVAL, before a vector or the count cell is looked at (32 M empty vectors in one call held a
// stream's block past its bound).
TEST_F(StubFixture, FdWriteTakesAtMostTheSystemsCountOfVectors) {
    ErrCapture err;
    // One more entry than the limit is laid out, each of length zero. The table ends at 1000 + 8 *
    // 1025 = 9200, well inside memory, so the refusal of 1025 vectors cannot come from a bad
    // address.
    for (std::uint32_t i = 0; i < 1025; ++i) {
        put_u32(1000 + 8 * i, 0);
        put_u32(1004 + 8 * i, 0);
    }
    put_u32(400, 5);
    EXPECT_EQ(write(2, 1000, 1024, 400), 0);
    EXPECT_EQ(get_u32(400), 0u);
    put_u32(400, 5);
    for (const std::uint32_t count : {1025u, 32u << 20, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(write(2, 1000, count, 400), 28);
        // Both addresses lie far outside the 64 KiB memory. Getting 28 instead of a memory error
        // shows that the count is judged before either address is used.
        EXPECT_EQ(write(1, 0xFFFFFFF0u, count, 0xFFFFFFF0u), 28) << "nothing is read or written";
    }
    EXPECT_EQ(get_u32(400), 5u);
    // 1024 empty vectors still produce one write of an empty text, unlike a call with no vectors,
    // which writes nothing.
    EXPECT_EQ(err.stream->writes, std::vector<std::string>{""}) << "only the call of 1024 vectors wrote";
}

TEST_F(StubFixture, FdWriteOutsideMemoryFailsTheCallAndWritesNothing) {
    ErrCapture err;
    // 65530 + 100 = 65630, which is past the 65536 bytes of the page.
    put_u32(300, 65530);  // runs past the 64 KiB memory
    put_u32(304, 100);
    put_u32(400, 5);
    EXPECT_THROW(write(1, 300, 1, 400), wasm_rt::Error);
    // Eight bytes are needed for the entry and only four are left from 65532 on. As with a bad
    // buffer address, the call throws instead of returning an error number, and neither the
    // console nor the count cell is touched.
    EXPECT_THROW(write(1, 65532, 1, 400), wasm_rt::Error);  // the vector entry itself
    EXPECT_TRUE(err.stream->writes.empty());
    EXPECT_EQ(get_u32(400), 5u);
}

// A call may point at any amount of output: a fuzzer's module passed one 1 MiB buffer a thousand
// times over. What goes out is capped, the guest is told all of it went, and it is said once.
TEST_F(StubFixture, FdWriteShowsAtMost64KiBPerCallAndAMebibytePerSecond) {
    ErrCapture err;
    const FreshConsoleBudgets budgets;
    // Growing returns the previous size in pages, hence 1. The result is 17 pages or 1114112
    // bytes: the buffer takes the first 1048576, the 1000 entries take the next 8000, and the
    // count cell follows at 1056576.
    ASSERT_EQ(lib["grow"]({Value::i32(16)}).at(0).i32(), 1);  // 17 pages: a 1 MiB buffer and the vectors
    constexpr std::uint32_t buffer_size = 1 << 20, vectors = buffer_size, cell = vectors + 8000;
    put(0, std::string(buffer_size, 'y'));
    // All 1000 entries name the same buffer at address 0, so a small module asks for about a
    // gigabyte of output in a single call.
    for (std::uint32_t i = 0; i < 1000; ++i) {
        put_u32(vectors + 8 * i, 0);
        put_u32(vectors + 8 * i + 4, buffer_size);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(write(2, vectors, 1000, cell), 0);
    ASSERT_EQ(err.stream->writes.size(), 2u);
    EXPECT_EQ(err.stream->writes[0], std::string(64 << 10, 'y'));
    EXPECT_EQ(err.stream->writes[1],
              "[plugin] a kit module writes more to its console than is shown: past 64 KiB per "
              "write and 1 MiB per second its output is dropped\n");
    // The guest is told 1048576000 bytes, the full amount and not the 65536 shown. The sum still
    // fits in 32 bits.
    EXPECT_EQ(get_u32(cell), 1000u * buffer_size);

    // 30 calls at 64 KiB each would show 1920 KiB, and the allowance of 1 MiB for one second is
    // used up after 16 of them. The calls go on succeeding, because dropped output is no error for
    // the guest.
    for (int call = 0; call < 30; ++call) EXPECT_EQ(write(1, vectors, 1000, cell), 0);
    std::size_t shown = 0;
    for (const auto& piece : err.stream->writes) {
        EXPECT_LE(piece.size(), std::size_t{64} << 10);
        // The notice contains no letter "y", so counting that letter measures the kit's own output
        // alone.
        shown += std::count(piece.begin(), piece.end(), 'y');
    }
    // Within one second standard output's allowance caps it (the first call went to standard
    // error); past it the window moves on.
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(900)) {
        // 65536 bytes from the one call on descriptor 2 plus 1048576 from the calls on descriptor
        // 1. The two descriptors draw on separate allowances, or the sum could not pass 1 MiB.
        EXPECT_EQ(shown, (std::size_t{64} << 10) + (std::size_t{1} << 20));
    }
    EXPECT_EQ(std::count_if(err.stream->writes.begin(), err.stream->writes.end(),
                            [](const std::string& piece) { return piece.starts_with("[plugin]"); }),
              1)
        << "the notice comes once";
}

TEST_F(StubFixture, OtherStubsAndExit) {
    put_u32(600, 0x11223344);
    // The clock stub answers with error 8 and leaves the guest's cell as it was, so a kit that
    // ignores the result reads its own old value and not a time.
    EXPECT_EQ(lib["clock"]({Value::i32(600)}).at(0).i32(), 8);
    EXPECT_EQ(get_u32(600), 0x11223344u);
    EXPECT_TRUE(lib["nothing"]().empty());
    // Leaving with status 0 is an error too, since a module that calls exit cannot go on. The same
    // failure is caught once as WasmAbort and once as PluginError, so a handler for PluginError
    // also covers a module that exits.
    EXPECT_EQ(message_of<WasmAbort>([&] { lib["exit"]({Value::i32(0)}); }), "wasm module called exit(0)");
    EXPECT_EQ(message_of<PluginError>([&] { lib["exit"]({Value::i32(-1)}); }), "wasm module called exit(-1)");
}

// ---- named-export access and the shipped module ----

TEST(WasmLibraryTest, LooksExportsUpByName) {
    const LoadedModule m = load_module(kit("wasm_odd_init"));
    InstancePair pair = instantiate(m.module, *m.linker);
    WasmLibrary lib(pair.store, pair.exports);
    EXPECT_EQ(call_u32(lib, "answer"), 42u);
    // The lookup itself throws, before any call is made. MissingExport has to stay outside
    // PluginError, which is why the handler for PluginError comes first and counts as a failure.
    // Its text is just the name that was asked for.
    try {
        (void)lib["no_such_export"];
        ADD_FAILURE() << "no error";
    } catch (const PluginError&) {
        ADD_FAILURE() << "a missing export is not a broken module";
    } catch (const MissingExport& e) {
        EXPECT_STREQ(e.what(), "no_such_export");
    }
    // Two handles to one export are taken before either is used. Both must act on the same
    // instance, so the two stores are read back through a third lookup.
    auto poke_a = lib["poke"];
    auto poke_b = lib["poke"];
    poke_a({Value::i32(32), Value::i32(5)});
    poke_b({Value::i32(36), Value::i32(6)});
    EXPECT_EQ(call_u32(lib, "peek", {Value::i32(32)}), 5u);
    EXPECT_EQ(call_u32(lib, "peek", {Value::i32(36)}), 6u);
    EXPECT_EQ(lib.memory().size(), 65536u);
    EXPECT_TRUE(lib.exports.has_export("answer"));
}

TEST(WasmBundled, FindsTheFirstRegularFile) {
    TempDir dir;
    fs::create_directories(dir / "one" / "vmblock_tarkels.vmp2");  // a folder of that name does not count
    fs::create_directories(dir / "two");
    fs::create_directories(dir / "three");
    const std::vector<fs::path> folders{dir / "one", dir / "two", dir / "three"};
    EXPECT_EQ(_first_bundled(folders), std::nullopt);
    fs::copy_file(kit("wasm_single_kit"), dir / "three" / "vmblock_tarkels.vmp2");
    // The kit's real file lies in the last folder and the link in the one before it. The result
    // must be the link's own path: a link to a regular file counts, the order of the folders
    // decides, and the link is not resolved.
    fs::create_symlink(dir / "three" / "vmblock_tarkels.vmp2", dir / "two" / "vmblock_tarkels.vmp2");
    EXPECT_EQ(_first_bundled(folders), dir / "two" / "vmblock_tarkels.vmp2");
}

TEST(WasmBundled, FailuresLeaveNoInterfacesButSayWhy) {
    TempDir dir;
    dir.write("vmblock_tarkels.vmp2", "junk");
    struct Row {
        const char* name;
        std::optional<fs::path> path;
        std::string line_start;
    };
    const std::vector<Row> rows = {
        {"missing", std::nullopt, "[plugin] bundled kit module not loaded: vmblock_tarkels.vmp2 not found\n"},
        {"not a module", dir / "vmblock_tarkels.vmp2",
         "[plugin] bundled kit module not loaded: vmblock_tarkels.vmp2: not a valid wasm module: "},
        {"one interface refused", kit("wasm_record_kit"),
         "[plugin] bundled kit module not loaded: wasm_record_kit.vmp2: loopback_to_algo_channel_map"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ErrCapture err;
        // Loading the bundled kit must not throw, since a program without that kit still has to
        // run. Each failure gives an empty list and exactly one line that says why. In the last
        // row the file is a valid module with a refused interface, and then none of its interfaces
        // are kept.
        EXPECT_TRUE(_load_bundled_from(row.path, false).empty());
        ASSERT_EQ(err.stream->writes.size(), 1u);
        EXPECT_TRUE(err.stream->writes[0].starts_with(row.line_start)) << err.stream->writes[0];
        EXPECT_TRUE(err.stream->writes[0].ends_with("\n"));
    }
    // A fresh capture for the good case, where one interface comes back and nothing may be
    // printed.
    ErrCapture err;
    EXPECT_EQ(_load_bundled_from(kit("wasm_single_kit"), false).size(), 1u);
    EXPECT_TRUE(err.stream->writes.empty());
}

// ---- kit module loading ----

TEST(WasmLoading, ResolvesFilesAndFolders) {
    TempDir dir;
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "two");
    fs::create_directories(dir / "upper");
    fs::create_directories(dir / "one" / "sub");
    // Empty files are enough here, because the path is chosen by name and kind alone; the content
    // is not read until a module is loaded.
    dir.write("two/a.vmp2", "");
    dir.write("two/b.vmp2", "");
    // The folder search compares the extension with its case, so this folder counts as having no
    // plugin. The same file is accepted when it is named directly, as the check near the end
    // shows.
    dir.write("upper/k.VMP2", "");
    dir.write("one/k.vmp2", "");
    // A module below a subfolder is not counted. If the search went deeper, the folder "one" would
    // hold two plugins and be refused.
    dir.write("one/sub/deeper.vmp2", "");
    dir.write("kit.wasm", "");
    // Messages and results carry resolved paths, and the temporary folder may itself be reached
    // through a link, so the expected texts are built from its canonical form.
    const fs::path base = fs::canonical(dir.path());
    struct Row {
        fs::path arg;
        std::string message;
    };
    const std::vector<Row> rows = {
        {dir / "empty", (base / "empty").string() + " must contain exactly one .vmp2 plugin; found 0"},
        {dir / "two", (base / "two").string() + " must contain exactly one .vmp2 plugin; found 2"},
        {dir / "upper", (base / "upper").string() + " must contain exactly one .vmp2 plugin; found 0"},
        {dir / "kit.wasm", "not a .vmp2 plugin: kit.wasm"},
        {dir / "absent.vmp2", "no such file or directory: " + (base / "absent.vmp2").string()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arg.string());
        EXPECT_EQ(message_of<PluginError>([&] { (void)_resolve_plugin_path(row.arg); }), row.message);
    }
    EXPECT_EQ(_resolve_plugin_path(dir / "upper" / "k.VMP2"), base / "upper" / "k.VMP2");
    EXPECT_EQ(_resolve_plugin_path(dir / "one" / ".." / "one"), base / "one" / "k.vmp2");
}

TEST(WasmLoading, LoadsEveryInterfaceInNameOrderFromOneInstance) {
    const auto plugins = load_plugins(kit("wasm_record_good_kit"));
    std::vector<std::string> symbols;
    // Plugins from load_plugins() keep no metadata instance of their own, whereas one opened alone
    // does have one until it is closed.
    for (const auto& p : plugins) {
        symbols.push_back(p->_abi_symbol());
        EXPECT_FALSE(p->_has_metadata_instance());
    }
    ASSERT_FALSE(symbols.empty());
    EXPECT_TRUE(std::is_sorted(symbols.begin(), symbols.end()));
    EXPECT_EQ(symbols.front(), "vmblock_a_get_abi_interface");
    EXPECT_EQ(plugins.front()->block(), "a");

    // Opening a file with several interfaces without naming one is refused, and the message points
    // to load_plugins(), so no interface is picked silently.
    const std::string several = message_of<PluginError>([] { (void)open_plugin("wasm_record_good_kit"); });
    EXPECT_EQ(several,
              "wasm_record_good_kit.vmp2 exports multiple *get_abi_interface* functions -- use load_plugins() to load "
              "them all.");
    EXPECT_EQ(message_of<PluginError>([] { (void)load_plugins(kit("wasm_odd_no_interface")); }),
              "wasm_odd_no_interface.vmp2 exports no *get_abi_interface* function -- not a plugin built against the "
              "vmblock ABI interface.");
    EXPECT_EQ(message_of<PluginError>([] { (void)open_plugin("wasm_odd_no_interface"); }),
              "wasm_odd_no_interface.vmp2 exports no *get_abi_interface* function -- not a plugin built against the "
              "vmblock ABI interface.");
    // All or nothing: the first refused interface in name order fails the whole file.
    EXPECT_TRUE(message_of<PluginError>([] {
                    (void)load_plugins(kit("wasm_record_kit"));
                }).starts_with("wasm_record_kit.vmp2: loopback_to_algo_channel_map leaves no microphone input"));
}

TEST(WasmLoading, ForcedReloadLeavesEarlierPluginsWorking) {
    TempDir dir;
    fs::copy_file(kit("wasm_single_kit"), dir / "k.vmp2");
    auto before = load_plugins(dir / "k.vmp2");
    auto after = load_plugins(dir / "k.vmp2", true);
    EXPECT_FALSE(before[0]->_module() == after[0]->_module());
    // The stream is opened after the reload, so the earlier plugin has to make a new instance from
    // its own, replaced module.
    auto stream = before[0]->open_stream(0, std::nullopt, 16000);
    // Sixteen frames are exactly one block of this kit, so the chunk gives its 16 samples at once
    // and no flush is needed.
    const std::vector<std::vector<float>> in{std::vector<float>(16, 1.0f), std::vector<float>(16, 1.0f)};
    EXPECT_EQ(feed(*stream, in).size(), 16u);
    stream->close();
}

// ---- the Plugin object and interface decoding ----

TEST(WasmPlugin, DescribesAMultiInstanceKit) {
    auto p = open_plugin("wasm_multi_kit");
    EXPECT_TRUE(p->_has_metadata_instance());
    EXPECT_EQ(p->version(), "multi-2.0");
    EXPECT_EQ(p->category(), "Test");
    EXPECT_EQ(p->display_name(), "Multi - multi-2.0");
    EXPECT_EQ(p->block(), "multi");
    EXPECT_EQ(p->directory(), fs::canonical(WASM_KIT_DIR));
    EXPECT_EQ(p->supported_rates(), (std::vector<int>{16000, 48000}));
    EXPECT_EQ(p->sample_rate(), 48000);
    EXPECT_FALSE(p->interleaved());
    EXPECT_TRUE(p->multi_instance());
    EXPECT_TRUE(p->polyphonic());
    // 15 marks an input without a loopback channel. Two entries of 15 and one 0 therefore mean two
    // microphones and one loopback, which is what n_loopback() reports.
    EXPECT_EQ(p->loopback_channels(), (std::vector<int>{15, 15, 0}));
    EXPECT_EQ(p->n_loopback(), 1);
    EXPECT_EQ(p->quonn_channels(), (std::vector<int>{4, 5}));
    EXPECT_EQ(p->audiodev_channels(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(p->audiodev_supported());
    EXPECT_EQ(p->output_names(), (std::vector<std::string>{"beam", "echo"}));
    EXPECT_EQ(p->output_descriptions(), (std::vector<std::string>{"the mixed microphones", ""}));
    EXPECT_EQ(p->mode_description(), "Sums or scales two microphones");
    EXPECT_EQ(p->repr(),
              "<Plugin(wasm) 'multi-2.0' block=multi abi=v3 in=3 loopback=[15, 15, 0] out=2 planar multi "
              "quonn=[4, 5] wav=[0, 1, 2] dir=" +
                  fs::canonical(WASM_KIT_DIR).string() + ">");
    auto single = open_plugin("wasm_single_kit");
    EXPECT_EQ(single->repr(),
              "<Plugin(wasm) 'single-1.0' block=single abi=v1 in=2 out=2 interleaved single "
              "quonn=[0, 1] wav=[0, 1] dir=" +
                  fs::canonical(WASM_KIT_DIR).string() + ">");

    EXPECT_FALSE(p->is_closed());
    // Closing twice is allowed. It lets go of the metadata instance, while the values decoded from
    // it, such as the version, stay readable; opening a stream is what fails from then on.
    p->close();
    p->close();
    EXPECT_TRUE(p->is_closed());
    EXPECT_FALSE(p->_has_metadata_instance());
    EXPECT_EQ(p->version(), "multi-2.0");
    EXPECT_EQ(message_of<PluginError>([&] { (void)p->open_stream(0); }), "plugin 'multi-2.0' already closed");
    // The argument checks come first, closed or not.
    EXPECT_EQ(message_of<PluginError>([&] { (void)p->open_stream(0, std::nullopt, 32000); }),
              "'multi-2.0' does not support 32000 Hz (supported: [16000, 48000])");
}

TEST(WasmPlugin, RecordFaultsHaveTheirMessages) {
    const std::string f = "wasm_record_kit.vmp2";
    struct Row {
        const char* tag;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"empty", f + ": ABI magic 0x00000000 != 0xB692ABC0 -- not a valid vmblock plugin interface (wrong module, or "
                      "ABI struct mismatch)"},
        {"magic", f + ": ABI magic 0x12345678 != 0xB692ABC0 -- not a valid vmblock plugin interface (wrong module, or "
                      "ABI struct mismatch)"},
        {"version0", f + " reports ABI version 0; this build only supports 1\u20133"},
        {"version4", f + " reports ABI version 4; this build only supports 1\u20133"},
        {"rates01",
         f + " supports none of the app's sample rates (16000, 32000, 48000 Hz) -- sample_rates bitmask is 0x01"},
        {"ratesf0",
         f + " supports none of the app's sample rates (16000, 32000, 48000 Hz) -- sample_rates bitmask is 0xF0"},
        {"noinputs", f + ": nb_algo_inputs is 0"},
        {"nooutputs", f + ": nb_algo_outputs is 0"},
        {"ordering2", f + ": unknown sample_ordering 2"},
        {"instance2", f + ": unknown instance value 2"},
        {"nullcreate", f + ": ABI create function pointer is NULL"},
        {"nullprocess", f + ": ABI process_block function pointer is NULL"},
        {"nullversion", f + ": ABI version function pointer is NULL"},
        {"allloopback", f + ": loopback_to_algo_channel_map leaves no microphone input (every one of the 2 inputs is a "
                            "loopback). With no loopback, set it to VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_INVALID"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(message_of<PluginError>([&] {
                      (void)open_plugin("wasm_record_kit", "vmblock_" + std::string(row.tag) + "_get_abi_interface");
                  }),
                  row.message);
    }
    // A trap in the accessor itself is not turned into a message about the record, because there
    // is no record to judge.
    EXPECT_THROW((void)open_plugin("wasm_record_kit", "vmblock_trap_get_abi_interface"), wasm_rt::Trap);
    // The check above passes for anything that can be caught as a Trap. This second run adds that
    // the error must not be a PluginError at the same time.
    try {
        (void)open_plugin("wasm_record_kit", "vmblock_trap_get_abi_interface");
    } catch (const PluginError&) {
        ADD_FAILURE() << "a trapping accessor is the engine's error";
    } catch (const wasm_rt::Trap&) {
    }
}

TEST(WasmPlugin, DecodingGivesTheBufferBack) {
    // The counting allocator shows what the decode instance still holds after each accessor.
    const LoadedModule m = load_module(kit("wasm_record_kit"));
    // The instance is made here and lent to the constructor by address, so the kit's allocation
    // counters can still be read after the plugin object is gone.
    InstancePair ctx = instantiate(m.module, *m.linker);
    WasmLibrary lib(ctx.store, ctx.exports);
    const std::uint32_t live = call_u32(lib, "kit_live");
    // The three symbols cover the three ways out of decoding: a good record, a refused record and
    // a trap inside the accessor. The buffer has to be given back on each.
    for (const char* symbol :
         {"vmblock_a_get_abi_interface", "vmblock_empty_get_abi_interface", "vmblock_trap_get_abi_interface"}) {
        SCOPED_TRACE(symbol);
        try {
            // A temporary that is destroyed at once. Whether it throws does not matter here; what
            // counts is that the number of live blocks is back at its starting value and that no
            // bad free was recorded.
            Plugin(kit("wasm_record_kit"), symbol, m.module, m.linker, &ctx);
        } catch (const tarkel::Error&) {
        }
        EXPECT_EQ(call_u32(lib, "kit_live"), live);
        EXPECT_EQ(call_u32(lib, "kit_bad_frees"), 0u);
    }
}

TEST(WasmPlugin, RequiredExportsAndFailingAllocator) {
    EXPECT_EQ(message_of<PluginError>([] { (void)open_plugin("wasm_odd_no_free"); }),
              "wasm_odd_no_free.vmp2: missing required export 'free' -- not a plugin built against the vmblock ABI "
              "interface. Link it with -Wl,--export-memory -Wl,--export-table -Wl,--export=calloc -Wl,--export=free.");
    EXPECT_TRUE(message_of<PluginError>([] {
                    (void)open_plugin("wasm_odd_no_memory_calloc");
                }).starts_with("wasm_odd_no_memory_calloc.vmp2: missing required export 'memory' -- "));
    // Zero has to be recognised as failure by the host. Address 0 is an ordinary, writable place
    // in WebAssembly memory, so using it would overwrite the module's data without a trap.
    EXPECT_EQ(message_of<PluginError>([] { (void)open_plugin("wasm_odd_calloc_zero"); }),
              "wasm_odd_calloc_zero.vmp2: calloc(1, 4184) returned 0 -- out of module memory");
}

TEST(WasmPlugin, DecodesEveryFieldAndParameterKind) {
    auto p = open_plugin("wasm_record_good_kit", "vmblock_a_get_abi_interface");
    EXPECT_EQ(p->supported_rates(), (std::vector<int>{16000, 32000, 48000}));
    EXPECT_EQ(p->sample_rate(), 48000);
    // Traced through the next lines: only input 1 has a loopback channel, so inputs 0, 2 and 3 are
    // microphones, which gives three microphone inputs and one loopback.
    EXPECT_EQ(p->loopback_channels(), (std::vector<int>{15, 0, 15, 15}));
    EXPECT_EQ(p->mic_inputs(), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(p->n_mic_inputs(), 3);
    EXPECT_EQ(p->n_loopback(), 1);
    EXPECT_EQ(p->quonn_channels(), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(p->wav_channels(), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(p->audiodev_channels(), (std::vector<int>{0, 15, 15}));
    // Here just one entry names a channel and the audio device is not supported; the multi kit,
    // with channels 0 and 1, is.
    EXPECT_FALSE(p->audiodev_supported());
    EXPECT_TRUE(p->quonn_supported());
    // An output without a name gets a default that counts from 1, so the second output is "Output
    // 2". A missing description stays empty.
    EXPECT_EQ(p->output_names(), (std::vector<std::string>{"A", "Output 2", "Output 3"}));
    EXPECT_EQ(p->output_descriptions(), (std::vector<std::string>{"first", "", "third"}));
    EXPECT_EQ(p->mode_description(), "A mode");

    const auto& params = p->params();
    ASSERT_EQ(params.size(), 6u) << "the entry of type 7 is dropped";
    const ParamRecord& level = params[0];
    EXPECT_EQ(level.name, "level");
    EXPECT_EQ(level.kind, "float");
    EXPECT_EQ(level.applied, "dynamic");
    EXPECT_TRUE(level.visible);
    EXPECT_FALSE(level.writable);
    // The kit holds 0.1 as a float32. Widened to double it is exactly this number and not 0.1, and
    // the host must not round it.
    EXPECT_EQ(level.default_value, 0.100000001490116119384765625);
    EXPECT_EQ(level.max, 2.5);
    EXPECT_NE(level._set_idx, 0u);
    const ParamRecord& count = params[1];
    EXPECT_EQ(count.kind, "int");
    EXPECT_EQ(count.applied, "static") << "applied code 3";
    EXPECT_FALSE(count.visible) << "visible byte 2";
    EXPECT_EQ(count.min, -1.0);
    EXPECT_EQ(count._set_idx, 0u);
    const ParamRecord& size = params[2];
    EXPECT_EQ(size.name, "size");
    EXPECT_EQ(size.kind, "uint");
    EXPECT_EQ(size.applied, "creation");
    // Unsigned values must not pass through a signed type: 4294967295 would turn into -1, and the
    // default of 4000000000 into -294967296.
    EXPECT_EQ(size.min, 4294967295.0);
    EXPECT_EQ(size.default_value, 4000000000.0);
    const ParamRecord& shape = params[3];
    EXPECT_EQ(shape.kind, "enum");
    EXPECT_FALSE(shape.min.has_value());
    EXPECT_EQ(shape.default_value, 7.0);
    // The options keep the kit's order, values below zero included, and the default of 7 is the
    // value of "high" and not its position in the list.
    EXPECT_EQ(shape.options, (std::vector<ParamOption>{{"low", -1}, {"mid", 0}, {"high", 7}}));
    EXPECT_TRUE(params[4].options.empty());
    EXPECT_EQ(params[4].default_value, 3.0);
    // This blob is also the second parameter named "level": it is the only one of the six without
    // a default, so the map's entry for that name ends up empty although the first "level" has
    // one.
    const ParamRecord& blob = params[5];
    EXPECT_EQ(blob.kind, "blob");
    EXPECT_EQ(blob.blob_type, 9);
    EXPECT_FALSE(blob.default_value.has_value());
    // Two parameters named "level": the later default wins.
    EXPECT_FALSE(p->param_defaults().at("level").has_value());
    EXPECT_EQ(p->param_defaults().at("count"), 2.0);
}

TEST(WasmPlugin, VersionDependentFieldsAndOddRecords) {
    auto v1 = open_plugin("wasm_record_good_kit", "vmblock_v1_get_abi_interface");
    // An interface of version 1 carries none of the later fields, so the host fills them in: empty
    // descriptions, numbered output names, no loopback and no parameters.
    EXPECT_EQ(v1->mode_description(), "");
    EXPECT_EQ(v1->output_descriptions(), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(v1->output_names(), (std::vector<std::string>{"Output 1", "Output 2", "Output 3"}));
    EXPECT_EQ(v1->loopback_channels(), (std::vector<int>{15, 15, 15, 15}));
    EXPECT_EQ(v1->n_loopback(), 0);
    EXPECT_TRUE(v1->params().empty());

    EXPECT_EQ(open_plugin("wasm_record_good_kit", "vmblock_v2nodesc_get_abi_interface")->mode_description(), "");
    auto r06 = open_plugin("wasm_record_good_kit", "vmblock_rates06_get_abi_interface");
    EXPECT_EQ(r06->supported_rates(), (std::vector<int>{16000, 32000}));
    // Without a request the highest supported rate is the default, here 32000 because this
    // interface does not offer 48000.
    EXPECT_EQ(r06->sample_rate(), 32000);
    EXPECT_EQ(open_plugin("wasm_record_good_kit", "vmblock_rates03_get_abi_interface")->supported_rates(),
              (std::vector<int>{16000}));
    EXPECT_FALSE(open_plugin("wasm_record_good_kit", "vmblock_outmode7_get_abi_interface")->polyphonic());

    // The version holds a single quote, so repr() switches to double quotes around it, in the
    // manner of Python.
    auto quote = open_plugin("wasm_record_good_kit", "vmblock_quote_get_abi_interface");
    EXPECT_EQ(quote->display_name(), "it's 1");
    EXPECT_TRUE(quote->repr().starts_with("<Plugin(wasm) \"it's 1\" block=quote abi=v3 in=4 out=3 ")) << quote->repr();

    auto twenty = open_plugin("wasm_record_good_kit", "vmblock_twenty_get_abi_interface");
    ASSERT_EQ(twenty->wav_channels().size(), 20u);
    // The first 16 entries read as 15 and the four after them as 0. The lists still have 20
    // entries, one for each input.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(twenty->wav_channels()[static_cast<std::size_t>(i)], i < 16 ? 15 : 0) << i;
        EXPECT_EQ(twenty->quonn_channels()[static_cast<std::size_t>(i)], i < 16 ? 15 : 0) << i;
    }
    auto twenty3 = open_plugin("wasm_record_good_kit", "vmblock_twentyv3_get_abi_interface");
    // Four of the 20 inputs are loopbacks, yet n_loopback() is 1, because they share one loopback
    // channel: it counts channels and not inputs.
    EXPECT_EQ(twenty3->n_mic_inputs(), 16);
    EXPECT_EQ(twenty3->n_loopback(), 1);
    EXPECT_EQ(twenty3->quonn_channels().size(), 16u);
    EXPECT_EQ(twenty3->wav_channels().size(), 20u);
}

// ---- streams: set-up, configuration and teardown ----

TEST(WasmStream, ArgumentChecks) {
    auto p = open_plugin("wasm_single_kit");
    EXPECT_EQ(message_of<PluginError>([&] { (void)p->open_stream(0, std::nullopt, 44100); }),
              "'single-1.0' does not support 44100 Hz (supported: [16000, 48000])");
    for (int oc : {-1, 2}) {
        EXPECT_EQ(message_of<PluginError>([&] { (void)p->open_stream(oc); }),
                  "'single-1.0': output channel " + std::to_string(oc) + " out of range (plugin has 2 output(s))");
    }
    // Both arguments are wrong here and the rate is the one reported, so the rate is checked
    // before the output channel.
    EXPECT_EQ(message_of<PluginError>([&] { (void)p->open_stream(5, std::nullopt, 44100); }),
              "'single-1.0' does not support 44100 Hz (supported: [16000, 48000])");
    // A rate of 0 stands for the plugin's default, the highest rate it supports.
    EXPECT_EQ(p->open_stream(0, std::nullopt, 0)->sample_rate(), 48000);
    EXPECT_EQ(p->open_stream(0, std::nullopt, 16000)->sample_rate(), 16000);
}

/// The single kit's outputs, computed apart from the kit: out0 = gain a + mix b, out1 = a - 2 b.
std::vector<float> single_expected(const std::vector<float>& a, const std::vector<float>& b, int gain, float mix,
                                   int oc) {
    std::vector<float> out(a.size());
    // With the kit's defaults and a = -3, b = 2 the first output is 3 * -3 + 0.25 * 2 = -8.5 and
    // the second is -3 - 2 * 2 = -7. Everything stays in float, so the results can be compared for
    // equality.
    for (std::size_t i = 0; i < a.size(); ++i)
        out[i] = oc == 0 ? static_cast<float>(gain) * a[i] + mix * b[i] : a[i] - 2.0f * b[i];
    return out;
}

TEST(WasmStream, SingleKitTakesCreationAndStaticValues) {
    auto p = open_plugin("wasm_single_kit");
    const std::vector<float> a = ramp(1000, 0.25f, -3.0f), b = ramp(1000, -0.5f, 2.0f);
    struct Row {
        const char* name;
        std::optional<Config> config;
        int gain;
        float mix;
        int oc;
    };
    // The third row covers two conversions: the real -2.9 is cut toward zero to -2 for an integer,
    // and a text is parsed as a number. The last row opens the second output, which does not
    // depend on gain or mix.
    const std::vector<Row> rows = {
        {"defaults", std::nullopt, 3, 0.25f, 0},
        {"numbers", Config{{"gain", std::int64_t{2}}, {"mix", 0.5}}, 2, 0.5f, 0},
        {"texts and truncation", Config{{"gain", -2.9}, {"mix", std::string("0.5")}}, -2, 0.5f, 0},
        {"second output", Config{{"gain", std::string("4")}}, 4, 0.25f, 1},
    };
    // A fixed seed keeps the chunk sizes the same in every run. The generator is shared by the
    // rows, so each row cuts the input at other places.
    std::mt19937 rng(7);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ErrCapture err;
        auto stream = p->open_stream(row.oc, row.config, 16000);
        // The line printed by the kit's create function proves that the gain was already converted
        // when the instance was made and that the requested rate reached the kit.
        EXPECT_EQ(err.stream->all(), "single kit: create(16000) gain=" + std::to_string(row.gain) + "\n");
        EXPECT_EQ(stream->_B(), 16);
        std::vector<float> got;
        for (std::size_t at = 0; at < a.size();) {
            // Sizes run from 0 to 39 frames around a block size of 16, so there are empty chunks,
            // chunks that fill no block and chunks that end in the middle of one. An empty draw
            // just leaves the position where it is and the loop draws again.
            const std::size_t n = std::min<std::size_t>(a.size() - at, rng() % 40);
            const std::vector<std::vector<float>> in{std::vector<float>(a.begin() + at, a.begin() + at + n),
                                                     std::vector<float>(b.begin() + at, b.begin() + at + n)};
            auto out = feed(*stream, in);
            // A chunk gives back at most as many frames as it brought. With 15 frames held, one
            // more completes a block of 16, but no more than one frame may come out then; the rest
            // waits in the queue.
            EXPECT_LE(out.size(), n);
            got.insert(got.end(), out.begin(), out.end());
            at += n;
        }
        // 1000 frames are 62 blocks of 16 and 8 frames over, so the end of the output exists only
        // after the flush.
        auto tail = drain(*stream);
        got.insert(got.end(), tail.begin(), tail.end());
        EXPECT_EQ(got, single_expected(a, b, row.gain, row.mix, row.oc)) << "exact: the kit computes in float32";
        stream->close();
    }
}

TEST(WasmStream, ValuesThatCannotBeConverted) {
    auto p = open_plugin("wasm_single_kit");
    struct Row {
        Config config;
        std::string message;
    };
    // The message shows the value in the form it was given: a text in quotes, a real with its
    // decimal point. 3e9 is a whole number but is refused because it is past 2147483647.
    const std::vector<Row> rows = {
        {{{"gain", std::string("two")}}, "'Single': 'gain' takes an integer from -2147483648 to 2147483647; got 'two'"},
        {{{"gain", std::nan("")}}, "'Single': 'gain' takes an integer from -2147483648 to 2147483647; got nan"},
        {{{"gain", 3e9}}, "'Single': 'gain' takes an integer from -2147483648 to 2147483647; got 3000000000.0"},
        {{{"mix", Bytes{1}}}, "'Single': 'mix' takes a number; got a byte block"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        EXPECT_EQ(message_of<ParamValueError>([&] { (void)p->open_stream(0, row.config); }), row.message);
    }
}

struct MultiFixture : ::testing::Test {
    std::shared_ptr<Plugin> p = open_plugin("wasm_multi_kit");
    std::vector<float> a = ramp(100, 0.5f, -1.0f), b = ramp(100, 0.25f, 3.0f), c = ramp(100, -1.0f, 4.0f);
    std::vector<std::vector<float>> input() const { return {a, b, c}; }
    // Runs 100 frames through a fresh stream and closes it. With blocks of 32 frames the chunk
    // gives 96 of them and the flush the last 4; both outputs come interleaved, which makes 200
    // samples.
    std::vector<float> run(const std::optional<Config>& config) {
        auto stream = p->open_stream(0, config, 48000);
        auto out = feed(*stream, input());
        auto tail = drain(*stream);
        out.insert(out.end(), tail.begin(), tail.end());
        stream->close();
        return out;
    }
    // Copies the floats byte for byte, as the kit will read them. This relies on the host storing
    // floats in the same little-endian form as WebAssembly.
    static Bytes floats(std::initializer_list<float> values) {
        Bytes out(values.size() * 4);
        std::memcpy(out.data(), std::data(values), out.size());
        return out;
    }
};

TEST_F(MultiFixture, PolyphonicPlanarWithBlobsAndEnum) {
    struct Row {
        const char* name;
        std::optional<Config> config;
        int mode;
        float eq_gain;
        float offset;
    };
    // 10^(-0.3) is about 0.501187, the single coefficient that differs from zero for a pure gain.
    const float b0 = static_cast<float>(std::pow(10.0, -6.0 / 20.0));  // a gain-only EQ of -6 dB
    // "init" is a creation blob whose first byte becomes the offset on the second output, here 5.
    // "eq" may be given as raw coefficient bytes or as a specification that the host turns into
    // coefficients for the stream's rate. An empty blob must act like a value that was not given.
    const std::vector<Row> rows = {
        {"defaults", std::nullopt, 0, 1.0f, 0.0f},
        {"enum and creation blob", Config{{"mode", std::int64_t{1}}, {"init", Bytes{5, 1, 2}}}, 1, 1.0f, 5.0f},
        {"coefficient bytes", Config{{"mode", 2.0}, {"eq", floats({0.5f, 0, 0, 0, 0})}}, 2, 0.5f, 0.0f},
        {"an EQ designed at the stream's rate", Config{{"eq", tarkel::calibration::parse_spec("gain:-6")}}, 0, b0,
         0.0f},
        {"empty blob is no value", Config{{"eq", Bytes{}}, {"init", Bytes{}}}, 0, 1.0f, 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto out = run(row.config);
        ASSERT_EQ(out.size(), 200u);
        for (std::size_t f = 0; f < 100; ++f) {
            // The mode picks a + b, a - b or 2a for the first output. Samples alternate between
            // the outputs although the stream was opened for output 0, because this kit is
            // polyphonic.
            const float y = row.mode == 0 ? a[f] + b[f] : row.mode == 1 ? a[f] - b[f] : 2.0f * a[f];
            EXPECT_NEAR(out[2 * f], y * row.eq_gain, 1e-6f * std::abs(y) + 1e-7f) << f;  // float32 rounding of b0
            EXPECT_EQ(out[2 * f + 1], c[f] * 0.5f + row.offset) << f;
        }
    }
}

TEST_F(MultiFixture, RefusedValuesAndFaults) {
    struct Row {
        const char* name;
        Config config;
        std::string message;
    };
    // The rows fail at successive stages of opening: conversion, setter, create, its reported
    // block size and the host's own buffers. In the row without a batch area 49152 is 3 inputs
    // times 16384 frames, which are 512 blocks of 32.
    const std::vector<Row> rows = {
        {"setter refuses", Config{{"eq", floats({-22.0f, 0, 0, 0, 0})}}, "'Multi': 'eq' rejected (-22)"},
        {"calibration for a buffer", Config{{"eq", tarkel::calibration::Calibration{}}},
         "'Multi': 'eq' takes a buffer"},
        {"bytes for a calibration", Config{{"calib", Bytes{1, 2}}}, "'Multi': 'calib' takes a calibration"},
        {"create fails", Config{{"fault", std::int64_t{3}}}, "'multi-2.0': create(48000) failed (returned -5)"},
        {"no block size", Config{{"fault", std::int64_t{4}}}, "'multi-2.0': create() reported block_size 0"},
        {"exit in create", Config{{"fault", std::int64_t{2}}}, "wasm module called exit(3)"},
        {"no batch area", Config{{"fault", std::int64_t{7}}},
         "'multi-2.0': calloc(49152, 4) returned 0 -- out of module memory"},
        {"no memory for a blob", Config{{"fault", std::int64_t{8}}, {"eq", Bytes{1, 2, 3, 4}}},
         "'Multi': out of module memory for 'eq'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(message_of<PluginError>([&] { (void)p->open_stream(0, row.config); }), row.message);
    }
    EXPECT_THROW((void)p->open_stream(0, Config{{"fault", std::int64_t{1}}}), wasm_rt::Trap);
    // A failed stream must leave nothing behind in the shared plugin, so an ordinary run with
    // default values still gives its full output.
    EXPECT_EQ(run(std::nullopt).size(), 200u) << "the plugin opens streams after failed ones";
}

TEST_F(MultiFixture, FailedCreationFreesWhatItPlaced) {
    // The test makes the instance itself and calls create_instance() on it directly, because the
    // counters of a stream that fails to open could not be read afterwards.
    InstancePair pair = instantiate(p->_module(), *p->_linker());
    WasmLibrary lib(pair.store, pair.exports);
    const std::uint32_t live = call_u32(lib, "kit_live");
    const std::uint32_t frees = call_u32(lib, "kit_frees");
    EXPECT_THROW((void)p->create_instance(pair.exports, Config{{"fault", std::int64_t{3}}, {"init", Bytes{9, 9}}}),
                 PluginError);
    EXPECT_EQ(call_u32(lib, "kit_live"), live);
    EXPECT_EQ(call_u32(lib, "kit_frees"), frees + 3) << "both cells and the creation blob";
    EXPECT_EQ(call_u32(lib, "kit_bad_frees"), 0u);

    // A successful creation frees its cells and hands the creation blob over.
    CreatedInstance created = p->create_instance(pair.exports, Config{{"init", Bytes{9, 9}}});
    EXPECT_EQ(created.block_size, 32);
    EXPECT_NE(created.inst, 0u);
    // The one address kept is that of the creation blob, which is still allocated and holds its
    // two bytes. Whoever receives the result has to keep it until the instance is destroyed and
    // free it after that.
    ASSERT_EQ(created.keep.size(), 1u);
    EXPECT_EQ(call_u32(lib, "kit_init_size"), 2u);
    EXPECT_EQ(lib.memory().read(created.keep[0], 2), (std::vector<std::uint8_t>{9, 9}));
}

TEST(WasmStreamArity, CreateSignatureMustMatchTheTable) {
    auto p = open_plugin("wasm_multi_wrong_arity_kit");
    InstancePair pair = instantiate(p->_module(), *p->_linker());
    WasmLibrary lib(pair.store, pair.exports);
    const std::uint32_t live = call_u32(lib, "kit_live");
    // The host passes the three fixed arguments and three creation arguments, where a blob counts
    // twice, for its address and its size. That makes 6 against the 5 of the function in the
    // table, so the call is refused before it is made.
    EXPECT_EQ(message_of<PluginError>([&] {
                  (void)p->create_instance(pair.exports, Config{{"init", Bytes{1}}});
              }),
              "'Multi': ABI mismatch -- its create() takes 5 argument(s) but the interface declares 3 creation "
              "argument(s) (two per BLOB), so the host passes 6. The C create() signature and the params array in "
              "vmblock's *_abi entry for this interface have to agree: every argument after (inst, sample_rate, "
              "block_size) must be declared with applied=creation, in the same order.");
    // The blob had to be released again, and the untouched size cell shows that the kit's create
    // function did not run.
    EXPECT_EQ(call_u32(lib, "kit_live"), live);
    EXPECT_EQ(call_u32(lib, "kit_init_size"), 0u) << "create was never called";
}

TEST_F(MultiFixture, CalibrationStaysBorrowedUntilClose) {
    auto cal = std::make_shared<tarkel::calibration::Calibration>();  // shared only to keep the names below
    cal->name = "ab";
    cal->description = "x";
    cal->channels = {0, 1};
    cal->block_size = 32;
    cal->sample_rate = 16000;
    cal->w = tarkel::calibration::FloatArray(std::vector<float>(132, 0.5f));
    cal->d = tarkel::calibration::FloatArray(std::vector<float>(132, -1.0f));
    cal->nb = tarkel::calibration::FloatArray(std::vector<float>(33, 0.25f));
    auto stream = p->open_stream(0, Config{{"calib", *cal}, {"init", Bytes{3}}});
    // The library view gets no store of its own; it looks at the exports of the live stream and is
    // of use only while that stream is open.
    const WasmLibrary lib(nullptr, stream->_exports());
    const std::uint32_t at = call_u32(lib, "kit_calib_ptr");
    EXPECT_EQ(call_u32(lib, "kit_calib_size"), 112u);
    ASSERT_EQ(stream->_blob_ptrs().size(), 2u);
    EXPECT_EQ(stream->_blob_ptrs()[1], at) << "creation blocks first, then configuration";
    // The block contains addresses that point into itself, so its bytes depend on where it lies.
    // Packing the same calibration for the address found in the module must give the same bytes;
    // packed for any other address it would differ.
    const auto block = lib.memory().read(at, tarkel::calibration::wasm32_size(*cal));
    EXPECT_EQ(block, tarkel::calibration::pack_wasm32(*cal, at)) << "packed for the address it lies at";
    const std::uint32_t name_ptr =
        block[4] | block[5] << 8 | block[6] << 16 | static_cast<std::uint32_t>(block[7]) << 24;
    EXPECT_EQ(name_ptr, at + 152) << "the name follows the three structures (112 + 16 + 24 bytes)";

    // close(): destroy first, then the batch areas, then the borrowed blocks in order.
    const std::vector<std::uint32_t> expected_frees{stream->_in_buf(), stream->_out_buf(), stream->_blob_ptrs()[0],
                                                    stream->_blob_ptrs()[1]};
    ErrCapture err;
    stream->close();
    const auto lines = err.stream->lines();
    // Six lines: the destroy call, the kit freeing its own state, two batch areas and two blobs.
    // Destroy must come first because the kit may use the borrowed blocks until it returns.
    ASSERT_EQ(lines.size(), 6u) << err.stream->all();
    EXPECT_TRUE(lines[0].starts_with("destroy ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("free ")) << "destroy releases the kit's own state";
    for (std::size_t i = 0; i < expected_frees.size(); ++i)
        EXPECT_EQ(lines[2 + i], "free " + std::to_string(expected_frees[i]));
    EXPECT_TRUE(stream->_blob_ptrs().empty());
    stream->close();
    EXPECT_EQ(err.stream->lines().size(), 6u) << "a second close does nothing";
}

TEST_F(MultiFixture, TrapsInProcessingAndDestroy) {
    // A trap inside a block reaches the caller as it is, and the stream can still be closed
    // without an error.
    auto stream = p->open_stream(0, Config{{"fault", std::int64_t{5}}});
    EXPECT_THROW(feed(*stream, input()), wasm_rt::Trap);
    stream->close();

    // A trap in destroy leaves the first close(), but the stream counts as closed from then on, so
    // the second call does nothing and later use is refused.
    auto doomed = p->open_stream(0, Config{{"fault", std::int64_t{6}}});
    EXPECT_THROW(doomed->close(), wasm_rt::Trap);
    doomed->close();  // already closed: nothing runs again
    EXPECT_EQ(message_of<PluginError>([&] { (void)drain(*doomed); }), "plugin stream for 'multi-2.0' already closed");
}

TEST_F(MultiFixture, ScopedUseClosesOnEveryPath) {
    auto stream = p->open_stream(0);
    // 100 frames fill three blocks of 32, and 96 frames of two outputs are 192 samples. The result
    // of the body is passed on, and the stream is closed afterwards, as the next line shows.
    EXPECT_EQ(stream->scoped([&](PluginStream& s) { return feed(s, input()).size(); }), 192u);
    EXPECT_THROW(feed(*stream, input()), PluginError);

    // When the body throws, its own exception comes out unchanged and the stream is closed all the
    // same.
    auto failing = p->open_stream(0);
    EXPECT_THROW(failing->scoped([](PluginStream&) { throw std::runtime_error("body failed"); }), std::runtime_error);
    EXPECT_EQ(message_of<PluginError>([&] { (void)feed(*failing, input()); }),
              "plugin stream for 'multi-2.0' already closed");
}

TEST_F(MultiFixture, ChunkArgumentChecks) {
    auto stream = p->open_stream(0);
    const std::vector<std::vector<float>> two{a, b};
    EXPECT_EQ(message_of<PluginError>([&] { (void)feed(*stream, two); }),
              "plugin stream for 'multi-2.0' expects 3 input channel(s); got 2");
    const std::vector<std::vector<float>> uneven{a, b, std::vector<float>(5)};
    EXPECT_THROW((void)feed(*stream, uneven), PluginError);
    // Three channels without any frames are a valid chunk that gives nothing, and flushing a
    // stream that was never fed gives nothing either.
    const std::vector<std::vector<float>> empty(3);
    EXPECT_TRUE(feed(*stream, empty).empty());
    EXPECT_TRUE(drain(*stream).empty()) << "nothing was fed";
    // Five frames do not fill a block of 32, so they are held: fed is 5, emitted 0. The flush pads
    // the block with zeros but hands out just the 5 real frames, and a second flush has nothing
    // left.
    const std::vector<std::vector<float>> short_chunk{std::vector<float>(5, 1.0f), std::vector<float>(5, 1.0f),
                                                      std::vector<float>(5, 1.0f)};
    EXPECT_TRUE(feed(*stream, short_chunk).empty());
    EXPECT_EQ(stream->fed(), 5);
    EXPECT_EQ(stream->emitted(), 0);
    EXPECT_EQ(drain(*stream).size(), 10u) << "5 frames, two outputs";
    EXPECT_EQ(stream->emitted(), 5);
    EXPECT_TRUE(drain(*stream).empty());
    stream->close();
    // Even a chunk that would do no work is refused once the stream is closed.
    EXPECT_EQ(message_of<PluginError>([&] { (void)feed(*stream, empty); }),
              "plugin stream for 'multi-2.0' already closed");
}

// ---- block processing ----

struct ProbeRow {
    const char* kit;
    // Used only to name the test instance; the stream takes the real layout from the kit.
    bool planar;
};

class ProbeTest : public ::testing::TestWithParam<ProbeRow> {};

TEST_P(ProbeTest, BatchesOrderAndLayout) {
    auto p = open_plugin(GetParam().kit);
    auto stream = p->open_stream(0, Config{{"block_size", std::int64_t{256}}});
    ASSERT_EQ(stream->_B(), 256);
    ASSERT_EQ(stream->_max_blocks(), 64);
    const WasmLibrary lib(nullptr, stream->_exports());
    // 64 blocks of 256 frames for 2 inputs at 4 bytes each are 131072 bytes. The input area has to
    // start as zeros.
    const auto areas = lib.memory().read(stream->_in_buf(), 64 * 256 * 2 * 4);
    EXPECT_TRUE(std::all_of(areas.begin(), areas.end(), [](std::uint8_t v) { return v == 0; }));

    // 40000 frames are 156 whole blocks, or 39936 frames, and 64 left over. At no more than 64
    // blocks per batch the kit is called with 64, 64 and 28 blocks, and the remainder appears only
    // after the flush.
    const std::size_t n = 40000;
    const std::vector<float> in0 = ramp(n, 0.125f, 0.0f), in1 = ramp(n, -0.25f, 0.5f);
    const auto out = feed(*stream, std::vector<std::vector<float>>{in0, in1});
    ASSERT_EQ(out.size(), 39936u * 2);
    EXPECT_EQ(call_u32(lib, "probe_batches"), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(call_u32(lib, "probe_batch_blocks", {Value::i32(i)}), i < 2 ? 64u : 28u) << i;
    const auto tail = drain(*stream);
    ASSERT_EQ(tail.size(), 64u * 2);
    std::vector<float> all = out;
    all.insert(all.end(), tail.begin(), tail.end());
    // The probe adds its running frame number to each input, and 1000 more on the second output,
    // so a frame that was moved, repeated or skipped gives a wrong value even where the input
    // repeats.
    for (std::size_t t = 0; t < n; ++t) {
        ASSERT_EQ(all[2 * t], in0[t] + static_cast<float>(t)) << t;
        ASSERT_EQ(all[2 * t + 1], in1[t] + static_cast<float>(t) + 1000.0f) << t;
    }
    // The zero padding's outputs stay queued and come first from the next chunk.
    const auto next =
        feed(*stream, std::vector<std::vector<float>>{std::vector<float>(10, 1.0f), std::vector<float>(10, 1.0f)});
    ASSERT_EQ(next.size(), 20u);
    // The flush completed the 64 held frames with 192 zeros, and the kit counted those as frames
    // 40000 to 40191. The ten frames returned now are the first of them, 0 + 40000 + i, while the
    // ones just fed are still waiting.
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(next[2 * i], 40000.0f + static_cast<float>(i));
        EXPECT_EQ(next[2 * i + 1], 41000.0f + static_cast<float>(i));
    }
    stream->close();
}

// Interleaved slices of any length (a block split between calls, held frames in front of the next)
// give what the same frames as columns give; a slice of no whole number of frames is refused.
TEST_P(ProbeTest, InterleavedSlicesGiveWhatColumnsGive) {
    auto p = open_plugin(GetParam().kit);
    auto by_columns = p->open_stream(0, Config{{"block_size", std::int64_t{256}}});
    auto interleaved = p->open_stream(0, Config{{"block_size", std::int64_t{256}}});
    const std::size_t n = 20000;
    const std::vector<float> in0 = ramp(n, 0.125f, 0.0f), in1 = ramp(n, -0.25f, 0.5f);
    std::vector<float> expected, got;
    std::size_t at = 0;
    // The lengths add up to 20000. After them 1, 45, 44, 148 and 32 frames are held, so each new
    // slice starts with a block partly filled, and the slice of 17000 is longer than one batch of
    // 64 blocks of 256.
    for (const std::size_t length :
         {std::size_t{1}, std::size_t{300}, std::size_t{2047}, std::size_t{17000}, std::size_t{652}}) {
        const std::vector<float> a(in0.begin() + at, in0.begin() + at + length),
            b(in1.begin() + at, in1.begin() + at + length);
        std::vector<float> frames;
        // Builds the interleaved form one frame at a time: the first input's sample, then the
        // second's.
        for (std::size_t f = 0; f < length; ++f) frames.insert(frames.end(), {a[f], b[f]});
        const auto part = feed(*by_columns, {a, b});
        expected.insert(expected.end(), part.begin(), part.end());
        const auto same = interleaved->chunk_interleaved(frames).samples;
        got.insert(got.end(), same.begin(), same.end());
        at += length;
    }
    ASSERT_EQ(at, n);
    const auto tail = drain(*by_columns);
    expected.insert(expected.end(), tail.begin(), tail.end());
    const auto same_tail = drain(*interleaved);
    got.insert(got.end(), same_tail.begin(), same_tail.end());
    ASSERT_EQ(expected.size(), 2 * n);
    EXPECT_EQ(got, expected);
    // Three samples cannot be shared out between two inputs. Taking them would shift the channels
    // against each other from there on.
    EXPECT_EQ(message_of<PluginError>([&] { (void)interleaved->chunk_interleaved(std::vector<float>(3, 1.0f)); }),
              "plugin stream for '" + p->version() + "': 3 interleaved samples are no whole frames of 2 input(s)");
    by_columns->close();
    interleaved->close();
}

// Runs each ProbeTest case for both layouts and gives the two instances readable names.
INSTANTIATE_TEST_SUITE_P(Layouts, ProbeTest,
                         ::testing::Values(ProbeRow{"wasm_probe_kit", false}, ProbeRow{"wasm_probe_planar_kit", true}),
                         [](const auto& info) { return std::string(info.param.planar ? "planar" : "interleaved"); });

TEST(WasmProcessing, BatchSizeFollowsTheBlockSize) {
    auto p = open_plugin("wasm_probe_planar_kit");
    struct Row {
        int block;
        int max_blocks;
    };
    // A batch holds 16384 frames divided by the block size and rounded down, but at least one
    // block: 16384 / 480 gives 34, while 20000 would give 0 and is raised to 1.
    for (const Row& row : std::vector<Row>{{480, 34}, {16384, 1}, {20000, 1}, {1, 16384}}) {
        SCOPED_TRACE(row.block);
        auto stream = p->open_stream(0, Config{{"block_size", std::int64_t{row.block}}});
        EXPECT_EQ(stream->_max_blocks(), row.max_blocks);
        stream->close();
    }
    auto big = p->open_stream(0, Config{{"block_size", std::int64_t{20000}}});
    // 45000 frames hold two blocks of 20000, each its own batch. The remaining 5000 are never
    // flushed and go with the stream.
    const auto out = feed(*big, std::vector<std::vector<float>>{std::vector<float>(45000), std::vector<float>(45000)});
    EXPECT_EQ(out.size(), 40000u * 2);
    const WasmLibrary lib(nullptr, big->_exports());
    EXPECT_EQ(call_u32(lib, "probe_batches"), 2u) << "one 20000-frame block per batch";
    big->close();
}

TEST(WasmProcessing, StreamsOfOneSingleKitAreIsolatedAcrossThreads) {
    auto p = open_plugin("wasm_single_kit");
    const std::vector<float> a = ramp(4000, 0.5f, 1.0f), b = ramp(4000, 0.25f, -2.0f);
    std::vector<std::vector<float>> results(4);
    {
        // The workers share one plugin, but each opens its own stream and writes to its own result
        // slot, so the test needs no lock. The slots are read after this scope, when the workers
        // are done.
        std::vector<tarkel::foundation::WorkerThread> workers;
        for (int i = 0; i < 4; ++i) {
            workers.push_back(tarkel::foundation::start_thread("wasm-stream", [&, i] {
                auto stream = p->open_stream(0, Config{{"gain", std::int64_t{i + 1}}}, 16000);
                // Chunks of 100 frames are no multiple of the 16-frame block, so each stream holds
                // frames between calls. Held state shared between streams would mix the threads'
                // data.
                for (std::size_t at = 0; at < a.size(); at += 100) {
                    auto out = feed(*stream, std::vector<std::vector<float>>{
                                                 std::vector<float>(a.begin() + at, a.begin() + at + 100),
                                                 std::vector<float>(b.begin() + at, b.begin() + at + 100)});
                    results[i].insert(results[i].end(), out.begin(), out.end());
                }
                auto tail = drain(*stream);
                results[i].insert(results[i].end(), tail.begin(), tail.end());
                stream->close();
            }));
        }
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(results[i], single_expected(a, b, i + 1, 0.25f, 0)) << i;
}

TEST(WasmProcessing, LoopModulesAreCompiledOncePerConvention) {
    // Two calls with the same flag must give one compiled module, and the two flags must give
    // different ones.
    EXPECT_TRUE(_loop_module(true) == _loop_module(true));
    EXPECT_TRUE(_loop_module(false) == _loop_module(false));
    EXPECT_FALSE(_loop_module(true) == _loop_module(false));
}

// ---- fuel ----

// The engine is made once per process, so each metering case runs in a child process of its own.
class PluginWasmFuel : public ::testing::Test {
protected:
    // In this style GoogleTest starts the test program anew for the child instead of just forking
    // it, so the child has no engine yet, whatever ran before in the parent.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Asking for the engine creates it, and metering can no longer be turned on after that. The
// refused call must leave metering off, and a stream then reports no fuel values at all, not
// zeros.
TEST_F(PluginWasmFuel, MeteringMustComeFirst) {
    EXPECT_EXIT(
        {
            (void)engine();
            const std::string m = message_of<PluginError>([] { enable_fuel_metering(); });
            const bool ok = m == "enable_fuel_metering() must be called before any wasm module is compiled (before "
                                 "`import processors`)" &&
                            !fuel_metering_enabled();
            auto stream = open_plugin("wasm_single_kit")->open_stream();
            std::exit(ok && !stream->fuel_setup() && !stream->fuel_consumed() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Asking for metering twice is allowed as long as no engine exists. An instance without set-up
// code starts with a full tank; processing a chunk raises the consumed amount, while closing must
// not change it, and the set-up amount stays fixed. A failed expectation inside the child would
// not reach the parent, so the checks are folded into the exit code.
TEST_F(PluginWasmFuel, CountsSetUpAndProcessingApart) {
    EXPECT_EXIT(
        {
            enable_fuel_metering();
            enable_fuel_metering();
            const LoadedModule m = load_module(kit("wasm_odd_no_interface"));  // no "_initialize" to spend fuel
            const bool full = instantiate(m.module, *m.linker).store->fuel() == wasm_rt::FUEL_TANK;
            auto p = open_plugin("wasm_probe_kit");
            auto stream = p->open_stream(0, Config{{"block_size", std::int64_t{64}}});
            const auto setup = stream->fuel_setup();
            const auto opened = stream->fuel_consumed();
            (void)feed(*stream, std::vector<std::vector<float>>{std::vector<float>(1000), std::vector<float>(1000)});
            const auto after_chunk = stream->fuel_consumed();
            stream->close();
            const auto closed = stream->fuel_consumed();
            stream->close();
            const bool ok = full && setup && *setup > 0 && opened && *opened > 0 && after_chunk > opened &&
                            closed == after_chunk && stream->fuel_consumed() == closed && stream->fuel_setup() == setup;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// ---- the two hosts side by side ----

TEST(WasmVersusNative, OneKitBuiltBothWaysGivesTheSameOutput) {
    auto wasm = open_plugin("wasm_single_kit");
    auto native = tarkel::plugin_hosts::Plugin::open(fs::path(WASM_KIT_DIR) / "wasm_single_native.vmp");
    EXPECT_EQ(wasm->version(), native->version());
    EXPECT_EQ(wasm->supported_rates(), native->supported_rates());
    ASSERT_EQ(wasm->params().size(), native->params().size());
    for (std::size_t i = 0; i < wasm->params().size(); ++i) {
        // Reads the record through the parameter type that both hosts have in common.
        const tarkel::plugin_hosts::ParamRecord& common = wasm->params()[i];
        EXPECT_EQ(common.name, native->params()[i].name);
        EXPECT_EQ(common.default_value, native->params()[i].default_value);
    }
    const std::vector<float> a = ramp(3000, 0.375f, -7.0f), b = ramp(3000, -0.125f, 1.5f);
    const Config config{{"gain", std::int64_t{-2}}, {"mix", 0.75}};
    for (int oc : {0, 1}) {
        SCOPED_TRACE(oc);
        auto ws = wasm->open_stream(oc, config, 16000);
        auto ns = native->open_stream(oc, config, 16000);
        std::vector<float> from_wasm, from_native;
        std::mt19937 rng(11);
        // One draw decides the slice for both streams, so they always receive the same cuts, from
        // 0 to 69 frames. Only the concatenated output is compared, not what each single chunk
        // returned.
        for (std::size_t at = 0; at < a.size();) {
            const std::size_t n = std::min<std::size_t>(a.size() - at, rng() % 70);
            const std::vector<std::vector<float>> in{std::vector<float>(a.begin() + at, a.begin() + at + n),
                                                     std::vector<float>(b.begin() + at, b.begin() + at + n)};
            const auto w = ws->chunk(in).samples;
            const auto x = ns->chunk(in).samples;
            from_wasm.insert(from_wasm.end(), w.begin(), w.end());
            from_native.insert(from_native.end(), x.begin(), x.end());
            at += n;
        }
        const auto wt = ws->flush().samples, nt = ns->flush().samples;
        from_wasm.insert(from_wasm.end(), wt.begin(), wt.end());
        from_native.insert(from_native.end(), nt.begin(), nt.end());
        EXPECT_EQ(from_wasm.size(), a.size());
        EXPECT_EQ(from_wasm, from_native) << "the same float32 arithmetic in both";
        ws->close();
        ns->close();
    }
    native->close();
}

// Both hosts convert configuration values with one rule: each row runs through the WebAssembly
// host and the native host of the same kit and must give the same values in the kit, or the same
// refusal (the WebAssembly host names the interface first). The kit takes every scalar kind, at
// creation (int, uint) and statically (float, int, enum, uint).
TEST(WasmVersusNative, ConfigurationValuesConvertAlikeInBothHosts) {
    auto wasm = open_plugin("wasm_single_kit");
    auto native = tarkel::plugin_hosts::Plugin::open(fs::path(WASM_KIT_DIR) / "wasm_single_native.vmp");
    // What the kit received; the defaults unless a row says otherwise.
    struct Seen {
        // These are the kit's defaults, so a row lists just the fields it changes and the others
        // prove that nothing else was touched.
        int gain = 3;
        float mix = 0.25f;
        std::uint32_t count = 0;
        int level = 0;
        int shape = 0;
        std::uint32_t limit = 0;
    };
    struct Row {
        const char* name;
        Config config;
        Seen seen;
        std::string refusal;
    };
    const std::string ints = "takes an integer from -2147483648 to 2147483647; got ";
    const std::string uints = "takes an integer from 0 to 4294967295; got ";
    // An empty refusal means the row must be accepted. Reals are cut toward zero, so -0.5 becomes
    // 0 and fits even an unsigned parameter, whereas a text must already be a whole number and
    // "2.5" is refused. The smallest int is written as -2147483647 - 1 because 2147483648 itself
    // does not fit an int.
    const std::vector<Row> rows = {
        {"defaults", {}, {}, ""},
        {"numbers", {{"gain", std::int64_t{-4}}, {"mix", -0.5}}, {.gain = -4, .mix = -0.5f}, ""},
        {"numbers for the other kinds",
         {{"count", std::int64_t{7}},
          {"level", std::int64_t{-4}},
          {"shape", std::int64_t{5}},
          {"limit", std::int64_t{9}}},
         {.count = 7, .level = -4, .shape = 5, .limit = 9},
         ""},
        {"reals truncated toward zero", {{"gain", 2.9}}, {.gain = 2}, ""},
        {"negative reals too", {{"gain", -2.9}}, {.gain = -2}, ""},
        {"reals truncated for every integer kind",
         {{"count", 2.9}, {"level", -3.7}, {"shape", 5.99}, {"limit", -0.5}},
         {.count = 2, .level = -3, .shape = 5, .limit = 0},
         ""},
        {"texts with blanks",
         {{"gain", std::string(" 7 ")}, {"mix", std::string("\t0.5\n")}},
         {.gain = 7, .mix = 0.5f},
         ""},
        {"texts for the other kinds",
         {{"count", std::string(" 4 ")},
          {"level", std::string("-8")},
          {"shape", std::string("\t5\n")},
          {"limit", std::string("+12")}},
         {.count = 4, .level = -8, .shape = 5, .limit = 12},
         ""},
        {"a sign on either kind",
         {{"gain", std::string("+6")}, {"mix", std::string("+1e-1")}},
         {.gain = 6, .mix = 0.1f},
         ""},
        {"negative texts",
         {{"gain", std::string("-3")}, {"mix", std::string("-0.75")}},
         {.gain = -3, .mix = -0.75f},
         ""},
        {"the int range's ends",
         {{"gain", std::int64_t{-2147483648LL}}, {"level", std::string("2147483647")}},
         {.gain = -2147483647 - 1, .level = 2147483647},
         ""},
        {"the uint range's ends",
         {{"count", std::int64_t{4294967295LL}}, {"limit", std::string("0")}},
         {.count = 4294967295u, .limit = 0},
         ""},
        {"a fraction in a text", {{"gain", std::string("2.5")}}, {}, "'gain' " + ints + "'2.5'"},
        {"a fraction in an enum's text", {{"shape", std::string("1.5")}}, {}, "'shape' " + ints + "'1.5'"},
        {"no number", {{"gain", std::string("two")}}, {}, "'gain' " + ints + "'two'"},
        {"two signs", {{"gain", std::string("+-2")}}, {}, "'gain' " + ints + "'+-2'"},
        {"a blank after the sign", {{"mix", std::string("+ 1")}}, {}, "'mix' takes a number; got '+ 1'"},
        {"past the range", {{"gain", std::int64_t{2147483648LL}}}, {}, "'gain' " + ints + "2147483648"},
        {"a real past the range", {{"gain", 3e9}}, {}, "'gain' " + ints + "3000000000.0"},
        {"a static int past the range",
         {{"level", std::int64_t{-2147483649LL}}},
         {},
         "'level' " + ints + "-2147483649"},
        {"a negative uint", {{"limit", std::string("-1")}}, {}, "'limit' " + uints + "'-1'"},
        {"a negative uint at creation", {{"count", std::int64_t{-1}}}, {}, "'count' " + uints + "-1"},
        {"a uint past its range", {{"count", std::int64_t{4294967296LL}}}, {}, "'count' " + uints + "4294967296"},
        {"a real uint past its range", {{"limit", 4294967296.0}}, {}, "'limit' " + uints + "4294967296.0"},
        {"NaN", {{"gain", std::nan("")}}, {}, "'gain' " + ints + "nan"},
        {"NaN for an enum", {{"shape", std::nan("")}}, {}, "'shape' " + ints + "nan"},
        {"NaN for a uint", {{"limit", std::string("nan")}}, {}, "'limit' " + uints + "'nan'"},
        {"a byte block", {{"mix", Bytes{1}}}, {}, "'mix' takes a number; got a byte block"},
        {"a byte block for a static int", {{"level", Bytes{1}}}, {}, "'level' " + ints + "a byte block"},
        {"an empty text", {{"mix", std::string("  ")}}, {}, "'mix' takes a number; got '  '"},
    };
    // Frames (1, 0), then (0, 1), then (0, 0), one block each (see the kit's comment).
    std::vector<float> a(48, 0.0f), b(48, 0.0f);
    // Block 0 carries ones on the first input, block 1 ones on the second, and block 2 is silent.
    // Each parameter can then be read from the first sample of one block.
    std::fill(a.begin(), a.begin() + 16, 1.0f);
    std::fill(b.begin() + 16, b.begin() + 32, 1.0f);
    // Generic over the two plugin types, which offer the same calls. The capture swallows the line
    // the kit prints on creation and is undone even when opening throws, as it does for the
    // refused rows.
    const auto run = [&](auto& plugin, const Config& config, int oc) {
        ErrCapture quiet;
        auto stream = plugin.open_stream(oc, config, 16000);
        auto out = stream->chunk(std::vector<std::vector<float>>{a, b}).samples;
        const auto tail = stream->flush().samples;
        out.insert(out.end(), tail.begin(), tail.end());
        stream->close();
        return out;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.refusal.empty()) {
            const Seen& seen = row.seen;
            // Both outputs are needed, since the first shows gain, mix and count and the second
            // level, shape and limit. Each is run on a stream of its own, first in the WebAssembly
            // host and then in the native one.
            for (const auto& [out0, out1] : {std::pair{run(*wasm, row.config, 0), run(*wasm, row.config, 1)},
                                             std::pair{run(*native, row.config, 0), run(*native, row.config, 1)}}) {
                ASSERT_EQ(out0.size(), 48u);
                ASSERT_EQ(out1.size(), 48u);
                EXPECT_EQ(out0[0], static_cast<float>(seen.gain));
                EXPECT_EQ(out0[16], seen.mix);
                EXPECT_EQ(out0[32], static_cast<float>(seen.count));
                // The second output also contains a - 2b, so the ones fed in add 1 in block 0 and
                // take off 2 in block 1: a level of -4 reads as -3 and a shape of 5 as 3.
                EXPECT_EQ(out1[0], static_cast<float>(seen.level) + 1.0f);
                EXPECT_EQ(out1[16], static_cast<float>(seen.shape) - 2.0f);
                EXPECT_EQ(out1[32], static_cast<float>(seen.limit));
            }
        } else {
            EXPECT_EQ(message_of<ParamValueError>([&] { (void)run(*wasm, row.config, 0); }),
                      "'Single': " + row.refusal);
            EXPECT_EQ(message_of<ParamValueError>([&] { (void)run(*native, row.config, 0); }), row.refusal);
        }
    }
    native->close();
}

}  // namespace

namespace {

// ---- guest strings ----

TEST(WasmGuestStrings, WindowsBoundsAndReplacement) {
    const LoadedModule m = load_module(kit("wasm_multi_kit"));  // an 8 MiB arena: memory past 1 MiB
    InstancePair pair = instantiate(m.module, *m.linker);
    wasm_rt::Memory mem = pair.exports.memory("memory");
    const std::uint64_t size = mem.size();
    ASSERT_GT(size, 3u << 20);
    const auto put = [&](std::uint64_t at, std::string bytes) {
        mem.write(at, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    // Two mebibytes below the end, so that a search of one mebibyte stays well inside memory and
    // stops because of its own limit.
    const std::uint32_t base = static_cast<std::uint32_t>(size - (2u << 20));
    struct Row {
        const char* name;
        std::size_t length;
    };
    // A text of 255 characters has its terminator in byte 256, and one of 256 characters has it in
    // the next byte, past the first window. The longest row puts the terminator in the last byte
    // of the mebibyte that is searched.
    for (const Row& row : std::vector<Row>{{"first window", 255}, {"second window", 256}, {"longest", 1048575}}) {
        SCOPED_TRACE(row.name);
        put(base, std::string(row.length, 'q') + '\0');
        EXPECT_EQ(_read_cstr(mem, base).size(), row.length);
    }
    // No terminator within the first 1048576 bytes, with 16 more characters behind them.
    put(base, std::string(1048576 + 16, 'q'));
    EXPECT_EQ(message_of<PluginError>([&] { (void)_read_cstr(mem, base); }),
              "unterminated string at wasm offset " + std::to_string(base))
        << "memory goes on, the search stops";

    const auto end = static_cast<std::uint32_t>(size);
    // Eleven bytes fill memory exactly to its end, so the reader has to shorten its window there
    // instead of asking for bytes that do not exist.
    put(end - 11, std::string(10, 'y') + '\0');
    EXPECT_EQ(_read_cstr(mem, end - 11), std::string(10, 'y')) << "terminator in the last byte";
    // Overwrites the terminator written just before, so that the text now runs into the end of
    // memory.
    put(end - 4, "zzzz");
    EXPECT_EQ(message_of<PluginError>([&] { (void)_read_cstr(mem, end - 4); }),
              "unterminated string at wasm offset " + std::to_string(end - 4));
    // A start beyond the end of memory gets the same message as a missing terminator, not an error
    // from the engine.
    EXPECT_EQ(message_of<PluginError>([&] { (void)_read_cstr(mem, end + 100); }),
              "unterminated string at wasm offset " + std::to_string(end + 100));
    // Six bytes: a, FF, b, E2 82, c. The stray byte and the cut-off sequence E2 82 each become one
    // U+FFFD. The literal is split because b and c would otherwise be taken as digits of the \x
    // escapes before them.
    put(base, std::string("a\xFF"
                          "b\xE2\x82"
                          "c",
                          6) +
                  '\0');
    EXPECT_EQ(_read_cstr(mem, base),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"
              "c");
    // Offset 0 acts as a null pointer and reads as an empty text. The same holds for arrays below:
    // a null array of three gives three empty texts, and null output names give the numbered
    // defaults.
    EXPECT_EQ(_read_cstr(mem, 0), "");

    auto p = open_plugin("wasm_single_kit");
    EXPECT_TRUE(p->_read_cstr_array(mem, base, 0).empty());
    EXPECT_EQ(p->_read_cstr_array(mem, 0, 3), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(p->_parse_output_names(mem, 0, 2), (std::vector<std::string>{"Output 1", "Output 2"}));
}

}  // namespace

namespace {

// ---- first use from several threads at once ----

class PluginWasmFirstUse : public ::testing::Test {
protected:
    // The child has to be a newly started program, since any earlier test in this process would
    // already have made the engine.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Runs in a fresh process: every thread asks for the engine, a loop module and a kit module first.
int first_use_from_threads() {
    constexpr std::size_t n = 6;
    // One slot for each thread, so no two of them write to the same place; the slots are compared
    // only after the scope below has ended the threads.
    std::vector<std::optional<wasm_rt::Engine>> engines(n);
    std::vector<std::optional<wasm_rt::Module>> loops(n);
    std::vector<std::optional<LoadedModule>> kits(n);  // held, so the compilation stays cached
    {
        std::vector<tarkel::foundation::WorkerThread> workers;
        for (std::size_t i = 0; i < n; ++i)
            workers.push_back(tarkel::foundation::start_thread("first-use", [&, i] {
                engines[i] = engine();
                loops[i] = _loop_module(true);
                kits[i] = load_module(kit("wasm_probe_kit"));
            }));
    }
    // Each slot is compared with the first one. A second engine, loop module or compilation made
    // by a race gives 1, which becomes the exit code of the child.
    for (std::size_t i = 1; i < n; ++i)
        if (!(*engines[i] == *engines[0] && *loops[i] == *loops[0] && kits[i]->module == kits[0]->module)) return 1;
    return 0;
}

TEST_F(PluginWasmFirstUse, OneEngineOneLoopModuleOneCompilation) {
    EXPECT_EXIT(std::exit(first_use_from_threads()), ::testing::ExitedWithCode(0), "");
}

// ---- kits that misbehave ----
// The hostile kit's faults on this process's engine; WasmHostile.AlsoOnTheInterpreter runs them
// once more in a child process on the interpreter.

fs::path hostile_kit() { return WASM_HOSTILE_KIT; }

/// A short bound on the calls that must return at once, for the life of the object.
struct ShortBound {
    // Setting the bound returns the old one, which is put back at the end. The bound applies to
    // the whole process, so leaving the short one in place could stop ordinary calls in later
    // tests.
    explicit ShortBound(std::chrono::milliseconds bound) : previous(_set_prompt_call_bound(bound)) {}
    ~ShortBound() { _set_prompt_call_bound(previous); }
    std::chrono::milliseconds previous;
};

// Rethrows the stored cause to learn its type, as an exception_ptr cannot be inspected directly.
// An error without a cause, or with one of another type, gives false.
bool interrupted_inside(const PluginError& error) {
    try {
        if (error.cause()) std::rethrow_exception(error.cause());
    } catch (const wasm_rt::Interrupted&) {
        return true;
    } catch (...) {
    }
    return false;
}

/// Runs `call`, which the bound must stop: it fails with `message`, the interruption its cause.
template <class F>
void expect_stopped(F&& call, const char* message) {
    try {
        std::forward<F>(call)();
        ADD_FAILURE() << "not stopped: " << message;
    } catch (const PluginError& error) {
        EXPECT_STREQ(error.what(), message);
        EXPECT_TRUE(interrupted_inside(error));
    }
}

TEST(WasmHostile, LoopingCallsThatMustReturnAtOnceFailNamingTheModuleAndTheCall) {
    // Made under the usual bound, so the module's own set-up has run once (its _initialize, its
    // allocator, their first compile) and the short bound below is spent on the looping calls
    // alone: on a busy machine that set-up may take longer than the short bound.
    auto spin = std::make_shared<Plugin>(hostile_kit(), "vmblock_spin_get_abi_interface");
    auto slow = std::make_shared<Plugin>(hostile_kit(), "vmblock_slow_get_abi_interface");
    {
        // Applies to the three calls inside this block and ends with it. The number 500 in the
        // expected texts comes from here.
        const ShortBound bound(std::chrono::milliseconds(500));
        expect_stopped([] { Plugin(hostile_kit(), "vmblock_loop_get_abi_interface"); },
                       "wasm_hostile_kit.vmp2: vmblock_loop_get_abi_interface() did not return within 500 ms and "
                       "was stopped");
        // The allocator is the first call into a module the host makes.
        EXPECT_EQ(message_of<PluginError>([] { Plugin(WASM_HOSTILE_CALLOC, "vmblock_x_get_abi_interface"); }),
                  "wasm_hostile_calloc.vmp2: calloc() did not return within 500 ms and was stopped");
        EXPECT_EQ(message_of<PluginError>([&] { (void)slow->open_stream(); }),
                  "'hostile-1' (wasm_hostile_kit.vmp2): create() did not return within 500 ms and was stopped");
    }
    // What returns is not stopped: once the bound has stopped those, the interface opens and
    // closes once more.
    EXPECT_NO_THROW(spin->open_stream()->close());
}

TEST(WasmHostile, ARunawayBlockIsStoppedFromAnotherThreadAndTheStreamStillCloses) {
    auto plugin = std::make_shared<Plugin>(hostile_kit(), "vmblock_spin_get_abi_interface");
    auto stream = plugin->open_stream();
    // The handle is taken before the worker starts, and it is the only way the two threads meet in
    // the stream: the stream's own methods stay with the worker until it has ended.
    const wasm_rt::Interrupter interrupter = stream->interrupter();
    std::string outcome;
    std::atomic<bool> ended{false};
    {
        auto worker = tarkel::foundation::start_thread("wasm-spin", [&] {
            try {
                (void)stream->chunk({std::vector<float>(64, 0.5f)});
                outcome = "returned";
            } catch (const wasm_rt::Interrupted&) {
                outcome = "interrupted";
            } catch (const std::exception& e) {
                outcome = e.what();
            }
            // Set last, whatever happened, so that the waiting thread knows the outcome has been
            // written.
            ended = true;
        });
        // The worker may not have entered the block yet. A request that comes early stays pending
        // and stops the next call, so the test does not depend on timing.
        interrupter.interrupt();
        EXPECT_TRUE(tarkel::testing::eventually([&] { return ended.load(); })) << "the block runs on";
    }
    EXPECT_EQ(outcome, "interrupted");
    // An interrupted block does not spoil the stream: its destroy call still runs to the end.
    EXPECT_NO_THROW(stream->close());
    EXPECT_TRUE(stream->closed());

    // A request that no call took yet ends the kit's destroy instead, and close() is quiet about it.
    auto idle = plugin->open_stream();
    idle->interrupter().interrupt();
    EXPECT_NO_THROW(idle->close());
    interrupter.interrupt();  // the first stream is gone: nothing happens
}

// The calls of a stream run under the bound too: a block or a destroy that never returns is
// stopped and named, and the stream still lets go of its store.
TEST(WasmHostile, ARunawayBlockOrDestroyIsStoppedByTheBoundAndNamed) {
    // Each stream is set up under the usual bound, and the short one covers the runaway call
    // alone: the module's own set-up (its allocator, create, each function's first compile) may
    // take longer than that on a busy machine.
    auto spin = std::make_shared<Plugin>(hostile_kit(), "vmblock_spin_get_abi_interface");
    auto stream = spin->open_stream();
    {
        const ShortBound bound(std::chrono::milliseconds(300));
        expect_stopped([&] { (void)stream->chunk({std::vector<float>(64, 0.5f)}); },
                       "'hostile-1' (wasm_hostile_kit.vmp2): process_block() did not return within 300 ms and was "
                       "stopped");
    }
    EXPECT_NO_THROW(stream->close());

    auto stuck = std::make_shared<Plugin>(hostile_kit(), "vmblock_stuck_get_abi_interface");
    auto held = stuck->open_stream();
    // Processing works in this kit and returns its input unchanged, so the failure that follows
    // belongs to destroy alone.
    EXPECT_EQ(held->chunk({std::vector<float>(32, 0.25f)}).samples, std::vector<float>(32, 0.25f));
    {
        const ShortBound bound(std::chrono::milliseconds(300));
        // The error comes out of close(), yet the stream is closed afterwards and a second close
        // is quiet.
        EXPECT_EQ(message_of<PluginError>([&] { held->close(); }),
                  "'hostile-1' (wasm_hostile_kit.vmp2): destroy() did not return within 300 ms and was stopped");
    }
    EXPECT_TRUE(held->closed());
    EXPECT_NO_THROW(held->close());
}

TEST(WasmHostile, RecordsPointingOutsideMemoryOrAccessorsOfTheWrongShapeAreOneLinePluginErrors) {
    // 4294967280 is 0xFFFFFFF0, close to the top of the 32-bit range and past the module's memory.
    // Only the start of the text is compared, because the memory's size follows.
    EXPECT_TRUE(
        message_of<PluginError>([] { Plugin(hostile_kit(), "vmblock_badparams_get_abi_interface"); })
            .starts_with("wasm_hostile_kit.vmp2: read of 4 bytes at wasm offset 4294967280 runs past the end of "
                         "memory ("));
    // The host calls an accessor with one argument, and this export takes none.
    EXPECT_EQ(message_of<PluginError>([] { Plugin(hostile_kit(), "vmblock_wrongtype_get_abi_interface"); }),
              "wasm_hostile_kit.vmp2: a function of type () -> (i32) was called with 1 argument(s)");
}

TEST(WasmHostile, AKitFloodingItsConsoleWhileProcessingShowsLittleOfIt) {
    ErrCapture err;
    const FreshConsoleBudgets budgets;
    auto plugin = std::make_shared<Plugin>(hostile_kit(), "vmblock_flood_get_abi_interface");
    plugin->open_stream()->scoped(
        [](PluginStream& stream) { EXPECT_EQ(stream.chunk({std::vector<float>(4 * 16, 0.25f)}).samples.size(), 64u); });
    std::size_t shown = 0;
    for (const auto& piece : err.stream->writes) {
        EXPECT_LE(piece.size(), std::size_t{64} << 10);
        // The notice has no letter "x", so this counts the kit's output and nothing else.
        shown += std::count(piece.begin(), piece.end(), 'x');
    }
    // Four blocks wrote 4 MiB between them; a quarter of a mebibyte at most came through.
    EXPECT_GT(shown, 0u);
    EXPECT_LE(shown, std::size_t{4} * (64 << 10));
    EXPECT_EQ(std::count(err.stream->writes.begin(), err.stream->writes.end(),
                         "[plugin] a kit module writes more to its console than is shown: past 64 KiB per write and 1 "
                         "MiB per second its output is dropped\n"),
              1);
}

TEST(WasmHostile, AlsoOnTheInterpreter) {
    // The variable is set for the child below, so together with the exclusion in the filter it
    // keeps the test from starting itself again. It also skips the test when the engine was chosen
    // from outside.
    if (std::getenv("TARKEL_WASM_ENGINE")) GTEST_SKIP() << "this process chose its engine already";
    const tarkel::testing::TempDir dir;
    // Finds the running test program through Linux's /proc, so it can be started again whatever
    // its name or folder.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path log = dir / "child.log";
    // The filter selects the hostile tests and the fd_write tests of the fixture, and the part
    // after the minus sign takes this test out. Both output streams go to the log, which is shown
    // if something fails.
    const std::string command =
        "TARKEL_WASM_ENGINE=interpreter '" + self.string() +
        "' '--gtest_filter=WasmHostile.*:StubFixture.FdWrite*:-WasmHostile.AlsoOnTheInterpreter'"
        " > '" +
        log.string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << tarkel::foundation::read_file(log);
    const std::string ran = tarkel::foundation::read_file(log);
    // A run whose filter matches no test can also end with status 0, so the log must name at least
    // one hostile test as passed.
    EXPECT_NE(ran.find("[       OK ] WasmHostile.AKitFloodingItsConsoleWhileProcessingShowsLittleOfIt"),
              std::string::npos)
        << ran;
}

}  // namespace
