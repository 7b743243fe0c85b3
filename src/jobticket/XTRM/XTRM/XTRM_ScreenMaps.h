#pragma once
// The per-colorant dictionaries of the screening options: keys are colorant
// names, not fixed, so they register no entries and keep their pairs in a
// map ordered by the names' bytes. A read takes the pairs of the value type
// the dictionary knows and passes over the rest; a write goes over the
// conversion of the sub-dictionary as read, so the pairs passed over stay
// as the ticket had them.
#include <map>
#include <string>

#include "XTRM/XTRM_ExtensionDict.h"

template <typename Value>
class XTRM_ColorantMapDict : public XTRM_ExtensionDict {
public:
    using Map = std::map<std::string, Value>;

    const Map& GetMap() const { return m_map; }
    // Sets the colorant's value and the value flag.
    void SetValue(const std::string& colorant, const Value& value);

    // The map, then the base copy.
    void CopyFrom(const XTRM_ExtensionEntry& other) override;
    // The base read (which keeps the sub-dictionary), then the pairs of the
    // known type in the library's order; a colorant read again takes the
    // ticket's value.
    void ReadFromDict(PDFHandle dict) override;
    // Nothing without pairs and without a sub-dictionary read; otherwise the
    // sub-dictionary as read with the pairs written over it (a colorant it
    // lacks appended, in map order).
    void WriteToCValue(CValue& slot) const override;

private:
    Map m_map;
};

// Colorant name to screen name: the bytes of a PDF string, unchanged.
class XTRM_ScreenMappingsDict : public XTRM_ColorantMapDict<std::string> {};

// Colorant name to screen angle: PDF reals only (an integer is passed over).
class XTRM_ScreenAnglesDict : public XTRM_ColorantMapDict<float> {};
