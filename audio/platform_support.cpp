/*
 * Answers what differs between operating systems for audio and cameras: the architecture name,
 * which devices count as raw capture, and the names and USB ids of cameras by index. Camera names
 * come from sysfs on Linux, DirectShow on Windows and AVFoundation on macOS, each listing giving a
 * map keyed by camera index. The macOS path has two steps: a raw listing through the Objective-C
 * runtime, then a sort that fixes the indices and derives the USB ids and the built-in flag. The
 * lookups by index all start from that sorted list, so their indices agree as long as the set of
 * cameras does not change between calls. Failed enumerations give an empty map or list instead of
 * an exception, and on Windows and macOS also an error line.
 */
#include "audio/platform_support.h"

#include "foundation/console.h"
#include "foundation/error.h"
#include "foundation/file_io.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <system_error>

#if defined(_WIN32)
#include <dshow.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/utsname.h>
#endif

namespace tarkel::audio {

namespace {

// Gives an empty string when the variable is unset or uname() fails, and ARCH() then is empty too.
std::string machine_name() {
#if defined(_WIN32)
    // The processor architecture name as Windows reports it to processes.
    const char* value = std::getenv("PROCESSOR_ARCHITECTURE");
    return value != nullptr ? std::string(value) : std::string();
#else
    struct utsname info {};
    if (uname(&info) != 0) return {};
    return info.machine;
#endif
}

// Reads a decimal or "0x" hexadecimal USB id; none for a decimal with a leading zero (never octal).
std::optional<int> read_usb_id(const std::string& text) {
    int base = 10;
    std::string digits = text;
    // "0x05ac" is read as "05ac" in base 16 and gives 1452. Only a lower-case "x" counts: "0X05ac"
    // falls into the leading-zero branch and gives none, while "0" and "00" pass it and give 0.
    if (text.size() > 2 && text[0] == '0' && text[1] == 'x') {
        base = 16;
        digits = text.substr(2);
    } else if (text.size() > 1 && text[0] == '0' && text.find_first_not_of('0') != std::string::npos) {
        return std::nullopt;
    }
    try {
        // std::stoll throws on text without digits and on overflow, and both end as none. The
        // range check then keeps the cast to int from losing bits.
        const long long value = std::stoll(digits, nullptr, base);
        if (value < 0 || value > 0x7fffffff) return std::nullopt;
        return static_cast<int>(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Length of the run of `pred` characters at `at`.
template <class Pred>
std::size_t run(std::string_view text, std::size_t at, Pred pred) {
    // Starting at or past the end gives 0, so callers may step to the end of the text without
    // checking first.
    std::size_t end = at;
    while (end < text.size() && pred(text[end])) ++end;
    return end - at;
}

// "(hw:" digits "," digits ")" anywhere in the text.
bool carries_alsa_hw(std::string_view name) {
    // Each failed candidate resumes the search one character on, so a broken "(hw:" does not hide
    // a good one later. In "USB Audio (hw:1,0)" the card run is "1", the comma follows, the device
    // run is "0" and the bracket closes it.
    for (std::size_t at = name.find("(hw:"); at != std::string_view::npos; at = name.find("(hw:", at + 1)) {
        std::size_t i = at + 4;
        const std::size_t card = run(name, i, is_digit);
        if (card == 0) continue;
        i += card;
        if (i >= name.size() || name[i] != ',') continue;
        // Steps over the comma before counting; if the text ends there the run is 0 and the
        // candidate is dropped.
        const std::size_t device = run(name, ++i, is_digit);
        if (device == 0) continue;
        i += device;
        if (i < name.size() && name[i] == ')') return true;
    }
    return false;
}

// A USB id value at `at`: "0x" and hexadecimal digits, or decimal digits; its length, 0 for none.
std::size_t usb_value(std::string_view text, std::size_t at) {
    // `at` must not lie past the end of the text, or substr throws; the callers pass a position
    // just after a matched prefix. "0x" without a hexadecimal digit behind it falls through and
    // counts as the single digit "0".
    if (text.substr(at, 2) == "0x") {
        if (const std::size_t hex = run(text, at + 2, is_hex); hex > 0) return 2 + hex;
    }
    return run(text, at, is_digit);
}

// The first "VendorID_<value> <blanks> ProductID_<value>" of a model id: the two value texts.
std::optional<std::pair<std::string, std::string>> model_id_pair(std::string_view model) {
    static constexpr std::string_view VENDOR = "VendorID_";
    static constexpr std::string_view PRODUCT = "ProductID_";
    // "VendorID_1452 ProductID_34068" gives the texts "1452" and "34068". The blank between them
    // is required, and a vendor part without a product part behind it sends the search on to the
    // next one.
    for (std::size_t at = model.find(VENDOR); at != std::string_view::npos; at = model.find(VENDOR, at + 1)) {
        std::size_t i = at + VENDOR.size();
        const std::size_t vendor = usb_value(model, i);
        if (vendor == 0) continue;
        const std::string_view vendor_text = model.substr(i, vendor);
        i += vendor;
        const std::size_t blanks = run(model, i, is_space);
        if (blanks == 0) continue;
        i += blanks;
        if (model.substr(i, PRODUCT.size()) != PRODUCT) continue;
        i += PRODUCT.size();
        const std::size_t product = usb_value(model, i);
        if (product == 0) continue;
        return std::pair{std::string(vendor_text), std::string(model.substr(i, product))};
    }
    return std::nullopt;
}

#if defined(_WIN32)
// The friendly names of DirectShow's video input devices, in the order its system device
// enumerator gives them: the order in which OpenCV's DirectShow backend numbers the cameras.
std::map<int, std::string> directshow_camera_names() {
    auto check = [](HRESULT result, const char* what) {
        if (FAILED(result))
            throw tarkel::Error(std::string(what) + " failed (HRESULT 0x" + [&] {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(result));
                return std::string(hex);
            }() + ")");
    };
    // A successful call, S_FALSE included, must be balanced by one CoUninitialize, which the scope
    // object below does on every way out, exceptions too. The interfaces are released before that
    // happens.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const bool uninit = SUCCEEDED(init);  // S_FALSE counts too; RPC_E_CHANGED_MODE leaves COM as it is
    struct ComScope {
        bool active;
        ~ComScope() {
            if (active) CoUninitialize();
        }
    } scope{uninit};
    ICreateDevEnum* devices = nullptr;
    check(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                           reinterpret_cast<void**>(&devices)),
          "CoCreateInstance(SystemDeviceEnum)");
    std::map<int, std::string> names;
    IEnumMoniker* monikers = nullptr;
    const HRESULT listed = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    // Released before the result is checked, because the check may throw and would leave the
    // reference behind.
    devices->Release();
    check(listed, "CreateClassEnumerator(VideoInputDeviceCategory)");
    // S_FALSE is a success code, so the check above lets it through; the enumerator pointer is
    // null then and must not be used.
    if (listed == S_FALSE || monikers == nullptr) return names;  // the category is empty
    IMoniker* moniker = nullptr;
    int index = 0;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        // Stays empty when the property bag or the friendly name cannot be read. The device still
        // takes its index below, since skipping it would shift the number of every camera after
        // it.
        std::string name;
        IPropertyBag* bag = nullptr;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
            VARIANT value;
            VariantInit(&value);
            if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR) {
                // The BSTR's own length leaves out the terminator, so neither the measured size
                // nor the converted text includes a NUL. The first conversion only measures, the
                // second writes.
                const int wide = static_cast<int>(SysStringLen(value.bstrVal));
                const int bytes = WideCharToMultiByte(CP_UTF8, 0, value.bstrVal, wide, nullptr, 0, nullptr, nullptr);
                name.resize(static_cast<std::size_t>(bytes));
                WideCharToMultiByte(CP_UTF8, 0, value.bstrVal, wide, name.data(), bytes, nullptr, nullptr);
            }
            // Frees the string the property bag handed over, so it has to come after the
            // conversion.
            VariantClear(&value);
            bag->Release();
        }
        moniker->Release();
        names[index++] = name;
    }
    monikers->Release();
    return names;
}
#endif

}  // namespace

