#pragma once
// The common library's replaceable behaviour, one record per process: the
// message-text callback, the allocation-failure handler, the output handler
// (GLIB_Output.h), a temp name and a list of values. Every setter announces
// the change as a GLIB_GlobalsMessage through the record's dispatcher, so
// that observers can keep other copies of the settings in step.
//
// The record is made by the first GLIB_AcquireGlobals and lives while
// references are held; the library's own units hold one from their static
// initialisation until exit, and the first acquisition in the process holds
// one more that is given back at exit. Settings are read and written under
// one re-entrant mutex; callbacks read from them run after it is released.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "GLIB/GLIB_Message.h"
#include "GLIB/GLIB_MessageLink.h"
#include "GLIB/GLIB_Observable.h"

class GLIB_MessageTarget;

typedef std::wstring (*GLIB_MessageTextCallback)(int32_t code, const std::vector<std::wstring>& parameters);
typedef void (*GLIB_AllocFailureHandler)(size_t size, const char* sourceFile, int line);
typedef void (*GLIB_OutputHandler)(unsigned type, const wchar_t* message, const char* sourceFile, int line);

class GLIB_GlobalsMessage;

// The settings, as the record keeps them and as a change announces them.
struct GLIB_GlobalsSettings {
    std::string tempName = "TEMP";
    GLIB_MessageTextCallback messageTextCallback;
    GLIB_AllocFailureHandler allocFailureHandler;
    GLIB_OutputHandler outputHandler;
    std::list<uint32_t> values;

    // The defaults: GLIB_DefaultMessageText, GLIB_DefaultAllocFailureHandler
    // and GLIB_ConsoleOutputHandler.
    GLIB_GlobalsSettings();
};

class GLIB_Globals : public GLIB_Observable {
public:
    // The record, made on first use; null when it could not be allocated.
    static GLIB_Globals* Instance();

    GLIB_GlobalsSettings& Settings() { return m_settings; }

private:
    GLIB_GlobalsSettings m_settings;
};

void GLIB_AcquireGlobals();
void GLIB_ReleaseGlobals();
bool GLIB_GlobalsExist();

std::string GLIB_GetTempName();
void GLIB_SetTempName(const std::string& name);
GLIB_MessageTextCallback GLIB_GetMessageTextCallback();
// Null installs GLIB_DefaultMessageText; answers the callback installed before.
GLIB_MessageTextCallback GLIB_SetMessageTextCallback(GLIB_MessageTextCallback callback);
GLIB_AllocFailureHandler GLIB_GetAllocFailureHandler();
void GLIB_SetAllocFailureHandler(GLIB_AllocFailureHandler handler);
std::list<uint32_t> GLIB_GetGlobalsValues();
// 0 is ignored. Duplicates are kept; removal takes the first occurrence.
void GLIB_AddGlobalsValue(uint32_t value);
void GLIB_RemoveGlobalsValue(uint32_t value);
// Takes over every setting of the message.
void GLIB_ApplyGlobalsMessage(const GLIB_GlobalsMessage& message);
void GLIB_NotifyGlobalsObservers();
size_t GLIB_AttachGlobalsObserver(std::unique_ptr<GLIB_MessageLink> link);
bool GLIB_DetachGlobalsTarget(GLIB_MessageTarget& target);
void GLIB_DetachAllGlobalsObservers();

// The text of a message code and its parameters, from the installed callback.
std::wstring GLIB_FormatMessageText(int32_t code, const std::vector<std::wstring>& parameters);
// "( code = 7; param[0] = 'A'; param[2] = 'C' )": the code unsigned, then
// each non-empty parameter with its position among all parameters.
std::wstring GLIB_DefaultMessageText(int32_t code, const std::vector<std::wstring>& parameters);
