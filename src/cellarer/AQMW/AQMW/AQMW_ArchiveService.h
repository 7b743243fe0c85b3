#pragma once
// The service thread of "Archive" tasks. For one task it parses the job
// ticket, registers the job's unregistered files, sizes one series of
// archives per media pool of the ticket (each pool receives every file),
// has the medium factory reserve space for each archive, gives each medium
// its own medium archive thread and sends them their archives. Files whose
// removable medium could not be mounted are placed again on other media of
// their pool once that medium's thread has finished; disk media are never
// retried, and a retry never goes back to a medium whose mount failed.
// Every task message goes out twice: stamped with the job and with
// the fixed system id.
//
// When "Archiver" "RunMangleScript" is set, the front end's
// archive-extension script runs on the jacket's root folder first.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "AELM/AELM_PhysicalArchives.h"
#include "AMDM/AMDM_MediumFactoryBase.h"
#include "AQMW/AQMW_MiscFileCollection.h"
#include "AQMW/AQMW_ServiceThread.h"

class AELM_ArchiveParser;
class AELM_JobTicketParser;
class AQMW_ArchiveCollection;

class AQMW_ArchiveService : public AQMW_ServiceThread {
public:
    static const wchar_t scm_serviceName[];

    AQMW_ArchiveService(const MTHR_MessageQueue& parent, const MTHR_MessageQueue& poolThread, int32_t taskId,
                        XTRM_JobTicket* ticket);
    ~AQMW_ArchiveService() override;

    static bool IsServiceName(const RWWString& name);

    void SendToParent(const MTHR_MessageBase& message) override;
    RWWString GetServiceName() const override;

protected:
    bool RunService() override;
    bool CleanupService(int32_t processed, int32_t failed, int32_t unprocessed, int32_t recovered) override;
    void OnArchiveProcessed(MSGQ_ProcessArchive* message) override;
    void OnMediumFinished(MSGQ_MediumFinished* message) override;

private:
    struct ArchiveRequest {
        int32_t mediumClass;
        ARCH_MediumKind kind;
        uint64_t bytes;
        uint64_t largest;
        uint32_t files;
        uint32_t directories;
        std::wstring pool;
        COMN_Guid logicalId;
        RWTime archiveTime;
        COMN_Guid jacketId;
        int32_t jacketType;
        RWWString jacketName;
        std::wstring rootFolder;
    };

    bool RunSteps();
    void RunExtensionScript(AELM_JobTicketParser& parser);
    void ReportPools(AELM_JobTicketParser& parser);
    // One pool's archives of every folder; false when no medium could be had.
    // The files go from a copy of the parser, so that the next pool finds
    // them all; the last pool takes them from the parser itself, which then
    // holds no file an archive holds a copy of.
    bool ArchivePool(AELM_ArchiveParser& parser, size_t pool, AQMW_ArchiveCollection& collection, bool lastPool);
    // A medium of the excluded set is never chosen (retries after a failed
    // mount).
    bool CreateArchive(const ArchiveRequest& request, AQMW_ArchiveCollection& collection, AMDM_MediumIdSet& used,
                       const AMDM_MediumIdSet& excluded = AMDM_MediumIdSet());
    void ReleaseExcessSpace(AELM_NewArchive& archive, uint64_t bytes, size_t files, uint32_t directories,
                            AMDM_MediumPtr& medium);
    void ChainArchives(AQMW_ArchiveCollection& collection, size_t first);
    void StartArchives(AQMW_ArchiveCollection& collection, bool recovery);
    void RetryMountFailures();
    [[nodiscard]] uint32_t RegisterMiscFiles(AELM_JobTicketParser& parser);
    // The collection's last archive, which must be a new one.
    static AELM_NewArchive* LastArchive(AQMW_ArchiveCollection& collection);
    void Relay(int32_t code, const std::vector<std::wstring>& parameters = {});

    std::map<std::wstring, std::map<std::wstring, AELM_ArchiveBase::Ptr>> m_retryArchives;
    bool m_verifyArchives = false;
    // The media whose mount failed: a retry pass never chooses them again.
    AMDM_MediumIdSet m_unmountable;
    // Job-folder files that were gone when their turn came (temporary
    // files): failed, yet no reason to fail the task.
    int32_t m_vanishedMiscFiles = 0;
    // Selected files the parse left out with an error: failed, counted in
    // the summary; they fail the task when no file was left to archive.
    int32_t m_leftOutFiles = 0;
    AQMW_MiscFileCollection m_miscFiles;
};
