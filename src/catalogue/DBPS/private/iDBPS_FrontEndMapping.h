#pragma once
// The front-end mapping of virtual servers (DFEM) as the registered files
// and the jacket location lists use it.
#include "rwtools/RWWString.h"

// A share name VSRV.Vol1 of an ordinary server that names a virtual
// server's volume: the virtual server and the volume.
bool iDBPS_SplitVirtualServerName(const RWWString& shareName, RWWString& server, RWWString& share);
// A virtual server's share on a front-end host that serves it now (one
// picked at random among them); false when none can be found.
bool iDBPS_TranslateServerShare(const RWWString& server, const RWWString& share, RWWString& outServer,
                                RWWString& outShare);
