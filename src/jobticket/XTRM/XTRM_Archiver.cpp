#include "XTRM/XTRM_Archiver.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

#include "COMN/COMN_new.h"
#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_Extension.h"
#include "XTRM/XTRM_Messages.h"
#include "diag/DIAG_Assert.h"
#include "jtlib/PDFAccess.h"
#include "private/iXTRM_ByteStream.h"
#include "private/iXTRM_Failure.h"
#include "private/iXTRM_SlotWriters.h"
#include "rwtools/RWStoreTable.h"
#include "rwtools/RWvstream.h"
#include "rwtools/RWxmsg.h"

namespace {

const char kFile[] = "XTRM_Archiver";
const wchar_t kWideFile[] = L"XTRM_Archiver";
const char kArchiverKey[] = "KVR_ArchiverData";

// Reads one identifier; false (the identifier unchanged) when the stream
// holds no more.
bool ReadId(RWvistream& stream, COMN_PersistableGuid& id)
{
    COMN_PersistableGuid::restoreFrom(stream, id);
    return !stream.fail();
}

}  // namespace

XTRM_Archiver::XTRM_Archiver() = default;

XTRM_Archiver::XTRM_Archiver(JTExtension* pContentsExtension)
{
    XTRM_Extension extension(pContentsExtension);
    if (pContentsExtension == nullptr || !extension.Has(kArchiverKey)) {
        return;
    }
    std::istringstream text(iXTRM_ReadStreamBytes(extension, kArchiverKey, kWideFile));
    RWpistream stream(text);
    XTRM_Archiver read;
    stream >> read;
    *this = read;
}

XTRM_Archiver::XTRM_Archiver(const XTRM_Archiver& other)
    : m_archiveId(other.m_archiveId), m_archiveValue(other.m_archiveValue), m_archiveFlag(other.IsFlagSet() ? 1 : 0),
      m_selectedFileIds(other.m_selectedFileIds)
{
}

XTRM_Archiver& XTRM_Archiver::operator=(const XTRM_Archiver& other)
{
    if (this != &other) {
        m_archiveId = other.m_archiveId;
        m_archiveValue = other.m_archiveValue;
        m_archiveFlag = other.IsFlagSet() ? 1 : 0;
        m_selectedFileIds = other.m_selectedFileIds;
    }
    return *this;
}

XTRM_Archiver::~XTRM_Archiver() = default;

COMN_Guid XTRM_Archiver::GetSelectedFileId(uint32_t index) const
{
    if (index >= m_selectedFileIds.size()) {
        DIAG_OnPreconditionFailure(L"index < GetNumSelectedFileIds()", nullptr, kWideFile, __LINE__);
        return COMN_Guid();
    }
    return m_selectedFileIds[index];
}

void XTRM_Archiver::AddSelectedFileId(const COMN_Guid& id) { m_selectedFileIds.emplace_back(id); }

void XTRM_Archiver::SaveFields(RWvostream& stream) const
{
    COMN_PersistableGuid::saveOn(stream, m_archiveId);
    stream << m_archiveValue;
    stream << m_archiveFlag;
    stream << static_cast<unsigned int>(m_selectedFileIds.size());
    for (const COMN_PersistableGuid& id : m_selectedFileIds) {
        COMN_PersistableGuid::saveOn(stream, id);
    }
}

void XTRM_Archiver::RestoreFields(RWvistream& stream)
{
    if (!ReadId(stream, m_archiveId)) {
        return;
    }
    stream >> m_archiveValue;
    stream >> m_archiveFlag;
    unsigned int count = 0;
    stream >> count;
    // The count is the stream's word: identifiers are taken while the
    // stream holds them, never reserved ahead.
    for (unsigned int i = 0; i < count && !stream.fail(); ++i) {
        COMN_PersistableGuid id;
        if (ReadId(stream, id)) {
            m_selectedFileIds.push_back(id);
        }
    }
}

void XTRM_Archiver::WriteToExtension(JTExtension* pContentsExtension) const
{
    std::ostringstream text;
    {
        RWpostream stream(text);
        stream << *this;
    }
    const std::string bytes = text.str();
    XTRM_Extension extension(pContentsExtension);
    iXTRM_SetStreamBytes(extension, kArchiverKey, bytes, kFile, __LINE__);
}

RWvostream& operator<<(RWvostream& stream, const XTRM_Archiver& archiver)
{
    RWUseStoreTable scope;
    int number = 0;
    if (scope.table().add(&archiver, number)) {
        stream << ':';
        archiver.SaveFields(stream);
    } else {
        stream << '@';
        stream << number;
    }
    return stream;
}

RWvistream& operator>>(RWvistream& stream, XTRM_Archiver& archiver)
{
    RWUseReadTable scope;
    if (!stream.good()) {
        return stream;
    }
    char marker = 0;
    stream >> marker;
    if (stream.fail()) {
        return stream;
    }
    if (marker == ':') {
        scope.table().append(&archiver);
        archiver.RestoreFields(stream);
        return stream;
    }
    if (marker == '@') {
        int number = -1;
        stream >> number;
        if (stream.fail() || scope.table().find(number) == &archiver) {
            return stream;
        }
    }
    throw RWInternalErr(RWTOOL_REF);
}
