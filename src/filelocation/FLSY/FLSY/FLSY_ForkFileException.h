#pragma once
// A file that cannot be read whole because of the file that keeps its forks
// beside it (FLSY_BackupRead::ForkFileFault): a companion or resource file
// that is no regular file, or cannot be opened. Thrown where the file's
// backup stream is sized or its CRC read (FLSY_FileInfo); it carries what
// is wrong with that file for the file's own message.
#include <string>

#include "COMN/COMN_Win32Exception.h"

class FLSY_ForkFileException : public COMN_Win32Exception {
public:
    FLSY_ForkFileException(int32_t code, std::wstring fault, const wchar_t* text, const wchar_t* sourceFile,
                           int32_t line);

    // "the AppleDouble file \\S\share\._f is a folder".
    const std::wstring& Fault() const { return m_fault; }

private:
    std::wstring m_fault;
};

// The reason a file's message gives for a system failure of its check:
// what is wrong with its fork file when that failed it, else the system's
// text of the code.
std::wstring FLSY_FailureText(const COMN_Win32Exception& failure);
