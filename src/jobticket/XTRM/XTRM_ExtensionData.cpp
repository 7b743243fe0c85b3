#include "XTRM/XTRM_ExtensionData.h"

#include <algorithm>
#include <string>
#include <typeinfo>

#include "LCMN/LCMN_DebugLog.h"
#include "XTRM/XTRM_Diagnostics.h"
#include "XTRM/XTRM_Extension.h"
#include "XTRM/XTRM_ExtensionEntry.h"
#include "diag/DIAG_Assert.h"
#include "private/iXTRM_Failure.h"

namespace {

const wchar_t kWideFile[] = L"XTRM_ExtensionData";

}  // namespace

XTRM_ExtensionData::XTRM_ExtensionData() { m_extensionEntry.reserve(10); }

XTRM_ExtensionData::~XTRM_ExtensionData() = default;

void XTRM_ExtensionData::NoteEmpty() const
{
    if (m_extensionEntry.empty()) {
        LCMN_DEBUG_LOG(XTRM_DiagnosticControl(), LCMN_DebugEnabled, kWideFile, __LINE__,
                       L"The extension data has an empty m_extensionEntry vector.");
    }
}

void XTRM_ExtensionData::Register(XTRM_ExtensionEntry* entry)
{
    if (std::find(m_extensionEntry.begin(), m_extensionEntry.end(), entry) == m_extensionEntry.end()) {
        m_extensionEntry.push_back(entry);
        return;
    }
    iXTRM_Failure::LogError(kWideFile, __LINE__,
                            L"ignoring duplicate registration of extension " +
                                RWWString(entry->GetKey().data(), RWWString::ascii));
}

void XTRM_ExtensionData::ReadAll(PDFHandle dict)
{
    NoteEmpty();
    for (XTRM_ExtensionEntry* entry : m_extensionEntry) {
        entry->ReadFromDict(dict);
    }
}

void XTRM_ExtensionData::ReadAll(const XTRM_Extension& extension) { ReadAll(extension.GetRecord()->pdDict); }

void XTRM_ExtensionData::WriteAll(const XTRM_Extension& extension) const
{
    JTExtension& record = *extension.GetRecord();
    XTRM_EnsureCDict(record);
    WriteAll(*record.otherData);
}

void XTRM_ExtensionData::WriteAll(CDict& dict) const
{
    NoteEmpty();
    for (const XTRM_ExtensionEntry* entry : m_extensionEntry) {
        if (!entry->HasValue()) {
            continue;
        }
        int32_t index = XTRM_FindOrAddCDictKey(entry->GetKey().data(), dict);
        entry->WriteToCValue(dict.theValues[index]);
    }
}

void XTRM_ExtensionData::CopyFrom(const XTRM_ExtensionData& copy)
{
    NoteEmpty();
    size_t size = m_extensionEntry.size();
    size_t copySize = copy.m_extensionEntry.size();
    if (size != copySize) {
        std::wstring text = L"m_extensionEntry.size() == copy.m_extensionEntry.size(), XTRM_ExtensionData "
                            L"m_extensionEntry.size() = (" +
                            std::to_wstring(size) + L"), XTRM_ExtensionData copy.m_extensionEntry.size() = (" +
                            std::to_wstring(copySize) + L")";
        DIAG_OnAssertFailure(text.c_str(), nullptr, kWideFile, __LINE__);
    }
    for (size_t i = 0; i < std::min(size, copySize); ++i) {
        XTRM_ExtensionEntry& target = *m_extensionEntry[i];
        const XTRM_ExtensionEntry& source = *copy.m_extensionEntry[i];
        if (typeid(source) != typeid(target)) {
            DIAG_OnAssertFailure(L"typeid( *srcEntry ) == typeid( *dstEntry )", nullptr, kWideFile, __LINE__);
            continue;
        }
        target.CopyFrom(source);
    }
}

bool XTRM_ExtensionData::HasAnyValue() const
{
    return std::any_of(m_extensionEntry.begin(), m_extensionEntry.end(),
                       [](const XTRM_ExtensionEntry* entry) { return entry->HasValue(); });
}
