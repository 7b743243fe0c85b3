#include "PQMW/PQMW_ArchiveExtension.h"

#include "win32/Win32CodePage.h"

namespace {

bool IsPlainHostName(const std::wstring& server)
{
    if (server.empty() || server.front() == L'-') return false;
    for (wchar_t c : server) {
        const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                           c == L'.' || c == L'-' || c == L'_';
        if (!plain) return false;
    }
    return true;
}

// The text as one word of a POSIX shell: single quotes, each quote of
// the text written as '\''.
std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace

bool PQMW_BuildArchiveExtensionCall(const std::wstring& server, const std::wstring& localPath, std::string& script,
                                    std::vector<std::string>& arguments)
{
    if (!IsPlainHostName(server)) return false;
    script = "/tobrin/version/scripts/add_arch_ext.sh " + ShellQuoted(PlatformWideToUtf8(localPath));
    // The empty quoted string in front of the script path is what the front
    // end has always received; its shell drops it.
    arguments = {"rsh", PlatformWideToUtf8(server), "-l", "tobroot", "\"\"" + script};
    return true;
}
