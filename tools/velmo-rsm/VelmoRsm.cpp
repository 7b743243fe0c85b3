// velmo-rsm: the operator's side of the virtual tape library (the store
// every program reaches through "NtmsApi.dll").
//
//   velmo-rsm init [--drives N] [--tapes N] [--capacity-mib M]
//   velmo-rsm list libraries|drives|types|pools|media|partitions|logical|librequests|oprequests
//   velmo-rsm attrs MEDIUM
//   velmo-rsm insert|eject|complete|deallocate MEDIUM
//   velmo-rsm wp on|off MEDIUM
//   velmo-rsm enable|disable drive|medium|library NAME
//   velmo-rsm satisfy|cancel REQUEST
//   velmo-rsm fault session-lost | rsm-down N
//   velmo-rsm import FILE POOL
//
// init takes at most 64 drives and 1000 tapes.
//
// import adds a written tape image (SIMH format) to a pool: the tape's
// partition is in the import state with the label type and id that the
// system's label recognisers find in its first record (none: no type). An
// image whose first record is not whole is refused.
// MEDIUM is a tape's name (VT0001) or a physical medium's id. The command
// line follows the tools' convention (ToolCommandLine.h): errors are one
// line on standard error and exit code 1; a wrong command line exits with 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "CMTF/CMTF_LabelRecognizers.h"
#include "ToolCommandLine.h"
#include "ntmsapi/NtmsStore.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Messages.h"

