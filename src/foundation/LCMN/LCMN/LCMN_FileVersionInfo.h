#pragma once
// The version record of an executable: its version values and link time
// stamp.
#include "rwtools/RWWString.h"
#include "win32/Win32Types.h"

class LCMN_FileVersionInfo {
public:
    LCMN_FileVersionInfo();

    // Reads every value; false (with the last error set) when the file has
    // no version record, a value is missing or empty, or it has no link
    // time stamp. Values read before a failure stay.
    bool Read(const RWWString& path);

    const RWWString& GetProductName() const { return m_productName; }
    const RWWString& GetProductVersion() const { return m_productVersion; }
    const RWWString& GetCompanyName() const { return m_companyName; }
    const RWWString& GetLegalCopyright() const { return m_legalCopyright; }
    const RWWString& GetInternalName() const { return m_internalName; }
    const RWWString& GetOriginalFilename() const { return m_originalFilename; }
    const RWWString& GetFileDescription() const { return m_fileDescription; }
    const RWWString& GetComments() const { return m_comments; }
    const RWWString& GetFileVersion() const { return m_fileVersion; }
    // Seconds since 1970, UTC.
    DWORD GetLinkTimeStamp() const { return m_linkTimeStamp; }
    const RWWString& GetPath() const { return m_path; }

private:
    RWWString m_productName;
    RWWString m_productVersion;
    RWWString m_companyName;
    RWWString m_legalCopyright;
    RWWString m_internalName;
    RWWString m_originalFilename;
    RWWString m_fileDescription;
    RWWString m_comments;
    RWWString m_fileVersion;
    DWORD m_linkTimeStamp;
    RWWString m_path;
};
