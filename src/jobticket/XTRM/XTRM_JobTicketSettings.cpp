// The ticket-level keys of a job ticket: the registered entries' key table
// and the keys the ticket reads and writes itself.
#include <cstring>

#include "STRG/STRG_functions.h"
#include "XTRM/XTRM_EnumTexts.h"
#include "XTRM/XTRM_Extension.h"
#include "XTRM/XTRM_JobTicket.h"
#include "XTRM/XTRM_OptionDicts.h"
#include "XTRM/XTRM_PDFText.h"
#include "XTRM/XTRM_PathForms.h"
#include "diag/DIAG_Assert.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_Failure.h"
#include "private/iXTRM_OptionRows.h"
#include "private/iXTRM_RecordRules.h"

namespace {

constexpr const wchar_t* kFile = L"XTRM_JobTicketSettings";

using namespace iXTRM_OptionRows;

const XTRM_OptionKey kKeys[] = {
    Sub<XTRM_ImportOptions>("KVR_ImportOptions"),
    {"KVR_ImportService", String, XTRM_Default("Import")},
    Sub<XTRM_ExportOptions>("KVR_ExportOptions"),
    {"KVR_ExportService", String, XTRM_Default("Export")},
    {"KVR_JacketName", String},
    {"KVR_JobCode", String},
    {"KVR_MeasurementUnitForVariableMarks", String, XTRM_Default("pt")},
    {"KVR_OutputComment", String, Empty},
    {"KVR_ProcessPlanGroup", String},
    {"KVR_ProcessPlanName", String},
    {"KVR_ActionId", String},
    {"KVR_JobId", String},
    {"KVR_TaskId", Int},
    {"QuvToskaJobName", String},
    {"KVR_PerformColorStep", Bool, True},
    {"KVR_PerformColormapStep", Bool, True},
    {"KVR_PerformMapSpotColorsStep", Bool, True},
    {"KVR_PerformOverprintStep", Bool, True},
    {"KVR_PerformColormatchStep", Bool, False},
    {"KVR_SpotColorMapping", Name, XTRM_Default("MapAll")},
    {"KVR_SpotColorInks", Name, XTRM_Default("FromFile")},
    {"KVR_NormOutputUseUniqueSubfolder", Bool, False},
    {"KVR_BypassContentPath", Path, Empty},
    {"KVR_NormInputConfigPath", Path, Empty},
    {"KVR_DeleteInputFiles", Name, XTRM_Default("DoNotDelete")},
    {"KVR_AutoAssign", Name, XTRM_Default("None")},
    {"KVR_ProcessPlanAPASpec", String, Empty},
    {"KVR_TreatAsPsFlat", Bool, False},
    {"KVR_CreatePageSetAndAssign", Bool, False},
    {"KVR_PerformVeskTrappingStep", Bool, False},
    {"KVR_PerformVeskColorStep", Bool, False},
    {"KVR_GenerateMonoAltImages", Bool, False},
    {"KVR_GenerateGrayAltImages", Bool, False},
    {"KVR_GenerateColorAltImages", Bool, False},
    {"KVR_AltImageMonoResolution", Int, XTRM_Default(72.0)},
    {"KVR_AltImageGrayResolution", Int, XTRM_Default(72.0)},
    {"KVR_AltImageColorResolution", Int, XTRM_Default(72.0)},
    {"KVR_AltImageMonoResolutionThreshold", Float, XTRM_Default(1.3)},
    {"KVR_AltImageGrayResolutionThreshold", Float, XTRM_Default(1.3)},
    {"KVR_AltImageColorResolutionThreshold", Float, XTRM_Default(1.3)},
    {"KVR_AltImageMonoDownsampleType", String, XTRM_Default("BILINEAR")},
    {"KVR_AltImageGrayDownsampleType", String, XTRM_Default("BILINEAR")},
    {"KVR_AltImageColorDownsampleType", String, XTRM_Default("BILINEAR")},
    {"KVR_AltImageMonoFilter", String, XTRM_Default("CCITTFaxEncode")},
    {"KVR_AltImageGrayFilter", String, XTRM_Default("FlateEncode")},
    {"KVR_AltImageColorFilter", String, XTRM_Default("FlateEncode")},
    {"KVR_CEPSConversionLWResolution", Float},
    {"KVR_CEPSConversionScaleFactor", Float, XTRM_Default(1.0)},
    {"KVR_CopydotRefine", Bool},
    {"KVR_CopydotRefineService", String},
    Floats("KVR_CopydotRefineResolution", 2),
    {"KVR_CopydotRefineResample", Bool},
    {"KVR_CopydotOutput", Bool},
    {"KVR_CopydotOutputService", String},
    {"KVR_VerifyArchive", Bool, True},
    {"KVR_ArchiveMediumId", String},
    {"KVR_MaxCopyDiskWorkspace", Int, XTRM_Default(50.0)},
    {"KVR_DiskWorkspaceLocation", Path},
    {"KVR_RetrieveMediaPoolList", StringArray},
    {"KVR_SkipRemainingFiles", Bool, True},
};

// The order in which a read visits the rows.
const int kReadOrder[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 68, 33, 35, 18, 19, 20,
                          21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 34, 36, 37, 38, 39, 40, 69, 41, 42, 43, 44,
                          45, 59, 62, 46, 47, 48, 49, 50, 67, 51, 52, 53, 55, 54, 56, 57, 58, 64, 65, 66, 60, 61, 63};

constexpr int kRouteRow = 64;
constexpr int kFontPathRow = 65;
constexpr int kPoolRow = 67;

// The member a number that must not be negative is named by in reports.
const wchar_t* CountMember(int row)
{
    return row == 22 ? L"m_iDoOPI" : row == 50 ? L"m_iMaxArchivalErrors" : L"m_iNumUniqueImpositionPages";
}

// A new C array of strings, each the given bytes with two zero bytes.
CArray* NewStringArray(const std::vector<RWCString>& values)
{
    auto* array = static_cast<CArray*>(std::calloc(1, sizeof(CArray)));
    if (array == nullptr) {
        throw std::bad_alloc();
    }
    array->numElements = static_cast<int32_t>(values.size());
    if (values.empty()) {
        return array;
    }
    array->theValues = static_cast<CValue*>(std::calloc(values.size(), sizeof(CValue)));
    if (array->theValues == nullptr) {
        std::free(array);
        throw std::bad_alloc();
    }
    for (size_t i = 0; i < values.size(); ++i) {
        auto* string = static_cast<JTCChar*>(std::calloc(1, sizeof(JTCChar)));
        if (string == nullptr) {
            JTFreeCArray(array);
            throw std::bad_alloc();
        }
        array->theValues[i].type = kPDFString;
        array->theValues[i].value.string = string;
        string->length = static_cast<int32_t>(values[i].length());
        string->bytes = static_cast<char*>(STRG_CopyWithDoubleNul(nullptr, values[i].data(), values[i].length()));
    }
    return array;
}

}  // namespace