namespace {

using Args = std::vector<std::string>;

// Shown both for a help request and after a command line error. The command table in ArgumentCount
// and the kinds in List and KindOf are written separately, so a change to one has to be carried
// over here by hand.
const char kUsage[] =
    "usage: velmo-rsm init [--drives N] [--tapes N] [--capacity-mib M]   a new library (drives \\\\.\\Tape0..,\n"
    "                                                                   blank tapes VT0001.. in \\Free\\DLT)\n"
    "       velmo-rsm list libraries|drives|types|pools|media|partitions|logical|librequests|oprequests\n"
    "       velmo-rsm attrs MEDIUM                      the medium's attributes\n"
    "       velmo-rsm insert|eject MEDIUM               into the library, or to the offline library\n"
    "       velmo-rsm complete|deallocate MEDIUM\n"
    "       velmo-rsm wp on|off MEDIUM                  write protection\n"
    "       velmo-rsm enable|disable drive|medium|library NAME\n"
    "       velmo-rsm satisfy|cancel REQUEST            operator and library requests\n"
    "       velmo-rsm fault session-lost | rsm-down N   faults for tests\n"
    "       velmo-rsm import FILE POOL                  a written tape image into a pool\n"
    "MEDIUM is a tape's name (VT0001) or a physical medium's id.\n";

// Throwing, instead of exiting on the spot, unwinds Run and destroys its store before main prints
// the reason and the usage text. Being noreturn, it also lets KindOf and ArgumentCount end without
// a return value.
[[noreturn]] void Usage(const std::string& reason) { throw toolcli::UsageProblem{reason}; }

// Carries a run-time error up to main, which prints the text after the program name and returns 1.
// Command line errors travel separately as toolcli::UsageProblem.
struct Failure {
    std::string text;
};

[[noreturn]] void Fail(const std::string& text) { throw Failure{text}; }

// Turns a store status into a Failure, where 0 is success. The text reads "init: error 5",
// followed by the system message in parentheses when there is one; a null message leaves just the
// number.
void Check(DWORD status, const std::string& what)
{
    if (status == 0) {
        return;
    }
    const char* text = Win32SystemMessageText(status);
    Fail(what + ": error " + std::to_string(status) + (text ? std::string(" (") + text + ")" : std::string()));
}

std::string Utf8(const std::wstring& text) { return PlatformWideToUtf8(text); }

// Reads one object's record or throws, so callers may use the result without a test. The type
// passed here must match the member of the Info union that the caller reads afterwards.
NTMS_OBJECTINFORMATIONW Info(PlatformNtmsStore& store, const GUID& id, DWORD type)
{
    NTMS_OBJECTINFORMATIONW info{};
    // The caller fills in the structure size and the object type before the call; the rest starts
    // as zeros.
    info.dwSize = sizeof(info);
    info.dwType = type;
    Check(store.GetInformation(id, info), "reading " + PlatformNtmsStore::IdText(id));
    return info;
}

// An all-zero GUID stands for "no object" in the store's records, such as a partition without a
// logical medium.
bool IsNull(const GUID& id)
{
    static const GUID null{};
    return std::memcmp(&id, &null, sizeof(id)) == 0;
}

std::string Ref(const GUID& id) { return IsNull(id) ? std::string("-") : PlatformNtmsStore::IdText(id); }

// A display name that does not fail: "-" for a null id, the object's name if it can be read,
// otherwise the id's text. Unlike Info it swallows the store's error, so one unreadable reference
// does not stop a listing.
std::string Name(PlatformNtmsStore& store, const GUID& id, DWORD type)
{
    if (IsNull(id)) {
        return "-";
    }
    NTMS_OBJECTINFORMATIONW info{};
    info.dwSize = sizeof(info);
    info.dwType = type;
    return store.GetInformation(id, info) == 0 ? Utf8(info.szName) : PlatformNtmsStore::IdText(id);
}

// Text that parses as an id is taken as one before names are tried. Such an id is returned without
// checking that it exists or has the given type; only a name is looked up here.
GUID FindObject(PlatformNtmsStore& store, DWORD type, const std::string& text)
{
    GUID id{};
    if (PlatformNtmsStore::ParseId(text, id)) {
        return id;
    }
    if (store.FindByName(type, PlatformUtf8ToWide(text), id) != 0) {
        Fail("no such object: " + text);
    }
    return id;
}

// The tape's logical medium (it must be allocated).
GUID LogicalOf(PlatformNtmsStore& store, const GUID& physical, const std::string& text)
{
    // A physical medium refers to its logical medium only through its partitions, so they are
    // walked and the first one with a non-null logical id decides. If none has one, the call ends
    // in a Failure.
    std::vector<GUID> partitions;
    Check(store.Enumerate(&physical, NTMS_PARTITION, partitions), "reading " + text);
    for (const GUID& partition : partitions) {
        NTMS_OBJECTINFORMATIONW info = Info(store, partition, NTMS_PARTITION);
        if (!IsNull(info.Info.Partition.LogicalMedia)) {
            return info.Info.Partition.LogicalMedia;
        }
    }
    Fail(text + " is not allocated");
}

DWORD Number(const std::string& text)
{
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // Refuses empty text, trailing characters ("12x" stops at the x) and values that do not fit a
    // DWORD. As this raises a usage error, the caller need not check again.
    if (text.empty() || *end != 0 || value > 0xFFFFFFFFul) {
        Usage("not a number: " + text);
    }
    return static_cast<DWORD>(value);
}

// The value of an option, at most limit.
DWORD Bounded(const std::string& option, const std::string& text, DWORD limit)
{
    DWORD value = Number(text);
    if (value > limit) {
        Usage(option + " takes at most " + std::to_string(limit) + ": " + text);
    }
    return value;
}

const DWORD kMostDrives = 64;
const DWORD kMostTapes = 1000;

void Init(PlatformNtmsStore& store, const Args& args)
{
    DWORD drives = 2;
    DWORD tapes = 4;
    ULONGLONG capacityMiB = 409600;
    // Options start after the program name and the command and come in pairs, hence the step of 2.
    // A repeated option overrides the earlier value, and one left out keeps its default.
    for (size_t i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            Usage("missing value of " + args[i]);
        }
        if (args[i] == "--drives") {
            drives = Bounded(args[i], args[i + 1], kMostDrives);
        } else if (args[i] == "--tapes") {
            tapes = Bounded(args[i], args[i + 1], kMostTapes);
        } else if (args[i] == "--capacity-mib") {
            capacityMiB = Number(args[i + 1]);
        } else {
            Usage("unknown option " + args[i]);
        }
    }
    // The shift turns MiB into bytes: the default 409600 becomes 429496729600. Number keeps the
    // value within 32 bits, so the shifted result stays below 2^52 and cannot overflow 64 bits.
    Check(store.Initialize(drives, tapes, capacityMiB << 20), "init");
}

