#pragma once
// The registry entries of the virtual servers that the path mapping reads,
// below "System\NonMorrantServers\<server>" of the release configuration:
// the server key's own values (volume name -> host list) and the values of
// its subkey "MappedVolumes" (published volume name -> the server's share).
// Registry failures throw COMN_Exception.
#include <vector>

#include "rwtools/RWWString.h"

struct iDFEM_Value {
    RWWString name;
    RWWString data;  // the text up to its first NUL, at most 2048 bytes
};

// The server key's values in registry order (the key is created when
// missing).
std::vector<iDFEM_Value> iDFEM_ServerValues(const RWWString& server);

// The values of the server's "MappedVolumes" subkey (its name compared
// without regard to case); false when there is no such subkey.
bool iDFEM_MappedVolumes(const RWWString& server, std::vector<iDFEM_Value>& values);

bool iDFEM_EqualIgnoringCase(const RWWString& a, const RWWString& b);

// What "MappedVolumes" says about a share named on the server.
enum class iDFEM_Mapping {
    Unlisted,    // no subkey, or no values in it: the caller goes on without
    NotFound,    // values, but none names the share or maps to it
    Empty,       // the value named after the share has no data
    Mapped,      // the value named after the share maps it to its data
    PublishedAs  // the share is a value's data: it is published under that name
};
// The first value whose name is the share, or else whose data is the share
// (both without regard to case), decides; every value is examined.
iDFEM_Mapping iDFEM_LookUpMappedVolume(const RWWString& server, const RWWString& share, RWWString& mapped);
