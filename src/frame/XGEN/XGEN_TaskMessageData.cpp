#include "XGEN/XGEN_TaskMessageData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "COMN/COMN_Exception.h"
#include "XGEN/XGEN_Messages.h"
#include "diag/DIAG_Assert.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iXGEN_Utf16.h"

namespace {

const wchar_t kFile[] = L"XGEN_TaskMessageData";

void WarnTooMany(int32_t code, const RWWString* dropped)
{
    DIAG_LogMessage entry('W', nullptr, kFile, __LINE__);
    entry.stream() << L"Exceeded max number of supported parameters; msg code = " << code;
    if (dropped != nullptr) {
        entry.stream() << L"; ignoring additional parameter: " << dropped->std();
    }
    entry.log();
}

// The number's digits in the radix, lower-case letters above 9, a leading
// "-" for negative values.
std::wstring Digits(uint64_t value, bool negative, int radix)
{
    if (radix < 2 || radix > 36) {
        radix = 10;
    }
    std::wstring digits;
    do {
        unsigned digit = static_cast<unsigned>(value % static_cast<unsigned>(radix));
        digits.insert(digits.begin(), static_cast<wchar_t>(digit < 10 ? L'0' + digit : L'a' + digit - 10));
        value /= static_cast<unsigned>(radix);
    } while (value != 0);
    return negative ? L"-" + digits : digits;
}

// Writes into the fixed buffer; an item that does not fit fails the whole
// serialisation.
class Writer {
public:
    explicit Writer(char* buffer) : m_buffer(buffer) {}

    void Put(const char* bytes, size_t count)
    {
        if (count > XGEN_TaskMessageData::kMaxBytes - m_used) {
            throw COMN_Exception(XGEN_MSG_TASK_MESSAGE_TOO_LONG, L"", kFile, __LINE__);
        }
        std::memcpy(m_buffer + m_used, bytes, count);
        m_used += count;
    }
    void PutUnit(uint16_t unit)
    {
        char bytes[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        Put(bytes, 2);
    }
    size_t Used() const { return m_used; }

private:
    char* m_buffer;
    size_t m_used = 0;
};

}  // namespace

XGEN_TaskMessageData::XGEN_TaskMessageData() { m_parameters.reserve(kMaxParameters); }

XGEN_TaskMessageData::XGEN_TaskMessageData(const XGEN_TaskMessageData& other) : XGEN_TaskMessageData()
{
    *this = other;
}

XGEN_TaskMessageData& XGEN_TaskMessageData::operator=(const XGEN_TaskMessageData& other)
{
    if (this == &other) {
        return *this;
    }
    m_text = other.m_text;
    m_code = other.m_code;
    m_severity = other.m_severity;
    m_objectKind = other.m_objectKind;
    m_id = other.m_id;
    m_flag = other.m_flag;
    m_parameters.clear();
    m_parameters.insert(m_parameters.end(), other.m_parameters.begin(), other.m_parameters.end());
    return *this;
}

XGEN_TaskMessageData::~XGEN_TaskMessageData() { m_parameters.clear(); }

void XGEN_TaskMessageData::GetParameter(RWWString& out, unsigned index) const
{
    if (index >= NumberOfParameters()) {
        std::wstring text = L"index < NumberOfParameters(),  index = (" + std::to_wstring(index) +
                            L") NumberOfParameters() = (" + std::to_wstring(NumberOfParameters()) + L")";
        DIAG_OnAssertFailure(text.c_str(), nullptr, kFile, __LINE__);
        out = RWWString();
        return;
    }
    out = m_parameters[index];
}

void XGEN_TaskMessageData::AddParameter(const RWWString& text)
{
    if (m_parameters.size() >= kMaxParameters) {
        WarnTooMany(m_code, &text);
        return;
    }
    m_parameters.push_back(text);
}

void XGEN_TaskMessageData::AddParameter(const std::wstring& text) { AddParameter(RWWString(text)); }

void XGEN_TaskMessageData::AddParameter(const wchar_t* text) { AddParameter(RWWString(text != nullptr ? text : L"")); }

void XGEN_TaskMessageData::AddParameter(int32_t value, int radix)
{
    bool negative = value < 0;
    uint64_t magnitude = negative ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
    AddParameter(RWWString(Digits(magnitude, negative, radix)));
}

void XGEN_TaskMessageData::AddParameter(uint32_t value, int radix)
{
    AddParameter(RWWString(Digits(value, false, radix)));
}

void XGEN_TaskMessageData::AddParameter(uint64_t value, int radix)
{
    AddParameter(RWWString(Digits(value, false, radix)));
}

RWCString& XGEN_TaskMessageData::Serialize(RWCString& out) const
{
    char buffer[kMaxBytes];
    Writer writer(buffer);
    size_t textLength = std::min(m_text.length(), kMaxBytes);
    writer.Put(m_text.data(), textLength);
    if (textLength % 2 == 1) {
        writer.Put(" ", 1);
    }
    writer.PutUnit(0x0001);
    char digits[33];
    std::snprintf(digits, sizeof(digits), "%08lx", static_cast<unsigned long>(static_cast<uint32_t>(m_code)));
    writer.Put(digits, 8);
    char severity = static_cast<char>('0' + (m_severity & 0xFF));
    writer.Put(&severity, 1);
    char flag = static_cast<char>('0' + (m_flag & 0xFF));
    writer.Put(&flag, 1);
    std::snprintf(digits, sizeof(digits), "%02x", static_cast<unsigned>(m_objectKind & 0xFF));
    writer.Put(digits, 2);
    if (m_objectKind != 0) {
        std::string hex = m_id.ToHexString();
        writer.Put(hex.data(), hex.size());
    }
    if (m_parameters.size() > kMaxParameters) {
        WarnTooMany(m_code, nullptr);
    }
    size_t count = std::min(m_parameters.size(), kMaxParameters);
    for (size_t i = 0; i < count; ++i) {
        writer.PutUnit(0x0006);
        std::string bytes = iXGEN_ToUtf16LeBytes(m_parameters[i].std());
        writer.Put(bytes.data(), bytes.size());
    }
    writer.PutUnit(0x0000);
    out = RWCString(buffer, writer.Used());
    return out;
}
