/*
 * Converts the contents part of a job ticket between the library's record and a set of wrappers:
 * documents, mark documents, trap regions, named trapping parameters and single groups such as
 * layout or finishing. Reading passes each element through the same Add and Set methods that
 * callers use. Fields without a wrapper are kept in m_image and copied back on writing, so they
 * survive a round trip. WriteTo lays down this image first, then the elements, then the extension,
 * each step able to replace what the one before it wrote. m_modified records that there is
 * something to write.
 */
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
        // The pointer leads into the vector itself, so adding to or clearing the same list can
        // invalidate it. Fetch it again after such a change.
        return &list[iIndex];
    }
    RWWString condition = RWWString(L"iIndex < ") + count;
    RWWString text = iXTRM_ComparisonText(condition.data(), {L"unsigned int", L"iIndex", Number(iIndex)},
                                          {L"unsigned int", count, Number(list.size())});
    DIAG_OnPreconditionFailure(text.data(), nullptr, kWideFile, line);
    // Callers get null if the report returns, so an index that may be out of range needs a test.
    return nullptr;
}

// Each single-name file of the document without KVR_OriginalFileName gets
// its file name as that key.
void CompleteOriginalFileNames(XTRM_Document& document)
{
    for (size_t i = 0; i < document.GetNumJTFiles(); ++i) {
        XTRM_JTFile& file = *document.GetJTFile(i);
        // Bound by reference, so that SetValue changes the entry within the document and not a
        // copy.
        auto& original = file.GetEntry<XTRM_ExtensionString>("KVR_OriginalFileName");
        // A name that is already present is kept, and a file described by a files dictionary is
        // passed over, because it has no single name to use.
        if (file.HasFileName() && !file.HasFilesDictionary() && !original.HasValue()) {
            original.SetValue(file.GetFileName());
        }
    }
}

}  // namespace

XTRM_JobTicketContents::XTRM_JobTicketContents()
    : XTRM_RegisteredKeys(kFile, Keys()), m_trapping(kFile), m_colorantControl(kFile), m_rendering(kFile),
      m_layout(kFile), m_fontPolicy(kFile), m_mediaSource(kFile), m_mediaUsage(kFile), m_finishing(kFile),
      m_archiver(kFile), m_colorTable(kFile)
{
}

// Delegates to the default constructor, so the keys and groups are set up before anything is read.
// If the record fails the check, the object stays as empty as a default one.
XTRM_JobTicketContents::XTRM_JobTicketContents(const t_JTJobTicketContents* pContents) : XTRM_JobTicketContents()
{
    if (!iXTRM_CheckRecord(pContents, L"pContents", kWideFile, __LINE__)) {
        return;
    }
    const t_JTJobTicketContents& record = *pContents;
    // The image gets allocations of its own, which XTRM_ReleaseImage later frees, separately from
    // the record that was read.
    CopyContentsRecord(&m_image.record, &record);
    ReadElements(record);
    ReadExtension(record);
    // Set even when the record held no elements; otherwise WriteTo could return early and the
    // fields in the image would not be written.
    m_modified = true;
}

XTRM_JobTicketContents::XTRM_JobTicketContents(const XTRM_JobTicketContents& other) = default;

XTRM_JobTicketContents& XTRM_JobTicketContents::operator=(const XTRM_JobTicketContents& other) = default;

XTRM_JobTicketContents::~XTRM_JobTicketContents() = default;

