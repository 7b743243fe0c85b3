/*
 * Writes a record as one line of text. Text is overloaded for each record type, and Sub and
 * Records call it for a pointer or an array, so a layout leads to its signatures and from there to
 * their sheets. Small helpers format words, names, byte strings and floats, with a word such as
 * none or null for an absent pointer. The text of each record ends with its extension, which Ext
 * reads without changing the record.
 */
#pragma once
// Element records as texts for test expectations, every member that a
// wrapper reads or writes, sub-records and arrays followed: two records
// with equal texts hold equal content. An extension shows the keys of its
// C dictionary, or of its PDF dictionary when it has none yet.
#include <string>

#include "CValueText.h"
#include "XTRM/XTRM_CValues.h"
#include "jtlib/JTRecords.h"
#include "jtlib/PDFAccess.h"

namespace recordtext {

inline std::string Ext(const JTExtension& e)
{
    // The C dictionary wins when it is set; the PDF dictionary isn't looked at then, even if the
    // two differ.
    if (e.otherData != nullptr) {
        return "ext" + CDictText(e.otherData);
    }
    // The converted dictionary is a temporary held by the smart pointer until the text is made. It
    // isn't stored in the record, so otherData stays null.
    XTRM_CDictPtr dict(ConvertPDDictToCDict(e.pdDict, 0, 0));
    return "ext" + CDictText(dict.get());
}

inline std::string Words(const int32_t* words, size_t n)
{
    std::string text = "(";
    for (size_t i = 0; i < n; ++i) {
        text += (i ? " " : "") + std::to_string(words[i]);
    }
    return text + ")";
}
// Takes the length from the array's type, so a member is printed whole whatever its declared size.
// A plain pointer doesn't match this overload and needs the count passed with it.
template <size_t N>
std::string Words(const int32_t (&words)[N])
{
    return Words(words, N);
}

inline std::string Bytes(const char* bytes, int32_t length)
{
    // The quotes keep three cases apart: a null pointer reads null, an empty string reads '' and a
    // string holding those four letters reads 'null'.
    return bytes == nullptr ? "null" : "'" + CBytesText(bytes, length) + "'";
}

// Reads up to the terminating null and escapes nothing, unlike Bytes, which takes a length.
inline std::string Name(const char* name) { return name == nullptr ? "null" : std::string("'") + name + "'"; }

inline std::string Names(char* const* names, int32_t count)
{
    std::string text = "[";
    for (int32_t i = 0; names != nullptr && i < count; ++i) {
        text += (i ? " " : "") + Name(names[i]);
    }
    // The count is added as stored, not as the number of names printed. A null array with a count
    // of 2 thus reads []#2, which differs from the []#0 of an empty one.
    return text + "]#" + std::to_string(count);
}

// Declared first: the templates below follow sub-records through them.
inline std::string Text(const t_JTAddress& r);
// A new record type needs its declaration here if Sub or Records is to find it through ordinary
// lookup, since those templates come before the definitions.
inline std::string Text(const t_JTFontPolicy& r);
inline std::string Text(const t_JTFinishing& r);
inline std::string Text(const t_JTColorantZoneDetails& r);
inline std::string Text(const t_JTAudit& r);
inline std::string Text(const t_JTColorantAlias& r);
inline std::string Text(const t_JTDeviceColorant& r);
inline std::string Text(const t_JTPlaneOrder& r);
inline std::string Text(const t_JTTrappingDetails& r);
inline std::string Text(const t_JTColorantControl& r);
inline std::string Text(const t_JTRendering& r);
inline std::string Text(const t_JTTrapping& r);
inline std::string Text(const t_JTTrapRegions& r);
inline std::string Text(const t_JTTrappingParams& r);
inline std::string Text(const t_JTMedia& r);
inline std::string Text(const t_JTMediaSource& r);
inline std::string Text(const t_JTMediaUsage& r);
inline std::string Text(const t_JTPlacedObject& r);
inline std::string Text(const t_JTSurface& r);
inline std::string Text(const t_JTSheet& r);
inline std::string Text(const t_JTSignature& r);
inline std::string Text(const t_JTLayout& r);
inline std::string Text(const t_JTPageRange& r);

template <typename Record>
std::string Sub(const Record* record)
{
    // The braces show where the sub-record ends, so its last members can't be taken for those of
    // the record around it.
    return record == nullptr ? "none" : "{" + Text(*record) + "}";
}

// The array holds the records themselves, not pointers to them, so the elements need no null
// check. As in Names, the stored count follows the bracket even when the array is null.
template <typename Record>
std::string Records(const Record* records, int32_t count)
{
    std::string text = "[";
    for (int32_t i = 0; records != nullptr && i < count; ++i) {
        text += (i ? ", " : "") + std::string("{") + Text(records[i]) + "}";
    }
    return text + "]#" + std::to_string(count);
}

inline std::string Text(const t_JTAddress& r) { return Ext(r.extension); }
inline std::string Text(const t_JTFontPolicy& r) { return Words(r.reserved) + " " + Ext(r.extension); }
inline std::string Text(const t_JTFinishing& r) { return Words(r.reserved) + " " + Ext(r.extension); }
inline std::string Text(const t_JTColorantZoneDetails& r) { return Words(r.reserved) + " " + Ext(r.extension); }
inline std::string Text(const t_JTAudit& r)
{
    return "author " + Sub(r.author) + " comment " + Bytes(r.comment, r.commentLength) + " date " +
           Bytes(r.date, r.dateLength) + " software " + Bytes(r.software, r.softwareLength) + " " + Ext(r.extension);
}
inline std::string Text(const t_JTColorantAlias& r)
{
    return Names(r.aliases, r.aliasCount) + " " + Name(r.colorantName) + " " + Ext(r.extension);
}
inline std::string Text(const t_JTDeviceColorant& r)
{
    return Name(r.colorantName) + " " + Words(r.reserved) + " " + Ext(r.extension);
}
inline std::string Text(const t_JTPlaneOrder& r)
{
    return Words(r.reserved) + " " + Names(r.planes, r.planeCount) + " " + Ext(r.extension);
}
inline std::string Text(const t_JTTrappingDetails& r)
{
    // The records and their names are two arrays sharing deviceColorantCount. Either may be null
    // on its own, which then shows as empty brackets before the same count.
    return Records(r.deviceColorants, r.deviceColorantCount) + " " +
           Names(r.deviceColorantNames, r.deviceColorantCount) + " set " +
           Bytes(r.colorantSetName, r.colorantSetNameLength) + " order " +
           Names(r.trappingOrder, r.trappingOrderCount) + " " + Words(r.reserved) + " " + Ext(r.extension);
}
inline std::string Text(const t_JTColorantControl& r)
{
    return Records(r.colorantAliases, r.colorantAliasCount) + " order " +
           Names(r.colorantOrder, r.colorantOrderCount) + " params " +
           Names(r.colorantParams, r.colorantParamsCount) + " " + Words(r.reserved) + " " + Ext(r.extension);
}
// For members that are a bare JTExtension pointer. Sub can't serve here because there is no Text
// overload for that type in this header.
inline std::string Object(const JTExtension* object) { return object == nullptr ? "none" : Ext(*object); }
inline std::string Text(const t_JTRendering& r)
{
    // Written out by hand in the same form as BlockText, which is declared only further down.
    std::string block = r.block == nullptr ? "none" : Words(r.block->word);
    return Object(r.object1) + " " + Words(r.reserved1) + " " + Object(r.object2) + " " +
           std::to_string(r.reserved2) + " " + Object(r.object3) + " block " + block + " " + Words(r.reserved3) +
           " " + Ext(r.extension);
}
inline std::string Text(const t_JTTrapping& r)
{
    return "details " + Sub(r.trappingDetails) + " " + std::to_string(r.reserved) + " " + Ext(r.extension);
}
inline std::string Text(const t_JTTrapRegions& r)
{
    std::string text = "params " + Name(r.trappingParams) + " zones [";
    // Both arrays are needed, since trapZoneArrayCnts[i] is the length of trapZone[i]: counts of 4
    // and 2 give one group of four numbers and one of two. If either array is null no zone is
    // printed, but trapZoneCnt still is.
    for (int32_t i = 0; r.trapZone != nullptr && r.trapZoneArrayCnts != nullptr && i < r.trapZoneCnt; ++i) {
        text += i ? " (" : "(";
        for (int32_t k = 0; k < r.trapZoneArrayCnts[i]; ++k) {
            text += (k ? " " : "") + std::to_string(r.trapZone[i][k]);
        }
        text += ")";
    }
    return text + "]#" + std::to_string(r.trapZoneCnt) + " " + Ext(r.extension);
}
inline std::string Text(const t_JTTrappingParams& r)
{
    // As with the trapping details, one count covers both the zone records and their names.
    return Words(r.reserved1) + " " + Records(r.colorantZoneDetails, r.colorantZoneDetailsCount) + " " +
           Names(r.colorantZoneDetailsNames, r.colorantZoneDetailsCount) + " " + std::to_string(r.reserved2) +
           " halftone " + Bytes(r.halftoneName, r.halftoneNameLength) + " " + Words(r.reserved3) + " " +
           Ext(r.extension);
}

// The members the imposition wrappers handle (reserved members only where
// they are copied).
template <typename Block>
std::string BlockText(const Block* block)
{
    // The block types differ from record to record but each has a fixed array called word, so one
    // template serves them and prints that array whole.
    return block == nullptr ? "none" : Words(block->word);
}
// The caller must pass the true length, because nothing here can check n against the array.
inline std::string Floats(const float* values, int32_t n)
{
    if (values == nullptr) {
        return "none";
    }
    std::string text = "(";
    for (int32_t i = 0; i < n; ++i) {
        char number[32];
        // Six significant digits hide the widening to double: 0.1f reads 0.1 and not 0.100000001.
        // Values that differ only beyond those digits give equal texts.
        std::snprintf(number, sizeof number, "%g", static_cast<double>(values[i]));
        text += (i ? " " : "") + std::string(number);
    }
    return text + ")";
}
inline std::string Text(const t_JTMedia& r)
{
    return "category " + Bytes(r.category, r.categoryLength) + " color " + Bytes(r.color, r.colorLength) + " block " +
           BlockText(r.block) + " " + Words(r.reserved) + " " + Ext(r.extension);
}
inline std::string Text(const t_JTMediaSource& r)
{
    return "class " + Bytes(r.mediaClass, r.mediaClassLength) + " " + Words(r.reserved1) + " medium " + Sub(r.medium) +
           " " + Words(r.reserved2) + " " + Ext(r.extension);
}
inline std::string Text(const t_JTMediaUsage& r) { return Words(r.reserved) + " " + Ext(r.extension); }
inline std::string Text(const t_JTPlacedObject& r)
{
    // Six numbers are read from ctm whenever it is present.
    std::string text =
        "ctm " + Floats(r.ctm, 6) + " block " + BlockText(r.block) + " " + Words(r.reserved2) + " clip [";
    // Each path has its own length, so sourceClipPathArrayCnts must hold an entry for each path
    // counted. A null path reads none and keeps its place among the others.
    for (int32_t i = 0; r.sourceClipPath != nullptr && i < r.sourceClipPathCnt; ++i) {
        text += (i ? " " : "") + Floats(r.sourceClipPath[i], r.sourceClipPathArrayCnts[i]);
    }
    return text + "]#" + std::to_string(r.sourceClipPathCnt) + " " + Ext(r.extension);
}
inline std::string Text(const t_JTSurface& r)
{
    return "cc " + Sub(r.colorantControl) + " objects " + Records(r.placedObjects, r.placedObjectCount) + " " +
           Ext(r.extension);
}
inline std::string Text(const t_JTSheet& r)
{
    // The count of reserved2 is given by hand, so the text covers two of its words whatever size
    // the member has. Both surfaces go through Sub, so a sheet without a back reads back none.
    return "block " + BlockText(r.block) + " " + std::to_string(r.reserved1) + " back " + Sub(r.back) + " cc " +
           Sub(r.colorantControl) + " " + Words(r.reserved2, 2) + " front " + Sub(r.front) + " source " +
           Sub(r.mediaSource) + " usage " + Sub(r.mediaUsage) + " " + Ext(r.extension);
}
inline std::string Text(const t_JTSignature& r)
{
    // A signature has an array of finishing records with a count, so an absent one reads []#0 when
    // the count is zero.
    return "cc " + Sub(r.colorantControl) + " " + Words(r.reserved1) + " finishing " +
           Records(r.finishing, r.finishingCount) + " source " + Sub(r.mediaSource) + " usage " + Sub(r.mediaUsage) +
           " kept " + Bytes(r.string1, r.string1Length) + " sheets " + Records(r.sheets, r.sheetCount) + " " +
           Ext(r.extension);
}
inline std::string Text(const t_JTLayout& r)
{
    // Here finishing is a single pointer, unlike the array in a signature, so its absence reads
    // none.
    return "cc " + Sub(r.colorantControl) + " " + Words(r.reserved1) + " finishing " + Sub(r.finishing) +
           " signatures " + Records(r.signatures, r.signatureCount) + " kept " + Bytes(r.string1, r.string1Length) +
           " " + Ext(r.extension);
}
inline std::string Text(const t_JTPageRange& r)
{
    // The file number and its known flag are printed as a pair, so a number of 0 with the flag
    // clear reads 0/0 and with the flag at 1 reads 0/1.
    return "cc " + Sub(r.colorantControl) + " " + Words(r.reserved2) + " file " + std::to_string(r.jTFile) + "/" +
           std::to_string(r.jTFileKnown) + " block1 " + BlockText(r.block1) + " rendering " + Sub(r.rendering) +
           " block2 " + BlockText(r.block2) + " " + Ext(r.extension);
}

}  // namespace recordtext
