#pragma once
// Text to and from a sequence of CORB::idlWChar bounded to N units (the
// bounded names of the interfaces: 15, 31, 80, 260 ...).
#include <string>

#include "CORB/CORB_WStringFunctions.h"
#include "diag/DIAG_Assert.h"
#include "rwtools/RWWString.h"

template <CORBA::ULong N>
class CORB_BoundedStringConvert {
public:
    // The first N units of the text; longer texts are cut without a
    // report, before a surrogate pair rather than through it.
    template <class Sequence>
    static void ToIdl(Sequence& out, const RWWString& text)
    {
        std::u16string units = CORB_ToUtf16Units(text);
        if (units.size() > N) {
            size_t keep = N;
            if (keep > 0 && units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) {
                --keep;
            }
            units.resize(keep);
        }
        CORB_SetUnits(out, units);
    }

    // Empty for an empty sequence. When the last unit is 0 the text ends at
    // the first 0 unit (a sender's terminator), otherwise it is every unit.
    // A sequence longer than N breaks the caller's contract: it is reported
    // and only its first N units are read.
    template <class Sequence>
    static void ToRWWString(RWWString& out, const Sequence& sequence)
    {
        CORBA::ULong length = sequence.length();
        if (length > N) {
            std::wstring expression = L"len <= maxlen; len = (" + std::to_wstring(length) + L"), maxlen = (" +
                                      std::to_wstring(N) + L")";
            DIAG_OnAssertFailure(expression.c_str(), nullptr, L"CORB_BoundedStringConvert", __LINE__);
            length = N;
        }
        std::u16string units = CORB_GetUnits(sequence, length);
        if (!units.empty() && units.back() == 0) {
            units.resize(units.find(char16_t(0)));
        }
        out = CORB_FromUtf16Units(units);
    }

    template <class Sequence>
    static RWWString ToRWWString(const Sequence& sequence)
    {
        RWWString out;
        ToRWWString(out, sequence);
        return out;
    }
};
