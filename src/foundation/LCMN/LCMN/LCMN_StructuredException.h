#pragma once
// A structured exception as a C++ exception object (thrown by a translator
// installed with _set_se_translator), with a line-by-line traceback written
// to standard error. Tracebacks of different threads never interleave.
#include "dbghelp/DbgHelp.h"
#include "win32/Win32Exception.h"

// Output of a traceback: level 0 the header line, 1 a frame or warning
// line, 2 the closing line.
typedef void (*LCMN_TracebackOutput)(void* userData, const char* text, int level);

class LCMN_StructuredException {
public:
    LCMN_StructuredException(unsigned int code, PEXCEPTION_POINTERS pointers);

    unsigned int GetCode() const { return m_code; }
    const EXCEPTION_POINTERS& GetPointers() const { return m_pointers; }
    // The name of the code ("ACCESS_VIOLATION" ...), or "Unknown exception".
    const char* CodeName() const { return CodeName(m_code); }
    static const char* CodeName(unsigned int code);

    // Writes the traceback under the process-wide traceback lock (waiting
    // at most five minutes for it) through the standard-error writer.
    static void Traceback(const LCMN_StructuredException& exception);
    // The traceback itself.
    void WriteTraceback(LCMN_TracebackOutput output, void* userData) const;

private:
    typedef BOOL (*GetLineFromAddr)(HANDLE, DWORD64, PDWORD, PIMAGEHLP_LINE64);
    typedef PVOID (*FunctionTableAccess)(HANDLE, DWORD64);
    typedef BOOL (*GetSymFromAddr)(HANDLE, DWORD64, PDWORD64, PIMAGEHLP_SYMBOL64);
    typedef BOOL (*Initialize)(HANDLE, PCSTR, BOOL);
    typedef DWORD (*SetOptions)(DWORD);
    typedef DWORD64 (*GetModuleBase)(HANDLE, DWORD64);

    unsigned int m_code;
    EXCEPTION_POINTERS m_pointers;
    // The image-help entry points the traceback uses; the stand-in is
    // linked in, so they are always there.
    GetLineFromAddr m_symGetLineFromAddr;
    FunctionTableAccess m_symFunctionTableAccess;
    GetSymFromAddr m_symGetSymFromAddr;
    Initialize m_symInitialize;
    SetOptions m_symSetOptions;
    GetModuleBase m_symGetModuleBase;
};
