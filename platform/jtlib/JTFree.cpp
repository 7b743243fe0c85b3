/*
 * Releases job ticket records together with everything they own, all of it through free. Each
 * exported call counts itself and then either frees a block of records or only empties one record
 * whose storage stays with the caller. Both routes meet in the Parts overloads, which hand each
 * owned field to a small helper; the helpers for nested records call Parts again, so the compiler
 * picks the next overload by the field's type and the release runs down the whole tree. Pointers
 * and counts are reset on the way, so an emptied record can be emptied again.
 */
#include "jtlib/JTFree.h"

#include <cstdlib>

#include "private/iJT_CValues.h"

namespace {

// One overload per record kind: releases what the record owns and leaves
// it empty (pointers null, counts zero), its storage untouched.
void Parts(t_JTAddress* r);
void Parts(t_JTAudit* r);
void Parts(t_JTFontPolicy* r);
void Parts(t_JTFinishing* r);
void Parts(t_JTColorantZoneDetails* r);
void Parts(t_JTColorantAlias* r);
void Parts(t_JTDeviceColorant* r);
void Parts(t_JTPlaneOrder* r);
void Parts(t_JTTrappingDetails* r);
void Parts(t_JTColorantControl* r);
void Parts(t_JTRendering* r);
void Parts(t_JTMedia* r);
void Parts(t_JTMediaSource* r);
void Parts(t_JTMediaUsage* r);
void Parts(t_JTTrapping* r);
void Parts(t_JTTrapRegions* r);
void Parts(t_JTTrappingParams* r);
void Parts(t_JTPlacedObject* r);
void Parts(t_JTSurface* r);
void Parts(t_JTSheet* r);
void Parts(t_JTSignature* r);
void Parts(t_JTLayout* r);
void Parts(t_JTPageRange* r);
void Parts(t_JTFileSpec* r);
void Parts(t_JTJTFile* r);
void Parts(t_JTDocument* r);
void Parts(t_JTJobTicketContents* r);
void Parts(t_JTJobTicket* r);

// Takes the pointer by reference so that the owner's field itself becomes null. Freeing null does
// nothing, so absent blocks need no test.
template <typename T>
void FreeBlock(T*& block)
{
    std::free(block);
    block = nullptr;
}

// The length is cleared with the pointer, so that no record is left claiming bytes it no longer
// has.
void FreeBytes(char*& bytes, int32_t& length)
{
    FreeBlock(bytes);
    length = 0;
}

// Each name is an allocation of its own, as is the array that holds them, so the names must go
// first. With a null array the loop is skipped, but the count still becomes 0.
void FreeNames(char**& names, int32_t& count)
{
    for (int32_t i = 0; names != nullptr && i < count; ++i) {
        std::free(names[i]);
    }
    FreeBlock(names);
    count = 0;
}

// Releases a single nested record held by pointer. Its parts go first, because the pointers to
// them are lost once the record is freed. The Parts overloads have to be declared above this
// template: an unqualified call in a template finds functions of this unnamed namespace only if
// they are visible where the template is defined. A new record kind therefore needs its
// declaration in the list above.
template <typename T>
void FreeOne(T*& record)
{
    if (record != nullptr) {
        Parts(record);
        FreeBlock(record);
    }
}

// Releases an array whose records lie one after another in a single allocation. Parts runs on each
// element, but free is called once, for the whole array; an element must not be freed by itself. A
// count of 0 frees just the block.
template <typename T>
void FreeRecords(T*& records, int32_t& count)
{
    for (int32_t i = 0; records != nullptr && i < count; ++i) {
        Parts(&records[i]);
    }
    FreeBlock(records);
    count = 0;
}

// A sub-dictionary record of the extension layout.
void FreeObject(JTExtension*& object)
{
    if (object != nullptr) {
        // This only releases what the object holds. The object is also an allocation of its own,
        // unlike the extension embedded in the records, so its block is freed next.
        jtlib::ReleaseExtension(*object);
        FreeBlock(object);
    }
}

// Releases a list of float arrays with its parallel array of lengths. The lengths are not needed
// for freeing; count alone says how many arrays there are.
void FreeFloatArrays(float**& arrays, int32_t*& counts, int32_t& count)
{
    for (int32_t i = 0; arrays != nullptr && i < count; ++i) {
        std::free(arrays[i]);
    }
    FreeBlock(arrays);
    FreeBlock(counts);
    count = 0;
}

void Parts(t_JTAddress* r)
{
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTAudit* r)
{
    // The author is a nested record, so its own parts are released before its block.
    FreeOne(r->author);
    FreeBytes(r->comment, r->commentLength);
    FreeBytes(r->date, r->dateLength);
    FreeBytes(r->software, r->softwareLength);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTFontPolicy* r)
{
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTFinishing* r)
{
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTColorantZoneDetails* r)
{
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTColorantAlias* r)
{
    FreeNames(r->aliases, r->aliasCount);
    FreeBlock(r->colorantName);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTDeviceColorant* r)
{
    FreeBlock(r->colorantName);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTPlaneOrder* r)
{
    FreeNames(r->planes, r->planeCount);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTTrappingDetails* r)
{
    // The records and their names share one count, and FreeRecords sets it to 0. The copy keeps it
    // for the names: with 3 colorants, passing the field itself afterwards would free the array of
    // names but leak its 3 strings.
    int32_t names = r->deviceColorantCount;
    FreeRecords(r->deviceColorants, r->deviceColorantCount);
    FreeNames(r->deviceColorantNames, names);
    FreeBytes(r->colorantSetName, r->colorantSetNameLength);
    FreeNames(r->trappingOrder, r->trappingOrderCount);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTColorantControl* r)
{
    FreeRecords(r->colorantAliases, r->colorantAliasCount);
    FreeNames(r->colorantOrder, r->colorantOrderCount);
    FreeNames(r->colorantParams, r->colorantParamsCount);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTRendering* r)
{
    // These three go through FreeObject because they are extension records on the heap; the plain
    // block after them has no inner parts to release.
    FreeObject(r->object1);
    FreeObject(r->object2);
    FreeObject(r->object3);
    FreeBlock(r->block);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTMedia* r)
{
    FreeBytes(r->category, r->categoryLength);
    FreeBytes(r->color, r->colorLength);
    FreeBlock(r->block);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTMediaSource* r)
{
    FreeBytes(r->mediaClass, r->mediaClassLength);
    FreeOne(r->medium);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTMediaUsage* r)
{
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTTrapping* r)
{
    FreeOne(r->trappingDetails);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTTrapRegions* r)
{
    // Freed as a plain block, so nothing inside it is released here. The trappingParams of the job
    // ticket contents are records and go through FreeRecords instead.
    FreeBlock(r->trappingParams);
    FreeFloatArrays(r->trapZone, r->trapZoneArrayCnts, r->trapZoneCnt);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTTrappingParams* r)
{
    // Saved because FreeRecords clears the count that the names still need.
    int32_t names = r->colorantZoneDetailsCount;
    FreeRecords(r->colorantZoneDetails, r->colorantZoneDetailsCount);
    FreeNames(r->colorantZoneDetailsNames, names);
    FreeBytes(r->halftoneName, r->halftoneNameLength);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTPlacedObject* r)
{
    FreeBlock(r->ctm);
    FreeBlock(r->block);
    // Frees the arrays, their lengths and the count together, just as for a trap zone.
    FreeFloatArrays(r->sourceClipPath, r->sourceClipPathArrayCnts, r->sourceClipPathCnt);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTSurface* r)
{
    FreeOne(r->colorantControl);
    FreeRecords(r->placedObjects, r->placedObjectCount);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTSheet* r)
{
    FreeBlock(r->block);
    // Absent sides and media records are null, which FreeOne skips, so a sheet may have any mix of
    // them.
    FreeOne(r->back);
    FreeOne(r->colorantControl);
    FreeOne(r->front);
    FreeOne(r->mediaSource);
    FreeOne(r->mediaUsage);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTSignature* r)
{
    FreeOne(r->colorantControl);
    FreeRecords(r->finishing, r->finishingCount);
    FreeOne(r->mediaSource);
    FreeOne(r->mediaUsage);
    FreeBytes(r->string1, r->string1Length);
    // Each sheet in the block is emptied before the block itself goes, which also releases the
    // surfaces and media records below it.
    FreeRecords(r->sheets, r->sheetCount);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTLayout* r)
{
    FreeOne(r->colorantControl);
    // One record held by pointer, whereas a signature's finishing field is an array with a count.
    FreeOne(r->finishing);
    FreeRecords(r->signatures, r->signatureCount);
    FreeBytes(r->string1, r->string1Length);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTPageRange* r)
{
    FreeOne(r->colorantControl);
    FreeBlock(r->block1);
    FreeOne(r->rendering);
    FreeBlock(r->block2);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTFileSpec* r)
{
    // A file specification has no extension to release, only byte strings and a plain block.
    FreeBytes(r->spec, r->specLength);
    FreeBlock(r->fileSystem);
    FreeBytes(r->fSpec, r->fSpecLength);
    FreeBytes(r->macSpec, r->macSpecLength);
    FreeBytes(r->dosSpec, r->dosSpecLength);
    FreeBytes(r->unixSpec, r->unixSpecLength);
}

void Parts(t_JTJTFile* r)
{
    FreeRecords(r->addresses, r->addressCount);
    FreeBytes(r->string1, r->string1Length);
    FreeBytes(r->string2, r->string2Length);
    FreeBlock(r->items8);
    // FreeBlock knows nothing of counts, so this one is cleared by hand to match the null pointer.
    // The same holds for items4 below.
    r->items8Count = 0;
    if (r->file != nullptr) {
        // The specification is embedded in the file record: its parts are released here, but its
        // storage goes with the enclosing block.
        Parts(&r->file->spec);
        FreeBlock(r->file);
    }
    // Kept for the names, since the next call sets the shared count to 0.
    int32_t names = r->filesDictionaryCount;
    FreeRecords(r->filesDictionary, r->filesDictionaryCount);
    FreeNames(r->filesDictionaryNames, names);
    FreeBytes(r->fileType, r->fileTypeLength);
    FreeBlock(r->items4);
    r->items4Count = 0;
    FreeBytes(r->string3, r->string3Length);
    FreeRecords(r->planeOrders, r->planeOrderCount);
    FreeBytes(r->string4, r->string4Length);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTDocument* r)
{
    FreeOne(r->colorantControl);
    FreeBytes(r->comment, r->commentLength);
    FreeRecords(r->files, r->fileCount);
    FreeBlock(r->block);
    FreeBytes(r->name, r->nameLength);
    FreeRecords(r->pageRanges, r->pageRangeCount);
    FreeOne(r->rendering);
    jtlib::ReleaseExtension(r->extension);
}

void Parts(t_JTJobTicketContents* r)
{
    FreeOne(r->colorantControl);
    FreeBytes(r->string1, r->string1Length);
    FreeRecords(r->documents, r->documentCount);
    FreeBytes(r->string2, r->string2Length);
    FreeOne(r->finishing);
    FreeOne(r->fontPolicy);
    FreeBytes(r->jobName, r->jobNameLength);
    FreeOne(r->layout);
    FreeRecords(r->markDocuments, r->markDocumentCount);
    FreeBlock(r->block);
    FreeOne(r->mediaSource);
    FreeOne(r->mediaUsage);
    FreeOne(r->rendering);
    // Released as one block, without a Parts call, so it is treated as owning nothing further.
    FreeBlock(r->record84);
    FreeBytes(r->string3, r->string3Length);
    FreeOne(r->trapping);
    // The same shared count as in the other named dictionaries, copied before the records are
    // released.
    int32_t names = r->trappingParamsCount;
    FreeRecords(r->trappingParams, r->trappingParamsCount);
    FreeNames(r->trappingParamsNames, names);
    FreeRecords(r->trapRegions, r->trapRegionCount);
    jtlib::ReleaseExtension(r->extension);
}

// The root of the tree: audits and contents are both arrays, and releasing the contents reaches
// the documents, layout and trapping data beneath.
void Parts(t_JTJobTicket* r)
{
    FreeRecords(r->audits, r->auditCount);
    FreeRecords(r->contents, r->contentsCount);
    jtlib::ReleaseExtension(r->extension);
}

// The call is counted even when records is null. The pointer and count are copies, so only these
// become null and 0; the caller's own pointer is left dangling and must not be used again.
template <typename T>
void FreeBlockOf(JTFreeCall call, T* records, int32_t count)
{
    jtlib::CountCall(call);
    FreeRecords(records, count);
}

// Empties a record without freeing it, so it may be embedded in another record or reused by the
// caller. A null record is counted and otherwise ignored.
template <typename T>
void FreePartsOf(JTFreeCall call, T* record)
{
    jtlib::CountCall(call);
    if (record != nullptr) {
        Parts(record);
    }
}

}  // namespace

