#pragma once
// Messages for the operator console travel as one narrow text: the class
// id in decimal, then each parameter, every field followed by the byte
// 0x06. A parameter that is not pure ASCII is written as "Ascii85:" and the
// Ascii85 of its UTF-16LE bytes. XGEN_Message::Parse turns such a text back
// into an object of the class registered under the id.
#include <cstdint>
#include <memory>
#include <vector>

#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

using XGEN_ParameterList = std::vector<RWWString>;

class XGEN_Collectable {
public:
    virtual ~XGEN_Collectable() = default;

    virtual XGEN_Collectable* newSpecies() const = 0;
    virtual XGEN_Collectable* copy() const = 0;
    virtual uint16_t isA() const = 0;
    // The text form of the given list under this class's id.
    virtual void AsString(RWCString& out, const XGEN_ParameterList& parameters) const;
    // The text form of the object.
    virtual void AsString(RWCString& out) const = 0;
    virtual void ClearParameters() = 0;
    virtual void SetParameters(const XGEN_ParameterList& parameters) = 0;

protected:
    XGEN_Collectable() = default;
    XGEN_Collectable(const XGEN_Collectable&) = default;
    XGEN_Collectable& operator=(const XGEN_Collectable&) = default;
};

// The separator after every field.
inline constexpr char XGEN_kFieldSeparator = 0x06;

// The class-id registry: id and name to a function making an empty object.
using XGEN_ClassFactory = XGEN_Collectable* (*)();
// False when the id or the name is taken already.
bool XGEN_RegisterClass(uint16_t classId, const char* name, XGEN_ClassFactory factory);
void XGEN_UnregisterClass(uint16_t classId);
// A new empty object of the class, null when no class has the id.
std::unique_ptr<XGEN_Collectable> XGEN_CreateObject(uint16_t classId);

// Registers a class at static initialisation and removes it at exit.
class XGEN_ClassRegistration {
public:
    XGEN_ClassRegistration(uint16_t classId, const char* name, XGEN_ClassFactory factory);
    ~XGEN_ClassRegistration();
    XGEN_ClassRegistration(const XGEN_ClassRegistration&) = delete;
    XGEN_ClassRegistration& operator=(const XGEN_ClassRegistration&) = delete;

private:
    uint16_t m_classId;
};

// A parameter as its field of the text form (without the separator).
std::string XGEN_EncodeField(const RWWString& parameter);
