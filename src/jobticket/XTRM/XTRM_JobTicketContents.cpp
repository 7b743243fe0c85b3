#include "XTRM/XTRM_JobTicketContents.h"

#include <cstdlib>

#include "XTRM/XTRM_Extension.h"
#include "diag/DIAG_Assert.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_Failure.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_JobTicketContents";
const wchar_t kWideFile[] = L"XTRM_JobTicketContents";

RWWString Number(size_t value) { return iXTRM_Failure::Number(static_cast<int64_t>(value)); }

// The element of a list in place; past the list the report names both
// sides ("iIndex < GetNumDocuments(), unsigned int iIndex = (3), ...").
template <typename Wrapper>
Wrapper* ElementAt(std::vector<Wrapper>& list, uint32_t iIndex, const wchar_t* count, int line)
{
    if (iIndex < list.size()) {
        return &list[iIndex];
    }
    RWWString condition = RWWString(L"iIndex < ") + count;
    RWWString text = iXTRM_ComparisonText(condition.data(), {L"unsigned int", L"iIndex", Number(iIndex)},
                                          {L"unsigned int", count, Number(list.size())});
    DIAG_OnPreconditionFailure(text.data(), nullptr, kWideFile, line);
    return nullptr;
}

// A held element, reported when absent.
template <typename Wrapper>
Wrapper* Held(const std::unique_ptr<Wrapper>& held, const wchar_t* condition, int line)
{
    iXTRM_CheckPresent(held != nullptr, condition, kWideFile, line);
    return held.get();
}

// Each single-name file of the document without KVR_OriginalFileName gets
// its file name as that key.
void CompleteOriginalFileNames(XTRM_Document& document)
{
    for (size_t i = 0; i < document.GetNumJTFiles(); ++i) {
        XTRM_JTFile& file = *document.GetJTFile(i);
        auto& original = file.GetEntry<XTRM_ExtensionString>("KVR_OriginalFileName");
        if (file.HasFileName() && !file.HasFilesDictionary() && !original.HasValue()) {
            original.SetValue(file.GetFileName());
        }
    }
}

}  // namespace

XTRM_JobTicketContents::XTRM_JobTicketContents() = default;

XTRM_JobTicketContents::XTRM_JobTicketContents(const t_JTJobTicketContents* pContents)
{
    if (!iXTRM_CheckRecord(pContents, L"pContents", kWideFile, __LINE__)) {
        return;
    }
    const t_JTJobTicketContents& record = *pContents;
    CopyContentsRecord(&m_image.record, &record);
    ReadElements(record);
    ReadExtension(record);
    m_changed = true;
}

XTRM_JobTicketContents::XTRM_JobTicketContents(const XTRM_JobTicketContents& other) { CopyFrom(other); }

XTRM_JobTicketContents& XTRM_JobTicketContents::operator=(const XTRM_JobTicketContents& other)
{
    if (this == &other) {
        return *this;
    }
    Clear();
    CopyFrom(other);
    return *this;
}

XTRM_JobTicketContents::~XTRM_JobTicketContents() = default;

void XTRM_JobTicketContents::Clear()
{
    m_image.Reset();
    m_trapping.reset();
    m_colorantControl.reset();
    m_rendering.reset();
    m_layout.reset();
    m_fontPolicy.reset();
    m_mediaSource.reset();
    m_mediaUsage.reset();
    m_finishing.reset();
    m_archiver.reset();
    m_colorTable.reset();
    m_documents.clear();
    m_markDocuments.clear();
    m_mapTrappingParams.clear();
    m_trapRegions.clear();
    m_jobName = RWWString();
    m_defaultScreenAngles.clear();
    m_defaultScreenFrequencies.clear();
    m_defaultSpotFunctions.clear();
    m_settings = Settings{};
}

void XTRM_JobTicketContents::CopyFrom(const XTRM_JobTicketContents& other)
{
    CopyContentsRecord(&m_image.record, &other.m_image.record);
    m_registry.CopyFrom(other.m_registry);
    iXTRM_CopyOwned(m_colorantControl, other.m_colorantControl, kFile, __LINE__);
    iXTRM_CopyOwned(m_rendering, other.m_rendering, kFile, __LINE__);
    iXTRM_CopyOwned(m_trapping, other.m_trapping, kFile, __LINE__);
    iXTRM_CopyOwned(m_layout, other.m_layout, kFile, __LINE__);
    iXTRM_CopyOwned(m_fontPolicy, other.m_fontPolicy, kFile, __LINE__);
    iXTRM_CopyOwned(m_mediaSource, other.m_mediaSource, kFile, __LINE__);
    iXTRM_CopyOwned(m_mediaUsage, other.m_mediaUsage, kFile, __LINE__);
    iXTRM_CopyOwned(m_finishing, other.m_finishing, kFile, __LINE__);
    m_jobName = other.m_jobName;
    iXTRM_CopyOwned(m_archiver, other.m_archiver, kFile, __LINE__);
    iXTRM_CopyOwned(m_colorTable, other.m_colorTable, kFile, __LINE__);
    m_documents = other.m_documents;
    // The other's mark documents were completed when they were added.
    m_markDocuments = other.m_markDocuments;
    m_trapRegions = other.m_trapRegions;
    m_mapTrappingParams = other.m_mapTrappingParams;
    m_defaultScreenAngles = other.m_defaultScreenAngles;
    m_defaultScreenFrequencies = other.m_defaultScreenFrequencies;
    m_defaultSpotFunctions = other.m_defaultSpotFunctions;
    m_settings = other.m_settings;
    m_changed = other.m_changed;
}