// Uses the public Add and Set methods, so their side effects apply to records read as well: mark
// documents get their missing KVR_OriginalFileName here. Groups whose pointer is null are not set.
void XTRM_JobTicketContents::ReadElements(const t_JTJobTicketContents& record)
{
    // The count is worked out from pointer and number together, so the loop does not rely on
    // documentCount alone.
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

// Fills a record that may already hold data from an earlier write, and leaves it untouched if
// nothing was set and no registered key has a value.
void XTRM_JobTicketContents::WriteTo(t_JTJobTicketContents* pContents) const
{
    if (!m_modified && !m_registry.HasAnyValue()) {
        return;
    }
    if (!iXTRM_CheckRecord(pContents, L"pContents", kWideFile, __LINE__)) {
        return;
    }
    t_JTJobTicketContents& record = *pContents;
    // Must run before WriteElements. The image still holds the job name as it was read: if that
    // was "A" and m_jobName is now "B", the copy writes "A" and WriteElements replaces it with
    // "B". Reversed, the old name would win.
    CopyContentsRecord(&record, &m_image.record);
    WriteElements(record);
    WriteExtension(record);
}

// Each wrapper is paired with the library function that releases its kind of record, and the pairs
// must match. Elements of arrays use the functions ending in Parts, single sub-records the ones
// for a whole record.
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

// Serves both directions: from a record into the image on reading, and from the image into the
// record on writing. Documents, groups, trap regions and trapping parameters are not copied, so
// the destination keeps its own until WriteElements deals with them.
void XTRM_JobTicketContents::CopyContentsRecord(t_JTJobTicketContents* pDest, const t_JTJobTicketContents* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    pDest->value1 = pSrc->value1;
    iXTRM_CopyBytes(pDest->string1, pDest->string1Length, pSrc->string1, pSrc->string1Length);
    // A missing source block removes the destination's block too; otherwise an existing block is
    // reused and a new one is made only if there is none.
    if (pSrc->record84 == nullptr) {
        std::free(pDest->record84);
        pDest->record84 = nullptr;
    } else {
        if (pDest->record84 == nullptr) {
            pDest->record84 = static_cast<t_JTOpaque84*>(COMN_Calloc(1, sizeof(t_JTOpaque84), kFile, __LINE__));
        }
        // Only these two words are carried over. The rest keep what the destination had, or zero
        // in a newly allocated block.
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

// Frees the pointers that CopyContentsRecord fills, so a field added there has to be added here
// too. It suits images only: in a full record, the final reset would drop the pointers to
// documents and groups without releasing them.
void XTRM_ReleaseImage(t_JTJobTicketContents& record)
{
    std::free(record.string1);
    std::free(record.record84);
    std::free(record.jobName);
    std::free(record.string2);
    std::free(record.string3);
    std::free(record.block);
    XTRM_ReleaseExtension(record.extension);
    // Clears the freed pointers as well, which makes a second release harmless.
    record = t_JTJobTicketContents{};
}

void XTRM_JobTicketContents::SetLayout(const XTRM_Layout& layout) { Change(m_layout, layout); }

void XTRM_JobTicketContents::SetFontPolicy(const XTRM_FontPolicy& fontPolicy) { Change(m_fontPolicy, fontPolicy); }

void XTRM_JobTicketContents::SetMediaSource(const XTRM_MediaSource& mediaSource) { Change(m_mediaSource, mediaSource); }

void XTRM_JobTicketContents::SetMediaUsage(const XTRM_MediaUsage& mediaUsage) { Change(m_mediaUsage, mediaUsage); }

void XTRM_JobTicketContents::SetColorantControl(const XTRM_ColorantControl& colorantControl)
{
    Change(m_colorantControl, colorantControl);
}

void XTRM_JobTicketContents::SetFinishing(const XTRM_Finishing& finishing) { Change(m_finishing, finishing); }

void XTRM_JobTicketContents::SetRendering(const XTRM_Rendering& rendering) { Change(m_rendering, rendering); }

void XTRM_JobTicketContents::SetTrapping(const XTRM_Trapping& trapping) { Change(m_trapping, trapping); }

XTRM_Archiver* XTRM_JobTicketContents::GetArchiver()
{
    // The caller can change the archiver through the returned pointer without another call to this
    // class, so the contents count as modified from here on.
    m_modified = true;
    return Present(m_archiver, L"HasArchiver()", __LINE__);
}

void XTRM_JobTicketContents::SetArchiver(const XTRM_Archiver& archiver) { Change(m_archiver, archiver); }

void XTRM_JobTicketContents::SetColorTable(const XTRM_ExtensionColorTable& colorTable)
{
    Change(m_colorTable, colorTable);
}

// Does not set m_modified, although the caller may change the document through the pointer:
// AddDocument already set it when the document came in.
XTRM_Document* XTRM_JobTicketContents::GetDocument(uint32_t iIndex)
{
    return ElementAt(m_documents, iIndex, L"GetNumDocuments()", __LINE__);
}

// Returns the index of the new document for use with GetDocument: 0 for the first, 2 for the
// third.
uint32_t XTRM_JobTicketContents::AddDocument(const XTRM_Document& document)
{
    m_documents.push_back(document);
    m_modified = true;
    return GetNumDocuments() - 1;
}

void XTRM_JobTicketContents::ClearDocuments() { Clear(m_documents); }

XTRM_Document* XTRM_JobTicketContents::GetMarkDocument(uint32_t iIndex)
{
    return ElementAt(m_markDocuments, iIndex, L"GetNumMarkDocuments()", __LINE__);
}

uint32_t XTRM_JobTicketContents::AddMarkDocument(const XTRM_Document& document)
{
    m_markDocuments.push_back(document);
    // Works on the stored copy, so the caller's document keeps its missing names. Ordinary
    // documents added with AddDocument are not completed in this way.
    CompleteOriginalFileNames(m_markDocuments.back());
    m_modified = true;
    return GetNumMarkDocuments() - 1;
}

void XTRM_JobTicketContents::ClearMarkDocuments() { Clear(m_markDocuments); }

XTRM_TrapRegion* XTRM_JobTicketContents::GetTrapRegion(uint32_t iIndex)
{
    return ElementAt(m_trapRegions, iIndex, L"GetNumTrapRegions()", __LINE__);
}

void XTRM_JobTicketContents::AddTrapRegion(const XTRM_TrapRegion& region) { Append(m_trapRegions, region); }

void XTRM_JobTicketContents::ClearTrapRegions() { Clear(m_trapRegions); }

void XTRM_JobTicketContents::AddTrappingParams(const RWCString& name, const XTRM_TrappingParam& params)
{
    // The subscript creates the entry if the name is new. A second call with the same name reaches
    // the same entry, so each name occurs once.
    Change(m_mapTrappingParams[name], params);
}

// Starts a walk over the named parameters. It fills in the first entry and returns the position of
// the one after it, to be passed to GetNextTrappingParams. With two entries, the first call
// returns the position of the second, and the next call fills that in and returns the end.
XTRM_JobTicketContents::TrappingParamsPosition
XTRM_JobTicketContents::GetFirstTrappingParams(RWCString& name, XTRM_TrappingParam& params) const
{
    TrappingParamsPosition first =
        Present(m_mapTrappingParams.begin(), HasTrappingParams(), L"HasTrappingParams()", __LINE__);
    return GetNextTrappingParams(name, params, first);
}

XTRM_JobTicketContents::TrappingParamsPosition
XTRM_JobTicketContents::GetNextTrappingParams(RWCString& name, XTRM_TrappingParam& params,
                                              TrappingParamsPosition position) const
{
    // The end position means that the previous call delivered the last entry, so callers should
    // stop there. If the report returns, name and params keep their old values.
    if (position == m_mapTrappingParams.end()) {
        DIAG_OnPreconditionFailure(L"m_mapTrappingParams.end()!= itor", nullptr, kWideFile, __LINE__);
        return position;
    }
    name = position->first;
    params = position->second;
    // Moves the method's own copy of the position; the caller goes on only by using the returned
    // one.
    return ++position;
}
