#include "private/iPFIL_MacShare.h"

iPFIL_MacShare::iPFIL_MacShare(iPFIL_FileServer* server, const RWWString& volumeName, const RWWString& localPath)
    : iPFIL_FolderAlias(server, volumeName, localPath)
{
}
