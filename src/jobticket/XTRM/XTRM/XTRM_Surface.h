#pragma once
// One side of a sheet: its placed objects, an optional colorant control,
// the imaging and output keys and the CIP3 surface data, a stream the
// ticket carries byte for byte.
#include <string>
#include <vector>

#include "XTRM/XTRM_ColorantControl.h"
#include "XTRM/XTRM_OptionDict.h"
#include "XTRM/XTRM_Owned.h"
#include "XTRM/XTRM_PlacedObject.h"
#include "XTRM/XTRM_RecordImage.h"
#include "jtlib/JTRecords.h"

class XTRM_Surface : public XTRM_RegisteredKeys {
public:
    // A CIP3 stream that cannot be read throws XTRM_MSG_PDF_DATA_NOT_READ or
    // XTRM_MSG_STREAM_READ_FAILED.
    explicit XTRM_Surface(const t_JTSurface* pSurface);
    XTRM_Surface(const XTRM_Surface& other);
    XTRM_Surface& operator=(const XTRM_Surface& other);
    ~XTRM_Surface();

    // The registered keys, in registration order.
    static XTRM_OptionTable Keys();

    size_t GetNumPlacedObjects() const { return m_placedObjects.size(); }
    // Null (reported) past the list.
    XTRM_PlacedObject* GetPlacedObject(size_t iIndex)
    {
        return At(m_placedObjects, iIndex, L"iIndex < GetNumPlacedObjects()", __LINE__);
    }
    void AddPlacedObject(const XTRM_PlacedObject& placedObject);
    void ClearPlacedObjects();

    bool HasColorantControl() const { return m_pColorantControl != nullptr; }
    XTRM_ColorantControl* GetColorantControl() const
    {
        return Present(m_pColorantControl, L"HasColorantControl()", __LINE__);
    }
    void SetColorantControl(const XTRM_ColorantControl& colorantControl);

    // Empty when the surface has none.
    const std::string& GetCIP3SurfaceData() const { return m_cip3SurfaceData; }
    void SetCIP3SurfaceData(const std::string& data) { Change(m_cip3SurfaceData, data); }

    // False, the record untouched, when there is nothing to write.
    bool WriteTo(t_JTSurface* pSurface) const;
    // The extension only.
    static void CopyJTSurface(t_JTSurface* pDest, const t_JTSurface* pSrc);

private:
    XTRM_RecordImage<t_JTSurface, CopyJTSurface> m_image;
    std::vector<XTRM_PlacedObject> m_placedObjects;
    XTRM_Owned<XTRM_ColorantControl> m_pColorantControl;
    std::string m_cip3SurfaceData;
};
