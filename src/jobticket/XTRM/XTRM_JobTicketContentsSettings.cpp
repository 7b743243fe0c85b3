// The extension level of the contents: its registered keys, the archive
// data and colour table, the default screens per colorant and the single
// settings, read from and written to the contents' extension dictionary.
#include <string>

#include "COMN/COMN_Exception.h"
#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_Extension.h"
#include "XTRM/XTRM_JobTicketContents.h"
#include "XTRM/XTRM_PDFValues.h"
#include "diag/DIAG_Assert.h"
#include "jtlib/PDFAccess.h"
#include "private/iXTRM_Failure.h"
#include "private/iXTRM_RecordRules.h"
#include "private/iXTRM_SlotWriters.h"

namespace {

const wchar_t kWideFile[] = L"XTRM_JobTicketContentsSettings";

const char kArchiverData[] = "KVR_ArchiverData";
const char kColorTable[] = "KVR_ColorTable";
const char kDefaultScreenAngle[] = "KVR_DefaultScreenAngle";
const char kDefaultScreenFrequency[] = "KVR_DefaultScreenFrequency";
const char kDefaultScreenSpotFunction[] = "KVR_DefaultScreenSpotFunction";
const char kMediaNonPrintableMargin[] = "KVR_MediaNonPrintableMargin";
const char kMediaOffset[] = "KVR_MediaOffset";
const char kOrientToFit[] = "KVR_OrientToFit";
const char kTiffOrientation[] = "KVR_TiffOrientation";
const char kExtraOrientation[] = "KVR_ExtraOrientation";
const char kTiffMirrorPrint[] = "KVR_TiffMirrorPrint";
const char kTiffCropToFit[] = "KVR_TiffCropToFit";
const char kReduceToFit[] = "KVR_ReduceToFit";
const char kTiffOffset[] = "KVR_TiffOffset";
const char kTiffCrop[] = "KVR_TiffCrop";
const char kCenter[] = "KVR_Center";
const char kCropPage[] = "KVR_CropPage";
const char kImpositionOffset[] = "KVR_ImpositionOffset";

const char* const kOrientToFitNames[] = {"No", "Clockwise", "CounterClockwise"};

RWWString Wide(const char* text) { return RWWString(text, RWWString::ascii); }

void WarnUnexpected(const char* key)
{
    iXTRM_Log('W', RWWString(L"Unexpected value for ") + Wide(key), kWideFile, __LINE__);
}

void WarnUnsupported(const char* key, const RWWString& value)
{
    iXTRM_Log('W', RWWString(L"Unsupported value for ") + Wide(key) + L"( " + value + L" ), ignoring", kWideFile,
              __LINE__);
}

// Elements 0 to n-1 of the key's array as numbers; false, with the
// warning, when one is missing.
bool ReadNumbers(const XTRM_Extension& extension, const char* key, double* numbers, uint32_t n)
{
    XTRM_PDFArray array = extension.GetArray(key);
    for (uint32_t i = 0; i < n; ++i) {
        float number = 0;
        if (!array.GetFloat(i, number)) {
            WarnUnexpected(key);
            return false;
        }
        numbers[i] = number;
    }
    return true;
}

bool ReadFlags(const XTRM_Extension& extension, const char* key, bool& first, bool& second)
{
    XTRM_PDFArray array = extension.GetArray(key);
    if (!array.GetBool(0, first) || !array.GetBool(1, second)) {
        WarnUnexpected(key);
        return false;
    }
    return true;
}

// An orientation in degrees the settings take: 0, 90, 180 or 270.
bool ValidOrientation(int32_t degrees) { return degrees >= 0 && degrees < 360 && degrees % 90 == 0; }

// The three reports of an orientation setter, each when its condition
// fails ("extraOrientation >= 0, int extraOrientation = (-90), int 0 =
// (0)").
void CheckOrientation(const wchar_t* name, int32_t degrees)
{
    RWWString value = iXTRM_Failure::Number(degrees);
    RWWString self(name);
    struct Check {
        bool holds;
        const wchar_t* condition;
        RWWString leftExpression;
        RWWString leftValue;
        const wchar_t* right;
    };
    const Check checks[] = {
        {degrees >= 0, L" >= 0", self, value, L"0"},
        {degrees < 360, L" < 360", self, value, L"360"},
        {degrees % 90 == 0, L" % 90 == 0", self + L" % 90", iXTRM_Failure::Number(degrees % 90), L"0"},
    };
    for (const Check& check : checks) {
        if (check.holds) {
            continue;
        }
        RWWString condition = self + check.condition;
        RWWString text = iXTRM_ComparisonText(condition.data(), {L"int", check.leftExpression.data(), check.leftValue},
                                              {L"int", check.right, RWWString(check.right)});
        DIAG_OnPreconditionFailure(text.data(), nullptr, kWideFile, __LINE__);
    }
}

// What the default-screen enumeration fills: one map, and how a value is
// taken into it.
struct ScreenMapFill {
    XTRM_JobTicketContents::ScreenValues* numbers = nullptr;
    XTRM_JobTicketContents::SpotFunctions* texts = nullptr;
};

int32_t TakeScreenValue(const char* key, PDFValue* value, void* client)
{
    if (key == nullptr || value == nullptr) {
        return 0;
    }
    auto& fill = *static_cast<ScreenMapFill*>(client);
    if (fill.numbers != nullptr) {
        if (value->type != pdfInt && value->type != pdfFloat) {
            // A value of another type is reported and left out.
            DIAG_OnAssertFailure(L"theValue->type == pdfFloat", nullptr, kWideFile, __LINE__);
            return 1;
        }
        (*fill.numbers)[key] = value->type == pdfInt ? static_cast<double>(value->value.intValue)
                                                     : static_cast<double>(value->value.floatValue);
        return 1;
    }
    if (value->type != pdfString) {
        RWWString text = iXTRM_ComparisonText(L"theValue->type == static_cast<int>( pdfString )",
                                              {L"short", L"theValue->type", iXTRM_Failure::Number(value->type)},
                                              {L"int", L"static_cast<int>( pdfString )", L"2"});
        DIAG_OnAssertFailure(text.data(), nullptr, kWideFile, __LINE__);
        return 1;
    }
    (*fill.texts)[key] = XTRM_PDFValueToNarrowString(*value);
    return 1;
}

void ReadScreenMap(const XTRM_Extension& extension, const char* key, ScreenMapFill fill)
{
    if (extension.Has(key)) {
        PDFEnumerateDict(extension.GetDict(key).GetHandle(), TakeScreenValue, &fill);
    }
}

// The numbers as an array of reals.
CArray* Reals(std::initializer_list<double> numbers)
{
    XTRM_CArrayPtr array = XTRM_NewCArray(static_cast<int32_t>(numbers.size()));
    int32_t i = 0;
    for (double number : numbers) {
        iXTRM_WriteNumber(array->theValues[i++], static_cast<float>(number));
    }
    return array.release();
}

CArray* Flags(bool first, bool second)
{
    XTRM_CArrayPtr array = XTRM_NewCArray(2);
    iXTRM_WriteFlag(array->theValues[0], first);
    iXTRM_WriteFlag(array->theValues[1], second);
    return array.release();
}

// Empties the key's value in the extension's C dictionary, whatever its
// type, so a value of another form can take its place.
void ClearValue(XTRM_Extension& extension, const char* key)
{
    JTExtension& record = *extension.GetRecord();
    XTRM_EnsureCDict(record);
    int32_t index = XTRM_FindOrAddCDictKey(key, *record.otherData);
    XTRM_FreeCValue(record.otherData->theValues[index]);
}

CArray* Reals(const Point& point) { return Reals({point.x, point.y}); }
CArray* Reals(const Rect& rect) { return Reals({rect.first.x, rect.first.y, rect.second.x, rect.second.y}); }

// One dictionary entry per colorant, in name order.
template <typename Map, typename WriteValue>
void WriteScreenMap(XTRM_Extension& extension, const char* key, const Map& map, WriteValue writeValue)
{
    if (map.empty()) {
        return;
    }
    XTRM_CDictPtr dict = XTRM_NewCDict();
    for (const auto& entry : map) {
        int32_t slot = XTRM_FindOrAddCDictKey(entry.first.data(), *dict);
        writeValue(dict->theValues[slot], entry.second);
    }
    extension.SetDict(key, dict.release());
}

void ReportAbsent(bool present, const wchar_t* condition, int line)
{
    iXTRM_CheckPresent(present, condition, kWideFile, line);
}

template <typename T>
T ValueOf(const std::optional<T>& setting, const wchar_t* condition, int line)
{
    ReportAbsent(setting.has_value(), condition, line);
    return setting.value_or(T{});
}

}  // namespace