void XTRM_JobTicketContents::ReadElements(const t_JTJobTicketContents& record)
{
    size_t documents = iXTRM_Count(record.documents, record.documentCount);
    for (size_t i = 0; i < documents; ++i) {
        AddDocument(XTRM_Document(&record.documents[i]));
    }
    size_t markDocuments = iXTRM_Count(record.markDocuments, record.markDocumentCount);
    for (size_t i = 0; i < markDocuments; ++i) {
        AddMarkDocument(XTRM_Document(&record.markDocuments[i]));
    }
    if (record.layout != nullptr) {
        SetLayout(XTRM_Layout(record.layout));
    }
    if (record.fontPolicy != nullptr) {
        SetFontPolicy(XTRM_FontPolicy(record.fontPolicy));
    }
    if (record.mediaSource != nullptr) {
        SetMediaSource(XTRM_MediaSource(record.mediaSource));
    }
    if (record.mediaUsage != nullptr) {
        SetMediaUsage(XTRM_MediaUsage(record.mediaUsage));
    }
    if (record.rendering != nullptr) {
        SetRendering(XTRM_Rendering(record.rendering));
    }
    if (record.colorantControl != nullptr) {
        SetColorantControl(XTRM_ColorantControl(record.colorantControl));
    }
    if (record.trapping != nullptr) {
        SetTrapping(XTRM_Trapping(record.trapping));
    }
    size_t regions = iXTRM_Count(record.trapRegions, record.trapRegionCount);
    for (size_t i = 0; i < regions; ++i) {
        AddTrapRegion(XTRM_TrapRegion(&record.trapRegions[i]));
    }
    if (record.finishing != nullptr) {
        SetFinishing(XTRM_Finishing(record.finishing));
    }
    if (record.jobName != nullptr) {
        SetJobName(iXTRM_ReadText(record.jobName, record.jobNameLength));
    }
    iXTRM_ReadNamedRecords(record.trappingParams, record.trappingParamsNames, record.trappingParamsCount,
                           m_mapTrappingParams);
}

void XTRM_JobTicketContents::WriteTo(t_JTJobTicketContents* pContents) const
{
    if (!m_changed && !m_registry.HasAnyValue()) {
        return;
    }
    if (!iXTRM_CheckRecord(pContents, L"pContents", kWideFile, __LINE__)) {
        return;
    }
    t_JTJobTicketContents& record = *pContents;
    CopyContentsRecord(&record, &m_image.record);
    WriteElements(record);
    WriteExtension(record);
}

void XTRM_JobTicketContents::WriteElements(t_JTJobTicketContents& record) const
{
    iXTRM_WriteRecords(record.documents, record.documentCount, m_documents, JTFreeDocumentParts, kFile, __LINE__);
    iXTRM_WriteRecords(record.markDocuments, record.markDocumentCount, m_markDocuments, JTFreeDocumentParts, kFile,
                       __LINE__);
    iXTRM_WriteSubRecord(record.layout, m_layout.get(), JTFreeLayout, kFile, __LINE__);
    iXTRM_WriteSubRecord(record.fontPolicy, m_fontPolicy.get(), JTFreeFontPolicy, kFile, __LINE__);
    iXTRM_WriteSubRecord(record.mediaSource, m_mediaSource.get(), JTFreeMediaSource, kFile, __LINE__);
    iXTRM_WriteSubRecord(record.colorantControl, m_colorantControl.get(), JTFreeColorantControl, kFile, __LINE__);
    iXTRM_WriteSubRecord(record.rendering, m_rendering.get(), JTFreeRendering, kFile, __LINE__);
    iXTRM_WriteSubRecord(record.trapping, m_trapping.get(), JTFreeTrapping, kFile, __LINE__);
    iXTRM_WriteRecords(record.trapRegions, record.trapRegionCount, m_trapRegions, JTFreeTrapRegionsParts, kFile,
                       __LINE__);
    iXTRM_WriteSubRecord(record.finishing, m_finishing.get(), JTFreeFinishing, kFile, __LINE__);
    iXTRM_WriteSubRecord(record.mediaUsage, m_mediaUsage.get(), JTFreeMediaUsage, kFile, __LINE__);
    iXTRM_WriteText(record.jobName, record.jobNameLength, m_jobName);
    iXTRM_WriteNamedRecords(record.trappingParams, record.trappingParamsNames, record.trappingParamsCount,
                            m_mapTrappingParams, JTFreeTrappingParamsParts, kFile, __LINE__);
}