extern "C" {

// The calls in this group free the storage as well: records must point to the start of a block
// from the malloc family, holding count records. A pointer into the middle of an array would not
// do.
void JTFreeJobTicket(t_JTJobTicket* records, int32_t count) { FreeBlockOf(kJTFreeJobTicket, records, count); }
void JTFreeAudit(t_JTAudit* records, int32_t count) { FreeBlockOf(kJTFreeAudit, records, count); }
void JTFreeAddress(t_JTAddress* records, int32_t count) { FreeBlockOf(kJTFreeAddress, records, count); }
void JTFreeColorantControl(t_JTColorantControl* records, int32_t count) { FreeBlockOf(kJTFreeColorantControl, records, count); }
void JTFreeFinishing(t_JTFinishing* records, int32_t count) { FreeBlockOf(kJTFreeFinishing, records, count); }
void JTFreeFontPolicy(t_JTFontPolicy* records, int32_t count) { FreeBlockOf(kJTFreeFontPolicy, records, count); }
void JTFreeLayout(t_JTLayout* records, int32_t count) { FreeBlockOf(kJTFreeLayout, records, count); }
void JTFreeMedia(t_JTMedia* records, int32_t count) { FreeBlockOf(kJTFreeMedia, records, count); }
void JTFreeMediaSource(t_JTMediaSource* records, int32_t count) { FreeBlockOf(kJTFreeMediaSource, records, count); }
void JTFreeMediaUsage(t_JTMediaUsage* records, int32_t count) { FreeBlockOf(kJTFreeMediaUsage, records, count); }
void JTFreePlaneOrder(t_JTPlaneOrder* records, int32_t count) { FreeBlockOf(kJTFreePlaneOrder, records, count); }
void JTFreeRendering(t_JTRendering* records, int32_t count) { FreeBlockOf(kJTFreeRendering, records, count); }
void JTFreeSurface(t_JTSurface* records, int32_t count) { FreeBlockOf(kJTFreeSurface, records, count); }
void JTFreeTrapping(t_JTTrapping* records, int32_t count) { FreeBlockOf(kJTFreeTrapping, records, count); }
void JTFreeTrappingDetails(t_JTTrappingDetails* records, int32_t count) { FreeBlockOf(kJTFreeTrappingDetails, records, count); }

// The calls in this group leave the record's storage alone; a caller that allocated it still has
// to free it.
void JTFreeColorantAliasParts(t_JTColorantAlias* record) { FreePartsOf(kJTFreeColorantAliasParts, record); }
void JTFreeColorantZoneDetailsParts(t_JTColorantZoneDetails* record) { FreePartsOf(kJTFreeColorantZoneDetailsParts, record); }
void JTFreeDeviceColorantParts(t_JTDeviceColorant* record) { FreePartsOf(kJTFreeDeviceColorantParts, record); }
void JTFreeDocumentParts(t_JTDocument* record) { FreePartsOf(kJTFreeDocumentParts, record); }
void JTFreeFinishingParts(t_JTFinishing* record) { FreePartsOf(kJTFreeFinishingParts, record); }
void JTFreeJTFileParts(t_JTJTFile* record) { FreePartsOf(kJTFreeJTFileParts, record); }
void JTFreePageRangeParts(t_JTPageRange* record) { FreePartsOf(kJTFreePageRangeParts, record); }
void JTFreePlacedObjectParts(t_JTPlacedObject* record) { FreePartsOf(kJTFreePlacedObjectParts, record); }
void JTFreeSheetParts(t_JTSheet* record) { FreePartsOf(kJTFreeSheetParts, record); }
void JTFreeSignatureParts(t_JTSignature* record) { FreePartsOf(kJTFreeSignatureParts, record); }
void JTFreeTrapRegionsParts(t_JTTrapRegions* record) { FreePartsOf(kJTFreeTrapRegionsParts, record); }
void JTFreeTrappingParamsParts(t_JTTrappingParams* record) { FreePartsOf(kJTFreeTrappingParamsParts, record); }

// Frees one whole ticket, as JTFreeJobTicket does with a count of 1, but under its own call
// counter. Nested records are released through the internal helpers and not the exported calls, so
// this function counts one call however large the ticket is.
void JTFreeFullJobTicket(t_JTJobTicket* jobTicket)
{
    jtlib::CountCall(kJTFreeFullJobTicket);
    // FreeRecords takes the count by reference and sets it to 0, so a literal 1 cannot be passed.
    int32_t one = 1;
    FreeRecords(jobTicket, one);
}

}  // extern "C"