void XTRM_JobTicketContents::ReadExtension(const t_JTJobTicketContents& record)
{
    auto* own = const_cast<JTExtension*>(&record.extension);
    XTRM_Extension extension(own);
    m_registry.ReadAll(extension);
    if (extension.Has(kArchiverData)) {
        SetArchiver(XTRM_Archiver(own));
    }
    if (extension.Has(kColorTable)) {
        SetColorTable(XTRM_ExtensionColorTable(own));
    }
    ReadSettings(extension);
}

void XTRM_JobTicketContents::ReadSettings(const XTRM_Extension& extension)
{
    ReadScreenMap(extension, kDefaultScreenAngle, {&m_defaultScreenAngles, nullptr});
    ReadScreenMap(extension, kDefaultScreenFrequency, {&m_defaultScreenFrequencies, nullptr});
    ReadScreenMap(extension, kDefaultScreenSpotFunction, {nullptr, &m_defaultSpotFunctions});
    double n[4] = {};
    if (extension.Has(kMediaNonPrintableMargin) && ReadNumbers(extension, kMediaNonPrintableMargin, n, 4)) {
        SetMediaNonPrintableMargin({{n[0], n[1]}, {n[2], n[3]}});
    }
    if (extension.Has(kMediaOffset) && ReadNumbers(extension, kMediaOffset, n, 2)) {
        SetMediaOffset({n[0], n[1]});
    }
    if (extension.Has(kOrientToFit)) {
        RWCString name = extension.GetName(kOrientToFit);
        int32_t value = 0;
        while (value < 3 && name != kOrientToFitNames[value]) {
            ++value;
        }
        if (value < 3) {
            SetOrientToFit(value);
        } else {
            WarnUnsupported(kOrientToFit, RWWString(name.data(), RWWString::ascii));
        }
    }
    for (const char* key : {kTiffOrientation, kExtraOrientation}) {
        if (!extension.Has(key)) {
            continue;
        }
        int32_t degrees = extension.GetInt(key);
        if (!ValidOrientation(degrees)) {
            WarnUnsupported(key, iXTRM_Failure::Number(degrees));
        } else if (key == kTiffOrientation) {
            SetTiffOrientation(degrees);
        } else {
            SetExtraOrientation(degrees);
        }
    }
    bool first = false;
    bool second = false;
    if (extension.Has(kTiffMirrorPrint) && ReadFlags(extension, kTiffMirrorPrint, first, second)) {
        SetTiffMirrorPrint(first, second);
    }
    if (extension.Has(kTiffCropToFit)) {
        SetTiffCropToFit(extension.GetBool(kTiffCropToFit));
    }
    if (extension.Has(kReduceToFit)) {
        SetReduceToFit(extension.GetBool(kReduceToFit));
    }
    if (extension.Has(kTiffOffset) && ReadNumbers(extension, kTiffOffset, n, 2)) {
        SetTiffOffset({n[0], n[1]});
    }
    if (extension.Has(kTiffCrop) && ReadNumbers(extension, kTiffCrop, n, 4)) {
        SetTiffCrop({{n[0], n[1]}, {n[2], n[3]}});
    }
    if (extension.Has(kCenter)) {
        try {
            if (ReadFlags(extension, kCenter, first, second)) {
                SetCenter(first, second);
            }
        } catch (const COMN_Exception& failure) {
            // A single boolean stands for both directions.
            if (failure.GetCode() == XTRM_MSG_UNEXPECTED_TYPE) {
                bool both = extension.GetBool(kCenter);
                SetCenter(both, both);
            }
        }
    }
    if (extension.Has(kCropPage)) {
        SetCropPage(extension.GetBool(kCropPage));
    }
    if (extension.Has(kImpositionOffset) && ReadNumbers(extension, kImpositionOffset, n, 2)) {
        SetImpositionOffset({n[0], n[1]});
    }
}