// Prints one line per object: id, name (the full path for a pool), "disabled" where it applies,
// then fields that depend on the type. The kind is resolved to a type before anything is
// enumerated.
void List(PlatformNtmsStore& store, const std::string& kind)
{
    static const struct {
        const char* name;
        DWORD type;
    } kinds[] = {{"libraries", NTMS_LIBRARY},     {"drives", NTMS_DRIVE},           {"types", NTMS_MEDIA_TYPE},
                 {"pools", NTMS_MEDIA_POOL},      {"media", NTMS_PHYSICAL_MEDIA},   {"partitions", NTMS_PARTITION},
                 {"logical", NTMS_LOGICAL_MEDIA}, {"librequests", NTMS_LIBREQUEST}, {"oprequests", NTMS_OPREQUEST}};
    DWORD type = 0;
    for (const auto& entry : kinds) {
        // No early exit is needed because the names are distinct. The type stays 0 when nothing
        // matches, and the test below relies on that.
        type = kind == entry.name ? entry.type : type;
    }
    if (type == 0) {
        Usage("unknown kind: " + kind);
    }
    std::vector<GUID> ids;
    if (type == NTMS_MEDIA_POOL) {
        // Every pool, parents before children.
        std::vector<GUID> level;
        Check(store.Enumerate(nullptr, type, level), "list");
        // Goes down the pool tree one level at a time: a null parent gives the top pools, then
        // each pool is asked for its children. The loop ends at the first level without any, so it
        // depends on the pools forming a tree.
        while (!level.empty()) {
            std::vector<GUID> next;
            for (const GUID& pool : level) {
                ids.push_back(pool);
                std::vector<GUID> children;
                Check(store.Enumerate(&pool, type, children), "list");
                next.insert(next.end(), children.begin(), children.end());
            }
            level = next;
        }
    } else {
        Check(store.Enumerate(nullptr, type, ids), "list");
    }
    for (const GUID& id : ids) {
        NTMS_OBJECTINFORMATIONW info = Info(store, id, type);
        std::cout << PlatformNtmsStore::IdText(id);
        if (type == NTMS_MEDIA_POOL) {
            std::wstring path;
            store.PoolPath(id, path);
            std::cout << ' ' << Utf8(path);
        } else {
            std::cout << ' ' << Utf8(info.szName);
        }
        std::cout << (info.Enabled ? "" : " disabled");
        // The type that was passed to Info picks the union member to read, so each case may touch
        // only its own member.
        switch (type) {
        case NTMS_LIBRARY:
            std::cout << " type=" << info.Info.Library.LibraryType << " drives=" << info.Info.Library.dwNumberOfDrives;
            break;
        case NTMS_DRIVE:
            // The saved partition id is resolved to that partition's name; a drive with a null id
            // prints "-".
            std::cout << " device=" << Utf8(info.Info.Drive.szDeviceName)
                      << " tape=" << Name(store, info.Info.Drive.SavedPartitionId, NTMS_PARTITION);
            break;
        case NTMS_MEDIA_TYPE:
            std::cout << " code=" << info.Info.MediaType.MediaType;
            break;
        case NTMS_MEDIA_POOL:
            std::cout << " type=" << info.Info.MediaPool.PoolType
                      << " media=" << info.Info.MediaPool.dwNumberOfPhysicalMedia;
            break;
        case NTMS_PHYSICAL_MEDIA: {
            std::wstring pool;
            store.PoolPath(info.Info.PhysicalMedia.MediaPool, pool);
            std::cout << " library=" << Name(store, info.Info.PhysicalMedia.CurrentLibrary, NTMS_LIBRARY)
                      << " pool=" << Utf8(pool) << " wp=" << (info.Info.PhysicalMedia.WriteProtected ? "on" : "off");
            break;
        }
        case NTMS_PARTITION:
            std::cout << " state=" << info.Info.Partition.State << " capacity=" << info.Info.Partition.Capacity
                      << " logical=" << Ref(info.Info.Partition.LogicalMedia)
                      << " label=" << Utf8(info.Info.Partition.szOmidLabelType);
            break;
        case NTMS_LOGICAL_MEDIA: {
            std::wstring pool;
            store.PoolPath(info.Info.LogicalMedia.MediaPool, pool);
            std::cout << " pool=" << Utf8(pool);
            break;
        }
        case NTMS_LIBREQUEST:
            std::cout << " operation=" << info.Info.LibRequest.OperationCode << " state=" << info.Info.LibRequest.State
                      << " priority=" << info.Info.LibRequest.Priority
                      << " partition=" << Name(store, info.Info.LibRequest.PartitionId, NTMS_PARTITION)
                      << " drive=" << Name(store, info.Info.LibRequest.DriveId, NTMS_DRIVE);
            break;
        case NTMS_OPREQUEST:
            std::cout << " request=" << info.Info.OpRequest.Request << " state=" << info.Info.OpRequest.State
                      << " message=\"" << Utf8(info.Info.OpRequest.szMessage) << '"';
            break;
        default:
            break;
        }
        std::cout << '\n';
    }
}