void XTRM_JobTicketContents::CopyContentsRecord(t_JTJobTicketContents* pDest, const t_JTJobTicketContents* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    pDest->value1 = pSrc->value1;
    iXTRM_CopyBytes(pDest->string1, pDest->string1Length, pSrc->string1, pSrc->string1Length);
    if (pSrc->record84 == nullptr) {
        std::free(pDest->record84);
        pDest->record84 = nullptr;
    } else {
        if (pDest->record84 == nullptr) {
            pDest->record84 = static_cast<t_JTOpaque84*>(COMN_Calloc(1, sizeof(t_JTOpaque84), kFile, __LINE__));
        }
        pDest->record84->word[12] = pSrc->record84->word[12];
        pDest->record84->word[13] = pSrc->record84->word[13];
    }
    iXTRM_CopyBytes(pDest->jobName, pDest->jobNameLength, pSrc->jobName, pSrc->jobNameLength);
    iXTRM_CopyBytes(pDest->string2, pDest->string2Length, pSrc->string2, pSrc->string2Length);
    iXTRM_CopyBytes(pDest->string3, pDest->string3Length, pSrc->string3, pSrc->string3Length);
    iXTRM_CopyBlock(pDest->block, pSrc->block, kFile, __LINE__);
    pDest->value3 = pSrc->value3;
    pDest->value2 = pSrc->value2;
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}

void XTRM_ReleaseImage(t_JTJobTicketContents& record)
{
    std::free(record.string1);
    std::free(record.record84);
    std::free(record.jobName);
    std::free(record.string2);
    std::free(record.string3);
    std::free(record.block);
    XTRM_ReleaseExtension(record.extension);
    record = t_JTJobTicketContents{};
}

const XTRM_Layout* XTRM_JobTicketContents::GetLayout() const { return Held(m_layout, L"HasLayout()", __LINE__); }

void XTRM_JobTicketContents::SetLayout(const XTRM_Layout& layout)
{
    iXTRM_SetOwned(m_layout, layout, kFile, __LINE__);
    m_changed = true;
}

const XTRM_FontPolicy* XTRM_JobTicketContents::GetFontPolicy() const
{
    return Held(m_fontPolicy, L"HasFontPolicy()", __LINE__);
}

void XTRM_JobTicketContents::SetFontPolicy(const XTRM_FontPolicy& fontPolicy)
{
    iXTRM_SetOwned(m_fontPolicy, fontPolicy, kFile, __LINE__);
    m_changed = true;
}

const XTRM_MediaSource* XTRM_JobTicketContents::GetMediaSource() const
{
    return Held(m_mediaSource, L"HasMediaSource()", __LINE__);
}

void XTRM_JobTicketContents::SetMediaSource(const XTRM_MediaSource& mediaSource)
{
    iXTRM_SetOwned(m_mediaSource, mediaSource, kFile, __LINE__);
    m_changed = true;
}

const XTRM_MediaUsage* XTRM_JobTicketContents::GetMediaUsage() const
{
    return Held(m_mediaUsage, L"HasMediaUsage()", __LINE__);
}

void XTRM_JobTicketContents::SetMediaUsage(const XTRM_MediaUsage& mediaUsage)
{
    iXTRM_SetOwned(m_mediaUsage, mediaUsage, kFile, __LINE__);
    m_changed = true;
}

const XTRM_ColorantControl* XTRM_JobTicketContents::GetColorantControl() const
{
    return Held(m_colorantControl, L"HasColorantControl()", __LINE__);
}

void XTRM_JobTicketContents::SetColorantControl(const XTRM_ColorantControl& colorantControl)
{
    iXTRM_SetOwned(m_colorantControl, colorantControl, kFile, __LINE__);
    m_changed = true;
}

const XTRM_Finishing* XTRM_JobTicketContents::GetFinishing() const
{
    return Held(m_finishing, L"HasFinishing()", __LINE__);
}

void XTRM_JobTicketContents::SetFinishing(const XTRM_Finishing& finishing)
{
    iXTRM_SetOwned(m_finishing, finishing, kFile, __LINE__);
    m_changed = true;
}

const XTRM_Rendering* XTRM_JobTicketContents::GetRendering() const
{
    return Held(m_rendering, L"HasRendering()", __LINE__);
}

