#pragma once
// A placed object of a surface: its transformation matrix (CTM), a block
// and clip paths kept as they are, and the page-placement keys. A placed
// object always has data to write: it starts with the identity as CTM.
#include "XTRM/XTRM_OptionDict.h"
#include "XTRM/XTRM_RecordImage.h"
#include "jtlib/JTRecords.h"

class XTRM_Matrix;

class XTRM_PlacedObject : public XTRM_RegisteredKeys {
public:
    explicit XTRM_PlacedObject(const t_JTPlacedObject* pPlacedObject);
    XTRM_PlacedObject(const XTRM_PlacedObject& other);
    XTRM_PlacedObject& operator=(const XTRM_PlacedObject& other);
    ~XTRM_PlacedObject();

    // The registered keys, in registration order.
    static XTRM_OptionTable Keys();

    // Stores the matrix as the CTM, first translated by the lower-left
    // corner of KVR_PageMediaBox when that corner, rounded to whole
    // numbers, is not (0, 0).
    void SetCTM(const XTRM_Matrix& matrix);
    // The CTM as stored (six floats), or null when there is none.
    const float* GetCTM() const { return m_image.record.ctm; }

    // False only when nothing was written.
    bool WriteTo(t_JTPlacedObject* pPlacedObject) const;
    // The kept members, the CTM, the 16-byte block, the clip paths and the
    // extension; the destination's previous parts are freed first.
    static void CopyJTPlacedObject(t_JTPlacedObject* pDest, const t_JTPlacedObject* pSrc);

private:
    void Initialise();

    XTRM_RecordImage<t_JTPlacedObject, CopyJTPlacedObject> m_image;
};
