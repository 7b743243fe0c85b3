#include "XGEN/XGEN_Collectable.h"

#include <map>
#include <mutex>
#include <string>

#include "COMN/COMN_Codecs.h"
#include "private/iXGEN_Utf16.h"

namespace {

struct ClassEntry {
    std::string name;
    XGEN_ClassFactory factory;
};

// Function-local so that registrations made during static initialisation
// of other units find it constructed.
std::map<uint16_t, ClassEntry>& Classes()
{
    static auto* classes = new std::map<uint16_t, ClassEntry>();  // lives past static destruction
    return *classes;
}

std::mutex& ClassLock()
{
    static auto* lock = new std::mutex();
    return *lock;
}

bool IsAscii(const std::wstring& text)
{
    for (wchar_t c : text) {
        if (static_cast<uint32_t>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool XGEN_RegisterClass(uint16_t classId, const char* name, XGEN_ClassFactory factory)
{
    std::lock_guard<std::mutex> hold(ClassLock());
    for (const auto& [id, entry] : Classes()) {
        if (id == classId || entry.name == name) {
            return false;
        }
    }
    Classes()[classId] = ClassEntry{name, factory};
    return true;
}

void XGEN_UnregisterClass(uint16_t classId)
{
    std::lock_guard<std::mutex> hold(ClassLock());
    Classes().erase(classId);
}

std::unique_ptr<XGEN_Collectable> XGEN_CreateObject(uint16_t classId)
{
    XGEN_ClassFactory factory = nullptr;
    {
        std::lock_guard<std::mutex> hold(ClassLock());
        auto found = Classes().find(classId);
        if (found == Classes().end()) {
            return nullptr;
        }
        factory = found->second.factory;
    }
    return std::unique_ptr<XGEN_Collectable>(factory());
}

XGEN_ClassRegistration::XGEN_ClassRegistration(uint16_t classId, const char* name, XGEN_ClassFactory factory)
    : m_classId(classId)
{
    XGEN_RegisterClass(classId, name, factory);
}

XGEN_ClassRegistration::~XGEN_ClassRegistration() { XGEN_UnregisterClass(m_classId); }

std::string XGEN_EncodeField(const RWWString& parameter)
{
    const std::wstring& text = parameter.std();
    if (IsAscii(text)) {
        return std::string(text.begin(), text.end());
    }
    std::string bytes = iXGEN_ToUtf16LeBytes(text);
    std::string encoded(bytes.size() / 4 * 5 + 6, '\0');
    size_t length = 0;
    COMN_Ascii85Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), encoded.data(), length,
                       false);
    encoded.resize(length);
    return "Ascii85:" + encoded;
}

void XGEN_Collectable::AsString(RWCString& out, const XGEN_ParameterList& parameters) const
{
    std::string text = std::to_string(isA());
    text.push_back(XGEN_kFieldSeparator);
    for (const RWWString& parameter : parameters) {
        text += XGEN_EncodeField(parameter);
        text.push_back(XGEN_kFieldSeparator);
    }
    out = RWCString(text);
}
