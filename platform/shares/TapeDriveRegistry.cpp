#include "shares/TapeDriveRegistry.h"

#include "private/iShareKeys.h"
#include "shares/ShareRegistry.h"
#include "win32/Win32CodePage.h"

DWORD PlatformRegistryTapeDriveTable::Find(const std::wstring& drive, PlatformTapeBinding& binding)
{
    std::wstring path = std::wstring(PlatformShareTableKey) + L"\\TapeDrives\\" + drive;
    iShareKey key;
    LSTATUS status = iShareOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), key);
    if (status != ERROR_SUCCESS) {
        return static_cast<DWORD>(status);
    }
    binding = PlatformTapeBinding();
    DWORD capacityMiB = PlatformDefaultTapeCapacityMiB;
    status = iShareVisitValues(
        key.get(), [&](const std::wstring& name, DWORD type, const std::vector<WCHAR>& data, DWORD size) {
            const BYTE* bytes = reinterpret_cast<const BYTE*>(data.data());
            DWORD number = type == REG_DWORD && size >= 4
                               ? bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<DWORD>(bytes[3]) << 24)
                               : 0;
            if (PlatformNamesEqual(name, L"Image") && iShareIsText(type)) {
                binding.image = PlatformWideToUtf8(iShareTextOf(data, size));
            } else if (PlatformNamesEqual(name, L"CapacityMiB") && type == REG_DWORD) {
                capacityMiB = number;
            } else if (PlatformNamesEqual(name, L"WriteProtected") && type == REG_DWORD) {
                binding.writeProtected = number != 0;
            } else if (PlatformNamesEqual(name, L"UnknownDrive") && type == REG_DWORD) {
                binding.unknownDrive = number != 0;
            }
        });
    binding.capacity = static_cast<ULONGLONG>(capacityMiB) << 20;
    return static_cast<DWORD>(status);
}

namespace {

// Installs the table while statics are initialised; the library's link
// option keeps this object in every program (CMakeLists.txt).
struct DefaultInstaller {
    DefaultInstaller() { PlatformSetDefaultTapeDriveTable(std::make_shared<PlatformRegistryTapeDriveTable>()); }
};
const DefaultInstaller s_installer;

}  // namespace

extern "C" const char PlatformTapeDriveRegistryAnchor = 0;
