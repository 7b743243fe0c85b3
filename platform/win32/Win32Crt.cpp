/*
 * Supplies C run-time functions of the Windows kind on top of the POSIX and C libraries:
 * wall-clock time with zone data, closing of streams, locale setting, wide formatted printing and
 * the open-file limit. The print path runs from _snwprintf to _vsnwprintf, which rewrites the
 * format before std::vswprintf sees it. The other functions do not depend on one another.
 */
#include "win32/Win32Crt.h"

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <string>

#include "win32/Win32CodePage.h"

void _ftime(struct _timeb* stamp)
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    ::tzset();
    struct tm local;
    ::localtime_r(&now.tv_sec, &local);
    stamp->time = now.tv_sec;
    stamp->millitm = static_cast<unsigned short>(now.tv_nsec / 1000000);
    // The C library's timezone is in seconds west of UTC, set by tzset; the field takes minutes,
    // so 18000 becomes 300.
    stamp->timezone = static_cast<short>(::timezone / 60);
    stamp->dstflag = local.tm_isdst > 0 ? 1 : 0;
}

int _fcloseall() { return ::fcloseall() == 0 ? 0 : -1; }

wchar_t* _wsetlocale(int category, const wchar_t* locale)
{
    // The returned pointer leads into this thread's string and holds until the thread's next
    // successful call.
    thread_local std::wstring answer;
    const char* result = nullptr;
    if (locale == nullptr) {
        result = std::setlocale(category, nullptr);
    } else {
        std::string narrow = PlatformWideToUtf8(locale);
        result = std::setlocale(category, narrow.c_str());
    }
    if (result == nullptr) {
        return nullptr;
    }
    answer = PlatformUtf8ToWide(result);
    return answer.data();
}

namespace {

// Rewrites a format of the run time's conventions into the C library's.
std::wstring TranslatedFormat(const wchar_t* format)
{
    // An unsized %s or %c means wide text here but narrow text to the C library, and %S and %C the
    // reverse. So L"%s %S %I64d" becomes L"%ls %s %lld".
    std::wstring out;
    for (const wchar_t* p = format; *p != L'\0'; ++p) {
        out += *p;
        if (*p != L'%') {
            continue;
        }
        if (p[1] == L'%') {
            out += *++p;
            continue;
        }
        // Flags, width and precision pass unchanged.
        while (p[1] != L'\0' && std::wcschr(L"-+ #0123456789.*", p[1]) != nullptr) {
            out += *++p;
        }
        wchar_t size = L'\0';
        if (p[1] == L'h' || p[1] == L'l' || p[1] == L'w') {
            size = *++p;
            if (size == L'l' && p[1] == L'l') {
                out += L"ll";
                ++p;
                continue;
            }
            if (size == L'h' && p[1] != L's' && p[1] != L'c') {
                out += L'h';
                continue;
            }
        } else if (p[1] == L'I' && p[2] == L'6' && p[3] == L'4') {
            out += L"ll";
            p += 3;
            continue;
        }
        wchar_t conversion = p[1];
        bool text = conversion == L's' || conversion == L'S' || conversion == L'c' || conversion == L'C';
        if (!text) {
            if (size == L'l' || size == L'w') {
                out += L'l';
            }
            // The conversion letter stays unread, and the outer loop copies it like ordinary text.
            continue;
        }
        ++p;
        bool wide = size == L'l' || size == L'w' || (size == L'\0' && (conversion == L's' || conversion == L'c'));
        bool isString = conversion == L's' || conversion == L'S';
        out += wide ? (isString ? L"ls" : L"lc") : (isString ? L"s" : L"c");
    }
    return out;
}

}  // namespace

int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list arguments)
{
    if (buffer == nullptr || format == nullptr || count == 0) {
        return -1;
    }
    std::wstring translated = TranslatedFormat(format);
    int written = std::vswprintf(buffer, count, translated.c_str(), arguments);
    // A result must fit together with its terminator: with count 8, seven characters succeed and
    // eight give -1. The buffer is terminated even on failure.
    if (written < 0 || static_cast<size_t>(written) >= count) {
        buffer[count - 1] = L'\0';
        return -1;
    }
    return written;
}

int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int written = _vsnwprintf(buffer, count, format, arguments);
    va_end(arguments);
    return written;
}

int _getmaxstdio()
{
    struct rlimit limit;
    // An unreadable or unlimited limit gives 0; larger values are capped so that the cast to int
    // cannot overflow.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 0;
    }
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, INT_MAX));
}
