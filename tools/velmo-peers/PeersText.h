#pragma once
// Text and identifiers between the fixture and call log (JSON, UTF-8) and
// the wire (UTF-16 units, 16 octets).
#include <string>

#include "CORB/CORB_WStringFunctions.h"
#include "idl/CORB.hh"

std::u16string PeersUnits(const std::string& utf8);
std::string PeersUtf8(const std::u16string& units);

template <class Sequence>
std::string PeersUtf8(const Sequence& sequence)
{
    return PeersUtf8(CORB_GetUnits(sequence, sequence.length()));
}

// Fills a sequence of CORB::idlWChar; text over a bounded sequence's bound
// throws std::runtime_error naming `what`.
template <class Sequence>
void PeersSetText(Sequence& sequence, const std::string& utf8, const std::string& what, bool bounded = true)
{
    const std::u16string units = PeersUnits(utf8);
    if (bounded && units.size() > sequence.maximum()) {
        throw std::runtime_error(what + ": " + std::to_string(units.size()) + " UTF-16 units, more than " +
                                 std::to_string(sequence.maximum()));
    }
    CORB_SetUnits(sequence, units);
}

// The id as UUID text (the GUID's text form), and back from UUID, ASCII85
// or 32-hex-digit text; the parser throws std::runtime_error naming `what`.
std::string PeersIdText(const CORB::idlObjectId& id);
CORB::idlObjectId PeersParseId(const std::string& text, const std::string& what);
// The 16 octets as a map key.
std::string PeersIdKey(const CORB::idlObjectId& id);
