#pragma once
// The service thread of a "Retrieve" task: it brings the archived files of
// one job back to disk. It parses the ticket into the files to restore,
// recreates the job folder, groups the files by the archive that holds the
// copy to restore and hands each medium's archives to one
// AQMW_MediumRetrieve. Files that come back failed are retried from
// another archived copy when the failure lay in the medium or the network
// (each file at most kMaxRetries times), or reported. At the end it
// enables the job's hot folders, runs the front end's archive-extension
// removal script when configured, and sets the jacket online, each step
// whatever became of the one before: a step that fails (a workflow server
// that cannot be reached) is reported and fails the task. A task that
// failed with no file put back at its online name takes none of these
// steps and says so: the job stays as the workflow knew it. Every task
// message goes out twice: stamped with the job, and with the system's id.
#include <map>
#include <string>
#include <vector>

#include "AELM/AELM_SaveSet.h"
#include "AQMW/AQMW_ServiceThread.h"
#include "COMN/COMN_Guid.h"

class AELM_FindFileInstance;
class AELM_JobTicketParser;
class AQMW_ArchiveCollection;

class AQMW_RetrieveService : public AQMW_ServiceThread {
public:
    // How often one file is taken from another copy at most.
    static constexpr int kMaxRetries = 3;

    AQMW_RetrieveService(const MTHR_MessageQueue& parentMailbox, const MTHR_MessageQueue& mediaPoolMailbox,
                         int32_t taskId, XTRM_JobTicket* jobTicket);
    ~AQMW_RetrieveService() override;

    // Exactly "Retrieve".
    static bool IsServiceName(const RWWString& name);
    RWWString GetServiceName() const override;
    // Twice: stamped with the job, then with the system's id.
    void SendToParent(const MTHR_MessageBase& message) override;

protected:
    bool RunService() override;
    bool CleanupService(int32_t processedFiles, int32_t failedFiles, int32_t unprocessedFiles,
                        int32_t recoveredFailures) override;
    void OnArchiveProcessed(MSGQ_ProcessArchive* message) override;
    void OnMediumFinished(MSGQ_MediumFinished* message) override;

private:
    bool RunSteps();
    // False (reported) when the job folder could not be made.
    bool CreateJobFolder(AELM_JobTicketParser& parser);
    // The archive of the file's chosen copy in the collection, with a
    // medium thread for a medium new to it.
    void PlaceFile(AQMW_ArchiveCollection& collection, AELM_ArchiveFileInstance& file);
    void StartArchives(AQMW_ArchiveCollection& collection, bool recovery);
    void RetryFailedFiles();
    // Deletes what an earlier attempt left at the file's online name, the
    // name reached from the job folder without passing a link; false when
    // a link on the way kept it from looking.
    bool DeletePreviousAttempt(AELM_ArchiveFileInstance& file);
    // Reports the file as not restored and counts its bytes as done.
    void GiveUp(AELM_ArchiveFileInstance& file);
    void ReportFailedFile(AELM_ArchiveFileInstance& file);
    // Enables the job's hot folders, when it has any; a spool server that
    // cannot be asked is reported and fails the task.
    void EnableHotFolders();
    void RemoveArchiveExtensions();
    void SetJacketOnline();
    void Relay(int32_t code, const std::vector<std::wstring>& parameters = {});

    AELM_SaveSet m_retrySet;
    bool m_retryAnnounced = false;
    // The files a medium thread put back at their online names and no
    // retry deleted since.
    int32_t m_filesBack = 0;
    std::map<std::wstring, int> m_retries;
    std::vector<std::wstring> m_poolNames;
    COMN_Guid m_jacketId;
    int32_t m_jacketType = 0;
    RWWString m_jacketName;
    RWWString m_jacketRootFolder;
    // The job folder as the files' paths name it: nothing is restored
    // outside it (the files of the job that lie elsewhere, outside their
    // own share or drive root).
    std::wstring m_jobFolder;
};
