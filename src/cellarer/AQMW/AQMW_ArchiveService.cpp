#include "AQMW/AQMW_ArchiveService.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include "AELM/AELM_ArchiveParser.h"
#include "AELM/AELM_Messages.h"
#include "AELM/AELM_ServerFailure.h"
#include "AMDM/AMDM_Medium.h"
#include "AQMW/AQMW_ArchiveCollection.h"
#include "AQMW/AQMW_ArchivePlanning.h"
#include "AQMW/AQMW_MediumArchive.h"
#include "AQMW/AQMW_Messages.h"
#include "AQMW/AQMW_PoolNames.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "FLSY/FLSY_FrontEndPath.h"
#include "MSGQ/MSGQ_MediumFinished.h"
#include "MSGQ/MSGQ_ProcessArchive.h"
#include "XQMW/XQMW_Application.h"
#include "XTRM/XTRM_Archiver.h"
#include "XTRM/XTRM_JobTicket.h"
#include "diag/DIAG_Assert.h"
#include "private/iAQMW_Log.h"
#include "private/iAQMW_ServiceStep.h"
#include "win32/Win32Error.h"

namespace {

constexpr const wchar_t* kFile = L"AQMW_ArchiveService";
const char kExtensionScript[] = "add_arch_ext.sh";

void Log(char category, int line, const std::wstring& text) { iAQMW_Log(category, kFile, line, text); }

void Require(bool condition, const wchar_t* expression, int line)
{
    if (!condition) DIAG_OnAssertFailure(expression, nullptr, kFile, line);
}

std::wstring Report(const COMN_Exception& failure)
{
    std::wostringstream report;
    failure.PrintW(report);
    return report.str();
}

COMN_Guid JacketIdOf(XTRM_JobTicket* ticket)
{
    XTRM_Archiver* archiver = ticket != nullptr ? ticket->GetContents().GetArchiver() : nullptr;
    return archiver != nullptr ? archiver->GetArchiveId() : COMN_Guid();
}

}  // namespace

const wchar_t AQMW_ArchiveService::scm_serviceName[] = L"Archive";

AQMW_ArchiveService::AQMW_ArchiveService(const MTHR_MessageQueue& parent, const MTHR_MessageQueue& poolThread,
                                         int32_t taskId, XTRM_JobTicket* ticket)
    : AQMW_ServiceThread(parent, poolThread, L"ArchiveThread", taskId, ticket), m_miscFiles(JacketIdOf(ticket))
{
}

AQMW_ArchiveService::~AQMW_ArchiveService() = default;

bool AQMW_ArchiveService::IsServiceName(const RWWString& name) { return name.std() == scm_serviceName; }

RWWString AQMW_ArchiveService::GetServiceName() const { return RWWString(scm_serviceName); }

void AQMW_ArchiveService::SendToParent(const MTHR_MessageBase& message)
{
    // A ticket without a usable job id: the job copy goes out unstamped.
    SendTaskMessageToParent(iAQMW_JobIdOf(GetJobTicket()), message);
    SendTaskMessageToParent(XQMW_Application::SystemObjectId(), message);
}

void AQMW_ArchiveService::Relay(int32_t code, const std::vector<std::wstring>& parameters)
{
    std::vector<RWWString> texts;
    for (const std::wstring& parameter : parameters)
        texts.emplace_back(parameter);
    RelayTaskMessage(code, texts);
}

bool AQMW_ArchiveService::RunService()
{
    try {
        return RunSteps();
    } catch (const COMN_Exception& failure) {
        Log('E', __LINE__,
            L"COMN_Exception thrown while processing " + GetServiceName().std() + L" request: " +
                std::to_wstring(GetTaskId()) + L" - task failed " + Report(failure));
        if (failure.GetCode() == ARCH_MSG_NOT_ENOUGH_SPACE) {
            Relay(AQMW_MSG_ARCHIVE_SPACE_FAILED);
        } else {
            RelayTaskMessage(AELM_FailureMessage(failure.GetCode()));
        }
        ClearSuccess();
        return false;
    } catch (...) {
        Log('E', __LINE__,
            L"Unexpected exception thrown while processing " + GetServiceName().std() + L" request: " +
                std::to_wstring(GetTaskId()) + L" - task terminated ");
        Relay(AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY);
        ClearSuccess();
        throw;
    }
}

