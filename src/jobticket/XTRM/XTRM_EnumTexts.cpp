#include "XTRM/XTRM_EnumTexts.h"

#include <cstddef>

#include "private/iXTRM_Failure.h"

namespace {

template <typename Char>
struct Row {
    int32_t value;
    const Char* text;
};

template <typename Char>
struct Table {
    const wchar_t* name;
    int32_t valueCode;
    int32_t textCode;
    const Row<Char>* rows;
    size_t count;
};

template <typename Char, size_t N>
constexpr Table<Char> MakeTable(const wchar_t* name, int32_t valueCode, int32_t textCode, const Row<Char> (&rows)[N])
{
    return Table<Char>{name, valueCode, textCode, rows, N};
}

RWWString Widen(const RWWString& text) { return text; }
RWWString Widen(const RWCString& text) { return RWWString(text.data(), RWWString::ascii); }

template <typename Text, typename Char>
Text ToText(const Table<Char>& table, int32_t value)
{
    for (size_t i = 0; i < table.count; ++i) {
        if (table.rows[i].value == value) {
            return Text(table.rows[i].text);
        }
    }
    RWWString number = iXTRM_Failure::Number(value);
    iXTRM_Failure::Throw(L"XTRM_EnumTexts", __LINE__, table.valueCode,
                         L"An invalid enum, " + number + L", has been specified as " + table.name + L".", {number});
}

template <typename Text, typename Char>
int32_t ToValue(const Table<Char>& table, const Text& text)
{
    for (size_t i = 0; i < table.count; ++i) {
        if (text.std() == table.rows[i].text) {
            return table.rows[i].value;
        }
    }
    RWWString wide = Widen(text);
    iXTRM_Failure::Throw(L"XTRM_EnumTexts", __LINE__, table.textCode,
                         L"An invalid string, " + wide + L", has been specified as " + table.name + L".", {wide});
}

const Row<wchar_t> kTrappingInstructionsSource[] = {{1, L"Document"}, {0, L"ProcessPlan"}};
const Row<char> kFileType[] = {
    {1, "application/postscript"}, {2, "application/pdf"}, {3, "application/CEPS"}, {4, "image/tiff"}};
const Row<char> kPrinterServiceType[] = {
    {1, "HighResolutionRenderer"}, {2, "LowResolutionRenderer"}, {3, "DeltaJTR"}, {4, "PostScriptOutput"},
    {5, "VectorOutput"},           {6, "CTLWOutput"},            {7, "CEPSOutput"}};
const Row<char> kDeltaCacheState[] = {{0, "NOTCACHED"}, {1, "CACHED"}, {2, "STALE"}};
const Row<char> kTIFFCompression[] = {{1, "None"}, {2, "CCITTG3"}, {3, "CCITTG4"},
                                      {4, "LZW"},  {5, "RLE"},     {6, "ZIP"}};
const Row<char> kEPSEncoding[] = {
    {1, "None"},           {2, "ASCIIHex"},       {3, "ASCII85"},
    {4, "RLE"},            {5, "RLEThenASCIIHex"}, {6, "RLEThenASCII85"},
    {7, "NoneWholeImage"}, {8, "ASCIIHexWholeImage"}, {9, "ASCII85WholeImage"}};
const Row<char> kSpotColorHandling[] = {
    {1, "ConvertToProcess"}, {2, "PrintSeparately"}, {3, "DoNotOutput"}, {4, "Custom"}, {5, "FinalOutput"}};
const Row<char> kJTCValueType[] = {{0, "Null"}, {1, "Integer"},    {2, "String"}, {3, "Dictionary"}, {4, "Array"},
                                   {5, "Name"}, {6, "Float"},      {7, "Stream"}, {8, "Boolean"}};

const auto kTrappingInstructionsSourceTable =
    MakeTable(L"TrappingInstructionsSource", XTRM_MSG_INVALID_TRAPPING_SOURCE, XTRM_MSG_INVALID_TRAPPING_SOURCE_TEXT,
              kTrappingInstructionsSource);
const auto kFileTypeTable =
    MakeTable(L"FileType", XTRM_MSG_INVALID_FILE_TYPE, XTRM_MSG_INVALID_FILE_TYPE_TEXT, kFileType);
const auto kPrinterServiceTypeTable = MakeTable(L"PrinterServiceType", XTRM_MSG_INVALID_PRINTER_SERVICE_TYPE,
                                                XTRM_MSG_INVALID_PRINTER_SERVICE_TYPE_TEXT, kPrinterServiceType);
const auto kDeltaCacheStateTable = MakeTable(L"DeltaCacheState", XTRM_MSG_INVALID_DELTA_CACHE_STATE,
                                             XTRM_MSG_INVALID_DELTA_CACHE_STATE_TEXT, kDeltaCacheState);
const auto kTIFFCompressionTable = MakeTable(L"TIFFCompression", XTRM_MSG_INVALID_TIFF_COMPRESSION,
                                             XTRM_MSG_INVALID_TIFF_COMPRESSION_TEXT, kTIFFCompression);
const auto kEPSEncodingTable =
    MakeTable(L"EPSEncoding", XTRM_MSG_INVALID_EPS_ENCODING, XTRM_MSG_INVALID_EPS_ENCODING_TEXT, kEPSEncoding);
const auto kSpotColorHandlingTable = MakeTable(L"SpotColorHandling", XTRM_MSG_INVALID_SPOT_COLOR_HANDLING,
                                               XTRM_MSG_INVALID_SPOT_COLOR_HANDLING_TEXT, kSpotColorHandling);
const auto kJTCValueTypeTable = MakeTable(L"JTC Value type enum", XTRM_MSG_INVALID_VALUE_TYPE, 0, kJTCValueType);

}  // namespace

