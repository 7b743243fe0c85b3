/*
 * Converts a t_JTJTFile record into an object and back. The constructor copies the parts of the
 * record it does not interpret into m_image, then reads the file name or the dictionary of files
 * per colorant, the file type, the plane orders and the extension keys into members. Setters work
 * on those members, and WriteTo empties the target record, restores the image and adds the
 * members. A single file name and a files dictionary exclude each other. Specifications that
 * cannot be read are kept as raw strings so that WriteFile can put them back.
 */
#include "XTRM/XTRM_JTFile.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_EnumTexts.h"
#include "XTRM/XTRM_Extension.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_OptionDicts.h"
#include "XTRM/XTRM_PathForms.h"
#include "diag/DIAG_Assert.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_OptionRows.h"
#include "private/iXTRM_RecordRules.h"
#include "private/iXTRM_SlotWriters.h"

const wchar_t XTRM_JTFile::kMarksEmbeddedName[] = L"Marks embedded in the job ticket";

namespace {

using namespace iXTRM_OptionRows;

const char kFile[] = "XTRM_JTFile";
const wchar_t kWideFile[] = L"XTRM_JTFile";

// Keys that the registry reads and writes by itself; a third item in a row is the default. The
// constants after the table name the keys that ReadOwnKeys and WriteTo handle by hand, such as
// GUIDs and nested lists.
const XTRM_OptionKey kKeys[] = {
    {"KVR_OriginalFileName", String},
    Sub<XTRM_PageInfoArray>("KVR_PageInfo"),
    {"KVR_NormalizeDeleteSource", Bool, False},
    {"KVR_CrossedOutPage", Bool, False},
    {"KVR_PageExpectedSourceSpaceProfiles", PathArray},
    {"KVR_UnresolvedPreflightErrors", Int},
    {"KVR_UnresolvedPreflightWarnings", Int},
    {"KVR_EnfocusPreflightProfiles", PathArray},
    {"KVR_VeskPreflightProfiles", PathArray},
    {"KVR_XTRM", Bool, True},
    {"KVR_PreflightReportName", String},
    Sub<XTRM_SourcePageArray>("KVR_SourcePages"),
    {"KVR_FullGenerationRequired", Bool, False},
    {"KVR_PDFPreflightReportName", String},
    {"KVR_OutputElementId", Int},
    {"KVR_PreflightReportElementId", Int},
    {"KVR_OutputPS_DCSSeparations", StringArray},
};

const char kSourceElementId[] = "KVR_SourceElementId";
const char kCompositeColors[] = "KVR_CompositeColors";
const char kSubPagePaintedColorants[] = "KVR_SubPagePaintedColorants";
const char kPageUnexpectedColorSpaces[] = "KVR_PageUnexpectedColorSpaces";
const char kSubPageElementId[] = "KVR_SubPageElementId";
const char kDeltaCacheState[] = "KVR_DeltaCacheState";
const char kJobId[] = "KVR_JobId";

// A counted string of a specification: present when it has bytes.
bool HasBytes(const char* bytes, int32_t length) { return bytes != nullptr && length > 0; }

RWCString Bytes(const char* bytes, int32_t length)
{
    return HasBytes(bytes, length) ? RWCString(bytes, static_cast<size_t>(length)) : RWCString();
}

// What a file specification names: the flavour of the first string that
// can be read, and its bytes.
struct Interpreted {
    int32_t flavour = XTRM_JTFile::kFlavourNone;
    RWCString text;
};

// The order of the tests is the precedence: a specification with both a DOS and a Mac string
// yields the DOS one. When nothing fits, the result is kFlavourNone with an empty text, and the
// log tells whether a file system was named or no string was there.
Interpreted Interpret(const t_JTFileSpec& spec)
{
    if (HasBytes(spec.spec, spec.specLength)) {
        return {XTRM_JTFile::kFlavourSimple, Bytes(spec.spec, spec.specLength)};
    }
    if (HasBytes(spec.dosSpec, spec.dosSpecLength)) {
        return {XTRM_JTFile::kFlavourDos, Bytes(spec.dosSpec, spec.dosSpecLength)};
    }
    if (HasBytes(spec.fSpec, spec.fSpecLength) && spec.fileSystem == nullptr) {
        return {XTRM_JTFile::kFlavourF, Bytes(spec.fSpec, spec.fSpecLength)};
    }
    if (HasBytes(spec.macSpec, spec.macSpecLength)) {
        return {XTRM_JTFile::kFlavourMac, Bytes(spec.macSpec, spec.macSpecLength)};
    }
    if (HasBytes(spec.unixSpec, spec.unixSpecLength)) {
        return {XTRM_JTFile::kFlavourUnix, Bytes(spec.unixSpec, spec.unixSpecLength)};
    }
    if (spec.fileSystem != nullptr) {
        iXTRM_Log('W',
                  RWWString(L"The JTFile->FileSpec is specifying \"") + RWWString(spec.fileSystem, RWWString::ascii) +
                      L"\" and no DOS, Mac or Unix path. It is not possible to interpret the given filename, so no "
                      L"file name will be retrieved.",
                  kWideFile, __LINE__);
    } else {
        iXTRM_Log('W', L"JTFile->FileSpec has no filename specified.", kWideFile, __LINE__);
    }
    return {};
}

XTRM_JTFile::KeptSpecification Keep(const t_JTFileSpec& s)
{
    return {Bytes(s.spec, s.specLength),       s.fileSystem != nullptr ? RWCString(s.fileSystem) : RWCString(),
            Bytes(s.fSpec, s.fSpecLength),     Bytes(s.macSpec, s.macSpecLength),
            Bytes(s.dosSpec, s.dosSpecLength), Bytes(s.unixSpec, s.unixSpecLength)};
}

void SetSpecString(char*& bytes, int32_t& length, const RWCString& value);

// Writes back the strings that were present and leaves the other fields untouched, so the
// specification should be zeroed beforehand. The file system has no length field and goes in as a
// plain name.
void WriteKept(t_JTFileSpec& spec, const XTRM_JTFile::KeptSpecification& kept)
{
    auto put = [](char*& bytes, int32_t& length, const RWCString& value) {
        if (!value.isNull()) {
            SetSpecString(bytes, length, value);
        }
    };
    put(spec.spec, spec.specLength, kept.spec);
    put(spec.fSpec, spec.fSpecLength, kept.f);
    put(spec.macSpec, spec.macSpecLength, kept.mac);
    put(spec.dosSpec, spec.dosSpecLength, kept.dos);
    put(spec.unixSpec, spec.unixSpecLength, kept.unixSpec);
    if (!kept.fileSystem.isNull()) {
        spec.fileSystem = iXTRM_CopyName(kept.fileSystem);
    }
}

// A DOS string that already is a Windows path (C:\x or \\srv\x) is taken
// as it stands; any other goes through the PDF path form.
RWWString WindowsPath(const Interpreted& found)
{
    const RWCString& t = found.text;
    // A length above 2 lets the test look at three characters. C:\x passes as a letter, a colon
    // and a backslash; C:x fails at the third character and is converted as a PDF path.
    if (found.flavour == XTRM_JTFile::kFlavourDos && t.length() > 2) {
        auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
        if ((letter(t[0]) && t[1] == ':' && t[2] == '\\') || (t[0] == '\\' && t[1] == '\\' && letter(t[2]))) {
            return RWWString(t.data(), RWWString::ascii);
        }
    }
    return XTRM_PDFPathToWindowsPath(t);
}

std::vector<RWCString> ReadNames(const XTRM_PDFArray& array)
{
    std::vector<RWCString> names;
    RWCString name;
    for (uint32_t i = 0; array.GetNarrowString(i, name); ++i) {
        names.push_back(name);
    }
    return names;
}

XTRM_JTFile::NameLists ReadNameLists(const XTRM_PDFArray& array)
{
    XTRM_JTFile::NameLists lists;
    XTRM_PDFArray inner{PDFHandle{}};
    for (uint32_t i = 0; array.GetArray(i, inner); ++i) {
        lists.push_back(ReadNames(inner));
    }
    return lists;
}

// Strings (type 2) with two zero bytes after their bytes.
XTRM_CArrayPtr NarrowStringArray(const std::vector<RWCString>& names)
{
    XTRM_CArrayPtr array = XTRM_NewCArray(static_cast<int32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        const RWCString& name = names[i];
        iXTRM_SetStringSlot(array->theValues[i], kPDFString, iXTRM_DoubleNulCopy(name.data(), name.length()),
                            static_cast<int32_t>(name.length()));
    }
    return array;
}

// One array (type 4) of strings per sub-page.
XTRM_CArrayPtr NestedStringArray(const XTRM_JTFile::NameLists& lists)
{
    XTRM_CArrayPtr array = XTRM_NewCArray(static_cast<int32_t>(lists.size()));
    for (size_t i = 0; i < lists.size(); ++i) {
        array->theValues[i].value.array = NarrowStringArray(lists[i]).release();
        array->theValues[i].type = kPDFArray;
    }
    return array;
}

// The list of a sub-page, grown with empty lists up to it.
std::vector<RWCString>& SubPage(XTRM_JTFile::NameLists& lists, size_t subPageIndex)
{
    // The position in the outer list is the sub-page number, hence the growth by index. The
    // returned reference is stale once the outer list grows again.
    if (lists.size() <= subPageIndex) {
        lists.resize(subPageIndex + 1);
    }
    return lists[subPageIndex];
}

// Overwrites the pointer without freeing what it held, so the field must be empty on entry;
// WriteTo sees to that by releasing and zeroing the record first. The length leaves out the
// terminating zero bytes.
void SetSpecString(char*& bytes, int32_t& length, const RWCString& value)
{
    bytes = iXTRM_DoubleNulCopy(value.data(), value.length());
    length = static_cast<int32_t>(value.length());
}

// Replaces the destination's item array with a copy of the source's.
void CopyItems(int32_t*& dest, int32_t& destCount, const int32_t* src, int32_t srcCount, size_t wordsPerItem)
{
    // The old array goes before the source is looked at, so dest and src must not be the same
    // array. The count stays 0 until the new data is in place.
    std::free(dest);
    dest = nullptr;
    destCount = 0;
    size_t n = iXTRM_Count(src, srcCount);
    if (n == 0) {
        return;
    }
    dest = static_cast<int32_t*>(COMN_Calloc(n, wordsPerItem * sizeof(int32_t), kFile, __LINE__));
    // Counts are in items, sizes in 32-bit words: 3 items of 2 words each copy 3 * 2 * 4 = 24
    // bytes.
    std::memcpy(dest, src, n * wordsPerItem * sizeof(int32_t));
    destCount = static_cast<int32_t>(n);
}

// specs and names are parallel arrays with one count, and either may be null. A negative count
// frees no elements, but the arrays still go. Pointers and count are cleared so that a second call
// finds nothing to free.
void FreeSpecs(t_JTFileSpec*& specs, char**& names, int32_t& count)
{
    size_t n = static_cast<size_t>(count > 0 ? count : 0);
    for (size_t i = 0; specs != nullptr && i < n; ++i) {
        XTRM_FreeFileSpecStrings(&specs[i]);
    }
    for (size_t i = 0; names != nullptr && i < n; ++i) {
        std::free(names[i]);
    }
    std::free(specs);
    std::free(names);
    specs = nullptr;
    names = nullptr;
    count = 0;
}

}  // namespace