bool AQMW_ArchiveService::RunSteps()
{
    AELM_ArchiveParser parser(GetJobTicket(), GetBlackList());
    if (FLSY_IsRunMangleScriptEnabled()) RunExtensionScript(parser);
    if (!ParseJobTicket(parser)) return false;
    m_leftOutFiles = parser.GetFileErrorCount();
    AddFilesFailedBeforeMedia(m_leftOutFiles);
    if (parser.GetFileCount() == 0) {
        Relay(AQMW_MSG_NO_FILES_TO_ARCHIVE);
        // Files not online (a job purged after its archive) leave nothing to
        // do; files left out with an error leave the job unarchived.
        if (m_leftOutFiles > 0) ClearSuccess();
        return false;
    }
    const uint32_t misc = RegisterMiscFiles(parser);
    if (misc > 0) Relay(AQMW_MSG_MISC_FILES_REGISTERED, {std::to_wstring(misc)});
    ReportPools(parser);

    const size_t pools = parser.GetNumArchiveMediaPoolNames();
    m_verifyArchives = parser.GetVerifyArchive();
    const uint64_t total = parser.SumFileSizesAndCount();
    SetTotalBytes(total * pools * (m_verifyArchives ? 2 : 1));

    AQMW_ArchiveCollection collection;
    size_t first = 0;
    for (size_t pool = 0; pool < pools; ++pool) {
        if (!ArchivePool(parser, pool, collection, pool + 1 == pools)) {
            ClearSuccess();
            return false;
        }
        ChainArchives(collection, first);
        first = collection.numArchives();
    }
    if (parser.IsLockJob()) {
        Log('W', __LINE__,
            std::wstring(L"Lock jacket process plan feature is ") + L"not yet implemented - archive request " +
                L"will be processed without locking the jacket");
    }
    StartArchives(collection, false);
    return true;
}

void AQMW_ArchiveService::RunExtensionScript(AELM_JobTicketParser& parser)
{
    RWWString host, local;
    if (!FLSY_TranslateToFrontEndLocalPath(parser.QueryJacketRootFolder(), host, local)) return;
    const std::string script = FLSY_FrontEndScriptText(kExtensionScript, local);
    Relay(AELM_MSG_ARCHIVE_EXTENSION_SCRIPT, {std::wstring(script.begin(), script.end())});
    FLSY_RunFrontEndScript(host, kExtensionScript, local);
}

void AQMW_ArchiveService::ReportPools(AELM_JobTicketParser& parser)
{
    std::vector<RWWString> names;
    parser.GetArchiveMediaPoolNames(names);
    AQMW_NormalizePoolNames(names);
    if (names.size() == 1) Relay(AQMW_MSG_SINGLE_POOL, {names.front().std()});
}

bool AQMW_ArchiveService::ArchivePool(AELM_ArchiveParser& parser, size_t pool, AQMW_ArchiveCollection& collection,
                                      bool lastPool)
{
    std::optional<AELM_ArchiveParser> kept;
    AELM_ArchiveParser& source = lastPool ? parser : kept.emplace(parser);
    const AQMW_PoolAccess access = AQMW_ParsePoolName(parser.GetArchiveMediaPoolName(pool).std());
    AMDM_MediumIdSet used;
    const COMN_Guid logicalId(COMN_Guid::kCreate);
    const RWTime archiveTime = RWTime::now();
    const uint32_t maxFiles = AELM_GetMaxFilesPerArchive();
    std::wstring folder;
    for (bool more = source.FirstRoot(folder); more; more = source.NextRoot(folder)) {
        while (source.GetFolderFileCount(folder) > 0) {
            const uint32_t directories = source.CountFolderDirectories(folder);
            ArchiveRequest request{
                access.mediumClass,
                access.locationKind,
                source.GetFolderBytes(folder),
                source.GetFolderLargestFileSize(folder),
                static_cast<uint32_t>(source.GetFolderFileCount(folder)),
                directories,
                access.pool,
                logicalId,
                archiveTime,
                source.GetJacketId(),
                source.GetJacketType(),
                // Asked for each new archive: a jacket renamed meanwhile
                // gives it its new name.
                source.GetJacketName(),
                folder,
            };
            if (!CreateArchive(request, collection, used)) return false;
            AELM_NewArchive* archive = LastArchive(collection);
            AMDM_MediumPtr medium = collection.GetMediumPtr(archive->GetPhysicalArchiveId());
            bool taken = false;
            do {
                const uint64_t remaining = medium.GetRemainingSpace(access.locationKind, archive->GetTotalFileBytes(),
                                                                    uint32_t(archive->GetFileCount()), directories);
                AELM_JobTicketParser::FilePtr file;
                taken = remaining > 0 && source.RemoveFilesOfFolder(folder, remaining, file);
                if (taken) collection.AddFile(archive->GetPhysicalArchiveId(), file);
            } while (taken && source.GetFolderFileCount(folder) > 0 && archive->GetFileCount() <= maxFiles);
            // Filled: its names are not asked for again while it is written.
            archive->ReleaseNames();
            ReleaseExcessSpace(*archive, request.bytes, source.GetFileCount(), directories, medium);
        }
    }
    return true;
}

