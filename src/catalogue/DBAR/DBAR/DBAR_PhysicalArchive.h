#pragma once
// One physical archive with the files it holds, in the order added.
#include <cstddef>
#include <vector>

#include "DBAR/DBAR_ArchiveFile.h"
#include "DBAR/DBAR_PhysicalArchiveInfo.h"

class DBAR_PhysicalArchive : public DBAR_PhysicalArchiveInfo {
public:
    DBAR_PhysicalArchive();
    ~DBAR_PhysicalArchive() override;
    // A copy has its own list and no usable iteration position.
    DBAR_PhysicalArchive(const DBAR_PhysicalArchive& other);
    DBAR_PhysicalArchive& operator=(const DBAR_PhysicalArchive& other);

    // The description is complete, there are files, and each file passes
    // DBAR_ArchiveFile::IsValid(true, false).
    virtual bool IsValid() const;

    // Appends a copy; the iteration must be reset before it is used again.
    void AddFile(const DBAR_ArchiveFile& file);
    size_t GetFileCount() const { return m_fileList.size(); }
    // Room for that many files in all, made at once.
    void ReserveFiles(size_t count) { m_fileList.reserve(count); }
    // Drops the files and their memory.
    void ReleaseFiles();

    void ResetIteration();
    // The next file (a pointer into the list, valid until the list
    // changes), or false at the end.
    bool GetNextFile(DBAR_ArchiveFile** file);

private:
    std::vector<DBAR_ArchiveFile> m_fileList;
    bool m_isListIterValid = false;
    size_t m_position = 0;
};