// ---- the update query ----

std::string arch_from_machine(std::string_view machine) {
    // Lower-cased first, so "AMD64" and "x86_64" both become "x64"; a name not listed here is
    // returned in lower case.
    std::string name = foundation::ascii_lower(machine);
    if (name == "amd64" || name == "x86_64") return "x64";
    if (name == "arm64" || name == "aarch64") return "arm64";
    return name;
}

const std::string& ARCH() {
    // Worked out once, on the first call; C++ makes the initialisation of a local static safe
    // between threads, and the reference stays valid until the program ends.
    static const std::string arch = arch_from_machine(machine_name());
    return arch;
}

// ---- audio device rules ----

std::string folded_name(std::string_view name) { return foundation::lower_unicode(foundation::strip_unicode(name)); }

bool PlatformRules::is_raw_capture_device(std::optional<std::string_view> name,
                                          std::optional<std::string_view> hostapi_name) const {
    // Both names are stripped and lower-cased, so " ALSA " matches "alsa". A missing host API
    // counts as empty text.
    if (folded_name(hostapi_name.value_or("")) != folded_name(raw_capture_hostapi)) return false;
    // Where the rules ask for no hardware node, the host API alone decides; otherwise the device
    // name must also carry "(hw:card,device)", and a missing name fails.
    return !raw_capture_needs_hw_node || carries_alsa_hw(name.value_or(""));
}

