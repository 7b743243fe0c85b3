// velmo-reg: the operator's tool for the registry store (VELMO_REGISTRY, else
// registry.db in the product root).
//
//     velmo-reg query KEY [VALUE]
//     velmo-reg set KEY VALUE TYPE [DATA...]   TYPE: sz expand_sz dword multi_sz binary
//     velmo-reg delete KEY [VALUE]
//     velmo-reg export [KEY]
//     velmo-reg import FILE                     FILE - reads standard input
//
// KEY is a Windows key path such as 'HKLM\Software\Vesk\Velmo'; an empty
// VALUE ('') names the key's unnamed value. The command line follows the
// tools' convention (ToolCommandLine.h): errors are one line on standard
// error and exit code 1; a wrong command line exits with 2.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "KeyPath.h"
#include "RegText.h"
#include "ToolCommandLine.h"
#include "registry/Registry.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Messages.h"
#include "win32/Win32Process.h"

namespace {

constexpr int kFailed = toolcli::kExitFailed;
constexpr int kUsage = toolcli::kExitUsage;

const char kUsageText[] =
    "usage: velmo-reg query KEY [VALUE]\n"
    "       velmo-reg set KEY VALUE TYPE [DATA...]   (TYPE: sz, expand_sz, dword, multi_sz, binary)\n"
    "       velmo-reg delete KEY [VALUE]\n"
    "       velmo-reg export [KEY]\n"
    "       velmo-reg import FILE|-\n"
    "KEY is a key path such as 'HKLM\\Software\\Vesk\\Velmo'; an empty VALUE names the unnamed value.\n";

// A failure that ends the command: its one line and exit code.
struct Failure {
    std::string message;
    int exitCode = kFailed;
};

std::string Utf8(const std::wstring& text) { return PlatformWideToUtf8(text); }
std::wstring Wide(const std::string& text) { return PlatformUtf8ToWide(text); }

std::string SystemText(LONG code)
{
    const char* text = Win32SystemMessageText(static_cast<DWORD>(code));
    return text != nullptr ? text : "error " + std::to_string(code);
}

[[noreturn]] void Fail(const std::string& what, LONG code)
{
    throw Failure{what + ": " + SystemText(code)};
}

[[noreturn]] void Usage(const std::string& message) { throw Failure{message + "\n" + kUsageText, kUsage}; }

KeyPath Path(const std::string& text, NameUse use = NameUse::kExisting)
{
    KeyPath path;
    std::string error;
    if (!ParseKeyPath(Wide(text), path, error, use)) {
        Usage(error);
    }
    return path;
}

// Standard output, written in pieces of about this size; every write is
// checked, so that a full disk or a closed pipe is a failure, not an
// export that quietly lacks its end.
class Output {
public:
    explicit Output(const char* what) : m_what(what) {}
    void Add(const std::wstring& text)
    {
        m_pending += Utf8(text);
        if (m_pending.size() >= kPiece) {
            Flush();
        }
    }
    void Flush()
    {
        if (!PlatformWriteAll(STDOUT_FILENO, m_pending)) {
            throw Failure{std::string("cannot write the ") + m_what + ": " + std::strerror(errno)};
        }
        m_pending.clear();
    }

private:
    static constexpr size_t kPiece = 64 * 1024;
    const char* m_what;
    std::string m_pending;
};

Failure TooLarge(const std::string& name)
{
    return Failure{name + ": the file is larger than " + std::to_string(INT_MAX) + " bytes"};
}

// The bytes of a file ("-" standard input) handed to the reader as they
// come, until its first fault (false); a file is refused past the size the
// decoder's lengths can carry: by its size before reading when it is a
// plain file, else while reading.
bool ReadInput(const std::string& name, RegTextReader& reader)
{
    bool standardInput = name == "-";
    int fd = standardInput ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw Failure{"cannot read " + name + ": " + std::strerror(errno)};
    }
    struct Closer {
        int fd;
        bool keep;
        ~Closer()
        {
            if (!keep) {
                ::close(fd);
            }
        }
    } closer{fd, standardInput};
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > INT_MAX) {
        throw TooLarge(name);
    }
    size_t total = 0;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw Failure{"cannot read " + name + ": " + std::strerror(errno)};
        }
        if (n == 0) {
            return reader.Finish();
        }
        total += static_cast<size_t>(n);
        if (total > static_cast<size_t>(INT_MAX)) {
            throw TooLarge(name);
        }
        if (!reader.Feed(buffer, static_cast<size_t>(n))) {
            return false;
        }
    }
}

