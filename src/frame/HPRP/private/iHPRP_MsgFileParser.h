#pragma once
// Reads the message file line by line into the model. Only lines that
// begin with "HistoryLog." or "#!HistoryLog." count; each holds one
// property "NAME = VALUE". The name ends at the first blank, tab or "=";
// the value is the rest of the line after the "=" that follows the name,
// leading blanks dropped (so a text may hold "="). Texts are UTF-8. Every
// problem is logged as "PATH(LINE) : ..." and the line is skipped.
#include <cstdint>

#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class iHPRP_MsgFileModel;

class iHPRP_MsgFileParser {
public:
    enum EntryKind { kCategory = 0, kAction = 1, kDetail = 2, kPackage = 3 };
    enum ValueKind {
        kString = 0,
        kExplanationString = 1,
        kSolutionString = 2,
        kCategoryValue = 3,
        kSeverity = 4,
        kMnemonic = 5
    };

    struct Record {
        int line = 0;
        RWCString entryKindName;
        int entryKind = -1;
        RWCString numberText;
        int32_t number = -1;
        RWCString valueKindName;
        int valueKind = -1;
        RWCString value;
        int32_t severity = 3;
        int32_t category = -1;
    };

    iHPRP_MsgFileParser(iHPRP_MsgFileModel& model, const RWWString& path);

    // 0 when the model is valid after the file, -1 when not; throws
    // COMN_Exception (code errno) when the file cannot be opened, read or
    // closed.
    int ReadFile();
    bool ParseLine(int line, const RWCString& text);
    bool ParseProperty(Record& record, const RWCString& text);
    bool AddCategory(const Record& record);
    bool AddAction(const Record& record);
    bool AddDetail(const Record& record);

    static int EntryKindFromName(const RWCString& name);
    static int ValueKindFromName(const RWCString& name);
    static int SeverityFromName(const RWCString& name);
    // The all-digit number, -1 when the text is empty or holds anything else.
    static int32_t ParseNumber(const RWCString& text);
    static bool IsValidMnemonic(const RWCString& text);

private:
    void Report(char category, int line, const std::wstring& rest) const;
    bool StoreText(const Record& record, class iHPRP_BaseModel& entry);
    bool Duplicate(const Record& record) const;
    bool Refuse(const Record& record) const;

    iHPRP_MsgFileModel& m_model;
    RWWString m_path;
};