void XTRM_JobTicketContents::WriteExtension(t_JTJobTicketContents& record) const
{
    if (HasOrientToFit() && (*m_settings.orientToFit < 0 || *m_settings.orientToFit > 2)) {
        iXTRM_Failure::Fatal(kWideFile, __LINE__,
                             RWWString(L"Unrecognized OrientToFit value: ") +
                                 iXTRM_Failure::Number(*m_settings.orientToFit));
    }
    if (HasArchiver()) {
        m_archiver->WriteToExtension(&record.extension);
    }
    if (HasColorTable()) {
        m_colorTable->WriteToExtension(&record.extension);
    }
    XTRM_Extension extension(&record.extension);
    m_registry.WriteAll(extension);
    WriteSettings(extension);
}

void XTRM_JobTicketContents::WriteSettings(XTRM_Extension& extension) const
{
    auto number = [](CValue& slot, double value) { iXTRM_WriteNumber(slot, static_cast<float>(value)); };
    WriteScreenMap(extension, kDefaultScreenAngle, m_defaultScreenAngles, number);
    WriteScreenMap(extension, kDefaultScreenFrequency, m_defaultScreenFrequencies, number);
    WriteScreenMap(extension, kDefaultScreenSpotFunction, m_defaultSpotFunctions,
                   [](CValue& slot, const RWCString& text) {
                       iXTRM_SetStringSlot(slot, kPDFString, iXTRM_DoubleNulCopy(text.data(), text.length()),
                                           static_cast<int32_t>(text.length()));
                   });
    const Settings& s = m_settings;
    if (s.mediaNonPrintableMargin) {
        extension.SetArray(kMediaNonPrintableMargin, Reals(*s.mediaNonPrintableMargin));
    }
    if (s.mediaOffset) {
        extension.SetArray(kMediaOffset, Reals(*s.mediaOffset));
    }
    if (s.tiffOffset) {
        extension.SetArray(kTiffOffset, Reals(*s.tiffOffset));
    }
    if (s.tiffCrop) {
        extension.SetArray(kTiffCrop, Reals(*s.tiffCrop));
    }
    if (s.orientToFit) {
        extension.SetName(kOrientToFit, kOrientToFitNames[*s.orientToFit]);
    }
    if (s.hasExtraOrientation) {
        extension.SetInt(kExtraOrientation, s.extraOrientation);
    }
    if (s.hasTiffOrientation) {
        extension.SetInt(kTiffOrientation, s.tiffOrientation);
    }
    if (s.tiffCropToFit != 0) {
        extension.SetBool(kTiffCropToFit, s.tiffCropToFit == 1);
    }
    if (s.reduceToFit != 0) {
        extension.SetBool(kReduceToFit, s.reduceToFit == 1);
    }
    if (s.cropPage) {
        extension.SetBool(kCropPage, *s.cropPage);
    }
    if (s.hasCenter) {
        // A single boolean read for both directions goes back as the pair.
        ClearValue(extension, kCenter);
        extension.SetArray(kCenter, Flags(s.centerX, s.centerY));
    }
    if (s.hasTiffMirrorPrint) {
        extension.SetArray(kTiffMirrorPrint, Flags(s.mirrorWidth, s.mirrorHeight));
    }
    if (s.impositionOffset) {
        extension.SetArray(kImpositionOffset, Reals(*s.impositionOffset));
    }
}

