#include "private/iPFIL_FolderAlias.h"

#include "private/iPFIL_FileServer.h"
#include "private/iPFIL_LocationTranslator.h"
#include "private/iPFIL_NTShare.h"
#include "private/iPFIL_Names.h"

bool iPFIL_IsInside(const RWWString& inner, const RWWString& outer)
{
    const std::wstring& i = inner.std();
    const std::wstring& o = outer.std();
    if (o.size() <= 2 || i.size() <= 2 || o.size() > i.size()) {
        return false;
    }
    if (!iPFIL_EqualIgnoringCase(i.substr(0, o.size()), o)) {
        return false;
    }
    return o.size() == i.size() || o.back() == L'\\' || i[o.size()] == L'\\';
}

iPFIL_FolderAlias::iPFIL_FolderAlias(iPFIL_FileServer* server, const RWWString& name, const RWWString& localPath)
    : PFIL_Location(localPath, PlainTag()), m_server(server), m_name(name)
{
}

iPFIL_FolderAlias::~iPFIL_FolderAlias() = default;

bool iPFIL_FolderAlias::GetServerName(RWWString& out, PFIL::idlLocationKind kind) const
{
    return m_server->GetName(out, iPFIL_SideOfKind(kind));
}

std::shared_ptr<iPFIL_NTShare> iPFIL_FolderAlias::GetStandardShare() const
{
    std::vector<std::shared_ptr<iPFIL_NTShare>> standard;
    m_server->GetStandardNTShares(standard);
    for (const auto& share : standard) {
        if (iPFIL_IsInside(m_path, share->GetLocalPathOfShare())) {
            return share;
        }
    }
    std::shared_ptr<iPFIL_FolderAlias> found = m_server->GetLastErrorCode() != 0
                                                   ? m_server->FindShare(m_name, iPFIL_NTShareKind)
                                                   : m_server->FindShareByLocalPath(m_path, iPFIL_NTShareKind);
    return std::static_pointer_cast<iPFIL_NTShare>(found);
}
