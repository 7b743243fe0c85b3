#include "XTRM/XTRM_PathForms.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Messages.h"
#include "LCMN/LCMN_DebugLog.h"
#include "STRG/STRG_functions.h"
#include "XTRM/XTRM_Diagnostics.h"
#include "XTRM/XTRM_PathResolver.h"
#include "diag/DIAG_Assert.h"
#include "diag/DIAG_Functions.h"
#include "netapi/NetApi.h"
#include "private/iXTRM_Failure.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kWideFile[] = L"XTRM_PathForms";

const unsigned char kSeparatorByte = 0x2F;

// The private-use characters that stand for what Windows names cannot hold.
const wchar_t kEscapedSlash = 0xF022;
const wchar_t kLoneBackslash = 0xF026;
const wchar_t kTrailingSpace = 0xF028;
const wchar_t kTrailingPeriod = 0xF029;

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Each byte as the character of the same value.
std::wstring ByteCharacters(const RWCString& bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    return std::wstring(b, b + bytes.length());
}

bool AllBelow256(const std::wstring& text)
{
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return static_cast<unsigned long>(c) < 256; });
}

// A character a PDF path byte (or a character below 256) stands for in a
// Windows name.
wchar_t WindowsCharacter(wchar_t c)
{
    if (c < 0x20) {
        return static_cast<wchar_t>(0xF000 + c);
    }
    switch (c) {
    case L'"':
        return 0xF020;
    case L'*':
        return 0xF021;
    case L'<':
        return 0xF023;
    case L'>':
        return 0xF024;
    case L'?':
        return 0xF025;
    case L'\\':
        return kLoneBackslash;
    case L'|':
        return 0xF027;
    case 0xF0:
        return 0xF02A;
    default:
        return c;
    }
}

// The path bytes of a text whose separator is the given character: one
// byte per character when every character is below 256, else the wide
// form. A wide character whose high byte is the separator byte could not be
// read back and is refused.
RWCString PathBytes(const std::wstring& text, wchar_t separator, const RWWString& whole)
{
    std::string bytes;
    if (AllBelow256(text)) {
        bytes.reserve(text.size());
        for (wchar_t c : text) {
            bytes.push_back(c == separator ? '/' : static_cast<char>(c));
        }
        return RWCString(bytes);
    }
    bytes.reserve(2 * text.size() + 2);
    bytes.push_back(static_cast<char>(0xFE));
    bytes.push_back(static_cast<char>(0xFF));
    for (wchar_t c : text) {
        if (c == separator) {
            bytes.push_back(static_cast<char>(kSeparatorByte));
            continue;
        }
        if ((static_cast<unsigned long>(c) >> 8) == kSeparatorByte) {
            RWWString text = L"The path cannot be stored in a job ticket: it holds a character from U+2F00 to "
                             L"U+2FFF: " +
                             whole;
            iXTRM_Failure::Throw(kWideFile, __LINE__, COMN_MSG_GENERAL_ERROR, text, {whole});
        }
        for (char16_t unit : PlatformWideToUtf16(std::wstring(1, c))) {
            bytes.push_back(static_cast<char>(unit >> 8));
            bytes.push_back(static_cast<char>(unit & 0xFF));
        }
    }
    return RWCString(bytes);
}

// Whether the network calls know a server of that name.
bool ServerKnown(const std::wstring& name)
{
    LPBYTE info = nullptr;
    NET_API_STATUS status = NetServerGetInfo(const_cast<LPWSTR>(name.c_str()), 100, &info);
    if (info != nullptr) {
        NetApiBufferFree(info);
    }
    return status == NERR_Success;
}

bool ResolveVolume(const RWWString& volume, RWWString& uncRoot)
{
    std::shared_ptr<XTRM_PathResolver> resolver = XTRM_GetPathResolver();
    return resolver != nullptr && resolver->ResolveMacVolume(uncRoot, volume);
}

// The path "\first\rest" made a drive path, the UNC path of a volume, share
// or known server, or left as it is.
void ResolveFirstComponent(std::wstring& path)
{
    if (path.size() <= 2 || path[0] != L'\\') {
        return;
    }
    if (IsAsciiLetter(path[1]) && path[2] == L'\\') {
        path.erase(0, 1);
        path.insert(1, 1, L':');
        return;
    }
    size_t second = path.find(L'\\', 1);
    if (path[1] == L'\\' || path[2] == L'\\' || second == std::wstring::npos) {
        return;
    }
    RWWString first(path.substr(1, second - 1));
    RWWString root;
    if (ResolveVolume(first, root) || XTRM_LocalShareToUNC(first, root)) {
        path.replace(0, second, root.std());
    } else if (second + 1 < path.size() && ServerKnown(first.std())) {
        path.insert(0, 1, L'\\');
    }
}

}  // namespace

RWWString XTRM_BackslashesToSlashes(const RWWString& path) { return STRG_ReplaceAll(path, L'\\', L'/'); }

RWWString XTRM_SlashesToBackslashes(const RWWString& path) { return STRG_ReplaceAll(path, L'/', L'\\'); }

RWCString XTRM_WindowsPathToPDFPath(const RWWString& windowsPath, bool dropUNCSlash)
{
    const std::wstring& path = windowsPath.std();
    if (path.size() > 2 && path[2] == L'\\' && path[1] == L':' && IsAsciiLetter(path[0])) {
        return PathBytes(L"\\" + path.substr(0, 1) + path.substr(2), L'\\', windowsPath);
    }
    bool unc = path.size() > 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\';
    // /C/share would read back as the drive C:.
    bool oneLetterServer = unc && path[3] == L'\\';
    if (unc && dropUNCSlash && !oneLetterServer) {
        return PathBytes(path.substr(1), L'\\', windowsPath);
    }
    return PathBytes(path, L'\\', windowsPath);
}

