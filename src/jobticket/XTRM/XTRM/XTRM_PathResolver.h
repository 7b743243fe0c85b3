#pragma once
// What the path conversions of job tickets ask of the file-location layer:
// the share behind a Macintosh volume name and whether a server offers a
// share. The job-ticket model sits below that layer, so the layer (or a
// program) installs its answers here; without an installed resolver no
// volume and no share is known and ticket paths keep their written form.
#include <memory>

#include "rwtools/RWWString.h"

class XTRM_PathResolver {
public:
    virtual ~XTRM_PathResolver();
    // The UNC root (\\server\share) of the share that holds the volume;
    // false when no share is known for it.
    virtual bool ResolveMacVolume(RWWString& uncRoot, const RWWString& volumeName) = 0;
    // Whether the server offers a share of that name (any letter case).
    // May throw COMN_Exception, which the path conversions take as false.
    virtual bool IsServerShare(const RWWString& serverName, const RWWString& shareName) = 0;
};

// Installs the resolver the path conversions use from now on (null: none)
// and answers the one it replaces.
std::shared_ptr<XTRM_PathResolver> XTRM_SetPathResolver(std::shared_ptr<XTRM_PathResolver> resolver);
// The installed resolver, or null.
std::shared_ptr<XTRM_PathResolver> XTRM_GetPathResolver();
