#include "HPRP/HPRP_CatalogImpl.h"

#include <memory>
#include <mutex>
#include <string>

#include "CNFG/CNFG_GetDirectoryFunctions.h"
#include "CNFG/CNFG_RegNamedValue.h"
#include "COMN/COMN_UnrecoverableException.h"
#include "HPRP/HPRP_CatalogGenerator.h"
#include "HPRP/HPRP_Diagnostics.h"
#include "HPRP/HPRP_Messages.h"
#include "LCMN/LCMN_AtomicPointer.h"
#include "LCMN/LCMN_DebugLog.h"
#include "LFIL/LFIL_FileUtils.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iHPRP_MsgFileModel.h"
#include "private/iHPRP_MsgFileParser.h"

namespace {

const wchar_t kFile[] = L"HPRP_CatalogImpl";

#define HPRP_DEBUG(...) LCMN_DEBUG_LOG(HPRP_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__, __VA_ARGS__)

LCMN_AtomicPointer<HPRP_CatalogImpl> s_catalog;

std::mutex& LoadLock()
{
    static auto* lock = new std::mutex();  // lives past static destruction
    return *lock;
}

[[noreturn]] void Unrecoverable(int32_t code, const std::wstring& text, int line)
{
    DIAG_LogMessage entry('E', nullptr, kFile, line);
    entry.stream() << text;
    entry.log();
    throw COMN_UnrecoverableException(code, text.c_str(), kFile, line);
}

bool TerminateOnFileLoadError()
{
    CNFG_RegNamedValue<DWORD> value(L"HPRP\\Catalog", L"TerminateOnFileLoadError", 1,
                                    L"flag enables/disables program termination\nif file cannot be read without error",
                                    false);
    return value.Value() != 0;
}

}  // namespace

HPRP_CatalogImpl::HPRP_CatalogImpl(const RWWString& path)
{
    iHPRP_MsgFileModel model(path);
    iHPRP_MsgFileParser parser(model, path);
    if (parser.ReadFile() != 0 && TerminateOnFileLoadError()) {
        Unrecoverable(HPRP_MSG_CATALOG_FILE_INVALID,
                      L"An unrecoverable error occurred while parsing the message file " + path.std(), __LINE__);
    }
    HPRP_CatalogGenerator generator(*this, model);
    if (generator.Generate() != 0) {
        Unrecoverable(HPRP_MSG_CATALOG_NOT_BUILT,
                      L"An unrecoverable error occurred while building the message catalog from the message file " +
                          path.std(),
                      __LINE__);
    }
}

RWWString HPRP_CatalogImpl::FilePath()
{
    return LFIL_CombinePath(CNFG_GetHomeDirectory(), L"\\etc\\HLOG.properties", L'\\');
}

HPRP_CatalogImpl& HPRP_CatalogImpl::Instance()
{
    if (HPRP_CatalogImpl* catalog = s_catalog.Get()) {
        return *catalog;
    }
    std::lock_guard<std::mutex> hold(LoadLock());
    if (HPRP_CatalogImpl* catalog = s_catalog.Get()) {
        return *catalog;
    }
    HPRP_DEBUG(L"initializing message file path ...");
    RWWString path = FilePath();
    HPRP_DEBUG(L"message file path = " << path);
    auto catalog = std::make_unique<HPRP_CatalogImpl>(path);
    s_catalog.CompareAndSet(catalog.get());
    catalog.release();
    return *s_catalog.Get();
}

bool HPRP_CatalogImpl::Lookup(int32_t& severity, RWWString& text, int32_t number) const
{
    auto found = m_details.find(number);
    if (found == m_details.end()) {
        HPRP_DEBUG(L"The detail number " << number << L" could not be found.");
        return false;
    }
    severity = found->second.severity;
    text = found->second.text;
    return true;
}

bool HPRP_CatalogImpl::Add(int32_t number, int32_t severity, const RWWString& text)
{
    return m_details.emplace(number, Detail{severity, text}).second;
}

bool HPRP_LookupDetail(int32_t& severity, RWWString& text, int32_t number)
{
    return HPRP_CatalogImpl::Instance().Lookup(severity, text, number);
}