RWCString XTRM_MacPathToPDFPath(const RWWString& macPath)
{
    if (!AllBelow256(macPath.std())) {
        DIAG_OnPreconditionFailure(L"STRG_IsNarrow( macWidePath.data() )", nullptr, kWideFile, __LINE__);
        return RWCString();
    }
    const std::string bytes = macPath.toAscii().std();
    std::string out;
    size_t i = 0;
    bool afterColon = false;
    if (!bytes.empty() && bytes[0] == ':') {
        afterColon = true;
        i = 1;
    } else {
        out.push_back('/');
    }
    for (; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '/') {
            out += "\\/";
        } else if (c == ':') {
            out += afterColon ? "../" : "/";
        } else {
            out.push_back(c);
        }
        afterColon = c == ':';
    }
    return RWCString(out);
}

RWCString XTRM_UnixPathToPDFPath(const RWWString& unixPath) { return PathBytes(unixPath.std(), L'/', unixPath); }

RWWString XTRM_PDFPathToWide(const RWCString& pdfPath)
{
    const auto* b = reinterpret_cast<const unsigned char*>(pdfPath.data());
    size_t n = pdfPath.length();
    bool big = n > 2 && b[0] == 0xFE && b[1] == 0xFF;
    bool little = n > 2 && b[0] == 0xFF && b[1] == 0xFE;
    if (!big && !little) {
        return RWWString(ByteCharacters(pdfPath));
    }
    std::u16string units;
    units.reserve(n / 2);
    for (size_t i = 2; i < n;) {
        if (b[i] == kSeparatorByte) {
            units.push_back(u'/');
            ++i;
            continue;
        }
        unsigned first = b[i];
        unsigned second = i + 1 < n ? b[i + 1] : 0;
        units.push_back(static_cast<char16_t>(big ? (first << 8) | second : first | (second << 8)));
        i += 2;
    }
    return RWWString(PlatformUtf16ToWide(units));
}

RWWString XTRM_PDFPathToUnixPath(const RWCString& pdfPath) { return XTRM_PDFPathToWide(pdfPath); }

RWWString XTRM_PDFPathToWindowsPath(const RWCString& pdfPath)
{
    const std::wstring in = XTRM_PDFPathToWide(pdfPath).std();
    std::wstring out;
    out.reserve(in.size() + 2);
    size_t componentStart = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        wchar_t c = in[i];
        wchar_t previous = i > 0 ? in[i - 1] : 0;
        if (c == L'/' && previous == L'\\') {
            out.back() = kEscapedSlash;
            continue;
        }
        if (c != L'/') {
            out.push_back(static_cast<unsigned long>(c) < 256 ? WindowsCharacter(c) : c);
            continue;
        }
        if (previous == L' ') {
            out.back() = kTrailingSpace;
        } else if (previous == L'.' && in[componentStart] != L'.') {
            out.back() = kTrailingPeriod;
        }
        out.push_back(L'\\');
        componentStart = i + 1;
    }
    if (!in.empty() && in.back() == L' ') {
        out.back() = kTrailingSpace;
    } else if (!in.empty() && in.back() == L'.') {
        out.back() = kTrailingPeriod;
    }
    ResolveFirstComponent(out);
    LCMN_DEBUG_LOG(XTRM_DiagnosticControl(), LCMN_DebugVerbose, kWideFile, __LINE__,
                   L"Path \"" << ByteCharacters(pdfPath) << L"\" is converted to \"" << out << L"\"");
    return RWWString(out);
}

RWWString XTRM_PDFPathToMacPath(const RWCString& pdfPath)
{
    const std::wstring in = XTRM_PDFPathToWide(pdfPath).std();
    std::wstring out;
    size_t i = 0;
    if (!in.empty() && in[0] == L'/') {
        i = 1;
    } else {
        out.push_back(L':');
    }
    bool componentStart = true;
    while (i < in.size()) {
        wchar_t c = in[i];
        if (c == L'\\' && i + 1 < in.size() && in[i + 1] == L'/') {
            out.push_back(L'/');
            i += 2;
            componentStart = false;
        } else if (componentStart && in.compare(i, 3, L"../") == 0) {
            out.push_back(L':');
            i += 3;
        } else {
            out.push_back(c == L'/' ? L':' : c);
            componentStart = c == L'/';
            ++i;
        }
    }
    return RWWString(out);
}

bool XTRM_LocalShareToUNC(const RWWString& shareName, RWWString& uncPath)
{
    std::shared_ptr<XTRM_PathResolver> resolver = XTRM_GetPathResolver();
    if (shareName.length() == 0 || resolver == nullptr) {
        return false;
    }
    RWWString computer = DIAG_GetComputerName();
    try {
        if (!resolver->IsServerShare(computer, shareName)) {
            return false;
        }
    } catch (const COMN_Exception&) {
        return false;
    }
    uncPath = RWWString(L"\\\\" + computer.std() + L"\\" + shareName.std());
    return true;
}

void XTRM_FreeFileSpecStrings(t_JTFileSpec* spec)
{
    if (spec == nullptr) {
        return;
    }
    for (char** bytes :
         {&spec->spec, &spec->fileSystem, &spec->fSpec, &spec->macSpec, &spec->dosSpec, &spec->unixSpec}) {
        std::free(*bytes);
        *bytes = nullptr;
    }
    spec->specLength = 0;
    spec->fSpecLength = 0;
    spec->macSpecLength = 0;
    spec->dosSpecLength = 0;
    spec->unixSpecLength = 0;
}