// Prints the two attributes as hex bytes. They belong to the logical medium, so the tape must be
// allocated; otherwise LogicalOf fails first.
void Attributes(PlatformNtmsStore& store, const std::string& medium)
{
    GUID logical = LogicalOf(store, FindObject(store, NTMS_PHYSICAL_MEDIA, medium), medium);
    for (const wchar_t* name : {L"VelmoMediumId", L"VelmoMediumInitialized"}) {
        std::string value;
        // An attribute that cannot be read is left out of the output and is no error, so a medium
        // with neither prints nothing and the command still succeeds.
        if (store.GetAttribute(logical, name, value) != 0) {
            continue;
        }
        std::cout << Utf8(name) << " =";
        // Room for a space, two digits and the terminator. The loop variable is unsigned, so a
        // byte such as 0xff prints as " ff" and is not sign-extended into more digits.
        char hex[4];
        for (unsigned char c : value) {
            std::snprintf(hex, sizeof(hex), " %02x", c);
            std::cout << hex;
        }
        std::cout << '\n';
    }
}

// Takes ids only, since no name lookup is made for requests.
void Request(PlatformNtmsStore& store, const std::string& command, const std::string& text)
{
    GUID id{};
    if (!PlatformNtmsStore::ParseId(text, id)) {
        Fail("not a request id: " + text);
    }
    // A cancel is first tried as a library request. If the store does not accept it, the same id
    // is ended as a refused operator request, and an error then shown is from that second call.
    // Satisfy goes straight to the operator request.
    if (command == "cancel" && store.CancelLibraryRequest(id) == 0) {
        return;
    }
    Check(store.EndOperatorRequest(id, command == "satisfy" ? NTMS_OPSTATE_COMPLETE : NTMS_OPSTATE_REFUSED), command);
}

std::string Hex(uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", word);
    return text;
}