XTRM_OptionTable XTRM_JTFile::Keys() { return XTRM_MakeOptionTable(kKeys); }

// Register runs before the record is checked, so an object built from a rejected record still has
// its KVR_XTRM value and counts as modified. The image is filled before the members, and WriteTo
// later works from these two without the caller's record.
XTRM_JTFile::XTRM_JTFile(const t_JTJTFile* pJTFile) : XTRM_RegisteredKeys(kFile, Keys())
{
    m_modified = true;
    Register();
    if (!iXTRM_CheckRecord(pJTFile, L"pJTFile", kWideFile, __LINE__)) {
        return;
    }
    const t_JTJTFile& record = *pJTFile;
    CopyRecord(&m_image.record, &record);
    // file takes precedence: when a record has both, the files dictionary is not read.
    if (record.file != nullptr) {
        ReadFile(*record.file);
    } else if (record.filesDictionary != nullptr) {
        ReadFilesDictionary(record);
    }
    if (HasBytes(record.fileType, record.fileTypeLength)) {
        SetFileType(XTRM_FileTypeValue(Bytes(record.fileType, record.fileTypeLength)));
    }
    size_t planes = iXTRM_Count(record.planeOrders, record.planeOrderCount);
    for (size_t i = 0; i < planes; ++i) {
        m_planeOrders.emplace_back(&record.planeOrders[i]);
    }
    ReadOwnKeys(record);
    m_modified = true;
}

