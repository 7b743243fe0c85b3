#pragma once
// The ticket elements whose wrappers keep only plain members and the
// element's extension: an address, a font policy, a finishing and the
// per-colorant zone details of a trapping parameter set. The wrapper keeps
// an image of the record (the kept members and a deep copy of the
// extension) and writes it back into a record when it holds data.
#include "XTRM/XTRM_Element.h"
#include "XTRM/XTRM_RecordImage.h"
#include "jtlib/JTRecords.h"

template <typename Record>
class XTRM_PlainElement : public XTRM_Element {
public:
    // An element without data: zero image, writes nothing.
    XTRM_PlainElement();
    // Reads the record (a null record is reported and read as empty).
    explicit XTRM_PlainElement(const Record* record);
    XTRM_PlainElement(const XTRM_PlainElement& other);
    XTRM_PlainElement& operator=(const XTRM_PlainElement& other);
    ~XTRM_PlainElement();

    // Writes the kept members and the extension into the record while the
    // wrapper holds data; other members of the record stay as they were.
    void WriteTo(Record* record) const;
    // Copies the kept members and the extension (a deep copy, the
    // destination's old C dictionary released).
    static void CopyRecord(Record* pDest, const Record* pSrc);

    bool IsModified() const { return m_modified; }

private:
    XTRM_RecordImage<Record, CopyRecord> m_image;
};

// Only the extension: the address's own members travel as its keys.
class XTRM_Address : public XTRM_PlainElement<t_JTAddress> {
public:
    using XTRM_PlainElement::XTRM_PlainElement;
};

class XTRM_FontPolicy : public XTRM_PlainElement<t_JTFontPolicy> {
public:
    using XTRM_PlainElement::XTRM_PlainElement;
};

// The member at index 1 and the extension.
class XTRM_Finishing : public XTRM_PlainElement<t_JTFinishing> {
public:
    using XTRM_PlainElement::XTRM_PlainElement;
};

class XTRM_ColorantZoneDetails : public XTRM_PlainElement<t_JTColorantZoneDetails> {
public:
    using XTRM_PlainElement::XTRM_PlainElement;
};