XTRM_OptionTable XTRM_JobTicket::Keys()
{
    return XTRM_MakeOptionTable(kKeys);
}

const std::vector<XTRM_SettingRow>& XTRM_JobTicket::SettingRows()
{
    static const std::vector<XTRM_SettingRow> rows = {
#define XTRM_SETTING(row, key, kind, stem) {row, key, XTRM_SettingKind::kind},
#include "XTRM/XTRM_JobTicketSettings.def"
    };
    return rows;
}

const XTRM_SettingRow* XTRM_JobTicket::FindSetting(const char* key)
{
    for (const XTRM_SettingRow& row : SettingRows()) {
        if (std::strcmp(row.key, key) == 0) {
            return &row;
        }
    }
    return nullptr;
}

bool XTRM_JobTicket::HasSetting(int row) const
{
    return row > 0 && row < kRows && m_settings[row].present;
}

void XTRM_JobTicket::SetSettingBool(int row, bool value)
{
    m_settings[row].present = true;
    m_settings[row].value = value ? 1 : 2;
    if (SettingRows()[static_cast<size_t>(row - 1)].kind == XTRM_SettingKind::Byte) {
        m_settings[row].present = false;
        m_settings[row].value = value ? 1 : 0;
    }
}

void XTRM_JobTicket::SetSettingNumber(int row, int32_t value)
{
    m_settings[row].present = true;
    m_settings[row].value = value;
    if (row == 15 && value == 0) {
        // The printer service type's 0 means absent.
        m_settings[row].present = false;
    }
}

void XTRM_JobTicket::SetSettingFloat(int row, float value)
{
    m_settings[row].present = true;
    m_settings[row].real = value;
}

void XTRM_JobTicket::SetSettingText(int row, const RWWString& value)
{
    m_settings[row].present = true;
    m_settings[row].wide = value;
}

void XTRM_JobTicket::SetSettingNarrow(int row, const RWCString& value)
{
    m_settings[row].present = true;
    m_settings[row].narrow = value;
}

void XTRM_JobTicket::SetSettingList(int row, const std::vector<RWWString>& values)
{
    if (row == kRouteRow) {
        m_routes.clear();
        for (const RWWString& value : values) {
            m_routes.push_back(value.toMultiByte());
        }
    } else if (row == kPoolRow) {
        m_pools = values;
    } else {
        (row == kFontPathRow ? m_fontSearchPaths : m_opiImageSearchPaths) = values;
    }
}

