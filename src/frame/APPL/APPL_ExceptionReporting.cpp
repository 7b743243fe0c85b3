#include "APPL/APPL_ExceptionReporting.h"

#include <atomic>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "COMN/COMN_CLibException.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_UnrecoverableException.h"
#include "COMN/COMN_Win32Exception.h"
#include "CORB/CORB_ExceptionText.h"
#include "CORB/CORB_Failure.h"
#include "GLIB/GLIB_Exception.h"
#include "GLIB/GLIB_FatalException.h"
#include "GLIB/GLIB_Output.h"
#include "LCMN/LCMN_ExceptionInfo.h"
#include "diag/DIAG_LogMessage.h"
#include "idl/CORB.hh"
#include "win32/Win32CodePage.h"

template <>
bool LCMN_ExceptionInfo::Formatter<CORBA::Exception>::Format(std::wostream& o, const CORBA::Exception& e)
{
    o << L"\n" << CORB_ExceptionText(e);
    return true;
}

template <>
bool LCMN_ExceptionInfo::Formatter<CORB::idlFailure>::Format(std::wostream& o, const CORB::idlFailure& e)
{
    o << L"\n";
    CORB_Failure(e).Print(o);
    return true;
}

template <>
bool LCMN_ExceptionInfo::Formatter<COMN_Exception>::Format(std::wostream& o, const COMN_Exception& e)
{
    e.PrintW(o);
    return true;
}

template <>
bool LCMN_ExceptionInfo::Formatter<GLIB_Exception>::Format(std::wostream& o, const GLIB_Exception& e)
{
    std::wstring message = e.GetMessageWide();
    if (message.empty()) {
        return false;
    }
    o << L"\n" << message;
    return true;
}

template <>
bool LCMN_ExceptionInfo::Formatter<GLIB_FatalException>::Format(std::wostream& o, const GLIB_FatalException& e)
{
    if (e.GetMessage().empty()) {
        return false;
    }
    o << e.GetMessage();
    return true;
}

namespace {

std::wstring Wide(const char* text) { return text != nullptr ? PlatformUtf8ToWide(text) : std::wstring(); }

void LogReport(const wchar_t* text, const char* sourceFile, int line)
{
    std::wstring file = Wide(sourceFile);
    DIAG_LogMessage entry('E', nullptr, file.c_str(), line);
    entry.stream() << (text != nullptr ? text : L"");
    entry.log();
}

void LogOutput(unsigned level, const wchar_t* message, const char* sourceFile, int line)
{
    std::wstring file = Wide(sourceFile);
    DIAG_LogMessage entry(APPL_OutputCategory(level), nullptr, file.c_str(), line);
    entry.stream() << (message != nullptr ? message : L"");
    entry.log();
}

template <typename... Derived>
struct Bases {
    template <typename Base>
    static void Of()
    {
        (LCMN_ExceptionInfo::RegisterBaseType<Derived, Base>(), ...);
    }
};

void RegisterStandardExceptions()
{
    LCMN_ExceptionInfo::RegisterFormatter<std::exception>();
    Bases<std::logic_error, std::runtime_error, std::bad_cast, std::bad_typeid, std::bad_alloc>::Of<std::exception>();
    Bases<std::domain_error, std::invalid_argument, std::length_error, std::out_of_range>::Of<std::logic_error>();
    Bases<std::overflow_error, std::underflow_error, std::range_error>::Of<std::runtime_error>();
}

void RegisterOrbExceptions()
{
    LCMN_ExceptionInfo::RegisterFormatter<CORBA::Exception>();
    Bases<CORBA::UNKNOWN, CORBA::BAD_PARAM, CORBA::NO_MEMORY, CORBA::IMP_LIMIT, CORBA::COMM_FAILURE, CORBA::INV_OBJREF,
          CORBA::NO_PERMISSION, CORBA::INTERNAL, CORBA::MARSHAL, CORBA::INITIALIZE, CORBA::NO_IMPLEMENT,
          CORBA::BAD_TYPECODE, CORBA::BAD_OPERATION, CORBA::NO_RESOURCES, CORBA::NO_RESPONSE, CORBA::PERSIST_STORE,
          CORBA::BAD_INV_ORDER, CORBA::TRANSIENT, CORBA::FREE_MEM, CORBA::INV_IDENT, CORBA::INV_FLAG, CORBA::INTF_REPOS,
          CORBA::BAD_CONTEXT, CORBA::OBJ_ADAPTER, CORBA::DATA_CONVERSION, CORBA::OBJECT_NOT_EXIST,
          CORBA::TRANSACTION_REQUIRED, CORBA::TRANSACTION_ROLLEDBACK, CORBA::INVALID_TRANSACTION, CORBA::INV_POLICY,
          CORBA::CODESET_INCOMPATIBLE, CORBA::REBIND, CORBA::TIMEOUT, CORBA::TRANSACTION_UNAVAILABLE,
          CORBA::TRANSACTION_MODE, CORBA::BAD_QOS, CORBA::UserException,
          CORBA::UnknownUserException>::Of<CORBA::Exception>();
    LCMN_ExceptionInfo::RegisterFormatter<CORB::idlFailure>();
    Bases<CORB_Failure>::Of<CORB::idlFailure>();
}

void RegisterOwnExceptions()
{
    LCMN_ExceptionInfo::RegisterFormatter<COMN_Exception>();
    Bases<COMN_CLibException, COMN_UnrecoverableException, COMN_Win32Exception>::Of<COMN_Exception>();
    LCMN_ExceptionInfo::RegisterFormatter<GLIB_Exception>();
    LCMN_ExceptionInfo::RegisterFormatter<GLIB_FatalException>();
}

}  // namespace

char APPL_OutputCategory(unsigned level)
{
    switch (level) {
    case GLIB_OutputFatal:
    case GLIB_OutputAssert:
    case GLIB_OutputError:
        return 'E';
    case GLIB_OutputWarning:
        return 'W';
    case GLIB_OutputTrace:
        return 't';
    case GLIB_OutputDebug:
        return 'd';
    default:
        return 'i';
    }
}

void APPL_InstallExceptionReporting()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) {
        return;
    }
    LCMN_ExceptionInfo::SetReportSink(&LogReport);
    RegisterStandardExceptions();
    RegisterOrbExceptions();
    RegisterOwnExceptions();
    GLIB_SetOutputHandler(&LogOutput);
}
