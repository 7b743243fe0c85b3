#pragma once
// One file of a ticket's document: a single file specification (the
// element's File) or one file per colorant (its FilesDictionary), turned
// into Windows paths when read and back into file specifications when
// written, with the workflow's keys of the file (preflight results, page
// information, source pages, the colorants and ids of its sub-pages).
//
// A file has either a file name or a files dictionary, never both. The
// flavour says where the name was found; the file-spec flags say which
// keys a written file spec holds. A File that marks the file as
// embedded in the ticket, or as following it, is written back as such.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "COMN/COMN_Guid.h"
#include "XTRM/XTRM_OptionDict.h"
#include "XTRM/XTRM_PlaneOrder.h"
#include "XTRM/XTRM_RecordImage.h"
#include "jtlib/JTRecords.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class XTRM_JTFile : public XTRM_RegisteredKeys {
public:
    enum Flavour : int32_t {
        kFlavourSimple = 0,
        kFlavourDos = 1,
        kFlavourF = 2,
        kFlavourMac = 3,
        kFlavourUnix = 4,
        kFlavourNone = 5,
        kFlavourMarksEmbedded = 6,
        kFlavourFollows = 7,
    };
    // Which keys a written specification holds: the simple string alone,
    // or any sum of the four keys.
    enum SpecificationFlag : uint16_t {
        kSpecSimple = 8,
        kSpecF = 16,
        kSpecDos = 32,
        kSpecMac = 64,
        kSpecUnix = 128,
    };
    // The name given to a file embedded in the ticket.
    static const wchar_t kMarksEmbeddedName[];

    // The strings of a file specification this wrapper cannot turn into a
    // path (a file-system name with an F string, say), kept to be written
    // back as they were.
    struct KeptSpecification {
        RWCString spec, fileSystem, f, mac, dos, unixSpec;
    };

    using FilesDictionary = std::map<RWCString, RWWString>;
    using FilesDictionaryPosition = FilesDictionary::const_iterator;
    using NameLists = std::vector<std::vector<RWCString>>;

    // An id text, a file type or a delta cache state outside its table, or
    // a key of another type, throws.
    explicit XTRM_JTFile(const t_JTJTFile* pJTFile);
    XTRM_JTFile(const XTRM_JTFile& other);
    XTRM_JTFile& operator=(const XTRM_JTFile& other);
    ~XTRM_JTFile();

    int32_t GetFlavour() const { return m_flavour; }
    uint16_t GetSpecificationFlags() const { return m_specFlags; }
    const RWWString& GetMacName() const { return m_macName; }
    const RWWString& GetUnixName() const { return m_unixName; }

    bool HasFileName() const { return !m_fileName.isNull(); }
    RWWString GetFileName() const;
    // Unless the flags are the simple string alone, the DOS key joins them.
    void SetFileName(const RWWString& path, bool dropUNCSlash);

    bool HasFilesDictionary() const { return !m_filesDictionary.empty(); }
    size_t GetNumFilesDictionaryEntries() const { return m_filesDictionary.size(); }
    // A colorant given again takes the new path.
    void AddFilesDictionaryEntry(const RWCString& colorant, const RWWString& path, bool dropUNCSlash);
    // The entries in colorant order; each answers the position after it.
    FilesDictionaryPosition GetFirstFilesDictionaryEntry(RWCString& colorant, RWWString& path) const;
    FilesDictionaryPosition GetNextFilesDictionaryEntry(RWCString& colorant, RWWString& path,
                                                        FilesDictionaryPosition position) const;
    bool IsFilesDictionaryEnd(FilesDictionaryPosition position) const { return position == m_filesDictionary.end(); }

    // 1 "application/postscript" ... 4 "image/tiff"; 0 is none.
    bool HasFileType() const { return m_fileType != 0; }
    int32_t GetFileType() const { return Present(m_fileType, HasFileType(), L"HasFileType()", __LINE__); }
    void SetFileType(int32_t fileType) { Change(m_fileType, fileType); }

    size_t GetNumPlaneOrders() const { return m_planeOrders.size(); }
    // Null (reported) past the list.
    const XTRM_PlaneOrder* GetPlaneOrder(size_t iIndex) const
    {
        return At(m_planeOrders, iIndex, L"iIndex < GetNumPlaneOrders()", __LINE__);
    }
    void AddPlaneOrder(const XTRM_PlaneOrder& planeOrder);
    void ClearPlaneOrders();

    bool HasSourceElementId() const { return !m_sourceElementId.IsNull(); }
    COMN_Guid GetSourceElementId() const
    {
        return Present(m_sourceElementId, HasSourceElementId(), L"HasSourceElementId()", __LINE__);
    }
    void SetSourceElementId(const COMN_Guid& id) { Change(m_sourceElementId, id); }

    bool HasJobId() const { return !m_jobId.IsNull(); }
    COMN_Guid GetJobId() const { return Present(m_jobId, HasJobId(), L"HasJobId()", __LINE__); }
    void SetJobId(const COMN_Guid& id) { Change(m_jobId, id); }

    const RWCString& GetCompositeColors() const { return m_compositeColors; }
    void SetCompositeColors(const RWCString& colors) { Change(m_compositeColors, colors); }

    // Per sub-page lists of names. Add and Set first grow the outer list
    // with empty lists up to the sub-page.
    size_t GetNumSubPagePaintedColorants() const { return m_paintedColorants.size(); }
    size_t GetNumPaintedColorants(size_t subPageIndex) const;
    RWCString GetPaintedColorant(size_t subPageIndex, size_t colorantIndex) const;
    std::vector<RWCString> GetPaintedColorants(size_t subPageIndex) const;
    void AddPaintedColorant(size_t subPageIndex, const RWCString& name);
    void SetPaintedColorants(size_t subPageIndex, const std::vector<RWCString>& names);
    void ClearSubPagePaintedColorants();

    size_t GetNumPageUnexpectedColorSpaces() const { return m_unexpectedColorSpaces.size(); }
    size_t GetNumUnexpectedColorSpaces(size_t subPageIndex) const;
    RWCString GetUnexpectedColorSpace(size_t subPageIndex, size_t colorSpaceIndex) const;
    std::vector<RWCString> GetUnexpectedColorSpaces(size_t subPageIndex) const;
    void AddUnexpectedColorSpace(size_t subPageIndex, const RWCString& name);
    void SetUnexpectedColorSpaces(size_t subPageIndex, const std::vector<RWCString>& names);
    void ClearPageUnexpectedColorSpaces();

    size_t GetNumSubPageElementIds() const { return m_subPageElementIds.size(); }
    COMN_Guid GetSubPageElementId(size_t iIndex) const
    {
        return ValueAt(m_subPageElementIds, iIndex, L"iIndex < GetNumSubPageElementIds()", __LINE__);
    }
    void AddSubPageElementId(const COMN_Guid& id);
    void ClearSubPageElementIds();

    // 0 "NOTCACHED", 1 "CACHED", 2 "STALE".
    size_t GetNumDeltaCacheStates() const { return m_deltaCacheStates.size(); }
    int32_t GetDeltaCacheState(size_t iIndex) const
    {
        return ValueAt(m_deltaCacheStates, iIndex, L"iIndex < GetNumDeltaCacheStates()", __LINE__);
    }
    void AddDeltaCacheState(int32_t state);
    void ClearDeltaCacheStates();

    // The registered keys (KVR_OriginalFileName, KVR_PageInfo, ...) are
    // reached by key: GetEntry<XTRM_ExtensionString>("KVR_OriginalFileName").
    // A value set there is written back. The key table, in registration
    // order:
    static XTRM_OptionTable Keys();

    // Writes nothing while the file is unchanged and no registered key has
    // a value; otherwise empties the record and writes the whole file.
    void WriteTo(t_JTJTFile* pJTFile) const;
    // The kept members (the plain member, the four strings, the two item
    // arrays) and the extension.
    static void CopyRecord(t_JTJTFile* pDest, const t_JTJTFile* pSrc);
    // Empties a record completely (every part released, every count 0).
    static void ReleaseParts(t_JTJTFile* pJTFile);