bool XTRM_JobTicket::GetTri(int row, const wchar_t* has) const
{
    iXTRM_CheckPresent(HasSetting(row), has, kFile, __LINE__);
    return m_settings[row].value == 1;
}

RWWString XTRM_JobTicket::GetWide(int row, const wchar_t* has) const
{
    iXTRM_CheckPresent(HasSetting(row), has, kFile, __LINE__);
    return m_settings[row].wide;
}

RWCString XTRM_JobTicket::GetNarrow(int row, const wchar_t* has) const
{
    iXTRM_CheckPresent(HasSetting(row), has, kFile, __LINE__);
    return m_settings[row].narrow;
}

int32_t XTRM_JobTicket::GetNumber(int row, const wchar_t* has) const
{
    iXTRM_CheckPresent(HasSetting(row), has, kFile, __LINE__);
    return m_settings[row].value;
}

int32_t XTRM_JobTicket::GetCount(int row, const wchar_t* has, const wchar_t* member) const
{
    int32_t value = GetNumber(row, has);
    if (value < 0) {
        RWWString condition = RWWString(member) + L" >= 0";
        iXTRM_Operand left{L"int", member, iXTRM_Failure::Number(value)};
        iXTRM_Operand right{L"int", L"0", RWWString(L"0")};
        RWWString text = iXTRM_ComparisonText(condition.data(), left, right);
        DIAG_OnPreconditionFailure(text.data(), nullptr, kFile, __LINE__);
    }
    return value;
}

float XTRM_JobTicket::GetFloat(int row, const wchar_t* has) const
{
    iXTRM_CheckPresent(HasSetting(row), has, kFile, __LINE__);
    return m_settings[row].real;
}

RWCString XTRM_JobTicket::GetRouteAt(size_t index) const
{
    iXTRM_CheckPresent(!m_routes.empty(), L"HasRoute()", kFile, __LINE__);
    if (!iXTRM_CheckIndex(index, m_routes.size(), L"iIndex < GetNumRoutes()", kFile, __LINE__)) {
        return RWCString();
    }
    return m_routes[index];
}

const std::vector<RWWString>& XTRM_JobTicket::PathList(int row) const
{
    return row == kFontPathRow ? m_fontSearchPaths : m_opiImageSearchPaths;
}

RWWString XTRM_JobTicket::GetPathAt(int row, size_t index, const wchar_t* condition) const
{
    const std::vector<RWWString>& list = PathList(row);
    if (!iXTRM_CheckIndex(index, list.size(), condition, kFile, __LINE__)) {
        return RWWString();
    }
    return list[index];
}

RWWString XTRM_JobTicket::GetPoolAt(size_t index) const
{
    if (index >= m_pools.size()) {
        DIAG_OnPreconditionFailure(L"(iIndex >= 0) && (iIndex <= (GetNumArchiveMediaPoolNames() - 1))", nullptr,
                                   kFile, __LINE__);
        return RWWString();
    }
    return m_pools[index];
}

void XTRM_JobTicket::ReadSettings(const XTRM_Extension& extension)
{
    for (int row : kReadOrder) {
        ReadSetting(extension, SettingRows()[static_cast<size_t>(row - 1)]);
    }
    if (m_pools.empty() && !extension.Has("KVR_ArchiveMediaPoolList") && extension.Has("KVR_ArchiveMediaPoolName")) {
        m_pools.push_back(extension.GetString("KVR_ArchiveMediaPoolName"));
    }
}