// An open key, closed at the end of its scope.
class Key {
public:
    Key(const KeyPath& path, REGSAM access, bool create)
    {
        LONG status = create ? RegCreateKeyExW(path.root, path.subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                               access, nullptr, &m_key, nullptr)
                             : RegOpenKeyExW(path.root, path.subKey.c_str(), 0, access, &m_key);
        if (status != ERROR_SUCCESS) {
            Fail("cannot open " + Utf8(path.Full()), status);
        }
    }
    explicit Key(HKEY opened) : m_key(opened) {}
    ~Key() { RegCloseKey(m_key); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

struct Value {
    std::wstring name;
    DWORD type = REG_NONE;
    std::string stored;  // Windows byte layout
};

// The values of a key in their order. The longest name and data are read
// once, and again only when a value has grown meanwhile.
std::vector<Value> Values(HKEY key, const std::wstring& keyName)
{
    std::vector<Value> values;
    std::wstring name;
    std::string data;
    auto measure = [&]() {
        DWORD maxName = 0;
        DWORD maxData = 0;
        LONG status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName,
                                       &maxData, nullptr, nullptr);
        if (status != ERROR_SUCCESS) {
            Fail("cannot read " + Utf8(keyName), status);
        }
        name.assign(static_cast<size_t>(maxName) + 1, L'\0');
        data.assign(maxData, '\0');
    };
    measure();
    for (DWORD index = 0;;) {
        auto nameLength = static_cast<DWORD>(name.size());
        auto dataSize = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        LONG status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                    reinterpret_cast<BYTE*>(data.data()), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) {
            return values;
        }
        if (status == ERROR_MORE_DATA) {
            measure();
            continue;
        }
        if (status != ERROR_SUCCESS) {
            Fail("cannot read the values of " + Utf8(keyName), status);
        }
        Value value;
        value.name.assign(name, 0, nameLength);
        value.type = type;
        PlatformRegistryStoredData(type, reinterpret_cast<const BYTE*>(data.data()), dataSize, value.stored);
        values.push_back(std::move(value));
        ++index;
    }
}

std::vector<std::wstring> SubKeys(HKEY key, const std::wstring& keyName)
{
    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
        WCHAR name[256];
        DWORD length = 256;
        LONG status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            return names;
        }
        if (status != ERROR_SUCCESS) {
            Fail("cannot read the subkeys of " + Utf8(keyName), status);
        }
        names.emplace_back(name, length);
    }
}

KeyPath Below(const KeyPath& path, const std::wstring& name)
{
    KeyPath below = path;
    below.subKey = path.subKey.empty() ? name : path.subKey + L"\\" + name;
    return below;
}

