#pragma once
// The medium of a media source: its category and colour, and the output
// settings the workflow keeps in its extension (the registered keys of
// Keys(), and the output destination, format, type, TIFF compression and
// EPS encoding, each held as a member and written as a string).
#include <cstdint>

#include "XTRM/XTRM_ExtensionData.h"
#include "XTRM/XTRM_OptionDict.h"
#include "XTRM/XTRM_RecordImage.h"
#include "jtlib/JTRecords.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class XTRM_Media {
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
    template <class Entry>
    Entry& GetEntry(const char* key)
    {
        return m_entries.GetEntry<Entry>(key);
    }
    const XTRM_ExtensionData& Registry() const { return m_registry; }

    bool HasCategory() const { return !m_category.isNull(); }
    RWWString GetCategory() const;
    void SetCategory(const RWWString& category);
    bool HasColor() const { return !m_color.isNull(); }
    RWCString GetColor() const;
    void SetColor(const RWCString& color);
    // Output format 1 "TIFF" ... 23; output type 1 ... 4; 0 is absent.
    bool HasOutputFormat() const { return m_outputFormat != 0; }
    int32_t GetOutputFormat() const;
    void SetOutputFormat(int32_t format);
    bool HasOutputType() const { return m_outputType != 0; }
    int32_t GetOutputType() const;
    void SetOutputType(int32_t type);
    bool HasTIFFCompression() const { return m_tiffCompression != 0; }
    int32_t GetTIFFCompression() const;
    void SetTIFFCompression(int32_t compression);
    bool HasEPSEncoding() const { return m_epsEncoding != 0; }
    int32_t GetEPSEncoding() const;
    void SetEPSEncoding(int32_t encoding);
    // A Windows path ("\" separators); the ticket holds it with "/".
    bool HasOutputDestination() const { return !m_outputDestination.isNull(); }
    RWWString GetOutputDestination() const;
    void SetOutputDestination(const RWWString& destination);

    // An enumeration outside its table throws (XTRM_MSG_INVALID_OUTPUT_FORMAT,
    // XTRM_MSG_INVALID_OUTPUT_TYPE, XTRM_MSG_INVALID_TIFF_COMPRESSION,
    // XTRM_MSG_INVALID_EPS_ENCODING) before the record changes.
    void WriteTo(t_JTMedia* pMedia) const;
    // The kept members, the 16-byte block and the extension (not the
    // category or colour).
    static void CopyJTMedia(t_JTMedia* pDest, const t_JTMedia* pSrc);

private:
    void CopyMembers(const XTRM_Media& other);

    XTRM_RecordImage<t_JTMedia> m_image;
    XTRM_ExtensionData m_registry;
    XTRM_OptionEntries m_entries;
    int32_t m_outputFormat = 0;
    int32_t m_outputType = 0;
    int32_t m_tiffCompression = 0;
    int32_t m_epsEncoding = 0;
    RWWString m_outputDestination;
    RWWString m_category;
    RWCString m_color;
    bool m_hasData = false;
};
