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
// "/" and "\" both separate components. A path that exists exactly as
// written is reached with one look-up; only a component that does not exist
// as written is looked for without regard to case, and when several names
// differ from it only in case, none is taken (ERROR_CANT_RESOLVE_FILENAME).
// A ".." that would climb above the share, drive or Linux root is refused
// (ERROR_BAD_PATHNAME). See docs/design.md, "Files and paths".
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "win32/Win32ShareDetails.h"
#include "win32/Win32Types.h"

// What a Windows path text is, before anything is looked up.
enum class PlatformPathKind {
    Relative,  // name, dir\name
    Rooted,    // \rest or /rest: the Windows form of a Linux path
    Drive,     // X:rest, X:\rest
    Unc,       // \\server\share\rest
    Device,    // \\.\NAME (\\.\X: names drive X)
};

// How a text is read: as the file calls read it ("/" separates too, the
// long-path prefixes \\?\ and \\?\UNC\ are dropped), or as plain text
// (backslashes only, no prefixes), as the file utilities' text functions
// read it.
enum class PlatformPathSyntax { File, Text };

struct PlatformWindowsPath {
    PlatformPathKind kind = PlatformPathKind::Relative;
    bool longPrefix = false;   // a \\?\ or \\?\UNC\ prefix was dropped
    std::wstring root;         // as written: "X:", "\\server\share", "\\.", "\" or empty
    std::wstring server;       // Unc: the server, possibly empty
    std::wstring share;        // Unc: the share, possibly empty
    bool serverEnded = false;  // Unc: a separator follows the server
    std::wstring device;       // Device: the name after \\.\, without trailing separators
    wchar_t drive = 0;         // Drive, or a Device naming a drive: the letter as written
    std::wstring rest;         // the text after the root, its separators as written (File: backslashes)
};

// The one reader of Windows path texts: its kind, root, server and share
// and the rest.
PlatformWindowsPath PlatformParseWindowsPath(std::wstring text, PlatformPathSyntax syntax = PlatformPathSyntax::File);
// Whether the parser (File syntax) reads the path as a device (\\.\NAME),
// without parsing it: the quick test of the file calls that only devices
// concern.
bool PlatformIsDevicePath(LPCWSTR text);
// The length of the root the parser reads at the start of a path without a
// long-path prefix or device form (all of Text syntax): "\\server\share" up
// to the separator after the share, a drive "X:", a leading separator, or
// 0. Read in place, for callers that need only the root's end.
size_t PlatformPlainRootLength(std::wstring_view text, PlatformPathSyntax syntax);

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
    // The table as it is now, shared and never changed afterwards; null
    // with the status when it cannot be read. The default reads it anew.
    virtual std::shared_ptr<const PlatformShareTableData> Snapshot(DWORD& status);
};

// A table held in memory.
class PlatformMemoryShareTable : public PlatformShareTable {
public:
    explicit PlatformMemoryShareTable(PlatformShareTableData data = {});
    DWORD Read(PlatformShareTableData& data) override;
    std::shared_ptr<const PlatformShareTableData> Snapshot(DWORD& status) override;
    void Set(PlatformShareTableData data);

private:
    std::mutex m_mutex;
    std::shared_ptr<const PlatformShareTableData> m_data;
};

// Installs the table all look-ups use from now on (null: none, so that only
// Linux paths map) and answers the one it replaces (at first the default
// table, null when none was installed).
std::shared_ptr<PlatformShareTable> PlatformSetShareTable(std::shared_ptr<PlatformShareTable> table);
// Installs the table when none has been installed yet.
void PlatformSetDefaultShareTable(std::shared_ptr<PlatformShareTable> table);
// Reads the installed table; without one the data stay empty and the answer is 0.
DWORD PlatformReadShareTable(PlatformShareTableData& data);
// The installed table as it is now (an empty one without a table); null
// with the status when it cannot be read. What the file calls use.
std::shared_ptr<const PlatformShareTableData> PlatformShareTableSnapshot(DWORD& status);