Rect XTRM_JobTicketContents::GetMediaNonPrintableMargin() const
{
    return ValueOf(m_settings.mediaNonPrintableMargin, L"HasMediaNonPrintableMargin()", __LINE__);
}

void XTRM_JobTicketContents::SetMediaNonPrintableMargin(const Rect& margin)
{
    m_settings.mediaNonPrintableMargin = margin;
    m_modified = true;
}

Point XTRM_JobTicketContents::GetMediaOffset() const
{
    return ValueOf(m_settings.mediaOffset, L"HasMediaOffset()", __LINE__);
}

void XTRM_JobTicketContents::SetMediaOffset(const Point& offset)
{
    m_settings.mediaOffset = offset;
    m_modified = true;
}

int32_t XTRM_JobTicketContents::GetOrientToFit() const
{
    return ValueOf(m_settings.orientToFit, L"HasOrientToFit()", __LINE__);
}

void XTRM_JobTicketContents::SetOrientToFit(int32_t orientToFit)
{
    if (orientToFit < 0 || orientToFit > 2) {
        iXTRM_Failure::Fatal(kWideFile, __LINE__,
                             RWWString(L"Invalid value for OrientToFit: ") + iXTRM_Failure::Number(orientToFit));
    }
    m_settings.orientToFit = orientToFit;
    m_modified = true;
}

