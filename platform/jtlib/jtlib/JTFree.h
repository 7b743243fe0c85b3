#pragma once
// Release of element records. The first group takes a block of count
// records (a single record passes 1) and releases them with everything they
// own, the block included. The Parts calls take one record inside an array
// and release what it owns, not its storage, leaving its pointers null and
// its counts zero. Every call accepts null and does nothing then; an
// extension's PDF dictionary handle is never released.
#include <stdint.h>

#include "jtlib/JTRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

void JTFreeJobTicket(t_JTJobTicket* records, int32_t count);
void JTFreeAudit(t_JTAudit* records, int32_t count);
void JTFreeAddress(t_JTAddress* records, int32_t count);
void JTFreeColorantControl(t_JTColorantControl* records, int32_t count);
void JTFreeFinishing(t_JTFinishing* records, int32_t count);
void JTFreeFontPolicy(t_JTFontPolicy* records, int32_t count);
void JTFreeLayout(t_JTLayout* records, int32_t count);
void JTFreeMedia(t_JTMedia* records, int32_t count);
void JTFreeMediaSource(t_JTMediaSource* records, int32_t count);
void JTFreeMediaUsage(t_JTMediaUsage* records, int32_t count);
void JTFreePlaneOrder(t_JTPlaneOrder* records, int32_t count);
void JTFreeRendering(t_JTRendering* records, int32_t count);
void JTFreeSurface(t_JTSurface* records, int32_t count);
void JTFreeTrapping(t_JTTrapping* records, int32_t count);
void JTFreeTrappingDetails(t_JTTrappingDetails* records, int32_t count);

void JTFreeColorantAliasParts(t_JTColorantAlias* record);
void JTFreeColorantZoneDetailsParts(t_JTColorantZoneDetails* record);
void JTFreeDeviceColorantParts(t_JTDeviceColorant* record);
void JTFreeDocumentParts(t_JTDocument* record);
void JTFreeFinishingParts(t_JTFinishing* record);
void JTFreeJTFileParts(t_JTJTFile* record);
void JTFreePageRangeParts(t_JTPageRange* record);
void JTFreePlacedObjectParts(t_JTPlacedObject* record);
void JTFreeSheetParts(t_JTSheet* record);
void JTFreeSignatureParts(t_JTSignature* record);
void JTFreeTrapRegionsParts(t_JTTrapRegions* record);
void JTFreeTrappingParamsParts(t_JTTrappingParams* record);

// C values with everything they own (a stream with its bytes); a value of
// an unknown type is left alone.
void JTFreeCDict(CDict* dict);
void JTFreeCArray(CArray* array);
void JTFreeCString(JTCChar* string);
void JTFreeCStream(CStream* stream);
// What one value owns, whatever its type; the value is left null.
void JTFreeCValue(CValue* value);

// The C job ticket of a full ticket, with everything it owns.
void JTFreeFullJobTicket(t_JTJobTicket* jobTicket);

// How often each release call above was made in this process, null
// arguments included; what a call releases inside (nested values, the
// parts of a record's sub-records) is not counted. Tests compare the count
// before and after the code they check.
typedef enum JTFreeCall {
    kJTFreeJobTicket,
    kJTFreeAudit,
    kJTFreeAddress,
    kJTFreeColorantControl,
    kJTFreeFinishing,
    kJTFreeFontPolicy,
    kJTFreeLayout,
    kJTFreeMedia,
    kJTFreeMediaSource,
    kJTFreeMediaUsage,
    kJTFreePlaneOrder,
    kJTFreeRendering,
    kJTFreeSurface,
    kJTFreeTrapping,
    kJTFreeTrappingDetails,
    kJTFreeColorantAliasParts,
    kJTFreeColorantZoneDetailsParts,
    kJTFreeDeviceColorantParts,
    kJTFreeDocumentParts,
    kJTFreeFinishingParts,
    kJTFreeJTFileParts,
    kJTFreePageRangeParts,
    kJTFreePlacedObjectParts,
    kJTFreeSheetParts,
    kJTFreeSignatureParts,
    kJTFreeTrapRegionsParts,
    kJTFreeTrappingParamsParts,
    kJTFreeCDict,
    kJTFreeCArray,
    kJTFreeCString,
    kJTFreeCStream,
    kJTFreeCValue,
    kJTFreeFullJobTicket,
    kJTFreeCallKinds
} JTFreeCall;
uint64_t JTFreeCallCount(JTFreeCall call);

#ifdef __cplusplus
}
#endif
