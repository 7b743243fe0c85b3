#include "private/iPFIL_OtherMacShare.h"

iPFIL_OtherMacShare::iPFIL_OtherMacShare(iPFIL_FileServer* server, const RWWString& macShareName,
                                         const RWWString& localPath, std::shared_ptr<iPFIL_NTShare> boundShare)
    : iPFIL_MacShare(server, macShareName, localPath), m_boundShare(std::move(boundShare))
{
}
