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

template <typename Record>
class XTRM_RecordImage {
public:
    XTRM_RecordImage() = default;
    XTRM_RecordImage(const XTRM_RecordImage&) = delete;
    XTRM_RecordImage& operator=(const XTRM_RecordImage&) = delete;
    ~XTRM_RecordImage() { XTRM_ReleaseImage(record); }

    void Reset() { XTRM_ReleaseImage(record); }

    Record record{};
};
