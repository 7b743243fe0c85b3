#pragma once
// Makes a job's folder tree below its root: the mapped folders of the
// job's page type, then the user-defined folders below the root's
// "UserDefinedFolders" folder. Folders that exist already are accepted, so
// a second run changes nothing. The root is made by its path; everything
// below it is reached and made from the root without passing a symbolic
// link (LFIL_FoldersBeneath), so nothing outside the root is made or
// changed.
#include <cstdint>
#include <memory>

#include "LNET/LNET_SecurityDescriptor.h"
#include "rwtools/RWWString.h"

class LFIL_FoldersBeneath;

class JCKD_JacketFolderCreator {
public:
    JCKD_JacketFolderCreator();
    virtual ~JCKD_JacketFolderCreator();
    JCKD_JacketFolderCreator(const JCKD_JacketFolderCreator&) = delete;
    JCKD_JacketFolderCreator& operator=(const JCKD_JacketFolderCreator&) = delete;

    // The whole tree. A folder that cannot be made throws the
    // COMN_Win32Exception of JCKD_CreateFolder; the folders made before it
    // stay.
    void Create(const RWWString& root, int32_t pageType);

protected:
    // The site's list of user-defined folders, separated by ";".
    virtual void GetUserDefinedFolders(RWWString& out) = 0;
    // The jacket folders of the page type.
    virtual void CreateMappedFolders(const RWWString& root, int32_t pageType);
    // The folders of a map (kinds 0 to count - 1) made for the page type,
    // each root\relative path with the creator's security descriptor when
    // its entry is secured.
    using IsForPageType = bool (*)(int32_t kind, int32_t pageType);
    using FolderPath = const RWWString& (*)(int32_t kind, bool& hidden, bool& secured);
    void CreateFoldersOfMap(const RWWString& root, int32_t pageType, int32_t count, IsForPageType isForPageType,
                            FolderPath folderPath);

private:
    LNET_SecurityDescriptor m_securityDescriptor;
    bool m_securityBuilt = false;
    // The walk from the root, while Create runs.
    std::unique_ptr<LFIL_FoldersBeneath> m_folders;
};

// One folder with its missing parents, reached through the walk; one that
// exists is accepted. A failure logs an error and throws
// COMN_Win32Exception; a folder that cannot be made hidden, or whose way
// passes a symbolic link (nothing is made then), is only a warning.
void JCKD_CreateFolder(LFIL_FoldersBeneath& folders, const RWWString& path, PSECURITY_DESCRIPTOR descriptor,
                       bool hidden);