XTRM_JTFile::XTRM_JTFile(const XTRM_JTFile& other) = default;

XTRM_JTFile& XTRM_JTFile::operator=(const XTRM_JTFile& other) = default;

XTRM_JTFile::~XTRM_JTFile() = default;

void XTRM_JTFile::AddPlaneOrder(const XTRM_PlaneOrder& planeOrder) { Append(m_planeOrders, planeOrder); }

void XTRM_JTFile::ClearPlaneOrders() { Clear(m_planeOrders); }

void XTRM_JTFile::ClearSubPagePaintedColorants() { Clear(m_paintedColorants); }

void XTRM_JTFile::ClearPageUnexpectedColorSpaces() { Clear(m_unexpectedColorSpaces); }

void XTRM_JTFile::AddSubPageElementId(const COMN_Guid& id) { Append(m_subPageElementIds, id); }

void XTRM_JTFile::ClearSubPageElementIds() { Clear(m_subPageElementIds); }

void XTRM_JTFile::AddDeltaCacheState(int32_t state) { Append(m_deltaCacheStates, state); }

void XTRM_JTFile::ClearDeltaCacheStates() { Clear(m_deltaCacheStates); }

void XTRM_JTFile::Register() { GetEntry<XTRM_ExtensionBool>("KVR_XTRM").SetValue(true); }

