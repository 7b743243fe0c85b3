#include "win32/Win32Messages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"

namespace {

struct MessageRow {
    DWORD code;
    const char* text;
};

// Sorted by code.
const MessageRow kMessages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {7, "The storage control blocks were destroyed."},
    {8, "Not enough memory resources are available to process this command."},
    {9, "The storage control block address is invalid."},
    {10, "The environment is incorrect."},
    {11, "An attempt was made to load a program with an incorrect format."},
    {12, "The access code is invalid."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {15, "The system cannot find the drive specified."},
    {16, "The directory cannot be removed."},
    {17, "The system cannot move the file to a different disk drive."},
    {18, "There are no more files."},
    {19, "The media is write protected."},
    {20, "The system cannot find the device specified."},
    {21, "The device is not ready."},
    {22, "The device does not recognize the command."},
    {23, "Data error (cyclic redundancy check)."},
    {24, "The program issued a command but the command length is incorrect."},
    {25, "The drive cannot locate a specific area or track on the disk."},
    {26, "The specified disk or diskette cannot be accessed."},
    {27, "The drive cannot find the sector requested."},
    {28, "The printer is out of paper."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {36, "Too many files opened for sharing."},
    {38, "Reached the end of the file."},
    {39, "The disk is full."},
    {50, "The request is not supported."},
    {51, "Windows cannot find the network path. Verify that the network path is correct and the destination computer is not busy or turned off. If Windows still cannot find the network path, contact your network administrator."},
    {53, "The network path was not found."},
    {54, "The network is busy."},
    {55, "The specified network resource or device is no longer available."},
    {59, "An unexpected network error occurred."},
    {64, "The specified network name is no longer available."},
    {65, "Network access is denied."},
    {67, "The network name cannot be found."},
    {80, "The file exists."},
    {82, "The directory or file cannot be created."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {110, "The system cannot open the device or file specified."},
    {111, "The file name is too long."},
    {112, "There is not enough space on the disk."},
    {120, "This function is not supported on this system."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {124, "The system call level is not correct."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {131, "An attempt was made to move the file pointer before the beginning of the file."},
    {132, "The file pointer cannot be set on the specified device or file."},
    {145, "The directory is not empty."},
    {161, "The specified path is invalid."},
    {170, "The requested resource is in use."},
    {183, "Cannot create a file when that file already exists."},
    {203, "The system could not find the environment option that was entered."},
    {206, "The filename or extension is too long."},
    {231, "All pipe instances are busy."},
    {234, "More data is available."},
    {258, "The wait operation timed out."},
    {259, "No more data is available."},
    {266, "The copy functions cannot be used."},
    {267, "The directory name is invalid."},
    {288, "Attempt to release mutex not owned by caller."},
    {298, "Too many posts were made to a semaphore."},
    {317, "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {487, "Attempt to access invalid address."},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {996, "Overlapped I/O event is not in a signaled state."},
    {997, "Overlapped I/O operation is in progress."},
    {998, "Invalid access to memory location."},
    {1009, "The configuration registry database is corrupt."},
    {1010, "The configuration registry key is invalid."},
    {1011, "The configuration registry key could not be opened."},
    {1012, "The configuration registry key could not be read."},
    {1013, "The configuration registry key could not be written."},
    {1015, "The registry is corrupted. The structure of one of the files containing registry data is corrupted, or the system's memory image of the file is corrupted, or the file could not be recovered because the alternate copy or log was absent or corrupted."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1100, "The physical end of the tape has been reached."},
    {1101, "A tape access reached a filemark."},
    {1102, "The beginning of the tape or a partition was encountered."},
    {1103, "A tape access reached the end of a set of files."},
    {1104, "No more data is on the tape."},
    {1105, "Tape could not be partitioned."},
    {1106, "When accessing a new tape of a multivolume partition, the current block size is incorrect."},
    {1107, "Tape partition information could not be found when loading a tape."},
    {1108, "Unable to lock the media eject mechanism."},
    {1109, "Unable to unload the media."},
    {1110, "The media in the drive may have changed."},
    {1111, "The I/O bus was reset."},
    {1112, "No media in drive."},
    {1117, "The request could not be performed because of an I/O device error."},
    {1129, "Physical end of tape encountered."},
    {1165, "The device has indicated that cleaning is required before further operations are attempted."},
    {1166, "The device has indicated that its door is open."},
    {1167, "The device is not connected."},
    {1168, "Element not found."},
    {1200, "The specified device name is invalid."},
    {1208, "An extended error has occurred."},
    {1222, "The network is not present or not started."},
    {1223, "The operation was canceled by the user."},
    {1225, "The remote computer refused the network connection."},
    {1231, "The network location cannot be reached. For information about network troubleshooting, see Windows Help."},
    {1236, "The network connection was aborted by the local system."},
    {1314, "A required privilege is not held by the client."},
    {1326, "The user name or password is incorrect."},
    {1392, "The file or directory is corrupted and unreadable."},
    {1450, "Insufficient system resources exist to complete the requested service."},
    {1460, "This operation returned because the timeout period expired."},
    {1705, "The string universal unique identifier (UUID) is invalid."},
    {1722, "The RPC server is unavailable."},
    {1813, "The specified resource type cannot be found in the image file."},
    {1814, "The specified resource name cannot be found in the image file."},
    {1921, "The name of the file cannot be resolved by the system."},
    {2250, "This network connection does not exist."},
    {2310, "This shared resource does not exist."},
    {4317, "The operation identifier is not valid."},
    {4319, "The device is not ready for use."},
    {4320, "The operator or administrator has refused the request."},
    {6118, "The list of servers for this workgroup is not currently available"},
    {10014, "The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {10022, "An invalid argument was supplied."},
    {11001, "No such host is known."},
    {11002, "This is usually a temporary error during hostname resolution and means that the local server did not receive a response from an authoritative server."},
    {11003, "A non-recoverable error occurred during a database lookup."},
    {0x80028CA0, "Type mismatch."},
};

std::wstring Inserted(const std::wstring& text, DWORD flags, va_list* args, bool wideInserts)
{
    if ((flags & FORMAT_MESSAGE_IGNORE_INSERTS) || args == nullptr) {
        return text;
    }
    // Inserts are strings taken in the order of their numbers (%1 first);
    // the system's callers pass nothing else.
    std::wstring inserts[100];
    int fetched = 0;
    va_list copy;
    va_copy(copy, *args);
    auto insertAt = [&](int n) -> const std::wstring& {
        while (fetched < n) {
            ++fetched;
            if (wideInserts) {
                const wchar_t* s = va_arg(copy, const wchar_t*);
                inserts[fetched] = s ? s : L"";
            } else {
                const char* s = va_arg(copy, const char*);
                inserts[fetched] = s ? PlatformUtf8ToWide(s) : L"";
            }
        }
        return inserts[n];
    };
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c != L'%' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        wchar_t d = text[i + 1];
        if (d >= L'1' && d <= L'9') {
            int n = d - L'0';
            ++i;
            if (i + 1 < text.size() && text[i + 1] >= L'0' && text[i + 1] <= L'9') {
                n = n * 10 + (text[++i] - L'0');
            }
            out += insertAt(n);
        } else {
            ++i;
            switch (d) {
            case L'n': out += L"\r\n"; break;
            case L'r': out += L'\r'; break;
            case L't': out += L'\t'; break;
            case L'b': out += L' '; break;
            case L'0': i = text.size(); break;
            default: out += d; break;  // %% %. %! and the rest stand for themselves
            }
        }
    }
    va_end(copy);
    return out;
}

// Shared body of the A and W forms; answers false with the last error set.
bool BuildMessage(DWORD flags, LPCVOID source, DWORD messageId, bool wideCall,
                  va_list* args, std::wstring& out)
{
    std::wstring text;
    if (flags & FORMAT_MESSAGE_FROM_STRING) {
        if (source == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        text = wideCall ? std::wstring(static_cast<const wchar_t*>(source))
                          : PlatformUtf8ToWide(static_cast<const char*>(source));
    } else if ((flags & FORMAT_MESSAGE_FROM_HMODULE) && source != nullptr) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    } else if (flags & FORMAT_MESSAGE_FROM_SYSTEM) {
        const char* found = Win32SystemMessageText(messageId);
        if (found == nullptr) {
            SetLastError(ERROR_MR_MID_NOT_FOUND);
            return false;
        }
        text = PlatformUtf8ToWide(found);
        if ((flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) == 0) {
            text += L"\r\n";
        }
    } else {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    out = Inserted(text, flags, args, wideCall);
    return true;
}

template <typename Char>
DWORD Deliver(DWORD flags, const std::basic_string<Char>& text, Char* buffer, DWORD size)
{
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        if (buffer == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        size_t bytes = (std::max<size_t>(text.size() + 1, size)) * sizeof(Char);
        Char* block = static_cast<Char*>(LocalAlloc(LMEM_ZEROINIT, bytes));
        if (block == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::copy(text.begin(), text.end(), block);
        *reinterpret_cast<Char**>(buffer) = block;
        return static_cast<DWORD>(text.size());
    }
    if (buffer == nullptr || text.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

}  // namespace

const char* Win32SystemMessageText(DWORD code)
{
    auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), code,
                               [](const MessageRow& row, DWORD c) { return row.code < c; });
    return (it != std::end(kMessages) && it->code == code) ? it->text : nullptr;
}

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD, LPWSTR buffer,
                     DWORD size, va_list* arguments)
{
    std::wstring text;
    if (!BuildMessage(flags, source, messageId, true, arguments, text)) {
        return 0;
    }
    return Deliver<wchar_t>(flags, text, buffer, size);
}

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD, LPSTR buffer,
                     DWORD size, va_list* arguments)
{
    std::wstring text;
    if (!BuildMessage(flags, source, messageId, false, arguments, text)) {
        return 0;
    }
    return Deliver<char>(flags, PlatformWideToUtf8(text), buffer, size);
}

HLOCAL LocalAlloc(UINT flags, size_t bytes)
{
    void* p = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (p == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return p;
}

HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}

HMODULE GetModuleHandleW(LPCWSTR)
{
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE GetModuleHandleA(LPCSTR)
{
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}
