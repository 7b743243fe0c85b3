#include "XTRM/XTRM_PathResolver.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& ResolverLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<XTRM_PathResolver>& Installed()
{
    static std::shared_ptr<XTRM_PathResolver> resolver;
    return resolver;
}

}  // namespace

XTRM_PathResolver::~XTRM_PathResolver() = default;

std::shared_ptr<XTRM_PathResolver> XTRM_SetPathResolver(std::shared_ptr<XTRM_PathResolver> resolver)
{
    std::lock_guard<std::mutex> hold(ResolverLock());
    std::swap(Installed(), resolver);
    return resolver;
}

std::shared_ptr<XTRM_PathResolver> XTRM_GetPathResolver()
{
    std::lock_guard<std::mutex> hold(ResolverLock());
    return Installed();
}
