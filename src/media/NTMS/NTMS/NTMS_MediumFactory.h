#pragma once
// The factory of removable media (class 2): tapes of the removable-storage
// library. It makes the medium objects of known medium ids, allocates new
// media for archives (a partition of the pool or its scratch pool, named,
// tied to the system's medium id by the logical medium's attributes
// "VelmoMediumId" and "VelmoMediumInitialized"), answers the inventory and
// state questions, and at start-up dismounts the system's tapes left in
// drives, re-allocates imported tapes the system labelled and arms device
// change detection. Every library call goes through the factory's own
// binding, apart from the shared look-ups of NTMS_Query.
#include <memory>
#include <string>

#include "AMDM/AMDM_FactoryBase.h"
#include "NTMS/NTMS_ApiDll.h"
#include "NTMS/NTMS_Query.h"

class NTMS_MediumFactory : public AMDM_FactoryBase {
public:
    // The session's application name.
    static const wchar_t* const kApplicationName;
    // The logical medium's attributes that tie it to the system's medium id.
    static const wchar_t* const kMediumIdAttribute;
    static const wchar_t* const kInitializedAttribute;

    // Registers the factory as the maker of medium class 2.
    static void Register();

    NTMS_MediumFactory();
    ~NTMS_MediumFactory() override;

    [[nodiscard]] uint32_t Initialize(bool writable) override;
    AMDM_Medium* CreateMedium(const COMN_Guid& mediumId, const std::wstring& name, bool newlyAllocated) override;
    [[nodiscard]] COMN_Guid AllocateMedium(const std::wstring& poolName, const COMN_Guid& libraryId, bool online,
                                           uint64_t& freeBytes, std::wstring& mediumName) override;
    bool GetMediaPoolNames(uint32_t* waitMs, std::vector<std::wstring>& poolNames, bool force) override;
    bool IsOwnLibrary(const COMN_Guid& libraryId) override;
    COMN_Guid GetOfflineLibraryId() override;
    [[nodiscard]] uint32_t GetLibraryIds(std::vector<COMN_Guid>& libraryIds) override;
    bool HasIdleMedium(const COMN_Guid& libraryId) override;
    bool HasIdleDrive(const COMN_Guid& libraryId) override;
    bool HasEnabledDrive(const COMN_Guid& libraryId) override;
    int32_t GetDriveCount(const COMN_Guid& libraryId) override;
    int32_t GetTotalDriveCount() override;
    bool IsKnownMedium(const COMN_Guid& mediumId) override;
    COMN_Guid GetLibraryIdOfMedium(const COMN_Guid& mediumId) override;
    std::wstring GetMediumPoolName(const COMN_Guid& mediumId) override;
    bool IsMediumOnline(const COMN_Guid& mediumId) override;
    bool IsMediumIdle(const COMN_Guid& mediumId) override;
    bool HasDriveForMedium(const COMN_Guid& mediumId) override;
    bool IsMediumPermanentlyMounted(const COMN_Guid& mediumId) override;
    bool IsMediumEnabled(const COMN_Guid& mediumId) override;
    bool IsMediumDecommissioned(const COMN_Guid& mediumId) override;
    bool IsMediumDeallocated(const COMN_Guid& mediumId) override;
    bool IsMediumComplete(const COMN_Guid& mediumId) override;
    bool IsMediumInPool(const COMN_Guid& mediumId, const std::wstring& poolName) override;

    NTMS_ApiDll& Api() { return m_api; }

    // Record readers: the library's status, a failure logged.
    [[nodiscard]] DWORD getLibraryInfo(const COMN_Guid& libraryId, NTMS_OBJECTINFORMATIONW& info);
    [[nodiscard]] DWORD getLogicalMediaInfo(const COMN_Guid& logicalMediaId, NTMS_OBJECTINFORMATIONW& info);
    [[nodiscard]] DWORD getPartitionInfo(const COMN_Guid& partitionId, NTMS_OBJECTINFORMATIONW& info);
    [[nodiscard]] DWORD getPhysicalMediaInfo(const COMN_Guid& physicalMediaId, NTMS_OBJECTINFORMATIONW& info);
    [[nodiscard]] DWORD getDriveInfo(const COMN_Guid& driveId, NTMS_OBJECTINFORMATIONW& info);
    // The media type of the physical medium.
    [[nodiscard]] DWORD getMediaTypeInfo(const COMN_Guid& physicalMediaId, NTMS_OBJECTINFORMATIONW& info);

    [[nodiscard]] DWORD mediaTypeIsSupported(const COMN_Guid& mediaTypeId, bool& supported);
    static bool isMediaTypeCodeSupported(DWORD code);
    // 0 when the code is not supported.
    static DWORD getBlockSizeForMediaType(DWORD code);
    // The pool of a "\"-separated name (null: none).
    COMN_Guid findPoolByName(const std::wstring& poolName);
    // The physical medium's name, given one first when it has none;
    // COMN_Exception when it cannot be read or written.
    std::wstring ensureMediumName(const COMN_Guid& partitionId);
    [[nodiscard]] DWORD setMediumAttributes(const COMN_Guid& logicalMediaId, const COMN_Guid& mediumId,
                                            bool initialized);

    static void logRsmFailure(const wchar_t* operation, const wchar_t* message, const std::wstring& idText,
                              DWORD status);

private:
    [[nodiscard]] DWORD readRecord(const COMN_Guid& id, DWORD type, NTMS_OBJECTINFORMATIONW& info,
                                   const wchar_t* operation, const wchar_t* message);
    [[nodiscard]] DWORD dismountOwnTapesInDrives();
    [[nodiscard]] DWORD allocateImportedOwnTapes();
    [[nodiscard]] DWORD registerStandAloneDrives();
    [[nodiscard]] COMN_Guid allocate(const std::wstring& poolName, const COMN_Guid& libraryId, bool online,
                                     uint64_t& freeBytes, std::wstring& mediumName, COMN_Guid& logicalMediaId);
    // Enabled drives of the library (null: all) that satisfy the test.
    template <typename Test>
    bool anyDrive(const COMN_Guid& libraryId, Test test);
    bool partitionStateIs(const COMN_Guid& mediumId, const wchar_t* question, bool debugBlank,
                          bool (*test)(DWORD state), const wchar_t* yes, const wchar_t* no);

    NTMS_ApiDll m_api;
    static NTMS_Query::MediaTypeCodes* s_pMediaTypeCodes;
};