void XTRM_JobTicket::ReadSetting(const XTRM_Extension& extension, const XTRM_SettingRow& row)
{
    if (!extension.Has(row.key)) {
        return;
    }
    const char* key = row.key;
    switch (row.kind) {
    case XTRM_SettingKind::Bool:
    case XTRM_SettingKind::BoolOrFalse:
    case XTRM_SettingKind::KeptBool:
    case XTRM_SettingKind::Byte:
        SetSettingBool(row.row, extension.GetBool(key));
        break;
    case XTRM_SettingKind::Path:
        SetSettingText(row.row, extension.GetPath(key));
        break;
    case XTRM_SettingKind::Text:
        SetSettingText(row.row, extension.GetString(key));
        break;
    case XTRM_SettingKind::Swapped:
        SetSettingText(row.row, XTRM_SlashesToBackslashes(extension.GetString(key)));
        break;
    case XTRM_SettingKind::Narrow:
    case XTRM_SettingKind::KeptNarrow:
        SetSettingNarrow(row.row, extension.GetNarrowString(key));
        break;
    case XTRM_SettingKind::Printer:
        SetSettingNumber(row.row, XTRM_PrinterServiceTypeValue(extension.GetNarrowString(key)));
        if (!HasSetting(row.row)) {
            DIAG_OnPostconditionFailure(L"HasPrinterServiceType()", nullptr, kFile, __LINE__);
        }
        break;
    case XTRM_SettingKind::TrapSource:
        SetSettingNumber(row.row, XTRM_TrappingInstructionsSourceValue(extension.GetString(key)));
        break;
    case XTRM_SettingKind::Count:
    case XTRM_SettingKind::Int:
        SetSettingNumber(row.row, extension.GetInt(key));
        break;
    case XTRM_SettingKind::Float:
        SetSettingFloat(row.row, extension.GetFloat(key));
        break;
    case XTRM_SettingKind::Routes:
    case XTRM_SettingKind::PathList:
    case XTRM_SettingKind::Pools: {
        XTRM_PDFArray array = extension.GetArray(key);
        for (uint32_t i = 0;; ++i) {
            if (row.kind == XTRM_SettingKind::Routes) {
                RWCString route;
                if (!array.GetNarrowString(i, route)) {
                    break;
                }
                m_routes.push_back(route);
                continue;
            }
            RWWString text;
            bool found = row.kind == XTRM_SettingKind::Pools ? array.GetString(i, text) : array.GetPath(i, text);
            if (!found) {
                break;
            }
            (row.kind == XTRM_SettingKind::Pools ? m_pools
                                                  : (row.row == kFontPathRow ? m_fontSearchPaths : m_opiImageSearchPaths))
                .push_back(text);
        }
        break;
    }
    }
}

void XTRM_JobTicket::WriteSettings(XTRM_Extension& extension) const
{
    for (const XTRM_SettingRow& row : SettingRows()) {
        WriteSetting(extension, row);
    }
}

void XTRM_JobTicket::WriteSetting(XTRM_Extension& extension, const XTRM_SettingRow& row) const
{
    const Setting& setting = m_settings[row.row];
    const char* key = row.key;
    switch (row.kind) {
    case XTRM_SettingKind::Byte:
        if (setting.value != 0) {
            extension.SetBool(key, true);
        }
        return;
    case XTRM_SettingKind::Routes: {
        CArray* array = NewStringArray(m_routes);
        extension.SetArray(key, array);
        return;
    }
    case XTRM_SettingKind::PathList:
    case XTRM_SettingKind::Pools: {
        const std::vector<RWWString>& list = row.kind == XTRM_SettingKind::Pools ? m_pools : PathList(row.row);
        if (list.empty()) {
            return;
        }
        std::vector<RWCString> bytes;
        for (const RWWString& text : list) {
            if (row.kind == XTRM_SettingKind::Pools) {
                int32_t length = 0;
                char* encoded = XTRM_EncodePDFText(text, length);
                bytes.emplace_back(encoded, static_cast<size_t>(length));
                std::free(encoded);
            } else {
                bytes.push_back(XTRM_WindowsPathToPDFPath(text, false));
            }
        }
        extension.SetArray(key, NewStringArray(bytes));
        return;
    }
    case XTRM_SettingKind::KeptNarrow:
    case XTRM_SettingKind::KeptBool:
        return;
    default:
        break;
    }
    if (!setting.present) {
        return;
    }
    switch (row.kind) {
    case XTRM_SettingKind::Bool:
    case XTRM_SettingKind::BoolOrFalse:
        extension.SetBool(key, setting.value == 1);
        break;
    case XTRM_SettingKind::Path:
        extension.SetPath(key, setting.wide);
        break;
    case XTRM_SettingKind::Text:
        extension.SetString(key, setting.wide);
        break;
    case XTRM_SettingKind::Swapped:
        extension.SetString(key, XTRM_BackslashesToSlashes(setting.wide));
        break;
    case XTRM_SettingKind::Narrow:
        extension.SetNarrowString(key, setting.narrow);
        break;
    case XTRM_SettingKind::Printer:
        extension.SetNarrowString(key, XTRM_PrinterServiceTypeText(setting.value));
        break;
    case XTRM_SettingKind::TrapSource:
        extension.SetString(key, XTRM_TrappingInstructionsSourceText(setting.value));
        break;
    case XTRM_SettingKind::Count:
        extension.SetInt(key, GetCount(row.row, L"", CountMember(row.row)));
        break;
    case XTRM_SettingKind::Int:
        extension.SetInt(key, setting.value);
        break;
    case XTRM_SettingKind::Float:
        extension.SetFloat(key, setting.real);
        break;
    default:
        break;
    }
}
