#include "XTRM/XTRM_Media.h"

#include <cstdlib>
#include <cstring>

#include "XTRM/XTRM_EnumTexts.h"
#include "XTRM/XTRM_Extension.h"
#include "XTRM/XTRM_OptionDicts.h"
#include "private/iXTRM_OptionRows.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_Media";
const wchar_t kWideFile[] = L"XTRM_Media";
const char kDestinationKey[] = "KVR_OutputDestination";
const char kTIFFCompressionKey[] = "KVR_TIFFCompression";
const char kEPSEncodingKey[] = "KVR_EPSEncoding";
const char kOutputFormatKey[] = "KVR_OutputFormat";
const char kOutputTypeKey[] = "KVR_OutputType";

// Every separator of the path replaced.
RWWString WithSeparator(RWWString path, wchar_t from, wchar_t to)
{
    std::wstring text = path.std();
    for (wchar_t& c : text) {
        if (c == from) {
            c = to;
        }
    }
    return RWWString(text.c_str());
}

}  // namespace

// Inside the rows' namespace, whose kind names come before the geometry
// types of the same names.
namespace iXTRM_OptionRows {
namespace {

const XTRM_OptionKey kMedia[] = {
    {"KVR_CTM_TransformOutputDm", Rect},
    {"KVR_CTM_TransformImpositionDm", Rect},
    {"KVR_CTM_TransformAdjustmentCtm", Matrix},
    {"KVR_CTM_TransformAdjustmentCtmBack", Matrix},
    {"KVR_CTM_TransformFitWarning", Bool},
    {"KVR_CTM_TransformSuccess", Bool},
    {"KVR_MediaClipRect", Rect},
    {"KVR_DeviceDuplex", Name, XTRM_Default("None")},
    {"KVR_MediaThickness", Float},
    {"KVR_MediaPolarityPositive", Bool},
    {"KVR_OutputProofsAsSingleJob", Bool},
    {"KVR_OutputOverwriteFile", Bool},
    {"KVR_OutputRespectMacFilenames", Bool, True},
    {"KVR_OutputUseFullSpotNames", Bool, False},
    {"KVR_OutputUseCustomFileNaming", Bool, False},
    {"KVR_OutputFilenameTemplate", String},
    {"KVR_OutputMasterFilenameTemplate", String},
    {"KVR_OutputMaxJobNameCharsInFilename", Int, XTRM_Default(5.0)},
    {"KVR_OutputMaxImpPlanNameCharsInFilename", Int, XTRM_Default(11.0)},
    {"KVR_OutputMaxFilenameLength", Int, XTRM_Default(17.0)},
    Sub<XTRM_OutputDcsDict>("KVR_DCS"),
    {"KVR_HPRTLDevice", Name, XTRM_Default("HP")},
    Sub<XTRM_OstraProofConfig>("KVR_OstraProofConfiguration"),
    {"KVR_TIFFExtendedTags", Bool, False},
    {"KVR_UseCustomTitleTag", Bool, False},
    {"KVR_CustomTitleTag", String},
    {"KVR_DigitalPrintOutputJDF", Bool, False},
    {"KVR_DigitalPrintJDFPath", String},
    {"KVR_DigitalPrintCopies", Int},
    {"KVR_DigitalPrintWeight", Float},
    {"KVR_DigitalPrintColor", String},
    {"KVR_DigitalPrintCoatings", String},
    {"KVR_DigitalPrintDuplexing", String},
    {"KVR_DigitalPrintCollation", String},
    {"KVR_DigitalPrintWidth", Float},
    {"KVR_DigitalPrintHeight", Float},
    {"KVR_DigitalPrintSize", String},
    {"KVR_DigitalPrintUseXerox", Bool, False},
    {"KVR_DigitalPrintXeroxName", String},
    {"KVR_DigitalPrintXeroxType", String},
    {"KVR_DigitalPrintXeroxQueue", String},
    {"KVR_DigitalPrintXeroxProtocol", String},
    {"KVR_DigitalPrintNamedTemplate", String},
    {"KVR_SuppressCTMFitWarnings", Bool, False},
};

}  // namespace
}  // namespace iXTRM_OptionRows

XTRM_OptionTable XTRM_Media::Keys() { return XTRM_MakeOptionTable(iXTRM_OptionRows::kMedia); }