private:
    void Register();
    void ReadFile(const t_JTFileHolder& holder);
    void ReadFilesDictionary(const t_JTJTFile& record);
    void ReadOwnKeys(const t_JTJTFile& record);
    void WriteFile(t_JTJTFile& record) const;
    void WriteSpecification(t_JTFileSpec& spec, const RWWString& path, uint16_t flags) const;
    void WriteOwnKeys(JTExtension& extension) const;
    // The number of names of a sub-page, and one of them; past the lists
    // the empty value, the conditions reported.
    size_t CountOf(const NameLists& lists, size_t subPageIndex, const wchar_t* condition, int line) const;
    RWCString NameOf(const NameLists& lists, size_t subPageIndex, size_t index, const wchar_t* subPageCondition,
                     const wchar_t* indexCondition, int line) const;

    XTRM_RecordImage<t_JTJTFile, CopyRecord> m_image;
    int32_t m_flavour = kFlavourNone;
    // The kind of a File that names no file (marks embedded, follows); 0
    // for a File with a specification.
    int32_t m_holderKind = 0;
    RWWString m_fileName;
    // An unreadable File, and the unreadable entries of a files dictionary
    // by colorant: written back while the file has no name of its own.
    std::optional<KeptSpecification> m_unreadFile;
    std::map<RWCString, KeptSpecification> m_unreadEntries;
    RWWString m_macName;
    RWWString m_unixName;
    FilesDictionary m_filesDictionary;
    uint16_t m_specFlags = kSpecSimple;
    bool m_dropUNCSlash = false;
    int32_t m_fileType = 0;
    std::vector<XTRM_PlaneOrder> m_planeOrders;
    COMN_Guid m_sourceElementId;
    COMN_Guid m_jobId;
    RWCString m_compositeColors;
    NameLists m_paintedColorants;
    NameLists m_unexpectedColorSpaces;
    std::vector<COMN_Guid> m_subPageElementIds;
    std::vector<int32_t> m_deltaCacheStates;
};
