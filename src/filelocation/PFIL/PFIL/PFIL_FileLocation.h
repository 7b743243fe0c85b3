#pragma once
// A file's location as the workflow's servers exchange it: server, share,
// path below the share, AppleTalk zone and the kind (syntax) of the names.
// The IDL members stay public; the class adds conversions between the
// system's wide text and the bounded members, counted in UTF-16 units.
#include <cstddef>
#include <optional>
#include <string_view>

#include "idl/PFIL.hh"
#include "rwtools/RWWString.h"

class PFIL_FileLocation : public PFIL::idlFileLocation {
public:
    // Bounds of the members, in UTF-16 units.
    static constexpr CORBA::ULong kServerNameBound = 31;
    static constexpr CORBA::ULong kShareNameBound = 80;
    static constexpr CORBA::ULong kPathNameBound = 260;
    static constexpr CORBA::ULong kZoneNameBound = 31;

    // Empty names, the standardized kind, no error code and the null id.
    PFIL_FileLocation();
    // Deep copies; assigning a location to itself changes nothing.
    PFIL_FileLocation(const PFIL::idlFileLocation& location);
    PFIL_FileLocation(const PFIL_FileLocation& other) = default;
    PFIL_FileLocation& operator=(const PFIL_FileLocation& other) = default;
    virtual ~PFIL_FileLocation();

    // A name ends at its first 0 unit when its last unit is 0 (a sender's
    // terminator); otherwise every unit is taken.
    void GetFileServerName(RWWString& out) const;
    void GetShareName(RWWString& out) const;
    void GetPathName(RWWString& out) const;

    // Store the text cut to the member's bound, never through a surrogate
    // pair, without a report.
    void SetFileServerName(const RWWString& name);
    void SetShareName(const RWWString& name);
    void SetPathName(const RWWString& name);
    void SetZone(const RWWString& zone);
    void SetKind(const PFIL::idlLocationKind& kind);
};

// "\\" + server, share and path joined by single backslashes (an empty part
// adds nothing). Kind and zone are not consulted and nothing is resolved.
void PFIL_GetUNCPath(const PFIL::idlFileLocation& location, RWWString& out);

// Sets out from \\server\share[\path] as an NT native location with an
// empty zone, no error code and the null id. A path that is not of that
// form, or whose server, share or path is longer than its member's bound,
// throws COMN_Exception PFIL_MSG_BAD_UNC_PATH and leaves out unchanged: a cut
// path would name another file.
void PFIL_SetFileLocationFromUNC(RWWString uncPath, PFIL::idlFileLocation& out);

// The server, share and path that PFIL_SetFileLocationFromUNC stores for
// uncPath, as the getters give them back; throws as it does. Parts of plain
// text are taken as they are, without making the location. uncPath is not
// one of the parts.
void PFIL_SplitUNCPath(const RWWString& uncPath, RWWString& server, RWWString& share, RWWString& path);

// The text's length in UTF-16 units when it is plain (no surrogate and no
// value past Unicode, so that a location holds it as it is), else nothing.
std::optional<size_t> PFIL_PlainUnits(std::wstring_view text);
// Whether the text is plain and at most bound UTF-16 units long.
bool PFIL_PlainWithin(std::wstring_view text, size_t bound);
