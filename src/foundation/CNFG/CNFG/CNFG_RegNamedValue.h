#pragma once
// A configuration value, read at construction from the configuration's
// section (see CNFG_ConfigParamAccess): T is DWORD (numbers), bool (flags,
// stored as REG_DWORD) or RWWString (texts). Declared as a static of the
// module that uses it; a later change in the registry is seen only by a new
// object or an explicit Read. Section, name and description are not copied:
// they must live as long as the object (literals).
#include <type_traits>

#include "CNFG/CNFG_ConfigParamAccess.h"
#include "CNFG/CNFG_NamedValue.h"
#include "COMN/COMN_Exception.h"
#include "rwtools/RWWString.h"

template <typename T>
class CNFG_RegNamedValue : public CNFG_NamedValue<T> {
public:
    // Starts from the default and reads the value, writing the description
    // beside it. A COMN_Exception is passed on when rethrow is set;
    // otherwise the default stays.
    CNFG_RegNamedValue(const wchar_t* section, const wchar_t* name, const T& defaultValue,
                       const wchar_t* description, bool rethrow)
        : CNFG_NamedValue<T>(name, defaultValue), m_section(section), m_description(description), m_hasDefault(true)
    {
        ReadAtConstruction(rethrow);
    }

    // A text that must exist (the SYSTEM values): no default, no description.
    // A failure left alone leaves the text empty.
    CNFG_RegNamedValue(const wchar_t* section, const wchar_t* name, bool rethrow)
        requires std::is_same_v<T, RWWString>
        : CNFG_NamedValue<T>(name), m_section(section), m_description(nullptr), m_hasDefault(false)
    {
        ReadAtConstruction(rethrow);
    }

    bool Read() override
    {
        CNFG_ConfigParamAccess access;
        T value = this->m_value;
        if (m_hasDefault) {
            access.GetValue(m_section, this->m_name, value, this->m_value,
                            m_description != nullptr ? m_description : L"");
        } else {
            if constexpr (std::is_same_v<T, RWWString>) {
                access.GetExistingValue(m_section, this->m_name, value);
            }
        }
        this->m_value = value;
        return true;
    }

    // Values are not written back.
    bool Write() override { return false; }

private:
    void ReadAtConstruction(bool rethrow)
    {
        try {
            CNFG_RegNamedValue::Read();
        } catch (const COMN_Exception&) {
            if (rethrow) {
                throw;
            }
        }
    }

    const wchar_t* m_section;
    const wchar_t* m_description;
    bool m_hasDefault;
};