bool is_raw_capture_device(std::optional<std::string_view> name, std::optional<std::string_view> hostapi_name) {
    return current_rules().is_raw_capture_device(name, hostapi_name);
}

// ---- cameras ----

int opencv_capture_backend() {
    // OpenCV's VideoCaptureAPIs values; kept numeric so that this module never links OpenCV.
    constexpr int CAP_V4L2 = 200;
    constexpr int CAP_DSHOW = 700;
    constexpr int CAP_AVFOUNDATION = 1200;
    // Any platform that is neither Windows nor macOS gets the V4L2 value.
    if constexpr (foundation::WINDOWS) return CAP_DSHOW;
    if constexpr (foundation::MACOS) return CAP_AVFOUNDATION;
    return CAP_V4L2;
}

std::map<int, std::string> _camera_names_in(const std::filesystem::path& video4linux_dir) {
    std::map<int, std::string> names;
    std::vector<std::string> entries;
    std::error_code error;
    // The error code form does not throw, so a machine without this directory simply has no camera
    // names.
    std::filesystem::directory_iterator it(video4linux_dir, error);
    if (error) return names;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) return {};
        const std::string entry = it->path().filename().string();
        if (entry.starts_with("video")) entries.push_back(entry);
    }
    // Matters only when two entries give the same number: "video01" sorts before "video1", so the
    // name of "video1" is written last and stays.
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
        // Drops the five letters of "video". What is left must be digits only, so "video" alone
        // and "video4linux" are passed over.
        const std::string_view number = std::string_view(entry).substr(5);
        if (number.empty() || run(number, 0, is_digit) != number.size()) continue;
        std::string content;
        try {
            // An entry whose name file cannot be read, perhaps because the camera was just
            // unplugged, is left out while the others stay.
            content = foundation::read_file(video4linux_dir / entry / "name");
        } catch (const std::filesystem::filesystem_error&) {
            continue;
        }
        const std::string text = foundation::utf8_replace_each_byte(content);
        const std::string_view trimmed = foundation::strip(text);
        int index = 0;
        try {
            // The text is known to be all digits, so overflow is the only way this can fail.
            index = std::stoi(std::string(number));
        } catch (const std::out_of_range&) {
            continue;  // a node number beyond any real device
        }
        // A blank name falls back to the entry's own, such as "video0", so a listed camera always
        // has a name to show.
        names[index] = trimmed.empty() ? entry : std::string(trimmed);
    }
    return names;
}

std::map<int, std::string> camera_names_by_index() {
    if constexpr (foundation::LINUX) {
        return _camera_names_in("/sys/class/video4linux");
    } else if constexpr (foundation::MACOS) {
        std::map<int, std::string> names;
        // These indices are positions in the sorted listing, not numbers given by the system.
        for (const CameraEntry& camera : macos_cameras()) names[camera.index] = camera.name;
        return names;
    } else {
#if defined(_WIN32)
        try {
            return directshow_camera_names();
        } catch (const std::exception& error) {
            // The failure is logged and the function goes on to return an empty map, so the caller
            // sees no exception.
            foundation::write_err("[camera] enumerating the DirectShow video devices failed: " +
                                  foundation::error_kind(error) + ": " + error.what() + "\n");
        }
#endif
        return {};
    }
}

std::string _usb_id_text(int vid, int pid) {
    char text[64];
    // Pads to four upper-case digits: 1452 and 34068 give "VID_05AC&PID_8514". Even two
    // eight-digit values fit the buffer.
    std::snprintf(text, sizeof text, "VID_%04X&PID_%04X", static_cast<unsigned>(vid), static_cast<unsigned>(pid));
    return text;
}

std::map<int, std::string> camera_usb_ids_by_index() {
    std::map<int, std::string> ids;
    if constexpr (foundation::MACOS) {
        // A camera without both ids gets no entry, so look the index up instead of reading it with
        // operator[], which would add an empty text.
        for (const CameraEntry& camera : macos_cameras())
            if (camera.vid && camera.pid) ids[camera.index] = _usb_id_text(*camera.vid, *camera.pid);
    }
    return ids;
}

