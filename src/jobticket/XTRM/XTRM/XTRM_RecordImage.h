#pragma once
// The image of an element's record that a wrapper keeps: zero-filled at
// first, released with the wrapper (also when the wrapper's constructor
// throws part-way through a read), so what the image owns is never lost.
#include "XTRM/XTRM_Extension.h"
#include "jtlib/JTRecords.h"

// Releases what an image owns and leaves it zero-filled: the C dictionary
// of its extension, and for the records below the parts the image keeps
// (a rendering's sub-dictionaries and block, the blocks and kept strings
// of the others, a placed object's matrix and clip paths).
void XTRM_ReleaseImage(t_JTRendering& record);
void XTRM_ReleaseImage(t_JTMedia& record);
void XTRM_ReleaseImage(t_JTLayout& record);
void XTRM_ReleaseImage(t_JTSignature& record);
void XTRM_ReleaseImage(t_JTSheet& record);
void XTRM_ReleaseImage(t_JTPlacedObject& record);
void XTRM_ReleaseImage(t_JTPageRange& record);
void XTRM_ReleaseImage(t_JTJTFile& record);
void XTRM_ReleaseImage(t_JTDocument& record);
void XTRM_ReleaseImage(t_JTJobTicketContents& record);
template <typename Record>
void XTRM_ReleaseImage(Record& record)
{
    XTRM_ReleaseExtension(record.extension);
    record = Record{};
}

// A wrapper's record copy routine: copies the members the wrapper keeps and
// the extension (a deep copy, the destination's old C dictionary released).
template <typename Record>
using XTRM_CopyRoutine = void (*)(Record* pDest, const Record* pSrc);

// A copy of an image is a zero-filled image into which the wrapper's copy
// routine has copied the other; an assignment releases what the image owns
// first (nothing on self-assignment). So a wrapper whose members all copy
// themselves this way copies and assigns member by member.
template <typename Record, XTRM_CopyRoutine<Record> Copy>
class XTRM_RecordImage {
public:
    XTRM_RecordImage() = default;
    // Made zero-filled first, so what the copy owns is released also when
    // the routine throws part-way.
    XTRM_RecordImage(const XTRM_RecordImage& other) : XTRM_RecordImage() { Copy(&record, &other.record); }
    XTRM_RecordImage& operator=(const XTRM_RecordImage& other)
    {
        if (this != &other) {
            Reset();
            Copy(&record, &other.record);
        }
        return *this;
    }
    ~XTRM_RecordImage() { XTRM_ReleaseImage(record); }

    void Reset() { XTRM_ReleaseImage(record); }

    Record record{};
};