// Writes the key's section and those of the keys below it; each key is
// opened below its parent's open handle.
void ExportKey(HKEY parent, const std::wstring& name, const std::wstring& full, size_t depth, Output& out)
{
    if (depth > kPlatformRegMaxKeyDepth) {
        throw Failure{"cannot export " + ShownName(full) + ": it is more than " +
                      std::to_string(kPlatformRegMaxKeyDepth) + " levels below its hive"};
    }
    HKEY opened = nullptr;
    LONG status = RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, &opened);
    if (status != ERROR_SUCCESS) {
        Fail("cannot open " + Utf8(full), status);
    }
    Key key(opened);
    if (full.find_first_of(L"\r\n") != std::wstring::npos) {
        throw Failure{"cannot export " + Utf8(full) + ": its name holds a line break"};
    }
    std::vector<Value> values = Values(key.get(), full);
    std::vector<std::wstring> subKeys = SubKeys(key.get(), full);
    // An empty hive is left out of a whole export; any other key is written.
    if (depth > 0 || !values.empty() || !subKeys.empty()) {
        std::wstring section = L"[" + full + L"]\n";
        for (const Value& value : values) {
            std::wstring line;
            std::string error;
            if (!FormatValueLine(value.name, value.type, value.stored, line, error)) {
                throw Failure{"cannot export " + Utf8(full) + ": " + error};
            }
            section += line + L"\n";
        }
        out.Add(section + L"\n");
    }
    values.clear();
    for (const std::wstring& subKey : subKeys) {
        ExportKey(key.get(), subKey, full + L"\\" + subKey, depth + 1, out);
    }
}

void ExportPath(const KeyPath& path, Output& out)
{
    size_t depth = path.subKey.empty() ? 0 : std::count(path.subKey.begin(), path.subKey.end(), L'\\') + 1;
    ExportKey(path.root, path.subKey, path.Full(), depth, out);
}

std::wstring Shown(const Value& value)
{
    std::string bytes = PlatformRegistryInterfaceData(value.type, value.stored);
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    wchar_t number[16];
    switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return text.substr(0, text.find(L'\0'));
    case REG_MULTI_SZ: {
        while (!text.empty() && text.back() == L'\0') {
            text.pop_back();
        }
        std::wstring shown;
        for (wchar_t c : text) {
            shown += c == L'\0' ? std::wstring(L"\\0") : std::wstring(1, c);
        }
        return shown;
    }
    case REG_DWORD:
        if (value.stored.size() == sizeof(DWORD)) {
            DWORD n = 0;
            std::memcpy(&n, value.stored.data(), sizeof(n));
            std::swprintf(number, 16, L"0x%x", n);
            return number;
        }
        [[fallthrough]];
    default: {
        std::wstring hex;
        for (unsigned char b : value.stored) {
            std::swprintf(number, 16, L"%02X", b);
            hex += number;
        }
        return hex;
    }
    }
}

std::wstring TypeName(DWORD type)
{
    static const wchar_t* const names[] = {L"REG_NONE",  L"REG_SZ",   L"REG_EXPAND_SZ", L"REG_BINARY",
                                           L"REG_DWORD", L"REG_DWORD_BIG_ENDIAN", L"REG_LINK",  L"REG_MULTI_SZ"};
    if (type < sizeof(names) / sizeof(names[0])) {
        return names[type];
    }
    return type == REG_QWORD ? L"REG_QWORD" : L"REG_TYPE_" + std::to_wstring(type);
}

std::wstring ValueLine(const Value& value)
{
    return L"    " + (value.name.empty() ? std::wstring(L"(Default)") : value.name) + L"    " + TypeName(value.type) +
           L"    " + Shown(value) + L"\n";
}

int Query(const std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 2) {
        Usage("query takes a key and at most one value name");
    }
    KeyPath path = Path(args[0]);
    Key key(path, KEY_READ, false);
    Output out("query");
    out.Add(path.Full() + L"\n");
    if (args.size() == 2) {
        Value value;
        value.name = Wide(args[1]);
        std::string data;
        DWORD size = 0;
        LONG status = RegQueryValueExW(key.get(), value.name.c_str(), nullptr, &value.type, nullptr, &size);
        if (status == ERROR_SUCCESS) {
            data.assign(size, '\0');
            status = RegQueryValueExW(key.get(), value.name.c_str(), nullptr, &value.type,
                                      reinterpret_cast<BYTE*>(data.data()), &size);
        }
        if (status != ERROR_SUCCESS) {
            Fail("cannot read " + Utf8(path.Full()) + " value '" + args[1] + "'", status);
        }
        PlatformRegistryStoredData(value.type, reinterpret_cast<const BYTE*>(data.data()), size, value.stored);
        out.Add(ValueLine(value));
    } else {
        for (const Value& value : Values(key.get(), path.Full())) {
            out.Add(ValueLine(value));
        }
        std::vector<std::wstring> subKeys = SubKeys(key.get(), path.Full());
        if (!subKeys.empty()) {
            out.Add(L"\n");
        }
        for (const std::wstring& name : subKeys) {
            out.Add(Below(path, name).Full() + L"\n");
        }
    }
    out.Flush();
    return 0;
}

