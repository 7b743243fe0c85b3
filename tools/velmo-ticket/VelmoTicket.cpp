// velmo-ticket: makes, shows and changes job-ticket files.
//
//   velmo-ticket new FILE
//   velmo-ticket dump FILE [--json]     every level, unknown keys too
//   velmo-ticket get FILE KEY           one ticket-level key
//   velmo-ticket set FILE KEY VALUE...  a ticket-level setting, or
//                                       archiver.id/.value/.flag/.selected
//   velmo-ticket write FILE [NEWFILE]   an update, or a full write to NEWFILE
//
// The command line follows the tools' convention (ToolCommandLine.h):
// errors are one line on the standard error stream and exit code 1, a
// wrong command line exits with 2; the log (VELMO_LOG_FILE) holds the
// details.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Guid.h"
#include "ToolCommandLine.h"
#include "XTRM/XTRM_EnumTexts.h"
#include "XTRM/XTRM_ExtensionList.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_JobTicket.h"
#include "XTRM/XTRM_PDFText.h"
#include "diag/DIAG_LogMessage.h"
#include "jtlib/JTFree.h"
#include "jtlib/PDFAccess.h"
#include "jtlib/PDFDocument.h"

namespace {

// A value no listing shows.
const char* const kSecretKeys[] = {"KVR_CIP3FTPPassword"};

// Carries the one-line reason for anything wrong with the file, key or value. It derives from
// std::runtime_error, so the last handler in main prints its text and the program ends with 1,
// while a wrong command line goes through Usage instead.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Printed in full for a help request, and handed to toolcli::UsageError along with the reason when
// the command line is wrong.
const char kUsage[] =
    "usage: velmo-ticket new FILE                    a new empty ticket\n"
    "       velmo-ticket dump FILE [--json]          every level, unknown keys too\n"
    "       velmo-ticket get FILE KEY                one ticket-level key\n"
    "       velmo-ticket set FILE KEY VALUE...       a ticket-level setting (several values: a list), or\n"
    "                                                archiver.id, .value, .flag or .selected\n"
    "       velmo-ticket write FILE [NEWFILE]        an update, or a full write to NEWFILE\n";

// Throws rather than exits, so that main alone decides the output and exit code. Being
// [[noreturn]], it also lets Run end in a call to it without a return statement.
[[noreturn]] void Usage(const std::string& reason) { throw toolcli::UsageProblem{reason}; }

// The argument as the ticket's path: absolute, in the Windows form of a
// Linux path.
RWWString TicketPath(const std::string& argument)
{
    // Example: "a/job.jt" given in /home/work becomes /home/work/a/job.jt and then
    // \home\work\a\job.jt. Parts such as ".." stay in the path as typed. ReadTicketDict does not
    // come through here: it opens the argument in its plain Linux form.
    std::string path = argument;
    if (path.empty() || path[0] != '/') {
        char buffer[4096];
        // getcwd returns null when the folder's path does not fit the buffer as well as when the
        // folder can't be read, so both end in the same message.
        if (getcwd(buffer, sizeof buffer) == nullptr) {
            throw Failure("the current folder cannot be read");
        }
        path = std::string(buffer) + "/" + path;
    }
    RWWString wide(path.c_str(), RWWString::multiByte);
    for (size_t i = 0; i < wide.length(); ++i) {
        if (wide(i) == L'/') {
            wide(i) = L'\\';
        }
    }
    return wide;
}

std::string Narrow(const RWWString& text)
{
    return text.toMultiByte().std();
}

// The match is exact and case-sensitive: "yes" and "1" are accepted, "True" is refused.
bool ParseBool(const std::string& text)
{
    if (text == "true" || text == "1" || text == "yes") {
        return true;
    }
    if (text == "false" || text == "0" || text == "no") {
        return false;
    }
    throw Failure("not a boolean: " + text + " (true or false)");
}

int32_t ParseInt(const std::string& text)
{
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // Text left over after the digits is refused, so "12x" fails at the x, and so does "0x10",
    // because base 10 stops after the 0. The empty string needs its own test, as *end is '\0'
    // there too. The range is checked while the value is still a long: 2147483648 is refused here
    // instead of changing in the cast below.
    if (text.empty() || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
        throw Failure("not a number: " + text);
    }
    return static_cast<int32_t>(value);
}

float ParseFloat(const std::string& text)
{
    char* end = nullptr;
    float value = std::strtof(text.c_str(), &end);
    // As in ParseInt, the whole argument has to be consumed: "1.5" and "2e3" pass, "1.5pt" does
    // not.
    if (text.empty() || *end != '\0') {
        throw Failure("not a number: " + text);
    }
    return value;
}

// ---- listing ----------------------------------------------------------

std::string JsonText(const std::string& text)
{
    std::string out = "\"";
    // The loop variable must be unsigned. With a signed char, bytes from 0x80 up would be
    // negative, pass the test for less than 0x20 and be escaped as control characters; this way
    // the bytes of multibyte text go out unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Value gets no key and can't hide anything by itself, so whoever prints the value of a key has to
// ask here first, as Dict and Get do.
bool IsSecret(const char* key)
{
    for (const char* secret : kSecretKeys) {
        if (key != nullptr && std::strcmp(key, secret) == 0) {
            return true;
        }
    }
    return false;
}

// Writes a tree of C values as text, in JSON or in a PDF-like notation chosen once by the
// constructor. Value calls Dict and Array, which call Value again for what they hold, so nesting
// is followed to its end. The object only reads the tree and keeps no state but the format.
class Lister {
public:
    explicit Lister(bool json) : m_json(json) {}

    void Value(const CValue& value, int depth, std::ostream& out)
    {
        switch (value.type) {
        case kPDFInt:
            out << value.value.intValue;
            break;
        case kPDFFloat:
            out << value.value.floatValue;
            break;
        case kPDFBoolean:
            out << (value.value.boolValue ? "true" : "false");
            break;
        case kPDFString:
            // The decoder is given the stored length together with the bytes, so it does not have
            // to rely on a terminating zero. Names, in the next case, are read as zero-terminated
            // text.
            out << Quoted(Narrow(XTRM_DecodePDFText(value.value.string->bytes, value.value.string->length)));
            break;
        case kPDFName:
            out << (m_json ? JsonText("/" + std::string(value.value.string->bytes)) : "/" + std::string(value.value.string->bytes));
            break;
        case kPDFDict:
            Dict(*value.value.dict, depth, out);
            break;
        case kPDFArray:
            Array(*value.value.array, depth, out);
            break;
        case kPDFStream:
            // Only the size of a stream is shown, never its content; a stream without data counts
            // as 0.
            out << (m_json ? "{\"stream\": " : "stream of ")
                << (value.value.stream->data == nullptr ? 0 : value.value.stream->data->length)
                << (m_json ? "}" : " bytes");
            break;
        default:
            out << "null";
        }
    }

    void Dict(const CDict& dict, int depth, std::ostream& out)
    {
        out << (m_json ? "{" : "<<");
        for (int32_t i = 0; i < dict.numElements; ++i) {
            // The comma is written ahead of each entry except the first, so none trails after the
            // last one, which JSON would not allow. The plain form separates entries by line
            // breaks alone.
            out << (m_json && i > 0 ? "," : "") << "\n" << Indent(depth + 1);
            out << (m_json ? JsonText(dict.keys[i]) + ": " : "/" + std::string(dict.keys[i]) + " ");
            // Since nested dictionaries also come through this loop, a secret is masked at
            // whatever depth it lies. The key itself stays visible, and in JSON the mask is quoted
            // to remain a valid string.
            if (IsSecret(dict.keys[i])) {
                out << (m_json ? "\"******\"" : "******");
            } else {
                Value(dict.theValues[i], depth + 1, out);
            }
        }
        out << "\n" << Indent(depth) << (m_json ? "}" : ">>");
    }

    void Array(const CArray& array, int depth, std::ostream& out)
    {
        out << "[";
        for (int32_t i = 0; i < array.numElements; ++i) {
            out << (i > 0 ? (m_json ? ", " : " ") : "");
            // The depth is passed on unchanged because elements share the line of the bracket. A
            // dictionary in an array is therefore indented relative to the dictionary that holds
            // the array.
            Value(array.theValues[i], depth, out);
        }
        out << "]";
    }

private:
    // Only the JSON form escapes characters; the plain form puts the text as it is between
    // parentheses.
    std::string Quoted(const std::string& text) const { return m_json ? JsonText(text) : "(" + text + ")"; }
    // Two spaces a level: depth 2 gives four.
    static std::string Indent(int depth) { return std::string(static_cast<size_t>(depth) * 2, ' '); }

    bool m_json;
};

// The ticket's JobTicket dictionary as C values (the caller frees them).
CDict* ReadTicketDict(const std::string& path)
{
    uint32_t document = 0;
    int32_t error = 0;
    const char* reason = nullptr;
    if (PDFDocOpen(path.c_str(), &document, &error, &reason) == 0) {
        throw Failure("cannot open " + path + ": " + (reason != nullptr ? reason : "unknown reason"));
    }
    PDFHandle ticket{};
    // The conversion has to run before the document is closed, as it reads through a handle
    // obtained from that document. A missing ticket leads to null here and not to an immediate
    // throw, so the close below is reached either way.
    CDict* dict = PDFDocGetJobTicket(document, &ticket) != 0 ? ConvertPDDictToCDict(ticket, 0, 0) : nullptr;
    PDFDocClose(document);
    if (dict == nullptr) {
        throw Failure(path + " holds no job ticket");
    }
    return dict;
}

int Dump(const std::string& path, bool json)
{
    // The listing works on the converted dictionary rather than on an XTRM_JobTicket, which is why
    // keys the ticket class does not know show up as well.
    CDict* dict = ReadTicketDict(path);
    Lister(json).Dict(*dict, 0, std::cout);
    std::cout << "\n";
    JTFreeCDict(dict);
    return 0;
}

int Get(const std::string& path, const std::string& key)
{
    CDict* dict = ReadTicketDict(path);
    for (int32_t i = 0; i < dict->numElements; ++i) {
        // Only the top level is searched; a key inside a nested dictionary is not found. A secret
        // key that exists prints the mask and counts as success, unlike a key that is absent.
        if (key == dict->keys[i]) {
            if (IsSecret(dict->keys[i])) {
                std::cout << "******\n";
            } else {
                Lister(false).Value(dict->theValues[i], 0, std::cout);
                std::cout << "\n";
            }
            JTFreeCDict(dict);
            return 0;
        }
    }
    // The dictionary is freed ahead of the throw, since no owner object would release it on the
    // way out.
    JTFreeCDict(dict);
    throw Failure("the ticket has no key " + key);
}

// ---- changes ----------------------------------------------------------

void SetArchiver(XTRM_JobTicket& ticket, const std::string& field, const std::vector<std::string>& values)
{
    XTRM_JobTicketContents& contents = ticket.GetContents();
    // Works on a copy of the present archiver, or on a fresh one if the ticket has none, so that
    // setting one field keeps the others. The change reaches the ticket only through SetArchiver
    // at the end; an unknown field or a refused value throws before that.
    XTRM_Archiver archiver = contents.HasArchiver() ? *contents.GetArchiver() : XTRM_Archiver();
    if (field == "id") {
        archiver.SetArchiveId(COMN_Guid(values.at(0).c_str()));
    } else if (field == "value") {
        archiver.SetArchiveValue(ParseInt(values.at(0)));
    } else if (field == "flag") {
        archiver.SetFlag(ParseBool(values.at(0)));
    } else if (field == "selected") {
        // The given ids replace the earlier selection, they are not added to it.
        archiver.ClearSelectedFileIds();
        for (const std::string& id : values) {
            archiver.AddSelectedFileId(COMN_Guid(id.c_str()));
        }
    } else {
        throw Failure("unknown archiver field: " + field + " (id, value, flag or selected)");
    }
    contents.SetArchiver(archiver);
}

// Handles the keys listed in XTRM_JobTicket::Keys(). The row's kind picks both the parser and the
// entry type, and these must stay in step when a kind is added. Returns false if no row has the
// key, which Set has already ruled out.
bool SetRegistered(XTRM_JobTicket& ticket, const std::string& key, const std::vector<std::string>& values)
{
    for (const XTRM_OptionKey& row : XTRM_JobTicket::Keys()) {
        if (key != row.key) {
            continue;
        }
        // Run lets "set" through only with four or more arguments, so there is at least one value
        // here.
        const std::string& value = values.at(0);
        RWWString wide(value.c_str(), RWWString::multiByte);
        switch (row.kind) {
        case XTRM_OptionKind::String:
            ticket.GetEntry<XTRM_ExtensionString>(row.key).SetValue(wide);
            return true;
        case XTRM_OptionKind::Path:
            ticket.GetEntry<XTRM_ExtensionPath>(row.key).SetValue(wide);
            return true;
        case XTRM_OptionKind::Int:
            ticket.GetEntry<XTRM_ExtensionInt>(row.key).SetValue(ParseInt(value));
            return true;
        case XTRM_OptionKind::Float:
            ticket.GetEntry<XTRM_ExtensionFloat>(row.key).SetValue(ParseFloat(value));
            return true;
        case XTRM_OptionKind::Bool:
            ticket.GetEntry<XTRM_ExtensionBool>(row.key).SetValue(ParseBool(value));
            return true;
        case XTRM_OptionKind::Name:
            ticket.GetEntry<XTRM_ExtensionName>(row.key).SetValue(RWCString(value.c_str()));
            return true;
        default:
            throw Failure(key + " cannot be set from the command line");
        }
    }
    return false;
}

// Handles the keys found by FindSetting. Several kinds share one setter because the row number
// tells the ticket which setting is meant; the kind only decides how the argument text is turned
// into a value.
void SetKept(XTRM_JobTicket& ticket, const XTRM_SettingRow& row, const std::vector<std::string>& values)
{
    const std::string& value = values.at(0);
    RWWString wide(value.c_str(), RWWString::multiByte);
    switch (row.kind) {
    case XTRM_SettingKind::Bool:
    case XTRM_SettingKind::BoolOrFalse:
    // Byte settings take the same words as booleans, so "1" and "true" are accepted and "2" is
    // refused.
    case XTRM_SettingKind::Byte:
    case XTRM_SettingKind::KeptBool:
        ticket.SetSettingBool(row.row, ParseBool(value));
        break;
    case XTRM_SettingKind::Path:
    case XTRM_SettingKind::Swapped:
    case XTRM_SettingKind::Text:
        ticket.SetSettingText(row.row, wide);
        break;
    case XTRM_SettingKind::Narrow:
    case XTRM_SettingKind::KeptNarrow:
        ticket.SetSettingNarrow(row.row, RWCString(value.c_str()));
        break;
    case XTRM_SettingKind::Printer:
        // The argument is the text of the type, not its number; the lookup turns it into the
        // number that is stored. The trapping source below works the same way.
        ticket.SetSettingNumber(row.row, XTRM_PrinterServiceTypeValue(RWCString(value.c_str())));
        break;
    case XTRM_SettingKind::TrapSource:
        ticket.SetSettingNumber(row.row, XTRM_TrappingInstructionsSourceValue(wide));
        break;
    case XTRM_SettingKind::Count:
    case XTRM_SettingKind::Int:
        ticket.SetSettingNumber(row.row, ParseInt(value));
        break;
    case XTRM_SettingKind::Float:
        ticket.SetSettingFloat(row.row, ParseFloat(value));
        break;
    case XTRM_SettingKind::Routes:
    case XTRM_SettingKind::PathList:
    // The list kinds are the ones that use all the values, in the order typed; the kinds above use
    // the first.
    case XTRM_SettingKind::Pools: {
        std::vector<RWWString> list;
        for (const std::string& v : values) {
            list.emplace_back(v.c_str(), RWWString::multiByte);
        }
        ticket.SetSettingList(row.row, list);
        break;
    }
    }
}

int Set(const std::string& path, const std::string& key, const std::vector<std::string>& values)
{
    // The key is looked up before the ticket is opened, so a mistyped one is reported without
    // touching the file. An "archiver." key passes on its prefix alone, and its field name is
    // checked later in SetArchiver.
    const XTRM_SettingRow* row = XTRM_JobTicket::FindSetting(key.c_str());
    bool registered = false;
    for (const XTRM_OptionKey& option : XTRM_JobTicket::Keys()) {
        registered = registered || key == option.key;
    }
    bool archiver = key.rfind("archiver.", 0) == 0;
    if (row == nullptr && !registered && !archiver) {
        throw Failure("unknown key: " + key);
    }
    XTRM_JobTicket ticket;
    ticket.ReadFromFile(XTRM_JobTicket::kOpenFile, TicketPath(path));
    // The order settles which table wins: the archiver prefix first, then a setting row, and the
    // registered keys only if there is no such row.
    if (archiver) {
        SetArchiver(ticket, key.substr(std::strlen("archiver.")), values);
    } else if (row != nullptr) {
        SetKept(ticket, *row, values);
    } else {
        SetRegistered(ticket, key, values);
    }
    // Reached only when the value was accepted: the parsers and setters above report a bad one by
    // throwing, which skips the write.
    ticket.Write();
    return 0;
}

// Checks the command word first, then the file, then the number of arguments, so that the message
// names the first thing wrong. Each command below tests its own count and returns; one that does
// not fit falls through to the last line, so "get FILE" without a key ends as "wrong arguments for
// get".
int Run(const std::vector<std::string>& args)
{
    if (args.empty()) {
        Usage("no command");
    }
    const std::string& command = args[0];
    if (command != "new" && command != "dump" && command != "get" && command != "set" && command != "write") {
        Usage("unknown command " + command);
    }
    if (args.size() < 2) {
        Usage(command + " takes a ticket file");
    }
    const std::string& file = args[1];
    if (command == "new" && args.size() == 2) {
        XTRM_JobTicket ticket;
        ticket.ReadFromFile(XTRM_JobTicket::kNewTicket, TicketPath(file));
        ticket.Write();
        return 0;
    }
    if (command == "dump" && (args.size() == 2 || (args.size() == 3 && args[2] == "--json"))) {
        // With three arguments the condition above has already made sure that the third is --json,
        // so the count alone tells the format.
        return Dump(file, args.size() == 3);
    }
    if (command == "get" && args.size() == 3) {
        return Get(file, args[2]);
    }
    if (command == "set" && args.size() >= 4) {
        return Set(file, args[2], std::vector<std::string>(args.begin() + 3, args.end()));
    }
    if (command == "write" && (args.size() == 2 || args.size() == 3)) {
        XTRM_JobTicket ticket;
        ticket.ReadFromFile(XTRM_JobTicket::kOpenFile, TicketPath(file));
        // An empty path asks for the update of the opened file; a given one goes through
        // TicketPath like the source.
        ticket.Write(args.size() == 3 ? TicketPath(args[2]) : RWWString());
        return 0;
    }
    Usage("wrong arguments for " + command);
}

}  // namespace

int main(int argc, char** argv)
{
    // Details go to the log; the operator gets one line.
    DIAG_SetStandardErrorEcho(false);
    // Help is answered before Run, which would otherwise take the word for an unknown command.
    if (argc > 1 && toolcli::IsHelp(argv[1])) {
        return toolcli::PrintUsage(kUsage);
    }
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const toolcli::UsageProblem& problem) {
        return toolcli::UsageError("velmo-ticket", problem.reason, kUsage);
    } catch (const COMN_Exception& e) {
        std::string text = Narrow(RWWString(e.GetText()));
        std::cerr << "velmo-ticket: error " << e.GetCode();
        // The exception's own text is preferred; without one, its first parameter is shown, and
        // with neither the line holds just the code.
        if (!text.empty()) {
            std::cerr << ": " << text;
        } else if (e.ParamCount() > 0) {
            std::cerr << ": " << Narrow(e.GetParam(0));
        }
        std::cerr << "\n";
    } catch (const std::exception& e) {
        std::cerr << "velmo-ticket: " << e.what() << "\n";
    }
    // Both error handlers above that print a line themselves end here, while usage problems have
    // already returned their own code.
    return 1;
}
