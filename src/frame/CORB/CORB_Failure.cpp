#include "CORB/CORB_Failure.h"

#include <algorithm>
#include <string>

#include "CORB/CORB_BoundedStringConvert.h"
#include "CORB/CORB_WStringFunctions.h"
#include "diag/DIAG_Assert.h"
#include "diag/DIAG_LogMessage.h"

namespace {

const wchar_t kFile[] = L"CORB_Failure";

void PrintEntry(std::wostream& out, const wchar_t* indent, const CORB_Failure& failure, CORBA::ULong entry)
{
    out << indent << L"code = " << failure.GetCode(entry) << L"\n";
    out << indent << L"message = '" << failure.GetMessage(entry).std() << L"'\n";
    CORBA::ULong count = failure.GetParameterCount(entry);
    out << indent << L"parameterSeq.length() = " << count << L"\n";
    for (CORBA::ULong j = 0; j < count; ++j) {
        RWWString parameter;
        failure.GetParameter(parameter, j, entry);
        out << indent << L"parameterSeq[" << j << L"] = '" << parameter.std() << L"'\n";
    }
}

}  // namespace

CORB_Failure::CORB_Failure(const CORB::idlFailure& failure) : CORB::idlFailure(failure) {}

CORB_Failure::CORB_Failure(const CORB_Failure& failure) : CORB::idlFailure(failure) {}

CORB_Failure::CORB_Failure(long code, const char* message)
{
    this->code = static_cast<CORB::idlUlong>(code);
    CORB_CharsToWString(this->message, message);
}

CORB_Failure::CORB_Failure(long code, const wchar_t* message)
{
    this->code = static_cast<CORB::idlUlong>(code);
    CORB_WCharsToWString(this->message, message);
}

CORB_Failure::CORB_Failure(const COMN_Exception& exception)
{
    code = static_cast<CORB::idlUlong>(exception.GetCode());
    CORB_WCharsToWString(message, exception.GetText());
    CORBA::ULong count = static_cast<CORBA::ULong>(std::min<size_t>(exception.ParamCount(), kMaxParameters));
    parameterSeq.length(count);
    for (CORBA::ULong i = 0; i < count; ++i) {
        CORB_BoundedStringConvert<kMaxParameterLength>::ToIdl(parameterSeq[i], exception.GetParam(i));
    }
}

CORB_Failure::~CORB_Failure() = default;

CORB_Failure& CORB_Failure::operator=(const CORB_Failure& failure)
{
    CORB::idlFailure::operator=(failure);
    return *this;
}

bool CORB_Failure::Entry(CORBA::ULong entry, CORB::idlUlong& entryCode, const CORB::idlWString*& entryMessage,
                         const CORB::idlDetailParameterSeq*& parameters) const
{
    if (entry == 0) {
        entryCode = code;
        entryMessage = &message;
        parameters = &parameterSeq;
        return true;
    }
    if (entry > moreInfoSeq.length()) {
        std::wstring expression = L"entry <= moreInfoSeq.length(); entry = (" + std::to_wstring(entry) +
                                  L"), length = (" + std::to_wstring(moreInfoSeq.length()) + L")";
        DIAG_OnPreconditionFailure(expression.c_str(), nullptr, kFile, __LINE__);
        return false;
    }
    const CORB::idlFailureInfo& info = moreInfoSeq[entry - 1];
    entryCode = info.code;
    entryMessage = &info.message;
    parameters = &info.parameterSeq;
    return true;
}

uint32_t CORB_Failure::GetCode(CORBA::ULong entry) const
{
    CORB::idlUlong entryCode = 0;
    const CORB::idlWString* entryMessage = nullptr;
    const CORB::idlDetailParameterSeq* parameters = nullptr;
    return Entry(entry, entryCode, entryMessage, parameters) ? entryCode : 0;
}

void CORB_Failure::GetMessage(RWWString& out, CORBA::ULong entry) const
{
    CORB::idlUlong entryCode = 0;
    const CORB::idlWString* entryMessage = nullptr;
    const CORB::idlDetailParameterSeq* parameters = nullptr;
    if (Entry(entry, entryCode, entryMessage, parameters)) {
        CORB_WStringToRWWString(out, *entryMessage);
    } else {
        out = RWWString();
    }
}

RWWString CORB_Failure::GetMessage(CORBA::ULong entry) const
{
    RWWString out;
    GetMessage(out, entry);
    return out;
}

CORBA::ULong CORB_Failure::GetParameterCount(CORBA::ULong entry) const
{
    CORB::idlUlong entryCode = 0;
    const CORB::idlWString* entryMessage = nullptr;
    const CORB::idlDetailParameterSeq* parameters = nullptr;
    return Entry(entry, entryCode, entryMessage, parameters) ? parameters->length() : 0;
}

void CORB_Failure::GetParameter(RWWString& out, CORBA::ULong index, CORBA::ULong entry) const
{
    out = RWWString();
    CORB::idlUlong entryCode = 0;
    const CORB::idlWString* entryMessage = nullptr;
    const CORB::idlDetailParameterSeq* parameters = nullptr;
    if (!Entry(entry, entryCode, entryMessage, parameters)) {
        return;
    }
    if (index >= parameters->length()) {
        DIAG_LogMessage warning('W', nullptr, kFile, __LINE__);
        warning.stream() << L"Supplied index of " << index << L" is out of range; returning empty string";
        warning.log();
        return;
    }
    CORB_BoundedStringConvert<kMaxParameterLength>::ToRWWString(out, (*parameters)[index]);
}

void CORB_Failure::Print(std::wostream& out) const
{
    PrintEntry(out, L"", *this, 0);
    out << L"moreInfoSeq.length() = " << moreInfoSeq.length() << L"\n";
    for (CORBA::ULong i = 0; i < moreInfoSeq.length(); ++i) {
        out << L"moreInfoSeq[" << i << L"] =\n";
        PrintEntry(out, L"  ", *this, i + 1);
    }
}

std::wostream& operator<<(std::wostream& out, const CORB_Failure& failure)
{
    failure.Print(out);
    return out;
}
