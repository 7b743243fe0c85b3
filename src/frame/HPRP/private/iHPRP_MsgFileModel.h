#pragma once
// What the message file says, entry by entry, before validation drops the
// incomplete and inconsistent entries.
#include <cstdint>
#include <map>

#include "HPRP/HPRP_Severity.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class iHPRP_BaseModel {
public:
    virtual ~iHPRP_BaseModel() = default;

    bool textSet = false;
    RWWString text;
    // The text holds a quoting character out of place or bytes that are
    // not UTF-8.
    bool textInvalid = false;
};

class iHPRP_CategoryModel : public iHPRP_BaseModel {};

class iHPRP_ActionModel : public iHPRP_BaseModel {
public:
    RWCString mnemonic;
    int32_t category = -1;
};

class iHPRP_DetailModel : public iHPRP_BaseModel {
public:
    RWCString mnemonic;
    int32_t severity = HPRP_NumberOfSeverities;
};

class iHPRP_MsgFileModel {
public:
    explicit iHPRP_MsgFileModel(const RWWString& fileName);

    // Drops every invalid entry (logging why); true when nothing was dropped
    // and a package is named wherever details are.
    bool Validate();

    std::map<int32_t, iHPRP_CategoryModel> categories;
    std::map<int32_t, iHPRP_ActionModel> actions;
    std::map<int32_t, iHPRP_DetailModel> details;
    RWCString packageName;
    RWWString fileName;
};
