#pragma once
// Stack walks and symbols of the calling process, in the image-help
// library's 64-bit shapes. Symbol names come from each module's symbol
// table (decorated, that is mangled, unless SYMOPT_UNDNAME is set), source
// lines from its DWARF data; the modules are the loaded ELF objects, each
// known by its lowest load address (its base). See docs/design.md,
// "Crash reports".
#include "win32/Win32Types.h"

#define IMAGE_FILE_MACHINE_I386 0x014c
#define IMAGE_FILE_MACHINE_AMD64 0x8664

#define SYMOPT_UNDNAME 0x00000002
#define SYMOPT_DEFERRED_LOADS 0x00000004
#define SYMOPT_LOAD_LINES 0x00000010
#define SYMOPT_OMAP_FIND_NEAREST 0x00000020

#define UNDNAME_COMPLETE 0x0000

enum ADDRESS_MODE { AddrMode1616, AddrMode1632, AddrModeReal, AddrModeFlat };

struct ADDRESS64 {
    DWORD64 Offset;
    WORD Segment;
    ADDRESS_MODE Mode;
};

struct STACKFRAME64 {
    ADDRESS64 AddrPC;
    ADDRESS64 AddrReturn;
    ADDRESS64 AddrFrame;
    ADDRESS64 AddrStack;
    ADDRESS64 AddrBStore;
    PVOID FuncTableEntry;
    DWORD64 Params[4];
    BOOL Far;
    BOOL Virtual;
    DWORD64 Reserved[3];  // the walk's own state: zero before the first call
};
typedef STACKFRAME64* LPSTACKFRAME64;

struct IMAGEHLP_SYMBOL64 {
    DWORD SizeOfStruct;
    DWORD64 Address;
    DWORD Size;
    DWORD Flags;
    DWORD MaxNameLength;  // characters of Name, NUL included
    CHAR Name[1];
};
typedef IMAGEHLP_SYMBOL64* PIMAGEHLP_SYMBOL64;

struct IMAGEHLP_LINE64 {
    DWORD SizeOfStruct;
    PVOID Key;
    DWORD LineNumber;
    PCHAR FileName;  // valid until SymCleanup
    DWORD64 Address;
};
typedef IMAGEHLP_LINE64* PIMAGEHLP_LINE64;

typedef BOOL (*PREAD_PROCESS_MEMORY_ROUTINE64)(HANDLE process, DWORD64 base, PVOID buffer, DWORD size,
                                               LPDWORD read);
typedef PVOID (*PFUNCTION_TABLE_ACCESS_ROUTINE64)(HANDLE process, DWORD64 base);
typedef DWORD64 (*PGET_MODULE_BASE_ROUTINE64)(HANDLE process, DWORD64 address);
typedef DWORD64 (*PTRANSLATE_ADDRESS_ROUTINE64)(HANDLE process, HANDLE thread, ADDRESS64* address);
typedef BOOL (*PSYM_ENUMMODULES_CALLBACK64)(PCSTR moduleName, DWORD64 base, PVOID userContext);

// Only the calling process can be inspected: another process handle answers
// FALSE with ERROR_ACCESS_DENIED. Initialisations are counted; each needs
// its SymCleanup. With invade set, every loaded module is loaded for
// symbols at once; otherwise SymLoadModule64 loads them one by one. The
// search path is kept but not needed: each module carries its own data.
BOOL SymInitialize(HANDLE process, PCSTR searchPath, BOOL invade);
BOOL SymCleanup(HANDLE process);
DWORD SymSetOptions(DWORD options);
DWORD SymGetOptions();

// Walks the calling thread's stack, whatever thread handle is given: the
// first call (Reserved zero) captures the stack and answers the frame whose
// program counter is frame->AddrPC.Offset, each later call its caller. When
// that address is not on the stack (the frames that raised it are gone),
// the walk answers it first and then the frames of the caller. Only
// IMAGE_FILE_MACHINE_AMD64; the routines may be null and are not called.
BOOL StackWalk64(DWORD machineType, HANDLE process, HANDLE thread, LPSTACKFRAME64 frame, PVOID contextRecord,
                 PREAD_PROCESS_MEMORY_ROUTINE64 readMemory, PFUNCTION_TABLE_ACCESS_ROUTINE64 functionTableAccess,
                 PGET_MODULE_BASE_ROUTINE64 getModuleBase, PTRANSLATE_ADDRESS_ROUTINE64 translateAddress);
// No unwind tables are handed out: always null.
PVOID SymFunctionTableAccess64(HANDLE process, DWORD64 address);
// The base of the loaded module that holds the address, or 0.
DWORD64 SymGetModuleBase64(HANDLE process, DWORD64 address);
// Loads the symbols of the module at base (or of the module file named
// imageName); answers the base, or 0: with ERROR_SUCCESS when it was
// loaded already, ERROR_MOD_NOT_FOUND when no such module is mapped.
DWORD64 SymLoadModule64(HANDLE process, HANDLE file, PCSTR imageName, PCSTR moduleName, DWORD64 base,
                        DWORD size);
// Calls back with each loaded module's name (its file name up to ".so")
// and base, in the order of their bases.
BOOL SymEnumerateModules64(HANDLE process, PSYM_ENUMMODULES_CALLBACK64 callback, PVOID userContext);

// The symbol that holds the address: ERROR_MOD_NOT_FOUND when its module
// is not loaded, ERROR_INVALID_ADDRESS when no module or symbol holds it.
BOOL SymGetSymFromAddr64(HANDLE process, DWORD64 address, PDWORD64 displacement, PIMAGEHLP_SYMBOL64 symbol);
// The source line of the address; needs SYMOPT_LOAD_LINES.
BOOL SymGetLineFromAddr64(HANDLE process, DWORD64 address, PDWORD displacement, PIMAGEHLP_LINE64 line);
// Demangles a C++ name (a name that is not mangled stays as it is); answers
// the characters written, cut to fit, or 0.
DWORD UnDecorateSymbolName(PCSTR name, PSTR outputString, DWORD maxStringLength, DWORD flags);
