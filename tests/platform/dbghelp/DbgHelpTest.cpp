/*
 * Checks module listing, symbol lookup, source lines and stack walks by letting the test program
 * examine itself. Small functions that must not be inlined provide known addresses, lines and call
 * chains, and the tests compare the library's answers with them. The symbol session belongs to the
 * process, so a DbgHelp test that opens one also closes it; the first of them relies on finding
 * none open.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dbghelp/DbgHelp.h"
#include "dbghelp/Psapi.h"
#include "win32/Windows.h"

namespace {

// Where the marker call sits: its return address lies on this line.
int g_markerLine = 0;

// If this were inlined, the builtin would give the return address of the function around it
// instead of the place of the call.
__attribute__((noinline)) void* ReturnAddress() { return __builtin_return_address(0); }

__attribute__((noinline)) void* CallSite()
{
    // Names the line of the call just below, so the two lines must stay together.
    g_markerLine = __LINE__ + 1;
    void* address = ReturnAddress();
    // Keeps work after the call, so that it cannot become a tail jump, which would move the return
    // address out of this function.
    asm volatile("" ::: "memory");
    return address;
}

__attribute__((noinline)) int KnownFunction(int value) { return value * 3 + 1; }

// Returns the readable name of the symbol at an address. A failure comes back as text such as
// "<error 126>", so a test can compare it like a name and see the code when it differs.
std::string SymbolName(DWORD64 address, DWORD64* displacement = nullptr)
{
    // The name is stored behind the structure in the same block, which is why the buffer has 512
    // extra bytes, matching MaxNameLength.
    std::vector<char> buffer(sizeof(IMAGEHLP_SYMBOL64) + 512);
    auto* symbol = reinterpret_cast<PIMAGEHLP_SYMBOL64>(buffer.data());
    symbol->SizeOfStruct = sizeof(IMAGEHLP_SYMBOL64);
    symbol->MaxNameLength = 512;
    DWORD64 shift = 0;
    if (!SymGetSymFromAddr64(GetCurrentProcess(), address, &shift, symbol)) {
        return "<error " + std::to_string(GetLastError()) + ">";
    }
    if (displacement != nullptr) *displacement = shift;
    char name[512];
    UnDecorateSymbolName(symbol->Name, name, sizeof(name), UNDNAME_COMPLETE);
    return name;
}

__attribute__((noinline)) std::vector<std::string> WalkFromHere(DWORD64 start)
{
    STACKFRAME64 frame = {};
    // The walk is seeded with a program counter and nothing else; StackWalk64 updates the frame on
    // each step, and the list ends after four names at the latest.
    frame.AddrPC.Offset = start;
    frame.AddrPC.Mode = AddrModeFlat;
    std::vector<std::string> names;
    while (names.size() < 4 && StackWalk64(IMAGE_FILE_MACHINE_AMD64, GetCurrentProcess(), GetCurrentThread(), &frame,
                                           nullptr, nullptr, SymFunctionTableAccess64, SymGetModuleBase64, nullptr)) {
        // A return address points behind its call, which may already belong to the next function.
        // One byte less falls inside the call.
        names.push_back(SymbolName(frame.AddrPC.Offset - 1));
    }
    return names;
}

__attribute__((noinline)) std::vector<std::string> Inner()
{
    // Starts at this function's own return address, which lies in Outer, so Outer is the first
    // name and Inner does not appear.
    auto names = WalkFromHere(reinterpret_cast<DWORD64>(__builtin_return_address(0)));
    asm volatile("" ::: "memory");
    return names;
}

__attribute__((noinline)) std::vector<std::string> Outer()
{
    auto names = Inner();
    asm volatile("" ::: "memory");
    return names;
}

std::string ExecutablePath()
{
    char path[4096];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    return std::string(path, n);
}

}  // namespace

TEST(Psapi, ModulesIncludeTheExecutable)
{
    HMODULE modules[1024];
    DWORD needed = 0;
    ASSERT_TRUE(EnumProcessModules(GetCurrentProcess(), modules, sizeof(modules), &needed));
    // The size is in bytes, so this asks for more than one module.
    ASSERT_GT(needed, sizeof(HMODULE));
    // The executable is recognised by its address range containing a function of this program, not
    // by its name, which is then checked separately.
    uintptr_t code = reinterpret_cast<uintptr_t>(&KnownFunction);
    bool found = false;
    for (DWORD i = 0; i < needed / sizeof(HMODULE); ++i) {
        MODULEINFO info = {};
        ASSERT_TRUE(GetModuleInformation(GetCurrentProcess(), modules[i], &info, sizeof(info)));
        uintptr_t base = reinterpret_cast<uintptr_t>(info.lpBaseOfDll);
        if (code >= base && code < base + info.SizeOfImage) {
            found = true;
            char name[MAX_PATH];
            char path[MAX_PATH];
            ASSERT_GT(GetModuleBaseNameA(GetCurrentProcess(), modules[i], name, MAX_PATH), 0u);
            ASSERT_GT(GetModuleFileNameExA(GetCurrentProcess(), modules[i], path, MAX_PATH), 0u);
            EXPECT_STREQ(name, "dbghelp_tests");
            EXPECT_EQ(path, ExecutablePath());
            char tiny[4];
            // Four bytes hold three characters and the terminator; the returned length is that of
            // the shortened name.
            EXPECT_EQ(GetModuleBaseNameA(GetCurrentProcess(), modules[i], tiny, 4), 3u);
            EXPECT_STREQ(tiny, "dbg");
        }
    }
    EXPECT_TRUE(found);
    MODULEINFO info;
    EXPECT_FALSE(GetModuleInformation(GetCurrentProcess(), reinterpret_cast<HMODULE>(0x10), &info, sizeof(info)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // Another process, here number 1, must be refused with access denied.
    HANDLE other = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 1);
    EXPECT_FALSE(EnumProcessModules(other, modules, sizeof(modules), &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(other);
}

TEST(DbgHelp, SymbolsNeedTheirModuleLoaded)
{
    HANDLE process = GetCurrentProcess();
    // Four bytes into the function, so the lookup has to find the symbol that starts before the
    // address and report a displacement of 4.
    DWORD64 address = reinterpret_cast<DWORD64>(&KnownFunction) + 4;
    EXPECT_EQ(SymbolName(address), "<error 6>");  // no session yet
    ASSERT_TRUE(SymInitialize(process, nullptr, FALSE));
    // The session was opened without loading modules, so the error changes from 6 (invalid handle)
    // to 126 (module not found).
    EXPECT_EQ(SymbolName(address), "<error 126>");
    DWORD64 base = SymGetModuleBase64(process, address);
    EXPECT_EQ(base, 0u);
    MODULEINFO info = {};
    HMODULE modules[1024];
    DWORD needed = 0;
    EnumProcessModules(process, modules, sizeof(modules), &needed);
    for (DWORD i = 0; i < needed / sizeof(HMODULE); ++i) {
        GetModuleInformation(process, modules[i], &info, sizeof(info));
        if (address >= reinterpret_cast<DWORD64>(info.lpBaseOfDll) &&
            address < reinterpret_cast<DWORD64>(info.lpBaseOfDll) + info.SizeOfImage) {
            // Leaves info describing the module that holds the address; the load below depends on
            // it.
            break;
        }
    }
    DWORD64 loaded = SymLoadModule64(process, nullptr, nullptr, nullptr, reinterpret_cast<DWORD64>(info.lpBaseOfDll),
                                     info.SizeOfImage);
    EXPECT_EQ(loaded, reinterpret_cast<DWORD64>(info.lpBaseOfDll));
    // A result of 0 is not a failure by itself: with the last error at ERROR_SUCCESS it means that
    // the module was loaded before.
    EXPECT_EQ(SymLoadModule64(process, nullptr, nullptr, nullptr, loaded, 0), 0u);  // already there
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(SymGetModuleBase64(process, address), loaded);
    DWORD64 displacement = 0;
    EXPECT_EQ(SymbolName(address, &displacement), "(anonymous namespace)::KnownFunction(int)");
    EXPECT_EQ(displacement, 4u);
    EXPECT_EQ(SymbolName(16), "<error 487>");
    ASSERT_TRUE(SymCleanup(process));
    // The session is already gone, so a second cleanup has nothing to close.
    EXPECT_FALSE(SymCleanup(process));
}

TEST(DbgHelp, SymbolNamesAreDecoratedUnlessAskedOtherwise)
{
    HANDLE process = GetCurrentProcess();
    ASSERT_TRUE(SymInitialize(process, nullptr, TRUE));
    // Options outlast the session, so the old ones are put back at the end.
    DWORD old = SymGetOptions();
    std::vector<char> buffer(sizeof(IMAGEHLP_SYMBOL64) + 64);
    auto* symbol = reinterpret_cast<PIMAGEHLP_SYMBOL64>(buffer.data());
    symbol->SizeOfStruct = sizeof(IMAGEHLP_SYMBOL64);
    symbol->MaxNameLength = 64;
    DWORD64 displacement = 0;
    SymSetOptions(SYMOPT_LOAD_LINES);
    ASSERT_TRUE(SymGetSymFromAddr64(process, reinterpret_cast<DWORD64>(&KnownFunction), &displacement, symbol));
    EXPECT_STREQ(symbol->Name, "_ZN12_GLOBAL__N_113KnownFunctionEi");
    EXPECT_EQ(symbol->Address, reinterpret_cast<DWORD64>(&KnownFunction));
    EXPECT_EQ(displacement, 0u);
    SymSetOptions(SYMOPT_LOAD_LINES | SYMOPT_UNDNAME);
    ASSERT_TRUE(SymGetSymFromAddr64(process, reinterpret_cast<DWORD64>(&KnownFunction), &displacement, symbol));
    EXPECT_STREQ(symbol->Name, "(anonymous namespace)::KnownFunction(int)");
    // The limit counts the terminator: 6 leaves five characters, "(anon".
    symbol->MaxNameLength = 6;
    ASSERT_TRUE(SymGetSymFromAddr64(process, reinterpret_cast<DWORD64>(&KnownFunction), &displacement, symbol));
    EXPECT_STREQ(symbol->Name, "(anon");
    SymSetOptions(old);
    SymCleanup(process);
}

TEST(DbgHelp, SourceLinesComeFromTheDebugData)
{
    HANDLE process = GetCurrentProcess();
    ASSERT_TRUE(SymInitialize(process, nullptr, TRUE));
    // Steps back from the return address into the call itself, so that the line found is the
    // marked one and not the one after it.
    DWORD64 address = reinterpret_cast<DWORD64>(CallSite()) - 1;
    IMAGEHLP_LINE64 line = {};
    line.SizeOfStruct = sizeof(line);
    DWORD displacement = 0;
    // Without SYMOPT_LOAD_LINES the same lookup must fail; the next option change makes it
    // succeed.
    SymSetOptions(SYMOPT_DEFERRED_LOADS);
    EXPECT_FALSE(SymGetLineFromAddr64(process, address, &displacement, &line));
    SymSetOptions(SYMOPT_LOAD_LINES);
    ASSERT_TRUE(SymGetLineFromAddr64(process, address, &displacement, &line));
    EXPECT_NE(std::string(line.FileName).find("DbgHelpTest.cpp"), std::string::npos) << line.FileName;
    EXPECT_EQ(line.LineNumber, static_cast<DWORD>(g_markerLine));
    SymCleanup(process);
}

// Threads of their own (as the program's service threads that report an
// exception) look lines up at once and each gets the line.
TEST(DbgHelp, SourceLinesComeToThreadsLookingThemUpAtOnce)
{
    HANDLE process = GetCurrentProcess();
    ASSERT_TRUE(SymInitialize(process, nullptr, TRUE));
    SymSetOptions(SYMOPT_LOAD_LINES);
    // Taken once before the threads start, because CallSite also writes the global marker line.
    const DWORD64 address = reinterpret_cast<DWORD64>(CallSite()) - 1;
    DWORD lines[6] = {};
    std::vector<std::thread> threads;
    // Each thread writes to its own array element, so no lock is needed. A lookup that fails
    // leaves 0, which matches no marker line.
    for (DWORD& found : lines) {
        threads.emplace_back([&found, process, address] {
            IMAGEHLP_LINE64 line = {};
            line.SizeOfStruct = sizeof(line);
            DWORD displacement = 0;
            if (SymGetLineFromAddr64(process, address, &displacement, &line)) found = line.LineNumber;
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (DWORD found : lines) EXPECT_EQ(found, static_cast<DWORD>(g_markerLine));
    SymCleanup(process);
}

TEST(DbgHelp, StackWalksFollowTheCallers)
{
    HANDLE process = GetCurrentProcess();
    ASSERT_TRUE(SymInitialize(process, nullptr, TRUE));
    std::vector<std::string> names = Outer();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "(anonymous namespace)::Outer()");
    EXPECT_NE(names[1].find("StackWalksFollowTheCallers"), std::string::npos) << names[1];

    // An address that is not on the stack comes first, then the caller of
    // the walk and its callers.
    std::vector<std::string> fromElsewhere = WalkFromHere(reinterpret_cast<DWORD64>(&KnownFunction) + 1);
    ASSERT_GE(fromElsewhere.size(), 3u);
    EXPECT_EQ(fromElsewhere[0], "(anonymous namespace)::KnownFunction(int)");
    EXPECT_NE(fromElsewhere[1].find("WalkFromHere"), std::string::npos) << fromElsewhere[1];
    EXPECT_NE(fromElsewhere[2].find("StackWalksFollowTheCallers"), std::string::npos) << fromElsewhere[2];

    STACKFRAME64 frame = {};
    // A walk for another machine type is refused, even with a valid process and thread.
    EXPECT_FALSE(StackWalk64(IMAGE_FILE_MACHINE_I386, process, GetCurrentThread(), &frame, nullptr, nullptr, nullptr,
                             nullptr, nullptr));
    SymCleanup(process);
}

TEST(DbgHelp, ModulesAreEnumeratedByName)
{
    HANDLE process = GetCurrentProcess();
    ASSERT_TRUE(SymInitialize(process, nullptr, TRUE));
    std::map<std::string, DWORD64> modules;
    ASSERT_TRUE(SymEnumerateModules64(
        process,
        [](PCSTR name, DWORD64 base, PVOID map) -> BOOL {
            (*static_cast<std::map<std::string, DWORD64>*>(map))[name] = base;
            return TRUE;
        },
        &modules));
    ASSERT_EQ(modules.count("dbghelp_tests"), 1u);
    EXPECT_EQ(modules["dbghelp_tests"], SymGetModuleBase64(process, reinterpret_cast<DWORD64>(&KnownFunction)));
    // Modules are listed without folder or extension, hence plain "libc".
    EXPECT_EQ(modules.count("libc"), 1u);
    SymCleanup(process);
}

TEST(DbgHelp, UndecoratesNames)
{
    struct Case {
        const char* decorated;
        const char* plain;
    };
    // A name that is not decorated, such as "main", must come through unchanged.
    const Case cases[] = {{"_ZN3foo3barEi", "foo::bar(int)"}, {"main", "main"}, {"_ZNK3Box4sizeEv", "Box::size() const"}};
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(UnDecorateSymbolName(c.decorated, out, sizeof(out), UNDNAME_COMPLETE), std::strlen(c.plain));
        EXPECT_STREQ(out, c.plain);
    }
    char tiny[5];
    // The result counts the characters stored, not those of the full name: five bytes hold "foo:"
    // and the terminator.
    EXPECT_EQ(UnDecorateSymbolName("_ZN3foo3barEi", tiny, sizeof(tiny), UNDNAME_COMPLETE), 4u);
    EXPECT_STREQ(tiny, "foo:");
}