// The first record of a SIMH tape image (empty when it starts with a mark
// or the end of the medium). An image whose first record is not whole (a
// length word of another class, its data or closing word cut, a closing
// word that differs) is refused, naming the offsets.
std::string FirstRecord(const std::string& file)
{
    // Opening at the end lets tellg give the file size; every later read seeks to its own offset
    // first.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) {
        Fail("cannot read " + file);
    }
    const uint64_t size = static_cast<uint64_t>(in.tellg());
    // Reads a little-endian 32-bit word. Callers check beforehand that four bytes exist at the
    // offset. The top byte is widened to unsigned before its shift because a value of 0x80 or more
    // would not fit a signed int.
    auto word = [&](uint64_t offset) {
        unsigned char bytes[4] = {};
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(bytes), sizeof(bytes));
        return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24);
    };
    auto refuse = [&](const std::string& what) {
        Fail(file + ": the record at offset 0 " + what + " (the image ends at offset " + std::to_string(size) + ")");
    };
    if (size == 0) {
        return std::string();
    }
    if (size < 4) {
        refuse("has its length word cut");
    }
    const uint32_t head = word(0);
    // Must come before the class test, which would refuse the all-ones end-of-medium word.
    if (head == 0 || head == 0xFFFFFFFFu) {
        return std::string();
    }
    // Good data, or data the writer could not read back (the top bit).
    if ((head & ~0x80FFFFFFu) != 0) {
        // Bits 24 to 30 have to be clear: 0x00000050 and 0x80000050 both pass as 80-byte records,
        // while 0x01000050 is refused.
        refuse("has a length word of no known class, " + Hex(head));
    }
    const uint32_t length = head & 0x00FFFFFFu;
    // The data starts after the 4-byte length word and is padded to an even count. A 5-byte record
    // has its closing word at 4 + 5 + 1 = 10, so the image needs at least 14 bytes. The 64-bit sum
    // cannot wrap.
    const uint64_t closing = 4 + uint64_t(length) + (length & 1u);
    if (closing + 4 > size) {
        refuse("claims " + std::to_string(length) + " bytes and is cut");
    }
    const uint32_t tail = word(closing);
    if (tail != head) {
        refuse("has the length words " + Hex(head) + " and " + Hex(tail) + " (at offset " + std::to_string(closing) +
               "), which differ");
    }
    // The padding byte is not part of the record, so only the stated length is read. Reading the
    // closing word moved the stream, hence the seek back to offset 4.
    std::string record(length, '\0');
    in.seekg(4);
    if (!in.read(&record[0], length)) {
        Fail("cannot read " + file);
    }
    return record;
}

// Looks up the pool before reading the file, so a wrong pool name is reported first. The store
// chooses the tape's name, which is printed as the command's result.
void Import(PlatformNtmsStore& store, const std::string& file, const std::string& poolName)
{
    GUID pool{};
    if (store.FindByName(NTMS_MEDIA_POOL, PlatformUtf8ToWide(poolName), pool) != 0) {
        Fail("no such pool: " + poolName);
    }
    std::string label = FirstRecord(file);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(label.data());
    // The recognisers fill these two arrays and are given no explicit sizes, so the arrays must
    // stay large enough for any label type and id they write.
    WCHAR type[64] = {};
    BYTE id[255] = {};
    DWORD idLength = 0;
    // The cast loses nothing, as a record length has at most 24 bits.
    DWORD length = static_cast<DWORD>(label.size());
    if (!CMTF_RecognizeVelmo10Label(bytes, length, type, id, &idLength) &&
        !CMTF_RecognizeMtfLabel(bytes, length, type, id, &idLength)) {
        // Neither recogniser matched, so both outputs are reset to make the import carry an empty
        // type and id whatever the calls left behind.
        type[0] = 0;
        idLength = 0;
    }
    std::wstring name;
    Check(store.Import(file, pool, label, type, std::string(reinterpret_cast<const char*>(id), idLength), name),
          "import");
    std::cout << Utf8(name) << '\n';
}

// Maps the word to the type that Run uses twice, for the name lookup and for SetEnabled, so both
// work on the same kind of object.
DWORD KindOf(const std::string& kind)
{
    if (kind == "drive") {
        return NTMS_DRIVE;
    }
    if (kind == "medium") {
        return NTMS_PHYSICAL_MEDIA;
    }
    if (kind == "library") {
        return NTMS_LIBRARY;
    }
    Usage("unknown kind: " + kind);
}

