#pragma once
// Paths on virtual servers and on the front-end hosts that publish their
// volumes. A virtual server's volume V is published by front-end hosts as
// the share "<server>.<V>"; the registry names, per volume, the hosts that
// may serve it (a REG_SZ named after the volume below
// "System\NonMorrantServers\<server>": host names separated by ";"). A
// translation picks among those hosts one that the front-end manager lists
// as available and that has the share, so that no single host is a single
// point of failure.
//
// Nothing is cached: every call reads the registry and asks the front-end
// manager anew. A result of false means nothing suitable was found and the
// caller keeps its own names. Registry failures and paths that are not UNC
// paths throw COMN_Exception to the caller; a CORBA system exception while
// asking the front-end manager is logged and answers false.
#include "idl/PFIL.hh"
#include "rwtools/RWWString.h"

// The share of a virtual server on an available front-end host. The
// front-end id is not used (callers pass ""). Flag 0 picks one of the
// available hosts at random (a uniform draw), any other value the first.
// A server that is not virtual answers itself and its share. The out
// names are meaningful only when the result is true.
bool DFEM_TranslateServerShare(const RWWString& server, const RWWString& share, RWWString& outServer,
                               RWWString& outShare, const RWWString& frontEndId, unsigned char flag);

// "<virtual server>.<volume>" as the virtual server (upper case) and the
// volume (through "MappedVolumes" for a direct-connect server).
bool DFEM_SplitVirtualServerName(const RWWString& frontEndShare, RWWString& outServer, RWWString& outShare);

// The path on the virtual server of a path on a front-end host.
bool DFEM_TranslateVirtualServerPath(const RWWString& uncPath, RWWString& outPath);

// True when neither translation can change the path: a UNC path whose
// server is no virtual server and whose share names none, read from its
// text. DFEM_TranslateVirtualServerPath then answers false and
// DFEM_TranslatePath the path itself. False decides nothing: the
// translations must be asked.
bool DFEM_NeedsNoTranslation(const RWWString& uncPath);

// A path in the form that reaches the file now: on a front-end host that
// serves the volume. A path on an ordinary server that names no virtual
// server's volume answers itself.
bool DFEM_TranslatePath(const RWWString& uncPath, RWWString& outPath, unsigned char flag);

// The server and share of a location on a virtual server, translated as
// DFEM_TranslatePath does; only server and share are read or changed.
bool DFEM_TranslateLocation(const PFIL::idlFileLocation& location, PFIL::idlFileLocation& out, unsigned char flag);