// Whether a server name names this computer: its computer name, its full
// host name, "localhost" or "127.0.0.1", in any letter case. The host name
// is looked up again at most once a second.
bool PlatformIsThisComputer(const std::wstring& server);

// Windows name comparison: without regard to case (Unicode upper case).
std::wstring PlatformUpperCase(const std::wstring& text);
// The same on a text of the caller's, changed in place.
std::wstring PlatformUpperCase(std::wstring&& text);
bool PlatformNamesEqual(const std::wstring& a, const std::wstring& b);
// The names that listings for the letter case of missing names have read
// in this process so far (for tests and benchmarks of how that work grows).
unsigned long long PlatformCaseListedNames();

// While an object of this class lives on a thread, the folders in which
// that thread's look-ups by path miss a name (as written) twice are kept
// open and watched, their names kept current by the kernel's change
// notices, so that a pass over many missing names in a few folders (the
// parse of a retrieve) lists each folder about once instead of once per
// name, with the same answers. At most the four folders most recently
// missed in are held, and only while the object lives; another object
// made on the thread meanwhile does nothing.
class PlatformMissingNameScope {
public:
    PlatformMissingNameScope();
    ~PlatformMissingNameScope();
    PlatformMissingNameScope(const PlatformMissingNameScope&) = delete;
    PlatformMissingNameScope& operator=(const PlatformMissingNameScope&) = delete;

    struct Paths;

private:
    std::unique_ptr<Paths> m_paths;
};

struct PlatformMappedPath {
    std::string path;            // the Linux path (UTF-8, absolute)
    size_t rootLength = 0;       // the characters of path that are the share, drive or Linux root
    bool parentMissing = false;  // a component before the last is missing or no folder
    bool isRoot = false;         // the path is a share, drive or the Linux root itself
    bool isDevice = false;       // a \\.\ device
    bool caseResolved = false;   // the letter case of the components was looked up
    bool onShare = false;        // the root is a share's folder (\\SERVER\share)
    bool shareMountPoint = false;  // ... that the table marks as a mount point
};

// Maps a path in any of the forms above and finds it on disk; answers 0 or
// a Win32 error (ERROR_BAD_NETPATH, also for a dead share: its folder is
// missing, or it is marked as a mount point and nothing is mounted there, ERROR_BAD_NET_NAME, ERROR_PATH_NOT_FOUND,
// ERROR_BAD_PATHNAME, ERROR_CANT_RESOLVE_FILENAME, ERROR_FILE_NOT_FOUND for
// an unknown device, ERROR_ACCESS_DENIED and the like when a folder on the
// way cannot be examined). A missing last component is no error: the path
// names where it would be.
DWORD PlatformMapPath(LPCWSTR path, PlatformMappedPath& mapped);
// Maps a path as written, without looking at the disk: the calls that look
// the name up themselves try this first and resolve the letter case
// (PlatformResolvePathCase) only when a component is missing as written.
DWORD PlatformMapPathAsWritten(LPCWSTR path, PlatformMappedPath& mapped);
// Looks the components of a path mapped as written up, each without regard
// to case when it does not exist as written. When the folder of the last
// component exists as written, one listing of it decides the last one (the
// folders before it are not looked at again); otherwise the components are
// looked up one by one.
DWORD PlatformResolvePathCase(PlatformMappedPath& mapped);

// The full path text GetFullPathNameW gives: separators made backslashes,
// "." and ".." resolved (never above the root, as on Windows), relative
// paths joined to the current directory (to where it was, once it is gone:
// the text names nothing then). Touches no file. Empty, with the error when
// asked for, when the current directory cannot be had
// (ERROR_FILENAME_EXCED_RANGE when it is too long).
std::wstring PlatformFullPathText(const std::wstring& path, DWORD* error = nullptr);

// The Windows form of a Linux absolute path ("/srv/data" is "\srv\data").
std::wstring PlatformWindowsFormOfLinuxPath(const std::string& linuxPath);