XTRM_Media::XTRM_Media(const t_JTMedia* pMedia) : XTRM_RegisteredKeys(kFile, Keys())
{
    if (!iXTRM_CheckRecord(pMedia, L"pMedia", kWideFile, __LINE__)) {
        return;
    }
    const t_JTMedia& record = *pMedia;
    CopyJTMedia(&m_image.record, &record);
    if (record.category != nullptr) {
        m_category = iXTRM_ReadText(record.category, record.categoryLength);
    }
    if (record.color != nullptr && record.colorLength > 0) {
        m_color = RWCString(record.color, static_cast<size_t>(record.colorLength));
    }
    XTRM_Extension extension(const_cast<JTExtension*>(&record.extension));
    m_registry.ReadAll(extension);
    if (extension.Has(kDestinationKey)) {
        m_outputDestination = WithSeparator(extension.GetString(kDestinationKey), L'/', L'\\');
    }
    if (extension.Has(kTIFFCompressionKey)) {
        m_tiffCompression = XTRM_TIFFCompressionValue(extension.GetNarrowString(kTIFFCompressionKey));
    }
    if (extension.Has(kEPSEncodingKey)) {
        m_epsEncoding = XTRM_EPSEncodingValue(extension.GetNarrowString(kEPSEncodingKey));
    }
    if (extension.Has(kOutputFormatKey)) {
        m_outputFormat = XTRM_OutputFormatValue(extension.GetString(kOutputFormatKey));
    }
    if (extension.Has(kOutputTypeKey)) {
        m_outputType = XTRM_OutputTypeValue(extension.GetNarrowString(kOutputTypeKey));
    }
    m_modified = true;
}

XTRM_Media::XTRM_Media(const XTRM_Media& other) = default;

XTRM_Media& XTRM_Media::operator=(const XTRM_Media& other) = default;

XTRM_Media::~XTRM_Media() = default;

void XTRM_ReleaseImage(t_JTMedia& record)
{
    std::free(record.category);
    std::free(record.color);
    std::free(record.block);
    XTRM_ReleaseExtension(record.extension);
    record = t_JTMedia{};
}

void XTRM_Media::WriteTo(t_JTMedia* pMedia) const
{
    if (!m_modified && !m_registry.HasAnyValue()) {
        return;
    }
    if (!iXTRM_CheckRecord(pMedia, L"pMedia", kWideFile, __LINE__)) {
        return;
    }
    // The texts first: a value outside its table throws before the record
    // changes.
    RWCString tiffCompression = HasTIFFCompression() ? XTRM_TIFFCompressionText(m_tiffCompression) : RWCString();
    RWCString epsEncoding = HasEPSEncoding() ? XTRM_EPSEncodingText(m_epsEncoding) : RWCString();
    RWWString outputFormat = HasOutputFormat() ? XTRM_OutputFormatText(m_outputFormat) : RWWString();
    RWCString outputType = HasOutputType() ? XTRM_OutputTypeText(m_outputType) : RWCString();

    t_JTMedia& record = *pMedia;
    CopyJTMedia(&record, &m_image.record);
    iXTRM_WriteText(record.category, record.categoryLength, m_category);
    if (HasColor()) {
        iXTRM_CopyBytes(record.color, record.colorLength, m_color.data(), static_cast<int32_t>(m_color.length()));
    } else {
        iXTRM_CopyBytes(record.color, record.colorLength, nullptr, 0);
    }
    XTRM_Extension extension(&record.extension);
    m_registry.WriteAll(extension);
    if (HasOutputDestination()) {
        extension.SetString(kDestinationKey, WithSeparator(m_outputDestination, L'\\', L'/'));
    }
    if (HasTIFFCompression()) {
        extension.SetNarrowString(kTIFFCompressionKey, tiffCompression);
    }
    if (HasEPSEncoding()) {
        extension.SetNarrowString(kEPSEncodingKey, epsEncoding);
    }
    if (HasOutputFormat()) {
        extension.SetString(kOutputFormatKey, outputFormat);
    }
    if (HasOutputType()) {
        extension.SetNarrowString(kOutputTypeKey, outputType);
    }
}

void XTRM_Media::CopyJTMedia(t_JTMedia* pDest, const t_JTMedia* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    std::memcpy(pDest->reserved, pSrc->reserved, sizeof pDest->reserved);
    iXTRM_CopyBlock(pDest->block, pSrc->block, kFile, __LINE__);
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}
