#pragma once
// What the write of one archive made on a disk medium, recorded in this
// installation's registry before any data is written: should the process
// end before the archive is settled (recorded in the catalogue or
// discarded), the next start of the archive program finds the record and
// removes what it names, and nothing else.
//
// A write names what it made itself: the .bkf file, or the raw archive's
// folder; beside it the raw archive's metadata files, and the job's folder
// when that write made it. The file or folder is recorded with its
// identity (volume and file index) as the write found it after making it:
// only while its name still names that very file or folder is it removed
// (a folder as a whole tree), and only then its companions; the job's
// folder goes when it is the recorded one and empty. A file and folder
// number can come back for another file once the first is gone, so a
// write may name a mark as well: a file beside (the raw archive's header
// metadata) that holds a line "key=value" of its own archive (its id)
// while the name is that archive's; a mark that holds the key with another
// value tells that another archive has the name (one that does not hold
// the key tells nothing). So a name that another writer
// (another installation on the same share, or a later archive) holds now
// is never touched.
//
// The record is one REG_MULTI_SZ value, named by the archive's physical
// id, below the release's configuration key in "Archiver\StartedArchives"
// (the registry store of the product root, which only this installation
// uses): "1" (the record's form), the medium folder, the file or folder
// and its identity, the job's folder and its identity (both "-" when the
// write did not make it), the mark's path and text (both "-" for none),
// then the companions. Every path lies below the medium folder and is
// reached from it without passing a link.
#include <cstdint>
#include <string>
#include <vector>

#include "ARCH/ARCH_ErrorCode.h"
#include "win32/Win32Types.h"

class AMDM_StartedArchive {
public:
    // A file or folder by the identity its name led to.
    struct Made {
        std::wstring path;  // empty: nothing
        DWORD volume = 0;
        uint64_t index = 0;

        bool IsSet() const { return !path.empty(); }
    };

    AMDM_StartedArchive() = default;
    AMDM_StartedArchive(std::wstring archiveId, std::wstring mediumFolder);

    bool IsEmpty() const { return m_archiveId.empty(); }
    const std::wstring& GetArchiveId() const { return m_archiveId; }
    const std::wstring& GetMediumFolder() const { return m_mediumFolder; }
    const Made& GetMade() const { return m_made; }
    const Made& GetParent() const { return m_parent; }
    const std::vector<std::wstring>& GetCompanions() const { return m_companions; }
    const std::wstring& GetMarkPath() const { return m_markPath; }
    const std::wstring& GetMarkText() const { return m_markText; }

    // The file or folder the write made (the archive's own), and the
    // folder it made for it, as their names lead now; false with the last
    // error set when the name cannot be examined below the medium folder.
    bool SetMade(const std::wstring& path);
    bool SetParent(const std::wstring& path);
    void SetMark(std::wstring path, std::wstring text);
    void SetCompanions(std::vector<std::wstring> paths) { m_companions = std::move(paths); }
    void AddCompanion(const std::wstring& path) { m_companions.push_back(path); }
    // Whether the name of the file or folder the write made still leads
    // to it; false also when it cannot be examined.
    bool StillMade() const;

    // Writes the record (replacing one of the same archive); false, logged
    // as a warning, when the registry refuses it: the write goes on, and
    // only a process that ends before the archive is settled leaves its
    // leftovers then.
    bool Record() const;
    // Deletes the archive's record; a missing one is no failure, any other
    // is logged.
    static void Forget(const std::wstring& archiveId);
    // The records left (malformed ones logged and left out).
    static std::vector<AMDM_StartedArchive> Recorded();

    // Removes what the record names, as the head of this file says: the
    // companions, the file or folder, then the job's folder when empty. A
    // file or folder missing or not the one the write made is no failure
    // (logged; nothing of it goes). Answers the first failure's Win32 code
    // (kind disk), the rest going on.
    ARCH_ErrorCode Remove() const;
    // Remove, then the record once nothing of it failed; a failure keeps
    // the record, for the next start of the program to try again.
    ARCH_ErrorCode Discard() const;

private:
    bool Examine(const std::wstring& path, Made& made) const;
    // False when the mark is there and holds its key with another value,
    // or when it cannot be read (then `unreadable` is the Win32 error).
    bool MarkHolds(DWORD& unreadable) const;
    void RemoveCompanion(const std::wstring& path, ARCH_ErrorCode& first) const;
    void RemoveParent() const;
    // The record's strings, and the record they hold (false when they are
    // not of the form above).
    std::vector<std::wstring> ToStrings() const;
    bool FromStrings(const std::vector<std::wstring>& strings);

    std::wstring m_archiveId;
    std::wstring m_mediumFolder;
    Made m_made;
    Made m_parent;
    std::wstring m_markPath;  // empty: none
    std::wstring m_markText;
    std::vector<std::wstring> m_companions;
};
