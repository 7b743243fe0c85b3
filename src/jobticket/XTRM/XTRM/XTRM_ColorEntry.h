#pragma once
// One colorant of the colour table: its name and typed attributes, read
// from and written to the colorant's C dictionary. Attributes (keys "CT",
// "ND", "TaB", "ACV", "ACS", "ACC", "Alternates") are checked for type when
// read and written in that order; keys the entry does not know are kept
// and written after them, so no key of the ticket is lost.
#include <map>
#include <memory>
#include <vector>

#include "XTRM/XTRM_CValues.h"
#include "rwtools/RWCString.h"

// Keys of a colour dictionary that the entry does not know, as read (null
// when there were none); shared by copies, never changed.
using XTRM_ColorKeptKeys = std::shared_ptr<const CDict>;

// An alternate representation of a colour: its colour space and values.
struct XTRM_ColorAlternate {
    std::vector<float> values;
    RWCString colorSpace;
    XTRM_ColorKeptKeys otherKeys;
};

class XTRM_ColorEntry {
public:
    // The name must not be empty (a precondition report otherwise). No
    // attributes.
    explicit XTRM_ColorEntry(const char* colorName);
    XTRM_ColorEntry(const XTRM_ColorEntry& other);
    XTRM_ColorEntry& operator=(const XTRM_ColorEntry&) = delete;
    virtual ~XTRM_ColorEntry();

    RWCString GetColorName() const { return m_colorName; }

    bool HasColorantType() const { return !m_colorantType.isNull(); }
    RWCString GetColorantType() const;
    void SetColorantType(const RWCString& type) { m_colorantType = type; }

    bool HasNeutralDensity() const { return m_hasNeutralDensity; }
    float GetNeutralDensity() const;
    void SetNeutralDensity(float density);

    bool HasTaB() const { return m_hasTaB; }
    bool GetTaB() const { return m_taB; }
    void SetTaB(bool value);

    bool HasAlternateColorValues() const { return !m_vAlternateColorValues.empty(); }
    size_t GetNumAlternateColorValues() const { return m_vAlternateColorValues.size(); }
    // 0 (reported) past the list.
    float GetAlternateColorValue(size_t index) const;
    void SetAlternateColorValues(const std::vector<float>& values) { m_vAlternateColorValues = values; }

    bool HasAlternateColorSpace() const { return !m_alternateColorSpace.isNull(); }
    RWCString GetAlternateColorSpace() const;
    void SetAlternateColorSpace(const RWCString& space) { m_alternateColorSpace = space; }

    bool HasAlternateColorSpaceColorants() const { return !m_vAlternateColorSpaceColorants.empty(); }
    size_t GetNumAlternateColorSpaceColorants() const { return m_vAlternateColorSpaceColorants.size(); }
    // Empty (reported) past the list.
    RWCString GetAlternateColorSpaceColorant(size_t index) const;
    void SetAlternateColorSpaceColorants(const std::vector<RWCString>& colorants)
    {
        m_vAlternateColorSpaceColorants = colorants;
    }

    bool HasAlternates() const { return !m_alternates.empty(); }
    size_t GetNumAlternates() const { return m_alternates.size(); }
    // Null when there is no alternate of that name.
    const XTRM_ColorAlternate* GetAlternate(const RWCString& name) const;
    // Adds the alternate unless one of that name is there (the first stays).
    void AddAlternate(const RWCString& name, const XTRM_ColorAlternate& alternate);

    // The attributes present (0 to 7); kept unknown keys are not counted.
    int GetNumSetAttributes() const;
    // Fills an empty C dictionary: the attributes present in the fixed
    // order, then the kept unknown keys. An alternate without values is
    // written without "ACV".
    void WriteToCDict(CDict* pJtcDict) const;

private:
    friend void ReadColorEntry(const CDict* dict, XTRM_ColorEntry* colorEntry);

    RWCString m_colorName;
    RWCString m_colorantType;
    bool m_hasNeutralDensity = false;
    float m_neutralDensity = 0;
    std::vector<float> m_vAlternateColorValues;
    RWCString m_alternateColorSpace;
    std::vector<RWCString> m_vAlternateColorSpaceColorants;
    bool m_hasTaB = false;
    bool m_taB = false;
    std::map<RWCString, XTRM_ColorAlternate> m_alternates;
    XTRM_ColorKeptKeys m_otherKeys;
};

// Reads the entry's attributes from the colorant's C dictionary. Throws
// COMN_Exception: a null dictionary XTRM_MSG_COLOR_ENTRY_CORRUPTED; an
// attribute of the wrong type XTRM_MSG_COLOR_ENTRY_WRONG_TYPE (field,
// colour, actual and expected type names "pdfString", "pdfFloat" ...); an
// empty or damaged attribute XTRM_MSG_COLOR_ENTRY_FIELD_CORRUPTED (colour,
// field); a value type number outside the table XTRM_MSG_INVALID_VALUE_TYPE.
// Attributes read before the failure stay set.
void ReadColorEntry(const CDict* dict, XTRM_ColorEntry* colorEntry);