// kind selects the case: 0 is an ordinary specification, 1 stands for marks embedded in the job
// ticket, and any other number is taken as a file that follows the ticket. For kinds other than 0
// the specification strings are not looked at.
void XTRM_JTFile::ReadFile(const t_JTFileHolder& holder)
{
    if (holder.kind == 1) {
        m_flavour = kFlavourMarksEmbedded;
        SetFileName(kMarksEmbeddedName, false);
        // Must come after SetFileName, which resets m_holderKind to 0; the other way round
        // WriteFile would write the placeholder text as a real file name.
        m_holderKind = holder.kind;
        return;
    }
    if (holder.kind != 0) {
        m_flavour = kFlavourFollows;
        m_holderKind = holder.kind;
        iXTRM_Log('E', L"Warning: JTFile->FileSpec == \"Follows\" (file follows job ticket)", kWideFile, __LINE__);
        return;
    }
    Interpreted found = Interpret(holder.spec);
    m_flavour = found.flavour;
    if (found.flavour == kFlavourNone) {
        // Keeps the raw strings for WriteFile, which puts them back as long as neither a name nor
        // a files dictionary has been set since.
        m_unreadFile = Keep(holder.spec);
        iXTRM_Log('W',
                  L"The JobTicket contains a JTFile object but no recognizable filename. No filename was retrieved.",
                  kWideFile, __LINE__);
        return;
    }
    // Indexed by flavour, so the order here has to follow the flavour numbers. kFlavourNone has to
    // be ruled out before the lookup, as the return above does.
    static const uint16_t kFlags[] = {kSpecSimple, kSpecDos, kSpecF, kSpecMac, kSpecUnix};
    RWWString name = WindowsPath(found);
    // The native Mac or Unix path is kept beside the Windows one, because WriteSpecification
    // builds those strings from it and not from the Windows name.
    if (found.flavour == kFlavourMac) {
        m_macName = XTRM_PDFPathToMacPath(found.text);
    } else if (found.flavour == kFlavourUnix) {
        m_unixName = XTRM_PDFPathToUnixPath(found.text);
    }
    // The name first: the flags then say which key the file came from.
    SetFileName(name, false);
    // Assigned, not added: this drops the DOS flag that SetFileName may have set, so a file read
    // from a Unix string is written back with that string alone.
    m_specFlags = kFlags[found.flavour];
    if (!iXTRM_Verbose()) {
        return;
    }
    if (found.flavour == kFlavourMac || found.flavour == kFlavourUnix) {
        bool mac = found.flavour == kFlavourMac;
        iXTRM_Log('d',
                  RWWString(mac ? L"Using Mac-format filename = \"" : L"Using Unix-format filename = \"") +
                      (mac ? m_macName : m_unixName) + L"\" translated to NT-format name \"" + name + L"\".\n",
                  kWideFile, __LINE__);
    } else {
        iXTRM_Log('d', RWWString(L"Using NT-format filename = \"") + name + L"\".\n", kWideFile, __LINE__);
    }
}

void XTRM_JTFile::ReadFilesDictionary(const t_JTJTFile& record)
{
    size_t n =
        record.filesDictionaryNames != nullptr ? iXTRM_Count(record.filesDictionary, record.filesDictionaryCount) : 0;
    for (size_t i = 0; i < n; ++i) {
        Interpreted found = Interpret(record.filesDictionary[i]);
        const char* colorant = record.filesDictionaryNames[i];
        if (found.flavour == kFlavourNone || colorant == nullptr) {
            iXTRM_Log('W',
                      L"The JTFile object is pointing to a dictionary of pre-separated files (a file per colorant) "
                      L"but cannot recognized format flavor (i.e. DOS, Mac, or Unix). One or more filenames were not "
                      L"retrieved",
                      kWideFile, __LINE__);
            // Kept under its colorant for WriteFile. Without a colorant there is no key to keep it
            // under, and the entry is left out.
            if (colorant != nullptr) {
                m_unreadEntries[colorant] = Keep(record.filesDictionary[i]);
            }
            continue;
        }
        // The first entry that can be read sets the file's flavour.
        if (m_flavour == kFlavourNone) {
            m_flavour = found.flavour;
        } else if (found.flavour != m_flavour) {
            iXTRM_Log('W',
                      L"The JTFile object is pointing to a dictionary of pre-separated files (a file per colorant) "
                      L"but the filepaths are written using different platform flavors",
                      kWideFile, __LINE__);
        }
        if (found.flavour == kFlavourMac || found.flavour == kFlavourUnix) {
            iXTRM_Log('W',
                      RWWString(L"NT-flavor path is missing for colorant: ") + RWWString(colorant, RWWString::ascii) +
                          (found.flavour == kFlavourMac ? L". Found Mac-flavor path (using it to derive NT-path)."
                                                        : L". Found Unix-flavor path (using it to derive NT-path)."),
                      kWideFile, __LINE__);
        }
        AddFilesDictionaryEntry(colorant, WindowsPath(found), false);
    }
    if (iXTRM_Verbose()) {
        iXTRM_Log('d', L"JTFile object pointing to dictionary of pre-separated file", kWideFile, __LINE__);
    }
}