std::map<int, bool> camera_is_builtin_by_index() {
    // Stays empty outside macOS, so a missing index means nothing is known about that camera, not
    // that it is external.
    std::map<int, bool> builtin;
    if constexpr (foundation::MACOS) {
        for (const CameraEntry& camera : macos_cameras()) builtin[camera.index] = camera.builtin;
    }
    return builtin;
}

bool supports_camera_vid_pid_match() { return foundation::WINDOWS || foundation::MACOS; }

std::optional<std::pair<int, int>> _parse_usb_ids(std::string_view model_id, std::string_view unique_id) {
    // The model id is tried first. When it has no pair, or one of its values cannot be read (a
    // leading zero as in "0123"), the unique id gets its turn.
    if (const auto pair = model_id_pair(model_id)) {
        const auto vid = read_usb_id(pair->first);
        const auto pid = read_usb_id(pair->second);
        if (vid && pid) return std::pair{*vid, *pid};
    }
    // A USB device's unique id: "0x", 8 digits of location id, 4 of vendor id, 4 of product id.
    const std::string_view unique = foundation::strip(unique_id);
    // "0x1410000005ac8514" has 18 characters: "05ac" at position 10 gives vendor 1452 and "8514"
    // at 14 gives product 34068. The checks on length and digits come first, so neither substr nor
    // std::stol can throw.
    if (unique.size() == 18 && unique.substr(0, 2) == "0x" && run(unique, 2, is_hex) == 16)
        return std::pair{static_cast<int>(std::stol(std::string(unique.substr(10, 4)), nullptr, 16)),
                         static_cast<int>(std::stol(std::string(unique.substr(14, 4)), nullptr, 16))};
    return std::nullopt;
}

// Takes the listing as a function, so the sorting and the derived fields work on any source of raw
// entries. An exception from it is logged and becomes an empty list.
std::vector<CameraEntry> _macos_cameras_from(const std::function<std::vector<RawCameraEntry>()>& raw_listing) {
    std::vector<RawCameraEntry> raw;
    try {
        raw = raw_listing();
    } catch (const std::exception& error) {
        foundation::write_err("[camera] AVFoundation enumerate failed: " + foundation::error_kind(error) + ": " +
                              error.what() + "\n");
        return {};
    }
    // The position after this sort becomes the camera index, so the order of the raw listing does
    // not matter while the ids differ. A new camera can still move the others: ids "B" and "C" are
    // 0 and 1, and become 1 and 2 once "A" appears.
    std::stable_sort(raw.begin(), raw.end(), [](const RawCameraEntry& a, const RawCameraEntry& b) {
        // std::string compares as unsigned bytes: UTF-8 byte order is code point order.
        return a.unique_id < b.unique_id;
    });
    std::vector<CameraEntry> cameras;
    cameras.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const RawCameraEntry& entry = raw[i];
        CameraEntry camera;
        camera.index = static_cast<int>(i);
        // An unnamed camera is called after its index, for example "Camera 1".
        camera.name = entry.name.empty() ? "Camera " + std::to_string(i) : entry.name;
        camera.unique_id = entry.unique_id;
        camera.model_id = entry.model_id;
        if (const auto ids = _parse_usb_ids(entry.model_id, entry.unique_id)) {
            camera.vid = ids->first;
            camera.pid = ids->second;
        }
        const bool apple_vid = camera.vid && std::find(std::begin(APPLE_CAMERA_VIDS), std::end(APPLE_CAMERA_VIDS),
                                                       *camera.vid) != std::end(APPLE_CAMERA_VIDS);
        // Either sign is enough: a vendor id from the list, or "facetime" in the name in any ASCII
        // case. The name check also covers cameras whose ids could not be read.
        camera.builtin = apple_vid || foundation::ascii_lower(entry.name).find("facetime") != std::string::npos;
        cameras.push_back(std::move(camera));
    }
    return cameras;
}

std::vector<CameraEntry> macos_cameras() { return _macos_cameras_from(_macos_avfoundation_cameras); }

// ---- the macOS raw listing: libobjc reached at run time, nothing linked ----

