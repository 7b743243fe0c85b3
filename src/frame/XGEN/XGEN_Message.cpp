#include "XGEN/XGEN_Message.h"

#include <cctype>
#include <stdexcept>
#include <string>

#include "COMN/COMN_Codecs.h"
#include "COMN/COMN_Exception.h"
#include "XGEN/XGEN_DynamicParamUpdateMessage.h"
#include "XGEN/XGEN_Messages.h"
#include "XGEN/XGEN_QMWMessageToOpCon.h"
#include "private/iXGEN_Utf16.h"

namespace {

const wchar_t kFile[] = L"XGEN_Message";
const char kAscii85Prefix[] = "Ascii85:";
constexpr size_t kAscii85PrefixLength = sizeof(kAscii85Prefix) - 1;

template <typename T>
XGEN_Collectable* Create()
{
    return new T();
}

// The classes the parser knows; they live here beside it, so that a
// program that parses links them all.
const XGEN_ClassRegistration s_opConMessage(XGEN_QMWMessageToOpCon::kClassId, "XGEN_QMWMessageToOpCon",
                                            &Create<XGEN_QMWMessageToOpCon>);
const XGEN_ClassRegistration s_dynamicParamUpdate(XGEN_DynamicParamUpdateMessage::kClassId,
                                                  "XGEN_DynamicParamUpdateMessage",
                                                  &Create<XGEN_DynamicParamUpdateMessage>);
const XGEN_ClassRegistration s_message(XGEN_Message::kClassId, "XGEN_Message", &Create<XGEN_Message>);

[[noreturn]] void Refuse(const wchar_t* text)
{
    throw COMN_Exception(XGEN_MSG_INVALID_MESSAGE_TEXT, text, kFile, __LINE__);
}

// The fields between separators; empty ones vanish.
std::vector<std::string> Fields(const std::string& text)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(XGEN_kFieldSeparator, start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            fields.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return fields;
}

// The leading decimal digits of the field: 0 when there are none. A value
// past 16 bits is answered as it is, so that no class id is matched by
// its low bits alone.
uint32_t ClassId(const std::string& field)
{
    size_t at = 0;
    while (at < field.size() && std::isspace(static_cast<unsigned char>(field[at]))) {
        ++at;
    }
    uint64_t value = 0;
    for (; at < field.size() && std::isdigit(static_cast<unsigned char>(field[at])); ++at) {
        value = value * 10 + static_cast<unsigned>(field[at] - '0');
        if (value > 0xFFFFFFFFu) {
            return 0xFFFFFFFFu;
        }
    }
    return static_cast<uint32_t>(value);
}

RWWString Decode(const std::string& field)
{
    if (field.compare(0, kAscii85PrefixLength, kAscii85Prefix) != 0) {
        std::wstring wide;
        wide.reserve(field.size());
        for (char c : field) {
            wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        }
        return RWWString(wide);
    }
    std::string encoded = field.substr(kAscii85PrefixLength);
    std::string bytes(encoded.size() * 4 / 5 + 4, '\0');
    size_t written = 0;
    size_t required = 0;
    size_t read = 0;
    size_t readToLastGroup = 0;
    if (!COMN_Ascii85Decode(encoded.c_str(), reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), written,
                            required, read, readToLastGroup) ||
        required > bytes.size()) {
        Refuse(L"Invalid Ascii85 encoding.");
    }
    return RWWString(iXGEN_FromUtf16LeBytes(bytes.substr(0, written)));
}

}  // namespace

void XGEN_Message::AsString(RWCString& out, const XGEN_ParameterList& parameters) const
{
    XGEN_Collectable::AsString(out, parameters);
}

std::unique_ptr<XGEN_Collectable> XGEN_Message::Parse(const RWCString& text)
{
    std::vector<std::string> fields = Fields(text.std());
    uint32_t classId = fields.empty() ? 0 : ClassId(fields[0]);
    if (classId == 0) {
        Refuse(L"Class ID is not an integer.");
    }
    std::unique_ptr<XGEN_Collectable> object =
        classId <= 0xFFFF ? XGEN_CreateObject(static_cast<uint16_t>(classId)) : nullptr;
    if (object == nullptr) {
        Refuse(L"Unrecognized class ID.");
    }
    XGEN_ParameterList parameters;
    for (size_t i = 1; i < fields.size(); ++i) {
        parameters.push_back(Decode(fields[i]));
    }
    if (parameters.empty()) {
        return object;
    }
    try {
        object->SetParameters(parameters);
    } catch (const std::out_of_range&) {
        throw COMN_Exception(XGEN_MSG_MESSAGE_NOT_COMPLETE, L"Message not complete.", kFile, __LINE__);
    }
    return object;
}
