#include "XTRM/XTRM_Document.h"

#include <cstdlib>
#include <cstring>

#include "XTRM/XTRM_Extension.h"
#include "diag/DIAG_Assert.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_Failure.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_Document";
const wchar_t kWideFile[] = L"XTRM_Document";

RWWString Number(int64_t value) { return iXTRM_Failure::Number(value); }

}  // namespace

XTRM_Document::XTRM_Document(const t_JTDocument* pDocument)
    : XTRM_Element(kFile), m_colorantControl(kFile), m_rendering(kFile)
{
    m_modified = true;
    if (!iXTRM_CheckRecord(pDocument, L"pDocument", kWideFile, __LINE__)) {
        return;
    }
    const t_JTDocument& record = *pDocument;
    CopyRecord(&m_image.record, &record);
    iXTRM_ReadRecords(m_files, record.files, record.fileCount);
    for (XTRM_JTFile& file : m_files) {
        auto& original = file.GetEntry<XTRM_ExtensionString>("KVR_OriginalFileName");
        if (file.HasFileName() && !original.HasValue()) {
            original.SetValue(file.GetFileName());
        }
    }
    // The ranges are kept whatever the number of files; a range naming a
    // file the document lacks is reported by AddPageRange.
    size_t ranges = iXTRM_Count(record.pageRanges, record.pageRangeCount);
    for (size_t i = 0; i < ranges; ++i) {
        AddPageRange(XTRM_PageRange(&record.pageRanges[i]));
    }
    if (record.colorantControl != nullptr) {
        SetColorantControl(XTRM_ColorantControl(record.colorantControl));
    }
    if (record.rendering != nullptr) {
        SetRendering(XTRM_Rendering(record.rendering));
    }
    m_comment = iXTRM_ReadText(record.comment, record.commentLength);
    m_name = iXTRM_ReadText(record.name, record.nameLength);
    m_modified = true;
}

XTRM_Document::XTRM_Document(const XTRM_Document& other) = default;

XTRM_Document& XTRM_Document::operator=(const XTRM_Document& other) = default;

XTRM_Document::~XTRM_Document() = default;

void XTRM_Document::SetColorantControl(const XTRM_ColorantControl& colorantControl)
{
    Change(m_colorantControl, colorantControl);
}

void XTRM_Document::SetRendering(const XTRM_Rendering& rendering) { Change(m_rendering, rendering); }

void XTRM_Document::AddJTFile(const XTRM_JTFile& file) { Append(m_files, file); }

void XTRM_Document::ClearJTFiles() { Clear(m_files); }

void XTRM_Document::ClearPageRanges() { Clear(m_pageRanges); }

XTRM_JTFile* XTRM_Document::GetJTFile(size_t iIndex)
{
    XTRM_JTFile* file = At(m_files, iIndex, L"iIndex < GetNumJTFiles()", __LINE__);
    m_modified = m_modified || file != nullptr;
    return file;
}

const XTRM_PageRange* XTRM_Document::GetPageRange(size_t iIndex) const
{
    if (iIndex >= m_pageRanges.size()) {
        RWWString text = iXTRM_ComparisonText(
            L"iIndex < GetNumPageRanges()", {L"unsigned int", L"iIndex", Number(static_cast<int64_t>(iIndex))},
            {L"unsigned int", L"GetNumPageRanges()", Number(static_cast<int64_t>(m_pageRanges.size()))});
        DIAG_OnPreconditionFailure(text.data(), nullptr, kWideFile, __LINE__);
        return nullptr;
    }
    return &m_pageRanges[iIndex];
}

void XTRM_Document::AddPageRange(const XTRM_PageRange& pageRange)
{
    int32_t iJTFileIndex = pageRange.GetJTFile();
    if (iJTFileIndex < 0 || static_cast<size_t>(iJTFileIndex) >= m_files.size()) {
        RWWString text =
            iXTRM_ComparisonText(L"iJTFileIndex < GetNumJTFiles()", {L"int", L"iJTFileIndex", Number(iJTFileIndex)},
                                 {L"unsigned int", L"GetNumJTFiles()", Number(static_cast<int64_t>(m_files.size()))});
        DIAG_OnPreconditionFailure(text.data(), nullptr, kWideFile, __LINE__);
    }
    Append(m_pageRanges, pageRange);
}

void XTRM_Document::WriteTo(t_JTDocument* pDocument) const
{
    if (!m_modified || !iXTRM_CheckRecord(pDocument, L"pDocument", kWideFile, __LINE__)) {
        return;
    }
    t_JTDocument& record = *pDocument;
    CopyRecord(&record, &m_image.record);
    iXTRM_WriteRecords(record.files, record.fileCount, m_files, JTFreeJTFileParts, kFile, __LINE__);
    iXTRM_WriteRecords(record.pageRanges, record.pageRangeCount, m_pageRanges, JTFreePageRangeParts, kFile, __LINE__);
    iXTRM_WriteSubRecord(record.colorantControl, m_colorantControl.get(), JTFreeColorantControl, kFile, __LINE__);
    iXTRM_WriteSubRecord(record.rendering, m_rendering.get(), JTFreeRendering, kFile, __LINE__);
    iXTRM_WriteText(record.comment, record.commentLength, m_comment);
    iXTRM_WriteText(record.name, record.nameLength, m_name);
}

void XTRM_Document::CopyRecord(t_JTDocument* pDest, const t_JTDocument* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    std::memcpy(pDest->reserved2, pSrc->reserved2, sizeof pDest->reserved2);
    iXTRM_CopyBlock(pDest->block, pSrc->block, kFile, __LINE__);
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}

void XTRM_ReleaseImage(t_JTDocument& record)
{
    std::free(record.block);
    XTRM_ReleaseExtension(record.extension);
    record = t_JTDocument{};
}