AELM_NewArchive* AQMW_ArchiveService::LastArchive(AQMW_ArchiveCollection& collection)
{
    AELM_NewArchive* archive =
        dynamic_cast<AELM_NewArchive*>(collection.GetArchive(collection.numArchives() - 1).Get());
    Require(archive != nullptr, L"0 != pArchive", __LINE__);
    return archive;
}

bool AQMW_ArchiveService::CreateArchive(const ArchiveRequest& request, AQMW_ArchiveCollection& collection,
                                        AMDM_MediumIdSet& used, const AMDM_MediumIdSet& excluded)
{
    const uint32_t maxMedia = AELM_GetMaxMediaPerArchive();
    const uint32_t mediaLeft = maxMedia > used.size() ? maxMedia - uint32_t(used.size()) : 1;
    const AQMW_ArchiveSize size =
        AQMW_SizeArchive(request.bytes, request.largest, AELM_GetMaxBytesPerArchive(), mediaLeft);
    try {
        AMDM_MediumPtr medium =
            AMDM_MediumFactoryBase::AllocateForArchive(request.mediumClass, request.kind, size.target, request.files,
                                                       request.directories, request.pool, size.fraction,
                                                       AMDM_MediumIdSet(), excluded);
        Require(!medium.isNull(), L"!pMedium.isNull()", __LINE__);
        used.insert(medium->GetMediumId());
        AELM_ArchiveBase::Ptr archive(new AELM_NewArchive(request.logicalId, request.archiveTime, medium->GetMediumId(),
                                                          RWWString(request.pool), request.jacketId, request.jacketType,
                                                          request.jacketName));
        archive->SetMediumKind(request.mediumClass, request.kind);
        static_cast<AELM_NewArchive*>(archive.Get())->SetShareRoot(request.rootFolder);
        if (collection.HasMedium(medium->GetMediumId())) {
            collection.AddArchiveOnMedium(medium, archive);
        } else {
            AQMW_ArchiveCollection::ThreadPtr thread(new AQMW_MediumArchive(GetMailbox(), medium, m_verifyArchives));
            AddMediumThread(thread);
            thread->Start();
            collection.AddArchiveWithThread(medium, archive, thread);
        }
        return true;
    } catch (const COMN_Exception& failure) {
        const std::wstring& pool = request.pool;
        switch (failure.GetCode()) {
        case ARCH_MSG_UNKNOWN_MEDIA_POOL:
            Log('i', __LINE__, L"Media pool doesn't exist. Media pool name = " + pool);
            Relay(AQMW_MSG_UNKNOWN_POOL, {pool});
            return false;
        case ARCH_MSG_NO_WRITABLE_MEDIUM:
            ReportNoWritableMedium(request.mediumClass, pool);
            return false;
        case ARCH_MSG_MEDIUM_ALLOCATION_FAILED:
            Log('i', __LINE__, L"Error allocating new medium. Media pool name = " + pool);
            Relay(AQMW_MSG_POOL_ALLOCATION_FAILED, {pool});
            return false;
        case ARCH_MSG_RSM_UNREACHABLE:
            Log('i', __LINE__, L"Connect to RSM service failed.");
            Relay(AQMW_MSG_RSM_DOWN);
            return false;
        default:
            Log('E', __LINE__, L"Unexpected COMN exception caught = " + Report(failure));
            throw;
        }
    }
}

void AQMW_ArchiveService::ReleaseExcessSpace(AELM_NewArchive& archive, uint64_t bytes, size_t files,
                                             uint32_t directories, AMDM_MediumPtr& medium)
{
    const uint64_t reserved = medium.GetReservedBytes();
    if (archive.GetFileCount() == 0) {
        const std::wstring text = GetServiceName().std() + L" could not allocate enough space to archive " +
                                  std::to_wstring(bytes) + L" bytes in " + std::to_wstring(files) +
                                  L"files -- largest available medium space is " + std::to_wstring(reserved) +
                                  L" bytes";
        Log('E', __LINE__, text);
        throw COMN_Exception(ARCH_MSG_NOT_ENOUGH_SPACE, text.c_str(), kFile, __LINE__);
    }
    int32_t mediumClass = 0;
    int32_t kind = 0;
    archive.GetMediumKind(mediumClass, kind);
    const uint64_t estimate =
        medium->EstimateArchiveSize(kind, archive.GetTotalFileBytes(), uint32_t(archive.GetFileCount()), directories);
    Require(reserved >= estimate, L"excessReservedSpace >= 0", __LINE__);
    if (reserved > estimate) medium.Unreserve(reserved - estimate);
    Log('i', __LINE__,
        medium->GetName() + L" -- current reserved space is " + std::to_wstring(medium.GetReservedBytes()) +
            L" bytes, total reserved is " + std::to_wstring(medium->GetReservedBytes()) +
            L" bytes, remaining space is " + std::to_wstring(medium->GetAvailableBytes()) + L" bytes.");
}

