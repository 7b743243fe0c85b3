#pragma once
// The archiver data of a ticket: the jacket (archive) identifier, a value
// and a flag carried through unchanged, and the selected registered-file
// identifiers. It lives in the stream KVR_ArchiverData of the contents'
// extension, in the tools library's portable text form: the object marker
// ':', the identifier as its 20-character ASCII85 text (a string), the
// value and the flag (numbers), the count and each selected identifier.
#include <cstdint>
#include <vector>

#include "COMN/COMN_Guid.h"
#include "COMN/COMN_PersistableGuid.h"
#include "jtlib/JTValues.h"

class RWvostream;
class RWvistream;

class XTRM_Archiver {
public:
    XTRM_Archiver();
    // Reads the record's KVR_ArchiverData when it is there. A stream that
    // cannot be opened throws XTRM_MSG_PDF_DATA_NOT_READ, one that cannot be
    // read XTRM_MSG_STREAM_READ_FAILED; a bad marker throws RWInternalErr, a
    // bad identifier text COMN_MSG_GENERAL_ERROR; a
    // stream that ends early leaves the rest as in a new archiver.
    explicit XTRM_Archiver(JTExtension* pContentsExtension);
    XTRM_Archiver(const XTRM_Archiver& other);
    XTRM_Archiver& operator=(const XTRM_Archiver& other);
    ~XTRM_Archiver();

    COMN_Guid GetArchiveId() const { return m_archiveId; }
    void SetArchiveId(const COMN_Guid& id) { m_archiveId = id; }
    int32_t GetArchiveValue() const { return m_archiveValue; }
    void SetArchiveValue(int32_t value) { m_archiveValue = value; }
    bool IsFlagSet() const { return m_archiveFlag != 0; }
    void SetFlag(bool flag) { m_archiveFlag = flag ? 1 : 0; }

    uint32_t GetNumSelectedFileIds() const { return static_cast<uint32_t>(m_selectedFileIds.size()); }
    // Past the list: a precondition report and the null identifier.
    COMN_Guid GetSelectedFileId(uint32_t index) const;
    void AddSelectedFileId(const COMN_Guid& id);
    void ClearSelectedFileIds() { m_selectedFileIds.clear(); }

    // Sets the record's KVR_ArchiverData to a new stream value holding this
    // archiver, which the record owns from then on.
    void WriteToExtension(JTExtension* pContentsExtension) const;

    // The fields after the object marker.
    void SaveFields(RWvostream& stream) const;
    void RestoreFields(RWvistream& stream);

private:
    COMN_PersistableGuid m_archiveId;
    int32_t m_archiveValue = 0;
    int32_t m_archiveFlag = 0;
    std::vector<COMN_PersistableGuid> m_selectedFileIds;
};

// The marker ':' and the fields, or "@" and the object's number when the
// archiver was written before in the same store-table scope.
RWvostream& operator<<(RWvostream& stream, const XTRM_Archiver& archiver);
// Reads the marker and the fields; a stream that has failed or ends before
// the marker changes nothing.
RWvistream& operator>>(RWvistream& stream, XTRM_Archiver& archiver);
