#pragma once
// Attributes, size and times of one file, read through an open handle at
// the first query and kept until invalidated. Shared between threads: every
// query holds the object's lock, also across the read and its retries.
#include <memory>
#include <string_view>

#include "LCMN/LCMN_SmallCriticalSection.h"
#include "rwtools/RWTime.h"
#include "rwtools/RWWString.h"
#include "win32/Win32File.h"

class LFIL_FileInfo {
public:
    explicit LFIL_FileInfo(const wchar_t* path);
    LFIL_FileInfo(const LFIL_FileInfo& other);
    // Takes the other's path and what was read (the other is left with an
    // empty path); the lock is a new one. Only while no other thread uses
    // either object.
    LFIL_FileInfo(LFIL_FileInfo&& other);
    LFIL_FileInfo& operator=(const LFIL_FileInfo& other);
    // Not virtual: a task keeps one of these (or of a derived class) in
    // every file it holds, by value; none is deleted through this class.
    ~LFIL_FileInfo();

    // Another file: the path's, nothing read of it yet.
    void Reset(RWWString path);
    // The same from the path's UTF-8 text, up to its first NUL: held as
    // the wide text it decodes to would be, an ASCII path without the
    // wide text between.
    void ResetUtf8(std::string_view path);

    // Read the information; COMN_Win32Exception on failure.
    void Open();
    void Refresh(HANDLE file);
    // Refresh through a handle the caller holds open on the file, unless
    // the information was read already: it then stays as it was read.
    void RefreshIfUnread(HANDLE file);

    // All of it as read: the file's identity (volume and file index) with
    // its size and times, for a deletion of that very file
    // (ForceDeleteCheckedFile).
    void GetInformation(BY_HANDLE_FILE_INFORMATION& information);
    bool IsReadOnly();
    // 0 for a folder.
    ULONGLONG GetSize();
    void GetCreationFileTime(FILETIME& time);
    void GetLastAccessFileTime(FILETIME& time);
    void GetLastWriteFileTime(FILETIME& time);
    RWTime GetCreationTime(bool* failed = nullptr);
    RWTime GetLastWriteTime(bool* failed = nullptr);
    // Writes all three times, the given ones new and the others as read;
    // 0 or the Win32 error. The creation time cannot be set on Linux and
    // stays as it is. With a root the file is reached from it without
    // passing a symbolic link (LFIL_FoldersBeneath) and is no link itself
    // (ERROR_CANT_RESOLVE_FILENAME otherwise): nothing outside the root
    // changes.
    DWORD SetFileTimes(const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite,
                       const wchar_t* root = nullptr);
    void Invalidate();

    // The path, made afresh at every call: it is held as UTF-8 (a task
    // keeps the information of every file of its job at once, and a wide
    // character takes four bytes).
    RWWString GetPath() const;
    // Whether the path is this text, compared where it is held: a path of
    // ASCII characters makes no wide copy (a verify compares every file's).
    bool PathIs(std::wstring_view path) const;

protected:
    // The object's lock, for what a derived class keeps beside the
    // information: one lock per object, however much it keeps.
    LCMN_SmallCriticalSection& Lock() const { return m_lock; }

private:
    void EnsureRead();

    // In this order no byte is padding up to m_valid, whose tail a derived
    // class's small members fill. The path in one buffer of its exact size
    // (null for an empty path): its UTF-8 form ending with NUL; one that
    // UTF-8 cannot carry unchanged (a lone surrogate, a NUL, say) as a 0xFF
    // byte, which UTF-8 never holds, its count of characters (32 bits) and
    // its wide characters' bytes.
    std::unique_ptr<char[]> m_path;
    mutable LCMN_SmallCriticalSection m_lock;
    BY_HANDLE_FILE_INFORMATION m_information;
    bool m_valid;
};
