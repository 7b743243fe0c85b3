#include "private/iHPRP_MsgFileParser.h"

#include <cerrno>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "HPRP/HPRP_Diagnostics.h"
#include "LCMN/LCMN_DebugLog.h"
#include "LFIL/LFIL_TextFileReader.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iHPRP_MsgFileModel.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kFile[] = L"iHPRP_MsgFileParser";
const char kPrefix[] = "HistoryLog.";
const char kCommentPrefix[] = "#!HistoryLog.";

#define HPRP_VERBOSE(...) LCMN_DEBUG_LOG(HPRP_DiagnosticControl(), LCMN_DebugVerbose, kFile, __LINE__, __VA_ARGS__)

std::wstring Wide(const RWCString& text) { return PlatformUtf8ToWide(text.std()); }

int IndexOf(const char* const* names, int count, const RWCString& name)
{
    for (int i = 0; i < count; ++i) {
        if (name.std() == names[i]) {
            return i;
        }
    }
    return -1;
}

std::vector<std::string> SplitName(const std::string& name)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('.', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        if (end > start) {
            parts.push_back(name.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// The text as the model keeps it and the indexes (in characters) of the
// characters that make it invalid: a quoting apostrophe or backslash out of
// place, and the first byte that is not UTF-8.
std::wstring Widen(const std::string& bytes, std::vector<size_t>& invalid)
{
    std::wstring text = PlatformUtf8ToWide(bytes);
    int strict =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    bool badBytes = strict == 0 && !bytes.empty();
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (badBytes && c == 0xFFFD) {
            invalid.push_back(i);
            badBytes = false;
            continue;
        }
        wchar_t next = i + 1 < text.size() ? static_cast<wchar_t>(std::towlower(text[i + 1])) : L'\0';
        if (c == L'\'') {
            if (next == L'{' || next == L'}' || next == L'\'') {
                ++i;
            } else {
                invalid.push_back(i);
            }
        } else if (c == L'\\') {
            if (next == L'n' || next == L't' || next == L'"' || next == L'\\') {
                ++i;
            } else {
                invalid.push_back(i);
            }
        }
    }
    return text;
}

}  // namespace

iHPRP_MsgFileParser::iHPRP_MsgFileParser(iHPRP_MsgFileModel& model, const RWWString& path)
    : m_model(model), m_path(path)
{
}

void iHPRP_MsgFileParser::Report(char category, int line, const std::wstring& rest) const
{
    DIAG_LogMessage entry(category, nullptr, kFile, __LINE__);
    entry.stream() << m_path.std() << L"(" << line << rest;
    entry.log();
}

int iHPRP_MsgFileParser::ReadFile()
{
    LFIL_TextFileReader reader(nullptr, L"r");
    auto fail = [&reader](const wchar_t* what, int error) {
        RWWString text = reader.GetErrorText(what, error);
        throw COMN_Exception(error, text.data(), kFile, __LINE__);
    };
    errno = 0;
    if (reader.Open(m_path.data(), L"r") != 0) {
        fail(L"Error opening file", errno != 0 ? errno : ENOENT);
    }
    int count = 0;
    for (;;) {
        RWCString line;
        errno = 0;
        int result = reader.ReadLine(line);
        if (result == -1) {
            fail(L"Error reading file", errno != 0 ? errno : EIO);
        }
        ++count;
        std::string text = line.std();
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        if (text.compare(0, sizeof(kPrefix) - 1, kPrefix) == 0) {
            ParseLine(count, RWCString(text.substr(sizeof(kPrefix) - 1)));
        } else if (text.compare(0, sizeof(kCommentPrefix) - 1, kCommentPrefix) == 0) {
            ParseLine(count, RWCString(text.substr(sizeof(kCommentPrefix) - 1)));
        }
        if (result == 1) {
            break;
        }
    }
    errno = 0;
    if (reader.Close() != 0) {
        fail(L"Error closing file", errno != 0 ? errno : EIO);
    }
    HPRP_VERBOSE(count << L" line(s) read from file " << m_path);
    return m_model.Validate() ? 0 : -1;
}

bool iHPRP_MsgFileParser::ParseLine(int line, const RWCString& text)
{
    if (HPRP_DiagnosticControl().debugLevel() > 2) {
        DIAG_LogMessage entry('d', nullptr, kFile, __LINE__);
        entry.stream() << L"Line #" << line << L": /" << Wide(text) << L"/";
        entry.log();
    }
    std::string property = text.std();
    size_t first = property.find_first_not_of(' ');
    property = first == std::string::npos ? std::string() : property.substr(first);
    property.erase(property.find_last_not_of(' ') + 1);
    Record record;
    record.line = line;
    if (!ParseProperty(record, RWCString(property))) {
        return false;
    }
    switch (record.entryKind) {
    case kCategory:
        return AddCategory(record);
    case kAction:
        return AddAction(record);
    case kDetail:
        return AddDetail(record);
    default:
        m_model.packageName = record.value;
        return true;
    }
}

bool iHPRP_MsgFileParser::ParseProperty(Record& record, const RWCString& text)
{
    const std::string& line = text.std();
    size_t nameStart = line.find_first_not_of(" \t=");
    size_t nameEnd = nameStart == std::string::npos ? std::string::npos : line.find_first_of(" \t=", nameStart);
    size_t equals = nameEnd == std::string::npos ? std::string::npos : line.find('=', nameEnd);
    if (equals == std::string::npos) {
        Report('E', record.line, L") : property name not found before '='.");
        return false;
    }
    std::string name = line.substr(nameStart, nameEnd - nameStart);
    HPRP_VERBOSE(L"property name = /" << PlatformUtf8ToWide(name) << L"/");
    std::vector<std::string> parts = SplitName(name);
    record.entryKindName = RWCString(parts.empty() ? std::string() : parts[0]);
    record.entryKind = EntryKindFromName(record.entryKindName);
    std::wstring kind = Wide(record.entryKindName);
    if (record.entryKind < 0) {
        Report('E', record.line, L") : '" + kind + L"' is not a valid entry kind");
        return false;
    }
    if (parts.size() == 1) {
        if (record.entryKind != kPackage) {
            Report('E', record.line, L") : 'expecting entry kind 'Package', found " + kind + L"' instead.");
            return false;
        }
        record.valueKindName = RWCString("Mnemonic");
        record.valueKind = kMnemonic;
    } else if (parts.size() == 3 || parts.size() == 4) {
        record.numberText = RWCString(parts[1]);
        record.number = ParseNumber(record.numberText);
        HPRP_VERBOSE(L"property number = /" << Wide(record.numberText) << L"/");
        if (record.number <= 0) {
            Report('E', record.line, L") : '" + Wide(record.numberText) + L"' is not a valid number");
            return false;
        }
        if (parts.size() == 4 && ParseNumber(RWCString(parts[2])) <= 0) {
            Report('E', record.line, L") : '" + PlatformUtf8ToWide(parts[2]) + L"' is not a valid action number");
            return false;
        }
        record.valueKindName = RWCString(parts.back());
        record.valueKind = ValueKindFromName(record.valueKindName);
        HPRP_VERBOSE(L"property type = /" << Wide(record.valueKindName) << L"/");
        if (record.valueKind < 0) {
            Report('E', record.line, L") : '" + Wide(record.valueKindName) + L"' is not a valid value kind");
            return false;
        }
    } else {
        Report('E', record.line, L") : 'unrecognized entry: " + kind);
        return false;
    }
    size_t valueStart = line.find_first_not_of(' ', equals + 1);
    record.value = RWCString(valueStart == std::string::npos ? std::string() : line.substr(valueStart));
    HPRP_VERBOSE(L"property value = /" << Wide(record.value) << L"/");
    std::wstring value = Wide(record.value);
    switch (record.valueKind) {
    case kString:
        if (record.entryKind == kPackage) {
            Report('E', record.line, L") : 'String' is illegal for entry kind " + kind);
            return false;
        }
        if (record.value.isNull()) {
            Report('W', record.line, L") : empty string text");
            record.value = RWCString("<no message text>");
        }
        return true;
    case kSeverity:
        record.severity = SeverityFromName(record.value);
        if (record.severity < 0) {
            Report('E', record.line, L") : '" + value + L"' is not a valid severity");
            return false;
        }
        return true;
    case kCategoryValue:
        record.category = ParseNumber(record.value);
        if (record.category <= 0) {
            Report('E', record.line, L") : '" + value + L"' is not a valid numeric category value");
            return false;
        }
        return true;
    case kMnemonic:
        if (!IsValidMnemonic(record.value)) {
            Report('E', record.line, L") : '" + value + L"' is not a valid mnemonic value");
            return false;
        }
        return true;
    default:
        // Explanations and solutions are for other readers of the file.
        return false;
    }
}

bool iHPRP_MsgFileParser::Refuse(const Record& record) const
{
    Report('E', record.line,
           L") : value kind '" + Wide(record.valueKindName) + L"' is not valid for entry kind " +
               Wide(record.entryKindName));
    return false;
}

bool iHPRP_MsgFileParser::Duplicate(const Record& record) const
{
    Report('E', record.line,
           L") : duplicate " + Wide(record.entryKindName) + L" entry " + std::to_wstring(record.number) + L" " +
               Wide(record.valueKindName));
    return false;
}

bool iHPRP_MsgFileParser::StoreText(const Record& record, iHPRP_BaseModel& entry)
{
    if (entry.textSet) {
        return Duplicate(record);
    }
    std::vector<size_t> invalid;
    entry.text = RWWString(Widen(record.value.std(), invalid));
    entry.textSet = true;
    entry.textInvalid = !invalid.empty();
    for (size_t index : invalid) {
        Report('E', record.line,
               L") : invalid character at index " + std::to_wstring(index) + L" entry " +
                   std::to_wstring(record.number) + L" " + Wide(record.valueKindName));
    }
    return true;
}

bool iHPRP_MsgFileParser::AddCategory(const Record& record)
{
    iHPRP_CategoryModel& category = m_model.categories[record.number];
    if (record.valueKind != kString) {
        return Refuse(record);
    }
    HPRP_VERBOSE(L"adding category " << record.number);
    return StoreText(record, category);
}

bool iHPRP_MsgFileParser::AddAction(const Record& record)
{
    iHPRP_ActionModel& action = m_model.actions[record.number];
    switch (record.valueKind) {
    case kCategoryValue:
        if (action.category != -1) {
            return Duplicate(record);
        }
        HPRP_VERBOSE(L"adding action " << record.number << L" category " << Wide(record.value));
        action.category = record.category;
        return true;
    case kMnemonic:
        if (!action.mnemonic.isNull()) {
            return Duplicate(record);
        }
        HPRP_VERBOSE(L"adding action " << record.number << L" mnemonic " << Wide(record.value));
        action.mnemonic = record.value;
        return true;
    case kString:
        HPRP_VERBOSE(L"adding action " << record.number << L" string ");
        return StoreText(record, action);
    default:
        return Refuse(record);
    }
}

bool iHPRP_MsgFileParser::AddDetail(const Record& record)
{
    iHPRP_DetailModel& detail = m_model.details[record.number];
    switch (record.valueKind) {
    case kSeverity:
        if (detail.severity != HPRP_NumberOfSeverities) {
            return Duplicate(record);
        }
        HPRP_VERBOSE(L"adding detail " << record.number << L" severity " << Wide(record.value));
        detail.severity = record.severity;
        return true;
    case kMnemonic:
        if (!detail.mnemonic.isNull()) {
            return Duplicate(record);
        }
        HPRP_VERBOSE(L"adding detail " << record.number << L" mnemonic " << Wide(record.value));
        detail.mnemonic = record.value;
        return true;
    case kString:
        HPRP_VERBOSE(L"adding detail " << record.number << L" string ");
        return StoreText(record, detail);
    default:
        return Refuse(record);
    }
}

int iHPRP_MsgFileParser::EntryKindFromName(const RWCString& name)
{
    static const char* const kNames[] = {"Category", "Action", "Detail", "Package"};
    return IndexOf(kNames, 4, name);
}

int iHPRP_MsgFileParser::ValueKindFromName(const RWCString& name)
{
    static const char* const kNames[] = {"String",   "ExplanationString", "SolutionString",
                                         "Category", "Severity",          "Mnemonic"};
    return IndexOf(kNames, 6, name);
}

int iHPRP_MsgFileParser::SeverityFromName(const RWCString& name)
{
    static const char* const kNames[] = {"Info", "Warning", "Error"};
    return IndexOf(kNames, 3, name);
}

int32_t iHPRP_MsgFileParser::ParseNumber(const RWCString& text)
{
    const std::string& digits = text.std();
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return static_cast<int32_t>(std::stol(digits));
}

bool iHPRP_MsgFileParser::IsValidMnemonic(const RWCString& text)
{
    const std::string& mnemonic = text.std();
    if (mnemonic.empty()) {
        return false;
    }
    for (char c : mnemonic) {
        unsigned char byte = static_cast<unsigned char>(c);
        bool letterOrDigit =
            (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
        if (!letterOrDigit && byte != '_') {
            return false;
        }
    }
    return true;
}
