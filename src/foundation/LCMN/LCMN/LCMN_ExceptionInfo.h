#pragma once
// Crash reports: a description of an exception and a symbolised stack
// trace, as one wide text handed to the report sink (standard error
// without one). The unhandled-exception filter writes the report for a
// fault or an exception object nobody caught and then ends the process
// (see LCMN_EXCEPTION_INFO_FATAL_EXCEPTION_POLICY below). Every
// translation unit that uses these includes this header, whose counted
// initialiser keeps the machinery alive.
#include <exception>
#include <ostream>
#include <typeinfo>

#include "LCMN/LCMN_ExceptionInfoInit.h"
#include "win32/Win32Exception.h"

class LCMN_ExceptionInfo {
public:
    // Writes a description of the thrown object; false when it wrote none.
    typedef bool (*FormatterFunction)(std::wostream& out, const std::type_info& type, const void* object);
    typedef void (*ReportSink)(const wchar_t* text, const char* sourceFile, int line);

    // The form of a type's formatter: specialise Format for the type and
    // register it with RegisterFormatter<T>().
    template <typename T>
    struct Formatter {
        static bool Format(std::wostream& o, const T& e);
    };

    explicit LCMN_ExceptionInfo(PEXCEPTION_POINTERS pointers) : m_pointers(pointers) {}

    static void SetReportSink(ReportSink sink);
    // Hands the text to the sink, or writes "<file>(<line>): <text>" and a
    // line break to standard error.
    static void Report(const wchar_t* text, const char* sourceFile, int line);

    // A type keeps the formatter and base type it was registered with first.
    static void RegisterFormatter(const std::type_info& type, FormatterFunction formatter);
    static void RegisterBaseType(const std::type_info& type, const std::type_info& baseType);
    template <typename T>
    static void RegisterFormatter()
    {
        RegisterFormatter(typeid(T), &FormatAs<T>);
    }
    // Registers Base as the base of Derived, with the pointer adjustment
    // that multiple inheritance needs.
    template <typename Derived, typename Base>
    static void RegisterBaseType()
    {
        RegisterBaseType(typeid(Derived), typeid(Base), &UpcastTo<Derived, Base>);
    }
    // The type's formatter, else that of its registered base (and so on).
    static FormatterFunction FindFormatter(const std::type_info& type);

    void DescribeException(std::wostream& out) const;
    void WriteStackTrace(std::wostream& out) const;
    // Both, under one hold of the crash-report lock.
    void WriteDetails(std::wostream& out) const;
    // Reports "LCMN_ExceptionInfo::PrintDetails, " with the details; for
    // catch-all handlers, with LCMN_GetCurrentExceptionPointers.
    void PrintDetails() const;

    // The process's top-level filter. After the report it ends the process
    // through OnTerminate when the environment variable
    // "LCMN_EXCEPTION_INFO_FATAL_EXCEPTION_POLICY" is "terminate" (any
    // case) or the process has no interactive window station; otherwise it
    // answers EXCEPTION_CONTINUE_SEARCH (the system's own fault handling).
    static LONG UnhandledExceptionFilter(PEXCEPTION_POINTERS pointers);
    static void OnTerminate();

    typedef const void* (*Upcast)(const void* object);
    static void RegisterBaseType(const std::type_info& type, const std::type_info& baseType, Upcast upcast);

private:
    template <typename T>
    static bool FormatAs(std::wostream& out, const std::type_info&, const void* object)
    {
        return Formatter<T>::Format(out, *static_cast<const T*>(object));
    }
    template <typename Derived, typename Base>
    static const void* UpcastTo(const void* object)
    {
        return static_cast<const Base*>(static_cast<const Derived*>(object));
    }

    PEXCEPTION_POINTERS m_pointers;
};

// The formatter of the standard library's exceptions: LCMN_WriteExceptionWhat.
template <>
bool LCMN_ExceptionInfo::Formatter<std::exception>::Format(std::wostream& o, const std::exception& e);

// Raises the system's fatal error (0xC05A454C) with the text; the crash
// report shows it. Never returns.
[[noreturn]] void LCMN_RaiseFatalError(const std::wstring& text);

// Inside a catch-all handler: the record of the exception being handled.
PEXCEPTION_POINTERS LCMN_GetCurrentExceptionPointers();

// printf-style output into a wide stream (the run time's conventions:
// %s is wide, %S narrow).
void LCMN_PrintToStream(std::wostream& out, const wchar_t* format, ...);
void LCMN_FormatToStream(std::wostream& out, const wchar_t* format, va_list arguments);

// Writes the what() text, each byte as the character of the same value;
// false when it is empty.
bool LCMN_WriteExceptionWhat(std::wostream& out, const std::exception& e);
