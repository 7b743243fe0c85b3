#include "private/iHPRP_MsgFileModel.h"

#include <string>

#include "COMN/COMN_MessageText.h"
#include "HPRP/HPRP_Diagnostics.h"
#include "LCMN/LCMN_DebugLog.h"
#include "LFIL/LFIL_FileUtils.h"
#include "diag/DIAG_LogMessage.h"
#include "win32/Win32Error.h"

namespace {

const wchar_t kFile[] = L"iHPRP_MsgFileModel";

#define HPRP_DEBUG(...) LCMN_DEBUG_LOG(HPRP_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__, __VA_ARGS__)
#define HPRP_VERBOSE(...) LCMN_DEBUG_LOG(HPRP_DiagnosticControl(), LCMN_DebugVerbose, kFile, __LINE__, __VA_ARGS__)

void Log(char category, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, kFile, line);
    entry.stream() << text;
    entry.log();
}

bool HasValidText(const iHPRP_BaseModel& entry) { return entry.textSet && !entry.textInvalid; }

// Logs the count of what remains; none is a warning.
int CountRemaining(size_t count, const wchar_t* none, const wchar_t* some)
{
    if (count == 0) {
        Log('W', __LINE__, none);
        return 1;
    }
    HPRP_DEBUG(count << some);
    return 0;
}

}  // namespace

iHPRP_MsgFileModel::iHPRP_MsgFileModel(const RWWString& name) : fileName(name)
{
    int error = 0;
    if (!LFIL_Exists(name.data(), &error) && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        RWWString reason;
        COMN_GetSystemMessage(static_cast<DWORD>(error), reason);
        Log('E', __LINE__, name.std() + L": " + reason.std());
    }
}

bool iHPRP_MsgFileModel::Validate()
{
    int errors = 0;
    int warnings = 0;
    for (auto it = categories.begin(); it != categories.end();) {
        int32_t number = it->first;
        HPRP_VERBOSE(L"checking category " << number);
        bool referenced = false;
        for (const auto& [id, action] : actions) {
            referenced = referenced || action.category == number;
        }
        if (!it->second.textSet) {
            Log('E', __LINE__, L"category " + std::to_wstring(number) + L" is invalid ");
            HPRP_VERBOSE(L"removing category " << number);
            it = categories.erase(it);
            ++errors;
        } else {
            ++it;
        }
        if (!referenced) {
            HPRP_DEBUG(L"category " << number << L" is not referenced by any action");
            ++warnings;
        }
    }
    for (auto it = actions.begin(); it != actions.end();) {
        int32_t number = it->first;
        const iHPRP_ActionModel& action = it->second;
        HPRP_VERBOSE(L"checking action " << number);
        bool valid = HasValidText(action) && !action.mnemonic.isNull() && action.category != -1;
        if (!valid) {
            Log('E', __LINE__, L"action " + std::to_wstring(number) + L" is invalid ");
        } else if (categories.find(action.category) == categories.end()) {
            Log('E', __LINE__,
                L"action " + std::to_wstring(number) + L" references non-existent category " +
                    std::to_wstring(action.category));
            valid = false;
        }
        if (valid) {
            ++it;
            continue;
        }
        HPRP_VERBOSE(L"removing action " << number);
        it = actions.erase(it);
        ++errors;
    }
    if (!details.empty()) {
        for (auto it = details.begin(); it != details.end();) {
            int32_t number = it->first;
            const iHPRP_DetailModel& detail = it->second;
            HPRP_VERBOSE(L"checking detail " << number);
            bool valid = HasValidText(detail) && !detail.mnemonic.isNull() && detail.severity >= HPRP_SeverityInfo &&
                         detail.severity <= HPRP_SeverityError;
            if (valid) {
                ++it;
                continue;
            }
            Log('E', __LINE__, L"detail " + std::to_wstring(number) + L" is invalid ");
            HPRP_VERBOSE(L"removing detail " << number);
            it = details.erase(it);
            ++errors;
        }
        if (packageName.isNull()) {
            Log('E', __LINE__, L"At least one valid detail was found, but no package was specified.");
            ++errors;
        }
    }
    warnings += CountRemaining(categories.size(), L"0 valid categories found", L" valid categories found");
    warnings += CountRemaining(actions.size(), L"0 valid actions found", L" valid action(s) found");
    warnings += CountRemaining(details.size(), L"0 valid details found", L" valid detail(s) found");
    HPRP_DEBUG(errors << L" error(s), " << warnings << L" warning(s) in " << fileName);
    return errors == 0;
}
