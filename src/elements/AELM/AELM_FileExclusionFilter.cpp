/*
 * Decides whether a path is left out of archiving, from a configured list and a built-in one. The
 * constructor parses both into three groups: file names, folders and compiled expressions, each
 * entry with optional attribute conditions. IsExcluded tries the groups in that order, and the
 * first file or folder whose text matches settles the answer, so the order of parsing matters.
 */
#include "AELM/AELM_FileExclusionFilter.h"

#include <boost/regex.hpp>

#include <locale>

#include "CNFG/CNFG_RegNamedValue.h"
#include "FLSY/FLSY_BackupFactory.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_PathName.h"
#include "private/iAELM_Log.h"

class iAELM_CompiledExpression {
public:
    explicit iAELM_CompiledExpression(const wchar_t* text)
    {
        // The locale has to be set before assign: imbue drops an expression already held, and the
        // character classes are compiled for the locale in force at that moment.
        m_regex.imbue(Locale());
        m_regex.assign(text, boost::regex_constants::normal);
    }
    // This searches anywhere in the path, so an expression that must reach the end of it needs its
    // own $.
    bool IsFoundIn(const std::wstring& path) const { return boost::regex_search(path, m_regex); }

private:
    // The character classes of the expressions are those of C.UTF-8,
    // whatever the process's locale.
    static std::locale Locale()
    {
        try {
            // The constructor throws when the system lacks this locale; the classic one then takes
            // its place instead of the filter failing.
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }

    boost::wregex m_regex;
};

namespace {

constexpr const wchar_t* kFile = L"AELM_FileExclusionFilter";
constexpr uint32_t kHidden = 2;
constexpr uint32_t kSystem = 4;

// Backslashes stand for themselves; in the expressions a doubled one
// matches one backslash of the path. An NFS rename leftover is a whole
// name (.nfs and hex digits), never the end of a longer one.
const AELM_NamedExclusionPattern kPatterns[] = {
    {L"ousel.metadata", LR"(~~[0123456789abcdef]+_[0123456789abcdef]+_[0123456789abcdef]+F$)", 2},
    {L"morrant.impotemp", LR"(\\\.nfs[0123456789ABCDEF]+$)", 2},
    {L"morrant.temp.subpage.jt", LR"(\\System\\SubPages\\.+#\d+\.jt$)", 2},
    {L"morrant.temp.impo.jt", LR"(\\System\\OutputImpositions\\.+#\d+_L\d+\.jt$)", 2},
    {L"morrant.temp.userfolder.jt", LR"(\\UserDefinedFolders\\.+#\d+\.jt$)", 2},
    {L"morrant.temp.hotfolder.jt", LR"(\\HotFolders\\Processed\\.+#\d+\.jt$)", 2},
    {L"apple.double.orphan", LR"(\\\._.+$)", 3},
    {nullptr, nullptr, 0},
};

// Four forms occur here: ...\name\... is a folder at any depth, name\... a folder below the root,
// %name% a row of kPatterns, and the rest are endings of file paths. Letters after a colon are
// attribute conditions.
const wchar_t kBuiltIn[] =
    LR"(.DS_Store:H;System\SubPageThumbnails\ThumbCache\...;Thumbs.db:SH;System\PreflightLocalizedReports\...;)"
    LR"(System\SubPagesWorking\...;System\SubPageThumbnailsWorking\...;System\ForDeletion\...;)"
    LR"(System\OutputImpositions\...;Control\active.jdf;...\.thumbnail\THUMBCACHE\...;.HSancillary;.HSicon;)"
    LR"(%ousel.metadata%;%morrant.impotemp%;%morrant.temp.subpage.jt%;%morrant.temp.impo.jt%;)"
    LR"(%morrant.temp.userfolder.jt%;%morrant.temp.hotfolder.jt%;...\.AppleDouble\...;System\GavletCache\...;)"
    LR"(%apple.double.orphan%:H;)";

// H, S, -H, -S in any order, each letter once.
bool ParseAttributes(const std::wstring& specification, uint32_t& mask, uint32_t& value)
{
    mask = 0;
    value = 0;
    wchar_t previous = 0;
    for (wchar_t c : specification) {
        const uint32_t bit = c == L'H' || c == L'h' ? kHidden : c == L'S' || c == L's' ? kSystem : 0;
        // The mask collects the letters named, the value those without a minus. S-H gives mask 6
        // and value 4. A repeated letter fails this test and is refused by the branch below.
        if (bit != 0 && (mask & bit) == 0) {
            mask |= bit;
            value |= previous == L'-' ? 0 : bit;
        } else if (c != L'-' || previous == L'-') {
            return false;
        }
        previous = c;
    }
    return true;
}

bool EndsWith(const std::wstring& text, const std::wstring& end)
{
    return end.size() <= text.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool StartsWithFolderMark(const std::wstring& entry)
{
    // The length test comes first because entry[3] must exist.
    return entry.size() >= 4 && entry.compare(0, 3, L"...") == 0 && LFIL_IsSeparator(entry[3]);
}

bool EndsWithFolderMark(const std::wstring& entry)
{
    return entry.size() >= 4 && EndsWith(entry, L"...") && LFIL_IsSeparator(entry[entry.size() - 4]);
}

// Whether the folder occurs in the path as whole names with something
// below it: where it starts a name (or the path) and a separator follows.
bool HoldsFolder(const std::wstring& path, const std::wstring& folder)
{
    if (folder.empty()) {
        return false;
    }
    // A folder text that begins with a separator starts a name by itself; others need a separator,
    // or the start of the path, before them.
    const bool startsAtName = LFIL_IsSeparator(folder.front());
    // An occurrence that fails does not end the search, as a later one may fit. System\ForDeletion
    // is found in D:\a\System\ForDeletion\x.pdf, but not in D:\a\System\ForDeletionOld\x.pdf.
    for (size_t at = path.find(folder); at != std::wstring::npos; at = path.find(folder, at + 1)) {
        const size_t end = at + folder.size();
        const bool nameStart = startsAtName || at == 0 || LFIL_IsSeparator(path[at - 1]);
        if (nameStart && end < path.size() && LFIL_IsSeparator(path[end])) {
            return true;
        }
    }
    return false;
}

}  // namespace

AELM_FileExclusionFilter::AELM_FileExclusionFilter(const std::wstring& rootFolder)
{
    CNFG_RegNamedValue<RWWString> excludeFiles(
        L"Archiver", L"ExcludeFiles", RWWString(),
        L"A path-type list of files and/or directories - a directory name must end in '\\...' - to exclude from "
        L"archiving and unconditionally delete in purge. Optionally add :S, :SH, :H to a file entry to specify "
        L"system, hidden attribute required.",
        true);
    // Configured entries come before the built-in ones and so win: a configured Thumbs.db is met
    // before the built-in Thumbs.db:SH, and its own conditions decide.
    ParseList(rootFolder, excludeFiles.Value().std());
    ParseList(rootFolder, kBuiltIn);
}

AELM_FileExclusionFilter::~AELM_FileExclusionFilter() = default;

const wchar_t* AELM_FileExclusionFilter::BuiltInList() { return kBuiltIn; }

const AELM_NamedExclusionPattern* AELM_FileExclusionFilter::NamedPatterns() { return kPatterns; }

void AELM_FileExclusionFilter::ParseList(const std::wstring& root, std::wstring text)
{
    while (!text.empty()) {
        const size_t end = text.find(L';');
        std::wstring entry = text.substr(0, end);
        // At the last entry end is npos, and npos + 1 would wrap to 0, erase nothing and loop for
        // ever. A closing semicolon leaves the text empty and adds no entry.
        text.erase(0, end == std::wstring::npos ? text.size() : end + 1);
        ParseEntry(root, entry);
    }
}

void AELM_FileExclusionFilter::ParseEntry(const std::wstring& root, std::wstring entry)
{
    if (!entry.empty() && LFIL_IsSeparator(entry.front())) {
        if (entry.size() == 1) {
            iAELM_Log('W', kFile, __LINE__, L"Empty path in exclude filter list.");
            return;
        }
        entry.erase(0, 1);
    }
    uint32_t mask = 0;
    uint32_t value = 0;
    // The first colon starts the attributes, so an entry cannot carry a drive letter: C:\tmp\...
    // is dropped with the warning.
    const size_t colon = entry.find(L':');
    if (colon != std::wstring::npos) {
        if (!ParseAttributes(entry.substr(colon + 1), mask, value)) {
            iAELM_Log('W', kFile, __LINE__, L"Ignoring filter '" + entry + L"' with invalid attribute specification");
            return;
        }
        entry.erase(colon);
    }
    if (entry.size() > 1 && entry.front() == L'%' && entry.back() == L'%') {
        const std::wstring name = entry.substr(1, entry.size() - 2);
        for (const AELM_NamedExclusionPattern* row = kPatterns; row->name != nullptr; ++row) {
            if (name == row->name) {
                m_expressions.push_back({std::make_shared<const iAELM_CompiledExpression>(row->expression), mask, value,
                                         row->fileSystemKind});
                iAELM_VERBOSE(L"Archiver will exclude all files matching expression '" << row->expression << L"'.");
                break;
            }
        }
        // An entry in percent signs ends here even when no row has its name, so it is not taken
        // for a path.
        return;
    }
    // This test has to precede the next one, which such an entry would pass too and then be joined
    // to the root. More than 8 characters leave a name between the two marks: ...\.AppleDouble\...
    // yields .AppleDouble.
    if (entry.size() > 8 && StartsWithFolderMark(entry) && EndsWithFolderMark(entry)) {
        const std::wstring rest = entry.substr(4, entry.size() - 8);
        m_folders.push_back({rest, mask, value});
        iAELM_VERBOSE(L"Archiver will exclude all files in sub-directory '" << rest << L"' and below.");
        return;
    }
    if (entry.size() >= 5 && EndsWithFolderMark(entry)) {
        const std::wstring joined =
            LFIL_CombinePath(root.c_str(), entry.substr(0, entry.size() - 4).c_str(), L'\\').std();
        m_folders.push_back({joined, mask, value});
        iAELM_VERBOSE(L"Archiver will exclude all files in directory '" << joined << L"' and below.");
        return;
    }
    // File entries match on the end of the path, so a single letter would exclude each file whose
    // name ends in it.
    if (entry.size() < 2) {
        iAELM_Log('W', kFile, __LINE__, L"Invalid path '" + entry + L"' in exclude filter list.");
        return;
    }
    m_files.push_back({entry, mask, value});
    iAELM_VERBOSE(L"Archiver will exclude file '" << entry << L"' in any job directory.");
}

bool AELM_FileExclusionFilter::IsExcluded(const std::wstring& path, uint32_t attributes) const
{
    for (const AELM_ExclusionEntry& file : m_files) {
        if (EndsWith(path, file.text)) {
            // A text match is final even when the attributes do not fit: the folders and
            // expressions are then not tried.
            return file.IsSatisfiedBy(attributes);
        }
    }
    for (const AELM_ExclusionEntry& folder : m_folders) {
        // A folder with a UNC path is also tested as a real parent of the path, beside the search
        // for its text.
        const bool under = LFIL_IsUNCPath(folder.text.c_str()) && LFIL_IsPathUnder(path.c_str(), folder.text.c_str());
        if (under || HoldsFolder(path, folder.text)) {
            return folder.IsSatisfiedBy(attributes);
        }
    }
    for (const AELM_ExclusionExpression& expression : m_expressions) {
        // Here the attributes are part of the match, so an expression they rule out lets the next
        // one try. The file system kind is asked only after a match, and its answer is final.
        if (expression.IsSatisfiedBy(attributes) && expression.expression->IsFoundIn(path)) {
            return FLSY_BackupFactory::GetFileSystemKind(path.c_str()) == expression.fileSystemKind;
        }
    }
    return false;
}