// Reads from the caller's record, not from m_image. The wrapper wants a non-const pointer, hence
// the cast. A key that is missing leaves its member as it was.
void XTRM_JTFile::ReadOwnKeys(const t_JTJTFile& record)
{
    XTRM_Extension extension(const_cast<JTExtension*>(&record.extension));
    m_registry.ReadAll(extension);
    if (extension.Has(kSourceElementId)) {
        m_sourceElementId = COMN_Guid(extension.GetNarrowString(kSourceElementId).data());
    }
    if (extension.Has(kCompositeColors)) {
        m_compositeColors = extension.GetNarrowString(kCompositeColors);
    }
    if (extension.Has(kSubPagePaintedColorants)) {
        m_paintedColorants = ReadNameLists(extension.GetArray(kSubPagePaintedColorants));
    }
    if (extension.Has(kPageUnexpectedColorSpaces)) {
        m_unexpectedColorSpaces = ReadNameLists(extension.GetArray(kPageUnexpectedColorSpaces));
    }
    if (extension.Has(kSubPageElementId)) {
        for (const RWCString& id : ReadNames(extension.GetArray(kSubPageElementId))) {
            m_subPageElementIds.emplace_back(id.data());
        }
    }
    if (extension.Has(kDeltaCacheState)) {
        for (const RWCString& state : ReadNames(extension.GetArray(kDeltaCacheState))) {
            m_deltaCacheStates.push_back(XTRM_DeltaCacheStateValue(state));
        }
    }
    if (extension.Has(kJobId)) {
        m_jobId = COMN_Guid(extension.GetNarrowString(kJobId).data());
    }
}

// Puts two conditions to Present: a name must be set, and no files dictionary may be, because an
// object describes its file in one form or the other.
RWWString XTRM_JTFile::GetFileName() const
{
    RWWString name = Present(m_fileName, HasFileName(), L"HasFileName()", __LINE__);
    return Present(name, !HasFilesDictionary(), L"!HasFilesDictionary()", __LINE__);
}

// Setting a name turns the object back into an ordinary file: holder kind 0 makes WriteFile write
// a specification again, whatever kind the record had before.
void XTRM_JTFile::SetFileName(const RWWString& path, bool dropUNCSlash)
{
    Change(m_fileName, Present(path, !HasFilesDictionary(), L"!HasFilesDictionary()", __LINE__));
    m_dropUNCSlash = dropUNCSlash;
    m_holderKind = 0;
    // In the simple form one string carries the path. In the others the DOS flag is added, because
    // the DOS string is derived from m_fileName, while the Mac and Unix strings come from members
    // of their own.
    if (m_specFlags != kSpecSimple) {
        m_specFlags |= kSpecDos;
    }
}

// m_dropUNCSlash belongs to the object, not to the entry, so the setting of the last call holds
// for each path that WriteFile converts.
void XTRM_JTFile::AddFilesDictionaryEntry(const RWCString& colorant, const RWWString& path, bool dropUNCSlash)
{
    const RWWString& checked = Present(path, !HasFileName(), L"!HasFileName()", __LINE__);
    Change(m_filesDictionary[colorant], checked);
    m_dropUNCSlash = dropUNCSlash;
}

// Gives the first entry and returns the position after it. With two entries this call yields the
// first; GetNextFilesDictionaryEntry with the returned position yields the second and returns the
// end of the map, which is where a caller has to stop.
XTRM_JTFile::FilesDictionaryPosition XTRM_JTFile::GetFirstFilesDictionaryEntry(RWCString& colorant,
                                                                               RWWString& path) const
{
    FilesDictionaryPosition first =
        Present(m_filesDictionary.begin(), HasFilesDictionary(), L"HasFilesDictionary()", __LINE__);
    return GetNextFilesDictionaryEntry(colorant, path, first);
}

// position names the entry to deliver, not the one delivered last. At the end of the map the
// failure is reported, and colorant and path keep what they held.
XTRM_JTFile::FilesDictionaryPosition XTRM_JTFile::GetNextFilesDictionaryEntry(RWCString& colorant, RWWString& path,
                                                                              FilesDictionaryPosition position) const
{
    if (position == m_filesDictionary.end()) {
        DIAG_OnPreconditionFailure(L"m_mapFilesDictionary.end() != itor", nullptr, kWideFile, __LINE__);
        return position;
    }
    colorant = position->first;
    path = position->second;
    return ++position;
}

