#pragma once
// The archives of one pass of a service, grouped by medium: per medium the
// archives to handle there, each with the medium pointer under whose
// reservation it was placed, and the medium thread that serves the medium.
// Archives are found by physical archive id or by the order they were
// added. ProcessArchives hands the work out: one mount request per medium,
// then one process request per archive of the medium; media go in the
// order of their ids. Destroying the collection posts a finish request to
// every medium thread (queued behind their work) unless ReleaseThreads was
// called.
//
// A collection belongs to the service thread that builds it; it reaches
// the medium threads only through their mailboxes.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "AELM/AELM_ArchiveFileInstance.h"
#include "AELM/AELM_PhysicalArchives.h"
#include "AMDM/AMDM_MediumPtr.h"
#include <stdexcept>

#include "AQMW/AQMW_MediumThread.h"
#include "COMN/COMN_Guid.h"
#include "COMN/COMN_ReferenceCountPointer.h"

class AQMW_ArchiveCollection {
public:
    typedef COMN_ReferenceCountPointer<AQMW_MediumThread> ThreadPtr;
    typedef std::pair<AMDM_MediumPtr, AELM_ArchiveBase::Ptr> ArchiveOnMedium;
    typedef std::list<ArchiveOnMedium> ArchiveList;

    struct MediumEntry {
        ArchiveList archives;
        ThreadPtr thread;
    };

    AQMW_ArchiveCollection();
    ~AQMW_ArchiveCollection();
    AQMW_ArchiveCollection(const AQMW_ArchiveCollection&) = delete;
    AQMW_ArchiveCollection& operator=(const AQMW_ArchiveCollection&) = delete;

    // Adds an archive on its catalogued medium (the medium factory's
    // GetMedium for a new medium, else the medium pointer of the medium's
    // first archive); true when the medium had no entry yet: the caller
    // then sets its thread.
    bool AddArchive(const AELM_ArchiveBase::Ptr& archive);
    void AddArchiveOnMedium(const AMDM_MediumPtr& medium, const AELM_ArchiveBase::Ptr& archive);
    void AddArchiveWithThread(const AMDM_MediumPtr& medium, const AELM_ArchiveBase::Ptr& archive,
                              const ThreadPtr& thread);
    void AddThread(const ThreadPtr& thread);
    void SetThread(const COMN_Guid& mediumId, const ThreadPtr& thread);

    bool HasArchive(const COMN_Guid& archiveId) const { return m_archives.count(archiveId) != 0; }
    bool HasMedium(const COMN_Guid& mediumId) const { return m_media.count(mediumId) != 0; }
    ThreadPtr GetThread(const COMN_Guid& mediumId) const;
    size_t numArchives() const { return m_archives.size(); }
    AELM_ArchiveBase::Ptr GetArchive(size_t index) const;
    AELM_ArchiveBase::Ptr GetArchive(const COMN_Guid& archiveId) const;
    AMDM_MediumPtr GetMediumPtr(const COMN_Guid& archiveId) const;
    void RemoveArchive(const COMN_Guid& archiveId);
    bool ContainsFile(const COMN_Guid& archiveId, const AELM_ArchiveFileInstance& file) const;
    // False when the archive holds the file already.
    bool AddFile(const COMN_Guid& archiveId, const AELM_ArchiveFileInstance& file);
    // The same for a file taken out of a parser: a new archive takes the
    // instance over when the pointer is its only owner (the file's paths
    // are not copied, and the parser's memory goes as the archive's
    // grows), else it gets a copy.
    bool AddFile(const COMN_Guid& archiveId, const AELM_ArchiveFileInstance::Ptr& file);

    void ResetMediumCursor();
    // The next medium's entry (its archives sorted by start location when
    // archives were added with AddArchive); null past the last.
    const MediumEntry* NextMedium();
    // The thread id of the cursor's medium, and the cursor moves on; 0 past
    // the last.
    uint32_t NextThreadId();
    // The archives of the medium whose thread has this id; 0, after an
    // error line, when no medium has it.
    size_t GetThreadArchiveCount(uint32_t threadId) const;

    void ProcessArchives(bool recovery, bool continueOnError);
    void ReleaseThreads() { m_ownsThreads = false; }

private:
    struct ArchiveEntry {
        COMN_Guid mediumId;
        size_t position;
    };

    MediumEntry& Entry(const COMN_Guid& mediumId);
    const ArchiveOnMedium& Find(const COMN_Guid& archiveId) const;
    static void SortArchives(ArchiveList& archives);

    std::map<COMN_Guid, MediumEntry> m_media;
    std::map<COMN_Guid, MediumEntry>::iterator m_mediumCursor;
    std::map<COMN_Guid, ArchiveEntry> m_archives;
    std::vector<COMN_Guid> m_archiveOrder;
    bool m_isSortNeeded = false;
    bool m_ownsThreads = true;
};