RWWString XTRM_TrappingInstructionsSourceText(int32_t value)
{
    return ToText<RWWString>(kTrappingInstructionsSourceTable, value);
}
int32_t XTRM_TrappingInstructionsSourceValue(const RWWString& text)
{
    return ToValue(kTrappingInstructionsSourceTable, text);
}

RWCString XTRM_FileTypeText(int32_t value) { return ToText<RWCString>(kFileTypeTable, value); }
int32_t XTRM_FileTypeValue(const RWCString& text) { return ToValue(kFileTypeTable, text); }

RWCString XTRM_PrinterServiceTypeText(int32_t value) { return ToText<RWCString>(kPrinterServiceTypeTable, value); }
int32_t XTRM_PrinterServiceTypeValue(const RWCString& text) { return ToValue(kPrinterServiceTypeTable, text); }

RWCString XTRM_DeltaCacheStateText(int32_t value) { return ToText<RWCString>(kDeltaCacheStateTable, value); }
int32_t XTRM_DeltaCacheStateValue(const RWCString& text) { return ToValue(kDeltaCacheStateTable, text); }

RWCString XTRM_TIFFCompressionText(int32_t value) { return ToText<RWCString>(kTIFFCompressionTable, value); }
int32_t XTRM_TIFFCompressionValue(const RWCString& text) { return ToValue(kTIFFCompressionTable, text); }

RWCString XTRM_EPSEncodingText(int32_t value) { return ToText<RWCString>(kEPSEncodingTable, value); }
int32_t XTRM_EPSEncodingValue(const RWCString& text) { return ToValue(kEPSEncodingTable, text); }

RWCString XTRM_SpotColorHandlingText(int32_t value) { return ToText<RWCString>(kSpotColorHandlingTable, value); }
int32_t XTRM_SpotColorHandlingValue(const RWCString& text) { return ToValue(kSpotColorHandlingTable, text); }

RWCString XTRM_JTCValueTypeText(int32_t type) { return ToText<RWCString>(kJTCValueTypeTable, type); }