void AQMW_ArchiveService::ChainArchives(AQMW_ArchiveCollection& collection, size_t first)
{
    Require(collection.numArchives() > 0, L"archives.numArchives() > 0", __LINE__);
    if (collection.numArchives() <= first) return;
    const size_t last = collection.numArchives() - 1;
    auto archiveAt = [&](size_t index) {
        AELM_NewArchive* archive = dynamic_cast<AELM_NewArchive*>(collection.GetArchive(index).Get());
        Require(archive != nullptr, L"0 != pCurrent", __LINE__);
        return archive;
    };
    auto name = [&](AELM_NewArchive* archive) {
        return RWWString(collection.GetMediumPtr(archive->GetPhysicalArchiveId())->GetName());
    };
    AELM_NewArchive* head = archiveAt(first);
    archiveAt(last)->SetNextMedium(head->GetMediumId(), name(head));
    for (size_t k = first + 1; k <= last; ++k) {
        AELM_NewArchive* next = archiveAt(k);
        archiveAt(k - 1)->SetNextMedium(next->GetMediumId(), name(next));
    }
}

void AQMW_ArchiveService::StartArchives(AQMW_ArchiveCollection& collection, bool recovery)
{
    for (size_t index = 0; index < collection.numArchives(); ++index) {
        AELM_NewArchive* archive = dynamic_cast<AELM_NewArchive*>(collection.GetArchive(index).Get());
        Require(archive != nullptr, L"0 != pArchive", __LINE__);
        if (archive == nullptr) continue;
        Require(!archive->nextMediumId().IsNull(), L"!pArchive->nextMediumId().isNull()", __LINE__);
        Require(archive->nextMediumName().length() > 0, L"pArchive->nextMediumName().length() > 0", __LINE__);
        Relay(AQMW_MSG_ARCHIVE_DISPATCHED, {std::to_wstring(int32_t(archive->GetFileCount())), archive->GetShareRoot(),
                                            collection.GetMediumPtr(archive->GetPhysicalArchiveId())->GetName()});
    }
    collection.ProcessArchives(recovery, true);
}

uint32_t AQMW_ArchiveService::RegisterMiscFiles(AELM_JobTicketParser& parser)
{
    std::vector<AELM_JobTicketParser::FilePtr> misc;
    AELM_JobTicketParser::FilePtr file;
    parser.ResetFileIterator();
    while (parser.NextFile(file)) {
        if (!file->IsMiscellaneous()) continue;
        misc.push_back(file);
        m_miscFiles.AddFile(file->GetPath());
    }
    if (misc.empty()) return 0;
    const uint32_t registered = m_miscFiles.RegisterFiles();
    for (const AELM_JobTicketParser::FilePtr& each : misc) {
        each->SetFileId(registered > 0 ? m_miscFiles.GetFileId(each->GetPath()) : COMN_Guid());
    }
    return registered;
}

bool AQMW_ArchiveService::CleanupService(int32_t, int32_t failedFiles, int32_t unprocessed, int32_t recovered)
{
    // A job whose files did not all reach their media has not been
    // archived, however many file errors the ticket let the task go on with.
    // The files the parse left out decided already (RunSteps).
    if (failedFiles - recovered - m_vanishedMiscFiles - m_leftOutFiles > 0 || unprocessed > 0) ClearSuccess();
    uint32_t failed = 0;
    const uint32_t removed = m_miscFiles.UnregisterUnprocessed(&failed);
    if (removed > 0) {
        Log('i', __LINE__, L"Unregistered " + std::to_wstring(removed) + L" unprocessed misc-files.");
        Relay(AQMW_MSG_MISC_FILES_UNREGISTERED, {std::to_wstring(removed)});
    }
    if (failed > 0) {
        Log('W', __LINE__, L"Could not unregister " + std::to_wstring(failed) + L" unprocessed misc-files.");
        Relay(AQMW_MSG_MISC_FILES_NOT_UNREGISTERED, {std::to_wstring(failed)});
    }
    return true;
}

