#pragma once
// Typed reads of configuration values below
// HKEY_LOCAL_MACHINE\Software\Vesk\<product>\Settings\<configuration>\<section>.
// A read never writes the value: a missing one takes its default. It creates
// the section key when missing (never for a section whose name begins with
// "SYSTEM", which is only read) and keeps the value's description beside it
// in the REG_MULTI_SZ value <name>Comment, written only when it differs.
// The configuration is the token after "-VESKconfig" on the command line,
// else "Default". Failures throw COMN_Win32Exception naming the key path.
#include <memory>

#include "registry/Registry.h"
#include "rwtools/RWWString.h"

class CNFG_ConfigParamAccess {
public:
    // Computes the configuration name and the root text the first time;
    // a configuration name that could leave the configuration's key throws.
    CNFG_ConfigParamAccess();
    virtual ~CNFG_ConfigParamAccess();

    // A REG_DWORD that is true when any of its bytes is not 0.
    void GetValue(const wchar_t* section, const wchar_t* name, bool& flag, bool defaultFlag,
                  const wchar_t* description);
    // A REG_DWORD; a stored value shorter than four bytes gives the bytes it has.
    void GetValue(const wchar_t* section, const wchar_t* name, DWORD& number, DWORD defaultNumber,
                  const wchar_t* description);
    // A REG_SZ up to its first NUL.
    void GetValue(const wchar_t* section, const wchar_t* name, RWWString& text, const RWWString& defaultText,
                  const wchar_t* description);
    // The same reads of values that must exist: no default, no comment.
    void GetExistingValue(const wchar_t* section, const wchar_t* name, RWWString& text);
    void GetExistingValue(const wchar_t* section, const wchar_t* name, DWORD& number);

    // The system's text for the code followed by KeyPath.
    static RWWString ErrorText(LONG code, const wchar_t* section, const wchar_t* name);
    // "HKEY_LOCAL_MACHINE\<root>\<configuration>\<section>:<name>".
    static RWWString KeyPath(const wchar_t* section, const wchar_t* name);
    // The token after "-VESKconfig" on the command line (tokens separated by
    // blanks, tabs and line ends), else "Default". A name that holds a
    // backslash, a slash, a quote or ".." throws ERROR_INVALID_NAME.
    static RWWString GetConfigName();
    // The registry type names of the comments ("REG_DWORD" ...), empty for
    // unknown numbers.
    static const wchar_t* TypeName(DWORD type);

    // Opens (or creates) the section key and reads the value. Answers the
    // Win32 result; the data, when found, go to data and size. A stored type
    // other than the expected one answers TYPE_E_TYPEMISMATCH; a missing
    // value outside SYSTEM answers 0 without data.
    LONG AccessValue(const wchar_t* section, const wchar_t* name, DWORD expectedType, const wchar_t* description,
                     std::unique_ptr<BYTE[]>& data, DWORD& size);
    // Writes "<description>; Value Type: <type name>" as <name>Comment unless
    // the stored comment already says that.
    LONG WriteComment(HKEY key, const wchar_t* name, const wchar_t* description, DWORD type);

private:
    // The value's bytes, or false with the default to be used; throws on failure.
    bool Read(const wchar_t* section, const wchar_t* name, DWORD type, const wchar_t* description, int line,
              std::unique_ptr<BYTE[]>& data, DWORD& size);
    // Read without default: no data throws COMN_UnrecoverableException.
    void ReadExisting(const wchar_t* section, const wchar_t* name, DWORD type, int failureLine, int noDataLine,
                      std::unique_ptr<BYTE[]>& data, DWORD& size);
};
