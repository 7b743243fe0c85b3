#include "private/iPFIL_SFMFunctions.h"

#include "diag/DIAG_Assert.h"
#include "diag/DIAG_Functions.h"
#include "private/iPFIL_Names.h"
#include "private/iPFIL_Report.h"
#include "registry/Registry.h"
#include "sfmapi/SfmApi.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"

namespace {

const wchar_t kFile[] = L"iPFIL_SFMFunctions";
const wchar_t kAppleTalkParameters[] = L"SYSTEM\\CurrentControlSet\\Services\\AppleTalk\\Parameters";
constexpr DWORD kPreferredLength = 4096;
constexpr int kZoneBytes = 33;
constexpr DWORD kZoneCharacters = 33;

// A connection to a server's Macintosh file service, closed at the end of
// its scope.
class Connection {
public:
    explicit Connection(const RWWString& server)
    {
        std::wstring name = server.std();
        m_status = AfpAdminConnect(name.data(), &m_handle);
    }
    ~Connection()
    {
        if (m_status == NO_ERROR) {
            AfpAdminDisconnect(m_handle);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    DWORD Status() const { return m_status; }
    AFP_SERVER_HANDLE Handle() const { return m_handle; }

private:
    AFP_SERVER_HANDLE m_handle = 0;
    DWORD m_status;
};

DWORD ServerName(const Connection& connection, RWWString& macName)
{
    LPBYTE buffer = nullptr;
    DWORD status = AfpAdminServerGetInfo(connection.Handle(), &buffer);
    if (status == NO_ERROR) {
        macName = reinterpret_cast<AFP_SERVER_INFO*>(buffer)->afpsrv_name;
    }
    if (buffer != nullptr) {
        AfpAdminBufferFree(buffer);
    }
    return status;
}

DWORD Volumes(const Connection& connection, iPFIL_NameList& names, iPFIL_NameList& paths)
{
    DWORD resume = 0;
    DWORD counted = 0;
    for (;;) {
        LPBYTE buffer = nullptr;
        DWORD read = 0;
        DWORD total = 0;
        DWORD status = AfpAdminVolumeEnum(connection.Handle(), &buffer, kPreferredLength, &read, &total, &resume);
        if (status == ERROR_MORE_DATA) {
            status = NO_ERROR;
        }
        if (status == NO_ERROR) {
            auto* volumes = reinterpret_cast<AFP_VOLUME_INFO*>(buffer);
            for (DWORD i = 0; i < read; ++i) {
                names.push_back(volumes[i].afpvol_name);
                paths.push_back(volumes[i].afpvol_path);
            }
            counted += read;
        } else if (status == ERROR_NO_MORE_ITEMS) {
            status = NO_ERROR;
            total = counted;
        }
        if (buffer != nullptr) {
            AfpAdminBufferFree(buffer);
        }
        if (status != NO_ERROR || counted >= total) {
            return status;
        }
    }
}

// The zone in the server's registry (this computer's for null).
DWORD RegistryZone(const wchar_t* ntServer, wchar_t* zone, DWORD length)
{
    HKEY machine = nullptr;
    LONG status = RegConnectRegistryW(ntServer, HKEY_LOCAL_MACHINE, &machine);
    if (status != ERROR_SUCCESS) {
        return static_cast<DWORD>(status);
    }
    HKEY parameters = nullptr;
    status = RegOpenKeyExW(machine, kAppleTalkParameters, 0, KEY_QUERY_VALUE, &parameters);
    if (status == ERROR_SUCCESS) {
        DWORD type = REG_NONE;
        DWORD size = length * sizeof(WCHAR);
        status = RegQueryValueExW(parameters, L"DesiredZone", nullptr, &type, reinterpret_cast<BYTE*>(zone), &size);
        if (status == ERROR_SUCCESS && type != REG_SZ) {
            DIAG_OnPostconditionFailure(L"dwType == ( 1 )", nullptr, kFile, __LINE__);
            status = ERROR_INVALID_DATA;
        }
        LONG closed = RegCloseKey(parameters);
        status = status != ERROR_SUCCESS ? status : closed;
    }
    LONG closed = RegCloseKey(machine);
    status = status != ERROR_SUCCESS ? status : closed;
    if (status == ERROR_SUCCESS && length > 0) {
        zone[length - 1] = L'\0';
    }
    return static_cast<DWORD>(status);
}

}  // namespace

DWORD iPFIL_NetGetSFMServerName(RWWString& macName, const RWWString& ntServer)
{
    Connection connection(ntServer);
    if (connection.Status() != NO_ERROR) {
        return connection.Status();
    }
    return ServerName(connection, macName);
}

DWORD iPFIL_NetGetSFMServerInfo(RWWString& macName, iPFIL_NameList& volumeNames, iPFIL_NameList& volumePaths,
                                const RWWString& ntServer)
{
    volumeNames.clear();
    volumePaths.clear();
    Connection connection(ntServer);
    if (connection.Status() != NO_ERROR) {
        return connection.Status();
    }
    DWORD status = ServerName(connection, macName);
    return status != NO_ERROR ? status : Volumes(connection, volumeNames, volumePaths);
}

DWORD iPFIL_NetGetSFMVolumes(iPFIL_NameList& volumeNames, iPFIL_NameList& volumePaths, const RWWString& ntServer)
{
    volumeNames.clear();
    volumePaths.clear();
    Connection connection(ntServer);
    if (connection.Status() != NO_ERROR) {
        return connection.Status();
    }
    return Volumes(connection, volumeNames, volumePaths);
}

DWORD iPFIL_NetGetSFMServerZoneName(const wchar_t* ntServer, wchar_t* zone, DWORD length)
{
    bool thisComputer = ntServer == nullptr || iPFIL_EqualIgnoringCase(ntServer, DIAG_GetComputerName());
    if (thisComputer) {
        iPFIL_Verbose(kFile, __LINE__, L"looking up local AppleTalk zone\n");
        char local[kZoneBytes] = {};
        if (iPFIL_GetLocalAppleTalkZone(local, kZoneBytes) == 0) {
            std::wstring wide = PlatformUtf8ToWide(local);
            size_t copied = 0;
            for (; copied + 1 < length && copied < wide.size(); ++copied) {
                zone[copied] = wide[copied];
            }
            if (length > 0) {
                zone[copied] = L'\0';
            }
            return NO_ERROR;
        }
    }
    return RegistryZone(ntServer, zone, length);
}

DWORD iPFIL_NetGetSFMServerZoneName(RWWString& zone, const wchar_t* ntServer)
{
    wchar_t buffer[kZoneCharacters] = {};
    DWORD status = iPFIL_NetGetSFMServerZoneName(ntServer, buffer, kZoneCharacters);
    if (status == NO_ERROR) {
        zone = buffer;
    }
    return status;
}
