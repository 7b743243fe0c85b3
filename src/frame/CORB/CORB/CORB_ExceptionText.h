#pragma once
// The text of a CORBA exception for log entries: its name, and for a
// system exception its minor code and completion status, e.g.
// "TRANSIENT (minor 0x41540002, completed NO)".
#include <string>

namespace CORBA {
class Exception;
}

std::wstring CORB_ExceptionText(const CORBA::Exception& exception);
