// The Windows binding of the board identity's system seams: SetupAPI's list of the present
// KSCATEGORY_AUDIO interfaces and CfgMgr32's devnode tree. Both libraries are loaded by name from
// the system folder alone, so a planted copy beside the program or in the current folder is never
// loaded. Wide text becomes UTF-8 here and nowhere else. Built on Windows only; the logic over
// these seams is usb_identity.cpp's.
#include "devices/usb_identity.h"

#include "foundation/error.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tarkel::devices {
namespace {

class WindowsApiError : public Error {
public:
    using Error::Error;
};

// The SetupAPI records, field for field in the platform's natural alignment.
struct DevInfoData {  // SP_DEVINFO_DATA
    std::uint32_t cbSize;
    GUID ClassGuid;
    std::uint32_t DevInst;
    std::uintptr_t Reserved;
};
struct DeviceInterfaceData {  // SP_DEVICE_INTERFACE_DATA
    std::uint32_t cbSize;
    GUID InterfaceClassGuid;
    std::uint32_t Flags;
    std::uintptr_t Reserved;
};
static_assert(sizeof(DevInfoData) == (sizeof(void*) == 8 ? 32 : 28));
static_assert(sizeof(DeviceInterfaceData) == (sizeof(void*) == 8 ? 32 : 28));

// SP_DEVICE_INTERFACE_DETAIL_DATA_W: its size word and then the device path, which is never read;
// the call serves only to fill its devnode out-parameter. The header is packed on 32-bit Windows.
constexpr std::uint32_t DETAIL_HEADER_SIZE = sizeof(void*) == 8 ? 8 : 6;
constexpr std::uint32_t DETAIL_LENGTH = 8 + 512 * sizeof(wchar_t);
static_assert(DETAIL_LENGTH == 1032);

constexpr GUID KSCATEGORY_AUDIO = {0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr std::uint32_t DIGCF_PRESENT = 0x02;
constexpr std::uint32_t DIGCF_DEVICEINTERFACE = 0x10;

constexpr std::size_t NAME_CHARS = 512;
constexpr std::uint32_t MAX_DEVICE_ID_LEN = 200;

using GetClassDevsW = void*(WINAPI*)(const GUID*, const wchar_t*, void*, std::uint32_t);
using EnumDeviceInfo = BOOL(WINAPI*)(void*, std::uint32_t, DevInfoData*);
using GetDeviceRegistryPropertyW = BOOL(WINAPI*)(void*, DevInfoData*, std::uint32_t, std::uint32_t*, std::uint8_t*,
                                                 std::uint32_t, std::uint32_t*);
using EnumDeviceInterfaces = BOOL(WINAPI*)(void*, DevInfoData*, const GUID*, std::uint32_t, DeviceInterfaceData*);
using GetDeviceInterfaceDetailW = BOOL(WINAPI*)(void*, DeviceInterfaceData*, void*, std::uint32_t, std::uint32_t*,
                                                DevInfoData*);
using DestroyDeviceInfoList = BOOL(WINAPI*)(void*);
using GetDeviceIdW = std::uint32_t(WINAPI*)(std::uint32_t, wchar_t*, std::uint32_t, std::uint32_t);
using GetParent = std::uint32_t(WINAPI*)(std::uint32_t*, std::uint32_t, std::uint32_t);

// The UTF-8 form of the wide text before the first NUL of `units` code units at most; an unpaired
// surrogate becomes U+FFFD.
std::string utf8_of(const wchar_t* text, std::size_t units) {
    const int length = static_cast<int>(std::find(text, text + units, L'\0') - text);
    if (length == 0) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

// One system library, loaded from the system folder for the lifetime of the object.
class Library {
public:
    explicit Library(const char* name) : name_(name) {
        const std::wstring wide(name_.begin(), name_.end());
        module_ = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module_) throw WindowsApiError("cannot load " + name_);
    }
    ~Library() { FreeLibrary(module_); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    template <class Function>
    [[nodiscard]] Function bound(const char* function) const {
        const FARPROC address = GetProcAddress(module_, function);
        if (!address) throw WindowsApiError(name_ + " has no function " + function);
        return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
    }

private:
    std::string name_;
    HMODULE module_ = nullptr;
};

class SystemCfgMgr final : public CfgMgrApi {
public:
    explicit SystemCfgMgr(const Library& cfgmgr32)
        : get_device_id_(cfgmgr32.bound<GetDeviceIdW>("CM_Get_Device_IDW")),
          get_parent_(cfgmgr32.bound<GetParent>("CM_Get_Parent")) {}

    std::optional<std::string> device_id(DevInst devinst) const override {
        // One more unit than the call may write, so the id always ends inside the buffer.
        id_.fill(L'\0');
        if (get_device_id_(devinst, id_.data(), MAX_DEVICE_ID_LEN, 0) != 0) return std::nullopt;
        return utf8_of(id_.data(), id_.size());
    }
    std::optional<DevInst> parent(DevInst devinst) const override {
        std::uint32_t parent = 0;
        if (get_parent_(&parent, devinst, 0) != 0) return std::nullopt;
        return parent;
    }

private:
    GetDeviceIdW get_device_id_;
    GetParent get_parent_;
    mutable std::array<wchar_t, MAX_DEVICE_ID_LEN + 1> id_{};  // reused at every level of every walk
};

struct SetupFunctions {
    explicit SetupFunctions(const Library& setupapi)
        : get_class_devs(setupapi.bound<GetClassDevsW>("SetupDiGetClassDevsW")),
          enum_device_info(setupapi.bound<EnumDeviceInfo>("SetupDiEnumDeviceInfo")),
          get_property(setupapi.bound<GetDeviceRegistryPropertyW>("SetupDiGetDeviceRegistryPropertyW")),
          enum_interfaces(setupapi.bound<EnumDeviceInterfaces>("SetupDiEnumDeviceInterfaces")),
          get_detail(setupapi.bound<GetDeviceInterfaceDetailW>("SetupDiGetDeviceInterfaceDetailW")),
          destroy(setupapi.bound<DestroyDeviceInfoList>("SetupDiDestroyDeviceInfoList")) {}

    GetClassDevsW get_class_devs;
    EnumDeviceInfo enum_device_info;
    GetDeviceRegistryPropertyW get_property;
    EnumDeviceInterfaces enum_interfaces;
    GetDeviceInterfaceDetailW get_detail;
    DestroyDeviceInfoList destroy;
};

class SystemInterfaceList final : public AudioInterfaceList {
public:
    SystemInterfaceList(const SetupFunctions& setup, void* list) : setup_(setup), list_(list) {}
    ~SystemInterfaceList() override { setup_.destroy(list_); }
    SystemInterfaceList(const SystemInterfaceList&) = delete;
    SystemInterfaceList& operator=(const SystemInterfaceList&) = delete;

    std::optional<DevInst> devnode(std::uint32_t index) override {
        if (!enumerate(index)) return std::nullopt;
        return info_.DevInst;
    }
    std::optional<std::string> property(std::uint32_t index, DeviceProperty code) override {
        if (info_index_ != index && !enumerate(index)) return std::nullopt;
        names_.fill(L'\0');
        if (!setup_.get_property(list_, &info_, static_cast<std::uint32_t>(code), nullptr,
                                 reinterpret_cast<std::uint8_t*>(names_.data()),
                                 static_cast<std::uint32_t>(names_.size() * sizeof(wchar_t)), nullptr))
            return std::nullopt;
        return utf8_of(names_.data(), names_.size());
    }
    std::optional<ListedInterface> interface_at(std::uint32_t index) override {
        DeviceInterfaceData interface_data{};
        interface_data.cbSize = sizeof(DeviceInterfaceData);
        if (!setup_.enum_interfaces(list_, nullptr, &KSCATEGORY_AUDIO, index, &interface_data)) return std::nullopt;
        std::memcpy(detail_.data(), &DETAIL_HEADER_SIZE, sizeof DETAIL_HEADER_SIZE);
        DevInfoData owner{};
        owner.cbSize = sizeof(DevInfoData);
        if (!setup_.get_detail(list_, &interface_data, detail_.data(), DETAIL_LENGTH, nullptr, &owner))
            return ListedInterface{};
        return ListedInterface{owner.DevInst};
    }

private:
    bool enumerate(std::uint32_t index) {
        info_ = {};
        info_.cbSize = sizeof(DevInfoData);
        info_index_.reset();
        if (!setup_.enum_device_info(list_, index, &info_)) return false;
        info_index_ = index;
        return true;
    }

    const SetupFunctions& setup_;
    void* list_;
    DevInfoData info_{};
    std::optional<std::uint32_t> info_index_;  // the devnode `info_` describes
    std::array<wchar_t, NAME_CHARS> names_{};
    alignas(8) std::array<std::byte, DETAIL_LENGTH> detail_{};
};

class SystemSetupApi final : public SetupApi {
public:
    explicit SystemSetupApi(const Library& setupapi) : setup_(setupapi) {}

    std::unique_ptr<AudioInterfaceList> open_list() const override {
        void* const list =
            setup_.get_class_devs(&KSCATEGORY_AUDIO, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (list == nullptr || list == INVALID_HANDLE_VALUE) return nullptr;
        return std::make_unique<SystemInterfaceList>(setup_, list);
    }

private:
    SetupFunctions setup_;
};

}  // namespace

WindowsAudioMaps system_windows_audio_maps() {
    const Library setupapi("setupapi.dll");
    const Library cfgmgr32("cfgmgr32.dll");
    const SystemSetupApi setup(setupapi);
    const SystemCfgMgr cfgmgr(cfgmgr32);
    return _windows_audio_maps(setup, cfgmgr);
}

}  // namespace tarkel::devices