std::vector<RawCameraEntry> _macos_avfoundation_cameras() {
    if constexpr (!foundation::MACOS) {
        return {};
    } else {
#if defined(_WIN32)
        return {};
#else
        using Id = void*;
        using Sel = void*;
        auto load = [](const char* path) {
            // The handles are never closed, because the functions and classes found through them
            // must stay loaded while they are in use.
            void* handle = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
            if (handle == nullptr) {
                // dlerror() may return null, and a null pointer must not be added to a string.
                const char* why = dlerror();
                throw tarkel::Error(std::string("cannot load ") + path + ": " +
                                    (why != nullptr ? why : "unknown error"));
            }
            return handle;
        };
        auto symbol = [](void* handle, const char* name) {
            void* found = dlsym(handle, name);
            if (found == nullptr) throw tarkel::Error(std::string("missing symbol ") + name);
            return found;
        };
        // The libraries are loaded before any class is looked up: objc_getClass finds only classes
        // the runtime already knows. That is why Foundation is loaded although its handle is not
        // used.
        void* objc = load("/usr/lib/libobjc.dylib");
        (void)load("/System/Library/Frameworks/Foundation.framework/Foundation");
        void* avfoundation = load("/System/Library/Frameworks/AVFoundation.framework/AVFoundation");

        auto get_class = reinterpret_cast<Id (*)(const char*)>(symbol(objc, "objc_getClass"));
        auto register_sel = reinterpret_cast<Sel (*)(const char*)>(symbol(objc, "sel_registerName"));
        void* msg_send = symbol(objc, "objc_msgSend");
        // objc_msgSend forwards its arguments untouched, so every call shape gets its own exact prototype.
        auto send = reinterpret_cast<Id (*)(Id, Sel)>(msg_send);
        // The argument and return types of each cast must match the method called; a wrong shape
        // would pass arguments in the wrong registers.
        auto send_id = reinterpret_cast<Id (*)(Id, Sel, Id)>(msg_send);
        auto send_count = reinterpret_cast<unsigned long (*)(Id, Sel)>(msg_send);
        auto send_at = reinterpret_cast<Id (*)(Id, Sel, unsigned long)>(msg_send);
        auto send_utf8 = reinterpret_cast<const char* (*)(Id, Sel)>(msg_send);
        auto cls = [&](const char* name) { return get_class(name); };
        auto sel = [&](const char* name) { return register_sel(name); };
        // A null object, a null property and an empty text all give an empty string, so a camera
        // with a missing property is still listed.
        auto text = [&](Id object, const char* selector) -> std::string {
            if (object == nullptr) return {};
            Id string = send(object, sel(selector));
            if (string == nullptr) return {};
            // These bytes belong to the Objective-C string and may go with the pool, so they are
            // copied into a std::string before the drain.
            const char* raw = send_utf8(string, sel("UTF8String"));
            if (raw == nullptr || *raw == '\0') return {};
            // The property texts come from the Objective-C runtime, not a device table: a broken
            // sequence becomes one U+FFFD, as it does for every other outside text.
            return foundation::utf8_replace(raw);
        };

        std::vector<RawCameraEntry> result;
        // Collects the autoreleased objects made by the calls below, which would otherwise pile up
        // on a thread that has no pool of its own.
        Id pool = send(cls("NSAutoreleasePool"), sel("new"));
        auto drain = [&] {
            if (pool != nullptr) send(pool, sel("drain"));
        };
        try {
            // dlsym gives the address of the global variable, not its value, so one dereference is
            // needed to get the NSString it points to.
            Id video = *static_cast<Id*>(symbol(avfoundation, "AVMediaTypeVideo"));
            Id muxed = *static_cast<Id*>(symbol(avfoundation, "AVMediaTypeMuxed"));
            Id devices = send_id(cls("AVCaptureDevice"), sel("devicesWithMediaType:"), video);
            Id more = send_id(cls("AVCaptureDevice"), sel("devicesWithMediaType:"), muxed);
            // Either list may be null. They are joined only when both exist, because the array
            // method must not be given a null array.
            if (devices != nullptr && more != nullptr)
                devices = send_id(devices, sel("arrayByAddingObjectsFromArray:"), more);
            else if (more != nullptr)
                devices = more;
            if (devices != nullptr) {
                Sel object_at = sel("objectAtIndex:");
                const unsigned long n = send_count(devices, sel("count"));
                for (unsigned long i = 0; i < n; ++i) {
                    Id device = send_at(devices, object_at, i);
                    if (device == nullptr) continue;
                    RawCameraEntry entry;
                    entry.name = text(device, "localizedName");
                    entry.unique_id = text(device, "uniqueID");
                    entry.model_id = text(device, "modelID");
                    result.push_back(std::move(entry));
                }
            }
        } catch (...) {
            // No destructor drains the pool, so the error path does it by hand before passing the
            // exception on to the caller.
            drain();
            throw;
        }
        // Nothing from the pool may be used after this; the result holds only copied strings.
        drain();
        return result;
#endif
    }
}

}  // namespace tarkel::audio
