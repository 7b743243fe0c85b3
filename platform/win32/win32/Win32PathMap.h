#pragma once
// Windows path forms on Linux. The system's data names files the Windows way
// (C:\..., \\SERVER\share\..., \\.\Tape0); every file call of the stand-in
// maps such a path to the Linux path it names through the share table:
//
//   \\SERVER\share\rest   the share's directory, for this computer's shares
//                         and for other servers' shares mounted here; X$ of
//                         this computer is the root of drive X
//   X:\rest, X:rest       the drive letter's directory
//   \\?\X:\..., \\?\UNC\  the same without the long-path prefix
//   \\.\NAME              a device (Tape0 is /dev/nst0 unless the table says
//                         otherwise, NUL is /dev/null); \\.\X: is drive X
//   \rest, /rest          the Linux absolute path /rest
//   rest                  relative to the current directory
//
// "/" and "\" both separate components. A component that does not exist as
// written is looked for without regard to case; when several names differ
// from it only in case, none is taken (ERROR_CANT_RESOLVE_FILENAME). A ".."
// that would climb
// above the share, drive or Linux root is refused (ERROR_BAD_PATHNAME).
// See docs/design.md, "Files and paths".
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32/Win32ShareDetails.h"
#include "win32/Win32Types.h"

struct PlatformShare {
    std::wstring name;      // the share name as configured
    std::string directory;  // the Linux directory behind it (UTF-8, absolute)
    std::wstring remark;
};

// What the path mapping and the network calls know of shares, drives and
// devices. Server names and device names are keys in upper case.
struct PlatformShareTableData {
    std::vector<PlatformShare> localShares;                           // this computer's shares
    std::map<std::wstring, std::vector<PlatformShare>> remoteShares;  // other servers, mounted here
    std::map<wchar_t, std::string> drives;                            // 'C' -> Linux directory
    std::map<std::wstring, std::string> devices;                      // "TAPE0" -> Linux device
    std::wstring domain;                                              // this computer's workgroup
    std::map<std::wstring, PlatformServerDetails> details;            // by server in upper case; L"" this computer
};

// The source of the share table. Programs get the registry's as their
// default by linking platform/shares (shares/ShareRegistry.h); tests install
// tables of their own.
class PlatformShareTable {
public:
    virtual ~PlatformShareTable();
    // Fills the data (it comes in empty); answers 0 or the Win32 error that
    // kept the table from being read.
    virtual DWORD Read(PlatformShareTableData& data) = 0;
};

// A table held in memory.
class PlatformMemoryShareTable : public PlatformShareTable {
public:
    explicit PlatformMemoryShareTable(PlatformShareTableData data = {});
    DWORD Read(PlatformShareTableData& data) override;
    void Set(PlatformShareTableData data);

private:
    std::mutex m_mutex;
    PlatformShareTableData m_data;
};

// Installs the table all look-ups use from now on (null: none, so that only
// Linux paths map) and answers the one it replaces (at first the default
// table, null when none was installed).
std::shared_ptr<PlatformShareTable> PlatformSetShareTable(std::shared_ptr<PlatformShareTable> table);
// Installs the table when none has been installed yet.
void PlatformSetDefaultShareTable(std::shared_ptr<PlatformShareTable> table);
// Reads the installed table; without one the data stay empty and the answer is 0.
DWORD PlatformReadShareTable(PlatformShareTableData& data);
// A number that changes whenever a table is installed or a memory table is
// set anew, so that caches of what the table said know to read it again.
unsigned long PlatformShareTableGeneration();

// Whether a server name names this computer: its computer name, its full
// host name, "localhost" or "127.0.0.1", in any letter case.
bool PlatformIsThisComputer(const std::wstring& server);

// Windows name comparison: without regard to case (Unicode upper case).
std::wstring PlatformUpperCase(const std::wstring& text);
bool PlatformNamesEqual(const std::wstring& a, const std::wstring& b);

struct PlatformMappedPath {
    std::string path;            // the Linux path (UTF-8)
    bool parentMissing = false;  // a component before the last is missing or no folder
    bool isRoot = false;         // the path is a share, drive or the Linux root itself
    bool isDevice = false;       // a \\.\ device
};

// Maps a path in any of the forms above; answers 0 or a Win32 error
// (ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME, ERROR_PATH_NOT_FOUND,
// ERROR_BAD_PATHNAME, ERROR_CANT_RESOLVE_FILENAME, ERROR_FILE_NOT_FOUND for
// an unknown device).
DWORD PlatformMapPath(LPCWSTR path, PlatformMappedPath& mapped);

// The full path text GetFullPathNameW gives: separators made backslashes,
// "." and ".." resolved (never above the root, as on Windows), relative
// paths joined to the current directory. Touches no file.
std::wstring PlatformFullPathText(const std::wstring& path);

// The Windows form of a Linux absolute path ("/srv/data" is "\srv\data").
std::wstring PlatformWindowsFormOfLinuxPath(const std::string& linuxPath);