void XTRM_JobTicketContents::SetExtraOrientation(int32_t extraOrientation)
{
    CheckOrientation(L"extraOrientation", extraOrientation);
    m_settings.extraOrientation = extraOrientation;
    m_settings.hasExtraOrientation = true;
    m_modified = true;
}

void XTRM_JobTicketContents::SetTiffOrientation(int32_t tiffOrientation)
{
    CheckOrientation(L"tiffOrientation", tiffOrientation);
    m_settings.tiffOrientation = tiffOrientation;
    m_settings.hasTiffOrientation = true;
    m_modified = true;
}

bool XTRM_JobTicketContents::GetReduceToFit() const
{
    ReportAbsent(HasReduceToFit(), L"HasReduceToFit()", __LINE__);
    return m_settings.reduceToFit == 1;
}

void XTRM_JobTicketContents::SetReduceToFit(bool reduceToFit)
{
    m_settings.reduceToFit = reduceToFit ? 1 : 2;
    m_modified = true;
}

bool XTRM_JobTicketContents::GetTiffCropToFit() const
{
    ReportAbsent(HasTiffCropToFit(), L"HasTiffCropToFit()", __LINE__);
    return m_settings.tiffCropToFit == 1;
}

void XTRM_JobTicketContents::SetTiffCropToFit(bool tiffCropToFit)
{
    m_settings.tiffCropToFit = tiffCropToFit ? 1 : 2;
    m_modified = true;
}

void XTRM_JobTicketContents::GetCenter(bool* centerX, bool* centerY) const
{
    ReportAbsent(centerX != nullptr, L"centerX != 0", __LINE__);
    ReportAbsent(centerY != nullptr, L"centerY != 0", __LINE__);
    ReportAbsent(HasCenter(), L"HasCenter()", __LINE__);
    if (centerX != nullptr) {
        *centerX = m_settings.centerX;
    }
    if (centerY != nullptr) {
        *centerY = m_settings.centerY;
    }
}

void XTRM_JobTicketContents::SetCenter(bool centerX, bool centerY)
{
    m_settings.centerX = centerX;
    m_settings.centerY = centerY;
    m_settings.hasCenter = true;
    m_modified = true;
}

void XTRM_JobTicketContents::GetTiffMirrorPrint(bool* MirrorWidth, bool* MirrorHeight) const
{
    ReportAbsent(MirrorWidth != nullptr, L"MirrorWidth != 0", __LINE__);
    ReportAbsent(MirrorHeight != nullptr, L"MirrorHeight != 0", __LINE__);
    ReportAbsent(HasTiffMirrorPrint(), L"HasTiffMirrorPrint()", __LINE__);
    if (MirrorWidth != nullptr) {
        *MirrorWidth = m_settings.mirrorWidth;
    }
    if (MirrorHeight != nullptr) {
        *MirrorHeight = m_settings.mirrorHeight;
    }
}

void XTRM_JobTicketContents::SetTiffMirrorPrint(bool MirrorWidth, bool MirrorHeight)
{
    m_settings.mirrorWidth = MirrorWidth;
    m_settings.mirrorHeight = MirrorHeight;
    m_settings.hasTiffMirrorPrint = true;
    m_modified = true;
}

Point XTRM_JobTicketContents::GetTiffOffset() const
{
    return ValueOf(m_settings.tiffOffset, L"HasTiffOffset()", __LINE__);
}

void XTRM_JobTicketContents::SetTiffOffset(const Point& offset)
{
    m_settings.tiffOffset = offset;
    m_modified = true;
}

Rect XTRM_JobTicketContents::GetTiffCrop() const { return ValueOf(m_settings.tiffCrop, L"HasTiffCrop()", __LINE__); }

void XTRM_JobTicketContents::SetTiffCrop(const Rect& crop)
{
    m_settings.tiffCrop = crop;
    m_modified = true;
}

Point XTRM_JobTicketContents::GetImpositionOffset() const
{
    return ValueOf(m_settings.impositionOffset, L"HasImpositionOffset()", __LINE__);
}

void XTRM_JobTicketContents::SetImpositionOffset(const Point& offset)
{
    m_settings.impositionOffset = offset;
    m_modified = true;
}

bool XTRM_JobTicketContents::GetCropPage() const { return ValueOf(m_settings.cropPage, L"HasCropPage()", __LINE__); }

void XTRM_JobTicketContents::SetCropPage(bool cropPage)
{
    m_settings.cropPage = cropPage;
    m_modified = true;
}
