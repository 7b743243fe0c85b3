#pragma once
// The rendering element: three sub-dictionaries and a block that are
// carried as they are (the wrapper owns copies of its own), and the
// thumbnail and virtual-resolution keys.
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_OptionDict.h"
#include "XTRM/XTRM_RecordImage.h"
#include "jtlib/JTRecords.h"

class XTRM_Rendering : public XTRM_RegisteredKeys {
public:
    explicit XTRM_Rendering(const t_JTRendering* pRendering);
    XTRM_Rendering(const XTRM_Rendering& other);
    XTRM_Rendering& operator=(const XTRM_Rendering& other);
    ~XTRM_Rendering();

    // The registered keys: KVR_ThumbJpegQuality (default 100), KVR_Seamless
    // (false), KVR_VMR_Enabled (false) and KVR_VMR_Resolution (0.0).
    static XTRM_OptionTable Keys();
    XTRM_ExtensionInt& ThumbJpegQuality() { return GetEntry<XTRM_ExtensionInt>("KVR_ThumbJpegQuality"); }
    XTRM_ExtensionBool& Seamless() { return GetEntry<XTRM_ExtensionBool>("KVR_Seamless"); }
    XTRM_ExtensionBool& VMREnabled() { return GetEntry<XTRM_ExtensionBool>("KVR_VMR_Enabled"); }
    XTRM_ExtensionFloat& VMRResolution() { return GetEntry<XTRM_ExtensionFloat>("KVR_VMR_Resolution"); }

    void WriteTo(t_JTRendering* pRendering) const;
    // The sub-dictionaries and the block (the destination's own copies, or
    // released and nulled when the source has none), the kept members and
    // the extension.
    static void CopyRecord(t_JTRendering* pDest, const t_JTRendering* pSrc);
    // Releases and frees what a record's image owns (its sub-dictionaries,
    // its block and its extension's C dictionary).
    static void ReleaseParts(t_JTRendering& record);

private:
    XTRM_RecordImage<t_JTRendering, CopyRecord> m_image;
};