// The caller passes its own condition text and line, so a report points at the public method and
// not at this helper. A sub-page that does not exist counts as 0 names.
size_t XTRM_JTFile::CountOf(const NameLists& lists, size_t subPageIndex, const wchar_t* condition, int line) const
{
    const std::vector<RWCString>* names = At(lists, subPageIndex, condition, line);
    return names != nullptr ? names->size() : 0;
}

RWCString XTRM_JTFile::NameOf(const NameLists& lists, size_t subPageIndex, size_t index,
                              const wchar_t* subPageCondition, const wchar_t* indexCondition, int line) const
{
    const std::vector<RWCString>* names = At(lists, subPageIndex, subPageCondition, line);
    if (names == nullptr) {
        return RWCString();
    }
    return ValueAt(*names, index, indexCondition, line);
}

size_t XTRM_JTFile::GetNumPaintedColorants(size_t subPageIndex) const
{
    return CountOf(m_paintedColorants, subPageIndex, L"subPageIndex < GetNumSubPagePaintedColorants()", __LINE__);
}

RWCString XTRM_JTFile::GetPaintedColorant(size_t subPageIndex, size_t colorantIndex) const
{
    return NameOf(m_paintedColorants, subPageIndex, colorantIndex, L"subPageIndex < GetNumSubPagePaintedColorants()",
                  L"colorantIndex < GetNumPaintedColorants( subPageIndex )", __LINE__);
}

std::vector<RWCString> XTRM_JTFile::GetPaintedColorants(size_t subPageIndex) const
{
    return ValueAt(m_paintedColorants, subPageIndex, L"subPageIndex < GetNumSubPagePaintedColorants()", __LINE__);
}

// Adding to sub-page 2 when no lists exist creates empty ones for 0 and 1. They are written as
// empty arrays, which keeps the positions of the later sub-pages right.
void XTRM_JTFile::AddPaintedColorant(size_t subPageIndex, const RWCString& name)
{
    Append(SubPage(m_paintedColorants, subPageIndex), name);
}

void XTRM_JTFile::SetPaintedColorants(size_t subPageIndex, const std::vector<RWCString>& names)
{
    Change(SubPage(m_paintedColorants, subPageIndex), names);
}

size_t XTRM_JTFile::GetNumUnexpectedColorSpaces(size_t subPageIndex) const
{
    return CountOf(m_unexpectedColorSpaces, subPageIndex, L"subPageIndex < GetNumPageUnexpectedColorSpaces()",
                   __LINE__);
}

RWCString XTRM_JTFile::GetUnexpectedColorSpace(size_t subPageIndex, size_t colorSpaceIndex) const
{
    return NameOf(m_unexpectedColorSpaces, subPageIndex, colorSpaceIndex,
                  L"subPageIndex < GetNumPageUnexpectedColorSpaces()",
                  L"colorSpaceIndex < GetNumUnexpectedColorSpaces( subPageIndex )", __LINE__);
}

std::vector<RWCString> XTRM_JTFile::GetUnexpectedColorSpaces(size_t subPageIndex) const
{
    return ValueAt(m_unexpectedColorSpaces, subPageIndex, L"subPageIndex < GetNumPageUnexpectedColorSpaces()",
                   __LINE__);
}

void XTRM_JTFile::AddUnexpectedColorSpace(size_t subPageIndex, const RWCString& name)
{
    Append(SubPage(m_unexpectedColorSpaces, subPageIndex), name);
}

void XTRM_JTFile::SetUnexpectedColorSpaces(size_t subPageIndex, const std::vector<RWCString>& names)
{
    Change(SubPage(m_unexpectedColorSpaces, subPageIndex), names);
}