// The arguments each command takes, the command's own name included; 0: its
// own options.
size_t ArgumentCount(const std::string& command)
{
    static const struct {
        // Compared with args.size(), so the program name counts too: "velmo-rsm wp on VT0001" is
        // 4. A command with 0 must check its own arguments before they are indexed.
        const char* command;
        size_t count;
    } counts[] = {{"init", 0},     {"list", 3},       {"attrs", 3},   {"insert", 3},  {"eject", 3},
                  {"wp", 4},       {"enable", 4},     {"disable", 4}, {"satisfy", 3}, {"cancel", 3},
                  {"complete", 3}, {"deallocate", 3}, {"import", 4},  {"fault", 0}};
    for (const auto& entry : counts) {
        if (command == entry.command) {
            return entry.count;
        }
    }
    Usage("unknown command " + command);
}

// Checks the command, its argument count and the fixed words of wp and fault before the store is
// opened. Kinds, numbers and init's options are checked later by the functions that use them.
void Run(const Args& args)
{
    if (args.size() < 2) {
        Usage("no command");
    }
    const std::string& command = args[1];
    const size_t count = ArgumentCount(command);
    if (count != 0 && args.size() != count) {
        Usage("wrong number of arguments for " + command);
    }
    if (command == "wp" && args[2] != "on" && args[2] != "off") {
        Usage("wp takes on or off");
    }
    // With no fixed count for fault, each form tests the size before it looks at args[2]. This
    // also guarantees that args[3] exists for rsm-down below.
    if (command == "fault" && !(args.size() == 3 && args[2] == "session-lost") &&
        !(args.size() == 4 && args[2] == "rsm-down")) {
        Usage("fault takes session-lost or rsm-down N");
    }
    auto store = std::make_unique<PlatformNtmsStore>(PlatformNtmsStore::DefaultFolder());
    Check(store->Open(), "opening the library " + store->Folder());
    if (command == "init") {
        Init(*store, args);
    } else if (command == "list") {
        List(*store, args[2]);
    } else if (command == "attrs") {
        Attributes(*store, args[2]);
    } else if (command == "insert" || command == "eject") {
        // The flag is true for insert, which moves the medium into the library, and false for
        // eject, which moves it to the offline library.
        Check(store->MoveToLibrary(FindObject(*store, NTMS_PHYSICAL_MEDIA, args[2]), command == "insert"), command);
    } else if (command == "wp") {
        Check(store->SetWriteProtected(FindObject(*store, NTMS_PHYSICAL_MEDIA, args[3]), args[2] == "on"), "wp");
    } else if (command == "enable" || command == "disable") {
        DWORD type = KindOf(args[2]);
        Check(store->SetEnabled(FindObject(*store, type, args[3]), type, command == "enable"), command);
    } else if (command == "satisfy" || command == "cancel") {
        Request(*store, command, args[2]);
    } else if (command == "complete" || command == "deallocate") {
        // Completing and deallocating act on the logical medium, so the tape given is first
        // resolved to it; an unallocated tape fails here.
        GUID logical = LogicalOf(*store, FindObject(*store, NTMS_PHYSICAL_MEDIA, args[2]), args[2]);
        Check(command == "complete" ? store->SetComplete(logical) : store->Deallocate(logical), command);
    } else if (command == "import") {
        // The remaining branches handle fault without naming it, relying on the checks above. A
        // command added to ArgumentCount therefore needs its own branch before this point, or it
        // would end up here.
        Import(*store, args[2], args[3]);
    } else if (args[2] == "session-lost") {
        Check(store->LoseSessions(), "fault");
    } else {
        Check(store->SetFailingOpens(Number(args[3])), "fault");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Help is answered before Run, so it works without opening the store.
    if (argc > 1 && toolcli::IsHelp(argv[1])) {
        return toolcli::PrintUsage(kUsage);
    }
    try {
        Run(Args(argv, argv + argc));
        return 0;
    } catch (const toolcli::UsageProblem& problem) {
        return toolcli::UsageError("velmo-rsm", problem.reason, kUsage);
    } catch (const Failure& failure) {
        std::cerr << "velmo-rsm: " << failure.text << '\n';
        return 1;
    }
}
