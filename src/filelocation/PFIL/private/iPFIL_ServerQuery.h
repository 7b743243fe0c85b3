#pragma once
// A question for, or an answer about, a server: kind 1 asks for the
// Windows computer behind a Macintosh server name in an AppleTalk zone (an
// empty zone or "*" is any zone); kind 0 answers with the NT name of that
// computer and an empty zone.
#include "rwtools/RWWString.h"

struct iPFIL_ServerQuery {
    static constexpr int kNT = 0;
    static constexpr int kMacintosh = 1;

    int kind = kNT;
    RWWString name;
    RWWString zone;

    static iPFIL_ServerQuery MacQuestion(const RWWString& name, const RWWString& zone)
    {
        return {kMacintosh, name, zone};
    }
    static iPFIL_ServerQuery NTAnswer(const RWWString& name) { return {kNT, name, RWWString()}; }
    // The zone a match compares with: none unless the query asks for a
    // Macintosh server.
    RWWString MatchZone() const { return kind == kMacintosh ? zone : RWWString(); }
};