void XTRM_JTFile::WriteTo(t_JTJTFile* pJTFile) const
{
    if (!m_modified && !m_registry.HasAnyValue()) {
        return;
    }
    if (!iXTRM_CheckRecord(pJTFile, L"pJTFile", kWideFile, __LINE__)) {
        return;
    }
    t_JTJTFile& record = *pJTFile;
    // Texts of the tables first: a value outside them throws before the
    // record changes.
    RWCString fileType = HasFileType() ? XTRM_FileTypeText(m_fileType) : RWCString();
    std::vector<RWCString> states;
    for (int32_t state : m_deltaCacheStates) {
        states.push_back(XTRM_DeltaCacheStateText(state));
    }
    // From here on the old contents are gone. The release frees what the record owned, and zeroing
    // also clears fields that ReleaseParts does not touch, such as reserved2, so the allocations
    // below start from empty fields.
    ReleaseParts(&record);
    record = t_JTJTFile{};
    // Brings back what the object does not interpret, including the extension dictionary. It has
    // to precede the extension writes below, which put their keys into that dictionary.
    CopyRecord(&record, &m_image.record);
    WriteFile(record);
    if (HasFileType()) {
        SetSpecString(record.fileType, record.fileTypeLength, fileType);
    }
    if (!m_planeOrders.empty()) {
        record.planeOrders =
            static_cast<t_JTPlaneOrder*>(COMN_Calloc(m_planeOrders.size(), sizeof(t_JTPlaneOrder), kFile, __LINE__));
        // The count is set before the items are filled, so a throw from one of them leaves a
        // record that still describes its whole array; items not reached are zero.
        record.planeOrderCount = static_cast<int32_t>(m_planeOrders.size());
        for (size_t i = 0; i < m_planeOrders.size(); ++i) {
            m_planeOrders[i].WriteTo(&record.planeOrders[i]);
        }
    }
    XTRM_Extension extension(&record.extension);
    m_registry.WriteAll(extension);
    if (HasSourceElementId()) {
        extension.SetNarrowString(kSourceElementId, m_sourceElementId.ToAscii85RWCString());
    }
    if (!m_compositeColors.isNull()) {
        extension.SetNarrowString(kCompositeColors, m_compositeColors);
    }
    if (!m_paintedColorants.empty()) {
        extension.SetArray(kSubPagePaintedColorants, NestedStringArray(m_paintedColorants).release());
    }
    if (!m_unexpectedColorSpaces.empty()) {
        extension.SetArray(kPageUnexpectedColorSpaces, NestedStringArray(m_unexpectedColorSpaces).release());
    }
    if (!m_subPageElementIds.empty()) {
        std::vector<RWCString> ids;
        for (const COMN_Guid& id : m_subPageElementIds) {
            ids.push_back(id.ToAscii85RWCString());
        }
        extension.SetArray(kSubPageElementId, NarrowStringArray(ids).release());
    }
    if (!states.empty()) {
        extension.SetArray(kDeltaCacheState, NarrowStringArray(states).release());
    }
    if (HasJobId()) {
        extension.SetNarrowString(kJobId, m_jobId.ToAscii85RWCString());
    }
}

// Writes a single file if there is one, else the files dictionary, else an error to the log and
// neither. It expects a zeroed record, since it allocates without looking at what was there.
void XTRM_JTFile::WriteFile(t_JTJTFile& record) const
{
    // The unread strings are used only when nothing readable has been set, so a later SetFileName
    // or an added dictionary entry replaces them.
    bool keptFile = !HasFileName() && !HasFilesDictionary() && m_unreadFile.has_value();
    if (m_holderKind != 0 || HasFileName() || keptFile) {
        record.file = static_cast<t_JTFileHolder*>(COMN_Calloc(1, sizeof(t_JTFileHolder), kFile, __LINE__));
        // For a kind other than 0 the zeroed specification stays empty: the placeholder name set
        // for embedded marks is not written.
        record.file->kind = m_holderKind;
        if (keptFile) {
            WriteKept(record.file->spec, *m_unreadFile);
        } else if (m_holderKind == 0) {
            WriteSpecification(record.file->spec, m_fileName, m_specFlags);
        }
        return;
    }
    // Entries that could not be read go back with those that could (a
    // colorant of both takes the one read).
    std::map<RWCString, const KeptSpecification*> kept;
    for (const auto& entry : m_unreadEntries) {
        if (m_filesDictionary.count(entry.first) == 0) {
            kept[entry.first] = &entry.second;
        }
    }
    if (m_filesDictionary.empty() && kept.empty()) {
        iXTRM_Log('E',
                  L"The Adobe Job Ticket spec requires that one of File or FilesDictionary be present in a JTJTFile "
                  L"object. Both are missing.",
                  kWideFile, __LINE__);
        return;
    }
    size_t n = m_filesDictionary.size() + kept.size();
    record.filesDictionary = static_cast<t_JTFileSpec*>(COMN_Calloc(n, sizeof(t_JTFileSpec), kFile, __LINE__));
    record.filesDictionaryNames = static_cast<char**>(COMN_Calloc(n, sizeof(char*), kFile, __LINE__));
    record.filesDictionaryCount = static_cast<int32_t>(n);
    size_t i = 0;
    auto readable = m_filesDictionary.begin();
    auto unreadable = kept.begin();
    // Both in colorant order.
    while (readable != m_filesDictionary.end() || unreadable != kept.end()) {
        // A merge of two sorted maps. With Cyan and Yellow readable and Magenta kept, the loop
        // takes Cyan, then Magenta as it sorts before Yellow, then Yellow. The end tests come
        // first because an end iterator must not be dereferenced.
        bool takeKept =
            readable == m_filesDictionary.end() || (unreadable != kept.end() && unreadable->first < readable->first);
        if (takeKept) {
            record.filesDictionaryNames[i] = iXTRM_CopyName(unreadable->first);
            WriteKept(record.filesDictionary[i], *unreadable->second);
            ++unreadable;
        } else {
            record.filesDictionaryNames[i] = iXTRM_CopyName(readable->first);
            // Dictionary entries are written in simple form whatever flavour they were read from;
            // m_specFlags applies to the single file only.
            WriteSpecification(record.filesDictionary[i], readable->second, kSpecSimple);
            ++readable;
        }
        ++i;
    }
}

