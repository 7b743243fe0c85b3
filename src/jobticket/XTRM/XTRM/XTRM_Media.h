#pragma once
// The medium of a media source: its category and colour, and the output
// settings the workflow keeps in its extension (the registered keys of
// Keys(), and the output destination, format, type, TIFF compression and
// EPS encoding, each held as a member and written as a string).
#include <cstdint>

#include "XTRM/XTRM_OptionDict.h"
#include "XTRM/XTRM_RecordImage.h"
#include "jtlib/JTRecords.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class XTRM_Media : public XTRM_RegisteredKeys {
public:
    // A KVR_TIFFCompression or KVR_EPSEncoding text outside its table throws
    // (XTRM_MSG_INVALID_TIFF_COMPRESSION_TEXT, XTRM_MSG_INVALID_EPS_ENCODING_TEXT);
    // an unlisted output format or type reads as absent.
    explicit XTRM_Media(const t_JTMedia* pMedia);
    XTRM_Media(const XTRM_Media& other);
    XTRM_Media& operator=(const XTRM_Media& other);
    ~XTRM_Media();

    // The registered keys, in registration order.
    static XTRM_OptionTable Keys();

    bool HasCategory() const { return !m_category.isNull(); }
    RWWString GetCategory() const { return Present(m_category, HasCategory(), L"HasCategory()", __LINE__); }
    void SetCategory(const RWWString& category) { Change(m_category, category); }
    bool HasColor() const { return !m_color.isNull(); }
    RWCString GetColor() const { return Present(m_color, HasColor(), L"HasColor()", __LINE__); }
    void SetColor(const RWCString& color) { Change(m_color, color); }
    // Output format 1 "TIFF" ... 23; output type 1 ... 4; 0 is absent.
    bool HasOutputFormat() const { return m_outputFormat != 0; }
    int32_t GetOutputFormat() const
    {
        return Present(m_outputFormat, HasOutputFormat(), L"HasOutputFormat()", __LINE__);
    }
    void SetOutputFormat(int32_t format) { Change(m_outputFormat, format); }
    bool HasOutputType() const { return m_outputType != 0; }
    int32_t GetOutputType() const { return Present(m_outputType, HasOutputType(), L"HasOutputType()", __LINE__); }
    void SetOutputType(int32_t type) { Change(m_outputType, type); }
    bool HasTIFFCompression() const { return m_tiffCompression != 0; }
    int32_t GetTIFFCompression() const
    {
        return Present(m_tiffCompression, HasTIFFCompression(), L"HasTIFFCompression()", __LINE__);
    }
    void SetTIFFCompression(int32_t compression) { Change(m_tiffCompression, compression); }
    bool HasEPSEncoding() const { return m_epsEncoding != 0; }
    int32_t GetEPSEncoding() const { return Present(m_epsEncoding, HasEPSEncoding(), L"HasEPSEncoding()", __LINE__); }
    void SetEPSEncoding(int32_t encoding) { Change(m_epsEncoding, encoding); }
    // A Windows path ("\" separators); the ticket holds it with "/".
    bool HasOutputDestination() const { return !m_outputDestination.isNull(); }
    RWWString GetOutputDestination() const
    {
        return Present(m_outputDestination, HasOutputDestination(), L"HasOutputDestination()", __LINE__);
    }
    void SetOutputDestination(const RWWString& destination) { Change(m_outputDestination, destination); }

    // An enumeration outside its table throws (XTRM_MSG_INVALID_OUTPUT_FORMAT,
    // XTRM_MSG_INVALID_OUTPUT_TYPE, XTRM_MSG_INVALID_TIFF_COMPRESSION,
    // XTRM_MSG_INVALID_EPS_ENCODING) before the record changes.
    void WriteTo(t_JTMedia* pMedia) const;
    // The kept members, the 16-byte block and the extension (not the
    // category or colour).
    static void CopyJTMedia(t_JTMedia* pDest, const t_JTMedia* pSrc);

private:
    XTRM_RecordImage<t_JTMedia, CopyJTMedia> m_image;
    int32_t m_outputFormat = 0;
    int32_t m_outputType = 0;
    int32_t m_tiffCompression = 0;
    int32_t m_epsEncoding = 0;
    RWWString m_outputDestination;
    RWWString m_category;
    RWCString m_color;
};