std::string BinaryData(const std::vector<std::string>& data)
{
    std::string digits;
    for (const std::string& part : data) {
        for (char c : part) {
            if (std::isxdigit(static_cast<unsigned char>(c))) {
                digits.push_back(c);
            } else if (c != ',' && c != ' ' && c != ':') {
                Usage(std::string("binary data must be hex digits, not '") + c + "'");
            }
        }
    }
    if (digits.size() % 2 != 0) {
        Usage("binary data must be whole bytes of two hex digits");
    }
    std::string bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

int Set(const std::vector<std::string>& args)
{
    if (args.size() < 3) {
        Usage("set takes a key, a value name, a type and its data");
    }
    KeyPath path = Path(args[0], NameUse::kNew);
    std::wstring name = Wide(args[1]);
    std::string error;
    if (!CheckValueName(name, error)) {
        Usage(error);
    }
    const std::string& type = args[2];
    std::vector<std::string> data(args.begin() + 3, args.end());
    DWORD regType = REG_NONE;
    std::string interfaceData;
    if (type == "sz" || type == "expand_sz") {
        if (data.size() != 1) {
            Usage(type + " takes one text");
        }
        std::wstring text = Wide(data[0]) + L'\0';
        regType = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
        interfaceData.assign(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    } else if (type == "multi_sz") {
        std::wstring texts;
        for (const std::string& item : data) {
            texts += Wide(item) + L'\0';
        }
        texts += L'\0';
        regType = REG_MULTI_SZ;
        interfaceData.assign(reinterpret_cast<const char*>(texts.data()), texts.size() * sizeof(wchar_t));
    } else if (type == "dword") {
        char* end = nullptr;
        unsigned long long number = data.size() == 1 ? std::strtoull(data[0].c_str(), &end, 0) : 0;
        if (data.size() != 1 || data[0].empty() || data[0][0] == '-' || *end != '\0' || number > 0xFFFFFFFFull) {
            Usage("dword takes one number from 0 to 4294967295 (decimal, or hex after 0x)");
        }
        DWORD value = static_cast<DWORD>(number);
        regType = REG_DWORD;
        interfaceData.assign(reinterpret_cast<const char*>(&value), sizeof(value));
    } else if (type == "binary") {
        regType = REG_BINARY;
        interfaceData = BinaryData(data);
    } else {
        Usage("unknown type '" + type + "'");
    }
    Key key(path, KEY_SET_VALUE, true);
    LONG status = RegSetValueExW(key.get(), name.c_str(), 0, regType,
                                 reinterpret_cast<const BYTE*>(interfaceData.data()),
                                 static_cast<DWORD>(interfaceData.size()));
    if (status != ERROR_SUCCESS) {
        Fail("cannot set " + Utf8(path.Full()) + " value '" + args[1] + "'", status);
    }
    return 0;
}

int Delete(const std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 2) {
        Usage("delete takes a key and at most one value name");
    }
    KeyPath path = Path(args[0]);
    if (args.size() == 2) {
        Key key(path, KEY_SET_VALUE, false);
        LONG status = RegDeleteValueW(key.get(), Wide(args[1]).c_str());
        if (status != ERROR_SUCCESS) {
            Fail("cannot delete " + Utf8(path.Full()) + " value '" + args[1] + "'", status);
        }
        return 0;
    }
    if (path.subKey.empty()) {
        throw Failure{"cannot delete " + Utf8(path.Full()) + ": a hive stays"};
    }
    LONG status = RegDeleteTreeW(path.root, path.subKey.c_str());
    if (status != ERROR_SUCCESS) {
        Fail("cannot delete " + Utf8(path.Full()), status);
    }
    return 0;
}

int Export(const std::vector<std::string>& args)
{
    if (args.size() > 1) {
        Usage("export takes at most one key");
    }
    Output out("export");
    out.Add(std::wstring(kRegHeader) + L"\n\n");
    if (args.empty()) {
        for (const wchar_t* hive : kHiveNames) {
            ExportPath(Path(Utf8(hive)), out);
        }
    } else {
        ExportPath(Path(args[0]), out);
    }
    out.Flush();
    return 0;
}

PlatformRegistryChange ChangeOf(const RegOperation& operation)
{
    PlatformRegistryChange change;
    change.root = operation.key.root;
    change.subKey = operation.key.subKey;
    change.valueName = operation.name;
    change.type = operation.type;
    change.stored = operation.stored;
    switch (operation.kind) {
    case RegOperation::kCreateKey:
        change.kind = PlatformRegistryChange::kCreateKey;
        break;
    case RegOperation::kDeleteKey:
        change.kind = PlatformRegistryChange::kDeleteKey;
        break;
    case RegOperation::kSetValue:
        change.kind = PlatformRegistryChange::kSetValue;
        break;
    case RegOperation::kDeleteValue:
        change.kind = PlatformRegistryChange::kDeleteValue;
        break;
    }
    return change;
}

std::string Describe(const RegOperation& operation)
{
    std::string key = Utf8(operation.key.Full());
    switch (operation.kind) {
    case RegOperation::kDeleteKey:
        return "cannot delete " + key;
    case RegOperation::kSetValue:
        return "cannot set " + key + " value '" + Utf8(operation.name) + "'";
    case RegOperation::kDeleteValue:
        return "cannot delete " + key + " value '" + Utf8(operation.name) + "'";
    case RegOperation::kCreateKey:
        break;
    }
    return "cannot create " + key;
}

// The whole file is read and checked (as it is read: a fault ends the
// reading), then applied in one change of the store: an import happens
// completely or not at all, and two imports at once take turns.
int Import(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        Usage("import takes one file");
    }
    std::vector<RegOperation> operations;
    RegTextReader reader(operations);
    if (!ReadInput(args[0], reader)) {
        throw Failure{args[0] + ": " + reader.Error()};
    }
    std::vector<PlatformRegistryChange> changes;
    changes.reserve(operations.size());
    for (const RegOperation& operation : operations) {
        changes.push_back(ChangeOf(operation));
    }
    size_t failed = 0;
    LONG status = PlatformRegApplyChanges(changes, &failed);
    if (status == ERROR_SUCCESS) {
        return 0;
    }
    if (failed >= operations.size()) {
        Fail(args[0] + ": cannot import", status);
    }
    const RegOperation& operation = operations[failed];
    Fail(args[0] + ": line " + std::to_string(operation.line) + ": " + Describe(operation), status);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty()) {
            Usage("no command");
        }
        std::string command = args.front();
        args.erase(args.begin());
        if (command == "query") return Query(args);
        if (command == "set") return Set(args);
        if (command == "delete") return Delete(args);
        if (command == "export") return Export(args);
        if (command == "import") return Import(args);
        if (command == "help" || toolcli::IsHelp(command)) {
            return toolcli::PrintUsage(kUsageText);
        }
        Usage("unknown command '" + command + "'");
    } catch (const Failure& failure) {
        std::fprintf(stderr, "velmo-reg: %s\n", failure.message.c_str());
        return failure.exitCode;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "velmo-reg: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmo-reg: %s\n", e.what());
    }
    return kFailed;
}