void XTRM_JobTicketContents::SetRendering(const XTRM_Rendering& rendering)
{
    iXTRM_SetOwned(m_rendering, rendering, kFile, __LINE__);
    m_changed = true;
}

const XTRM_Trapping* XTRM_JobTicketContents::GetTrapping() const
{
    return Held(m_trapping, L"HasTrapping()", __LINE__);
}

void XTRM_JobTicketContents::SetTrapping(const XTRM_Trapping& trapping)
{
    iXTRM_SetOwned(m_trapping, trapping, kFile, __LINE__);
    m_changed = true;
}

const XTRM_Archiver* XTRM_JobTicketContents::GetArchiver() const
{
    return Held(m_archiver, L"HasArchiver()", __LINE__);
}

XTRM_Archiver* XTRM_JobTicketContents::GetArchiver()
{
    m_changed = true;
    return Held(m_archiver, L"HasArchiver()", __LINE__);
}

void XTRM_JobTicketContents::SetArchiver(const XTRM_Archiver& archiver)
{
    iXTRM_SetOwned(m_archiver, archiver, kFile, __LINE__);
    m_changed = true;
}

const XTRM_ExtensionColorTable* XTRM_JobTicketContents::GetColorTable() const
{
    return Held(m_colorTable, L"HasColorTable()", __LINE__);
}

void XTRM_JobTicketContents::SetColorTable(const XTRM_ExtensionColorTable& colorTable)
{
    m_colorTable.reset();
    m_colorTable.reset(new (kFile, __LINE__) XTRM_ExtensionColorTable(colorTable));
    m_changed = true;
}

XTRM_Document* XTRM_JobTicketContents::GetDocument(uint32_t iIndex)
{
    return ElementAt(m_documents, iIndex, L"GetNumDocuments()", __LINE__);
}

uint32_t XTRM_JobTicketContents::AddDocument(const XTRM_Document& document)
{
    m_documents.push_back(document);
    m_changed = true;
    return GetNumDocuments() - 1;
}

void XTRM_JobTicketContents::ClearDocuments()
{
    m_documents.clear();
    m_changed = true;
}

XTRM_Document* XTRM_JobTicketContents::GetMarkDocument(uint32_t iIndex)
{
    return ElementAt(m_markDocuments, iIndex, L"GetNumMarkDocuments()", __LINE__);
}

uint32_t XTRM_JobTicketContents::AddMarkDocument(const XTRM_Document& document)
{
    m_markDocuments.push_back(document);
    CompleteOriginalFileNames(m_markDocuments.back());
    m_changed = true;
    return GetNumMarkDocuments() - 1;
}

void XTRM_JobTicketContents::ClearMarkDocuments()
{
    m_markDocuments.clear();
    m_changed = true;
}

XTRM_TrapRegion* XTRM_JobTicketContents::GetTrapRegion(uint32_t iIndex)
{
    return ElementAt(m_trapRegions, iIndex, L"GetNumTrapRegions()", __LINE__);
}

void XTRM_JobTicketContents::AddTrapRegion(const XTRM_TrapRegion& region)
{
    m_trapRegions.push_back(region);
    m_changed = true;
}

void XTRM_JobTicketContents::ClearTrapRegions()
{
    m_trapRegions.clear();
    m_changed = true;
}

void XTRM_JobTicketContents::AddTrappingParams(const RWCString& name, const XTRM_TrappingParam& params)
{
    m_mapTrappingParams[name] = params;
    m_changed = true;
}

XTRM_JobTicketContents::TrappingParamsPosition
XTRM_JobTicketContents::GetFirstTrappingParams(RWCString& name, XTRM_TrappingParam& params) const
{
    iXTRM_CheckPresent(HasTrappingParams(), L"HasTrappingParams()", kWideFile, __LINE__);
    return GetNextTrappingParams(name, params, m_mapTrappingParams.begin());
}

XTRM_JobTicketContents::TrappingParamsPosition
XTRM_JobTicketContents::GetNextTrappingParams(RWCString& name, XTRM_TrappingParam& params,
                                              TrappingParamsPosition position) const
{
    if (position == m_mapTrappingParams.end()) {
        DIAG_OnPreconditionFailure(L"m_mapTrappingParams.end()!= itor", nullptr, kWideFile, __LINE__);
        return position;
    }
    name = position->first;
    params = position->second;
    return ++position;
}

RWWString XTRM_JobTicketContents::GetJobName() const
{
    iXTRM_CheckPresent(HasJobName(), L"HasJobName()", kWideFile, __LINE__);
    return m_jobName;
}

void XTRM_JobTicketContents::SetJobName(const RWWString& jobName)
{
    m_jobName = jobName;
    m_changed = true;
}