void XTRM_JTFile::WriteSpecification(t_JTFileSpec& spec, const RWWString& path, uint16_t flags) const
{
    if (path.isNull()) {
        DIAG_OnAssertFailure(L"! ntName.isNull()", nullptr, kWideFile, __LINE__);
        return;
    }
    // An exact match, not a bit test: the simple form stands alone. The other flags can be
    // combined, and the tests below run independently of each other.
    if (flags == kSpecSimple) {
        SetSpecString(spec.spec, spec.specLength, XTRM_WindowsPathToPDFPath(path, m_dropUNCSlash));
        return;
    }
    if ((flags & kSpecF) != 0) {
        SetSpecString(spec.fSpec, spec.fSpecLength, XTRM_WindowsPathToPDFPath(path, m_dropUNCSlash));
    }
    if ((flags & kSpecDos) != 0) {
        SetSpecString(spec.dosSpec, spec.dosSpecLength, XTRM_WindowsPathToPDFPath(path, m_dropUNCSlash));
    }
    if ((flags & kSpecMac) != 0 && !m_macName.isNull()) {
        SetSpecString(spec.macSpec, spec.macSpecLength, XTRM_MacPathToPDFPath(m_macName));
    }
    if ((flags & kSpecUnix) != 0 && !m_unixName.isNull()) {
        SetSpecString(spec.unixSpec, spec.unixSpecLength, XTRM_UnixPathToPDFPath(m_unixName));
    }
}

// Copies just parts that the class does not interpret. File, files dictionary, file type and plane
// orders are left out because WriteTo builds them from members. It serves both ways, record to
// image in the constructor and image to record in WriteTo, so a further field to carry needs a
// line here, and one in ReleaseParts if it owns memory.
void XTRM_JTFile::CopyRecord(t_JTJTFile* pDest, const t_JTJTFile* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    pDest->reserved2 = pSrc->reserved2;
    iXTRM_CopyBytes(pDest->string1, pDest->string1Length, pSrc->string1, pSrc->string1Length);
    iXTRM_CopyBytes(pDest->string2, pDest->string2Length, pSrc->string2, pSrc->string2Length);
    iXTRM_CopyBytes(pDest->string3, pDest->string3Length, pSrc->string3, pSrc->string3Length);
    iXTRM_CopyBytes(pDest->string4, pDest->string4Length, pSrc->string4, pSrc->string4Length);
    CopyItems(pDest->items8, pDest->items8Count, pSrc->items8, pSrc->items8Count, 2);
    CopyItems(pDest->items4, pDest->items4Count, pSrc->items4, pSrc->items4Count, 1);
    // A source that is still a bare handle is converted on the way, so the image holds a C
    // dictionary of its own.
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}

void XTRM_ReleaseImage(t_JTJTFile& record)
{
    XTRM_JTFile::ReleaseParts(&record);
    record = t_JTJTFile{};
}

// There is no null check here, so callers must have made it. Pointers and counts are cleared as
// the parts are freed, which leaves no stale pointer behind for a later release. The pdDict handle
// of the extension is not released; only its C dictionary is.
void XTRM_JTFile::ReleaseParts(t_JTJTFile* pJTFile)
{
    t_JTJTFile& r = *pJTFile;
    if (r.addresses != nullptr) {
        JTFreeAddress(r.addresses, r.addressCount);
    }
    r.addresses = nullptr;
    r.addressCount = 0;
    iXTRM_FreeBytes(r.string1, r.string1Length);
    iXTRM_FreeBytes(r.string2, r.string2Length);
    iXTRM_FreeBytes(r.string3, r.string3Length);
    iXTRM_FreeBytes(r.string4, r.string4Length);
    iXTRM_FreeBytes(r.fileType, r.fileTypeLength);
    std::free(r.items8);
    std::free(r.items4);
    r.items8 = nullptr;
    r.items4 = nullptr;
    r.items8Count = 0;
    r.items4Count = 0;
    if (r.file != nullptr) {
        XTRM_FreeFileSpecStrings(&r.file->spec);
        std::free(r.file);
        r.file = nullptr;
    }
    FreeSpecs(r.filesDictionary, r.filesDictionaryNames, r.filesDictionaryCount);
    if (r.planeOrders != nullptr) {
        JTFreePlaneOrder(r.planeOrders, r.planeOrderCount);
    }
    r.planeOrders = nullptr;
    r.planeOrderCount = 0;
    XTRM_ReleaseExtension(r.extension);
}