void AQMW_ArchiveService::OnArchiveProcessed(MSGQ_ProcessArchive* message)
{
    AELM_ArchiveBase::Ptr processed = message->GetArchive();
    AELM_NewArchive* archive = dynamic_cast<AELM_NewArchive*>(processed.Get());
    if (archive == nullptr) return;
    AELM_ArchiveFileInstance* file = nullptr;
    // What reached the medium counts, aborted task or not: a job-folder file
    // whose archived copy the catalogue holds stays registered to the job.
    archive->ResetIterator();
    while (archive->NextFileInState(AELM_ArchiveFileInstance::kSkipped, file))
        m_miscFiles.MarkArchived(file->GetFileId());
    if (!message->IsRecoveryPass()) {
        archive->ResetIterator();
        while (archive->NextFileInState(AELM_ArchiveFileInstance::kFailed, file))
            if (file->IsMiscellaneous() && file->GetStatus().GetCode() == ERROR_FILE_NOT_FOUND) ++m_vanishedMiscFiles;
    }
    if (IsAbortPending()) return;
    int32_t mediumClass = 0;
    int32_t kind = 0;
    archive->GetMediumKind(mediumClass, kind);
    if (mediumClass == 1) return;
    archive->ResetIterator();
    while (archive->NextFileNotInState(AELM_ArchiveFileInstance::kSkipped, file)) {
        if (file->GetStatus().GetCode() != ARCH_MSG_MOUNT_FAILED) continue;
        m_unmountable.insert(archive->GetMediumId());
        AELM_ArchiveBase::Ptr& retry = m_retryArchives[archive->GetPoolName().std()][archive->GetShareRoot()];
        if (retry.Get() == nullptr) {
            retry = AELM_ArchiveBase::Ptr(new AELM_NewArchive(*archive));
            retry->SetMediumKind(mediumClass, kind);
        }
        retry->AddFile(*file);
    }
}

void AQMW_ArchiveService::OnMediumFinished(MSGQ_MediumFinished*) { RetryMountFailures(); }

void AQMW_ArchiveService::RetryMountFailures()
{
    if (m_retryArchives.empty()) return;
    AQMW_ArchiveCollection collection;
    size_t first = 0;
    const uint32_t maxFiles = AELM_GetMaxFilesPerArchive();
    for (auto pool = m_retryArchives.begin(); pool != m_retryArchives.end();) {
        AMDM_MediumIdSet used;
        for (auto root = pool->second.begin(); root != pool->second.end();) {
            AELM_NewArchive* source = dynamic_cast<AELM_NewArchive*>(root->second.Get());
            Require(source != nullptr, L"0 != pSource", __LINE__);
            int32_t mediumClass = 0;
            int32_t kind = 0;
            source->GetMediumKind(mediumClass, kind);
            while (source->GetFileCount() > 0) {
                const uint32_t directories = uint32_t(source->CountDirectories());
                ArchiveRequest request{mediumClass,
                                       kind,
                                       source->GetTotalFileBytes(),
                                       source->GetLargestFileSize(),
                                       uint32_t(source->GetFileCount()),
                                       directories,
                                       pool->first,
                                       source->GetLogicalArchiveId(),
                                       source->GetArchiveTime(),
                                       source->GetJacketId(),
                                       source->GetJacketType(),
                                       source->GetJacketName(),
                                       source->GetShareRoot()};
                if (!CreateArchive(request, collection, used, m_unmountable)) return;
                AELM_NewArchive* archive = LastArchive(collection);
                AMDM_MediumPtr medium = collection.GetMediumPtr(archive->GetPhysicalArchiveId());
                bool taken = false;
                do {
                    const uint64_t remaining = medium.GetRemainingSpace(kind, archive->GetTotalFileBytes(),
                                                                        uint32_t(archive->GetFileCount()), directories);
                    AELM_ArchiveFileInstance file(true, AELM_ArchiveFileInstance::kRegistered);
                    taken = remaining > 0 && source->TakeLargestFileNotAbove(remaining, file);
                    if (taken) {
                        file.setPending();
                        collection.AddFile(archive->GetPhysicalArchiveId(), file);
                    }
                } while (taken && source->GetFileCount() > 0 && archive->GetFileCount() <= maxFiles);
                ReleaseExcessSpace(*archive, source->GetTotalFileBytes(), source->GetFileCount(), directories, medium);
            }
            root = pool->second.erase(root);
        }
        ChainArchives(collection, first);
        first = collection.numArchives();
        pool = m_retryArchives.erase(pool);
    }
    StartArchives(collection, true);
}
