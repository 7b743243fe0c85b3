/*
 * Gives a program the constants, records and function pointer types it needs to drive the
 * removable-storage library through functions looked up by name at run time. OpenNtmsSessionW
 * yields the session handle that calls on objects take first, and OpenNtmsNotification yields a
 * second kind of handle for waiting on changes. Objects are addressed by GUID and described by one
 * tagged record, NTMS_OBJECTINFORMATIONW, whose dwType says which member of its union applies. The
 * constants fill the fields of those records and the option arguments of the calls.
 */
#pragma once
// The removable-storage library's calls and records, as the programs see
// them through "NtmsApi.dll" (libNtmsApi.so, loaded with LoadLibraryW).
// Object kinds, states and options carry the library's numbers; the
// records are this stand-in's own (only the fields the system reads or
// the library keeps), so dwSize is sizeof(NTMS_OBJECTINFORMATIONW).
#include "win32/Win32Types.h"

typedef GUID NTMS_GUID;
// The calls use this pointer for a single id as well as for a list, as in mediaIds with count. It
// points to a writable GUID, and a const written before LPNTMS_GUID fixes the pointer, not the
// GUID behind it.
typedef GUID* LPNTMS_GUID;

// Object kinds.
enum : DWORD {
    // The enumerators convert to DWORD without a cast, so they go straight into fields and
    // arguments. They are unscoped, so the compiler does not object when a value of one group is
    // used where another group belongs.
    NTMS_UNKNOWN = 0,
    NTMS_DRIVE = 5,
    NTMS_LIBRARY = 9,
    NTMS_LIBREQUEST = 10,
    NTMS_LOGICAL_MEDIA = 11,
    NTMS_MEDIA_POOL = 12,
    NTMS_MEDIA_TYPE = 13,
    NTMS_PARTITION = 14,
    NTMS_PHYSICAL_MEDIA = 15,
    // A slot is named as a LocationType, but the Info union has no member for this kind.
    NTMS_STORAGESLOT = 16,
    NTMS_OPREQUEST = 17,
    // One past the highest kind, so an array of this size can be indexed by every kind above, 0 to
    // 17. A new kind numbered 18 or more needs this raised with it.
    NTMS_OBJECT_KINDS = 18,
};

// Library kinds.
enum : DWORD {
    NTMS_LIBRARYTYPE_UNKNOWN = 0,
    NTMS_LIBRARYTYPE_OFFLINE = 1,
    NTMS_LIBRARYTYPE_ONLINE = 2,
    NTMS_LIBRARYTYPE_STANDALONE = 3
};

// Pool kinds and allocation policies.
enum : DWORD {
    NTMS_POOLTYPE_UNKNOWN = 0,
    NTMS_POOLTYPE_SCRATCH = 1,
    NTMS_POOLTYPE_FOREIGN = 2,
    NTMS_POOLTYPE_IMPORT = 3,
    // Far from the other pool kinds, so a pool kind does not serve as an index into a small table.
    NTMS_POOLTYPE_APPLICATION = 1000
};
// Belongs in AllocationPolicy of a pool. NTMS_ALLOCATE_NEW, an option of AllocateNtmsMedia, is
// also 1, so swapping the two compiles without a word.
enum : DWORD { NTMS_ALLOCATE_FROMSCRATCH = 1 };

// Partition states.
enum : DWORD {
    // Compare these states for equality, not by size: the numbers are no scale of progress, since
    // DECOMMISSIONED (3) lies below AVAILABLE (4).
    NTMS_PARTSTATE_UNKNOWN = 0,
    NTMS_PARTSTATE_UNPREPARED = 1,
    NTMS_PARTSTATE_INCOMPATIBLE = 2,
    NTMS_PARTSTATE_DECOMMISSIONED = 3,
    NTMS_PARTSTATE_AVAILABLE = 4,
    NTMS_PARTSTATE_ALLOCATED = 5,
    NTMS_PARTSTATE_COMPLETE = 6,
    NTMS_PARTSTATE_FOREIGN = 7,
    NTMS_PARTSTATE_IMPORT = 8,
    NTMS_PARTSTATE_RESERVED = 9,
};

// Drive states and the operational state of a missing device.
enum : DWORD { NTMS_DRIVESTATE_DISMOUNTED = 0, NTMS_DRIVESTATE_MOUNTED = 1, NTMS_DRIVESTATE_DISMOUNTABLE = 7 };
// Zero means ready, so a record that was merely cleared reads as a working device. A missing one
// has to be marked explicitly.
enum : DWORD { NTMS_READY = 0, NTMS_NOT_PRESENT = 21 };

// Physical medium states.
enum : DWORD {
    NTMS_MEDIASTATE_IDLE = 0,
    NTMS_MEDIASTATE_INUSE = 1,
    // A mounted medium is 2 here, while a mounted drive is 1 in the drive states, so the two
    // fields cannot be compared with each other.
    NTMS_MEDIASTATE_MOUNTED = 2,
    NTMS_MEDIASTATE_LOADED = 3,
    NTMS_MEDIASTATE_UNLOADED = 4
};

// Library request operations and states.
enum : DWORD { NTMS_LM_MOUNT = 17 };
enum : DWORD {
    // These go into State of a library request, whereas NTMS_LM_MOUNT, despite its prefix, goes
    // into OperationCode. A cleared request record reads as queued.
    NTMS_LM_QUEUED = 0,
    NTMS_LM_INPROCESS = 1,
    NTMS_LM_PASSED = 2,
    NTMS_LM_FAILED = 3,
    NTMS_LM_INVALID = 4,
    NTMS_LM_WAITING = 5,
    NTMS_LM_DEFERRED = 6,
    NTMS_LM_CANCELLED = 7,
    NTMS_LM_STOPPED = 8,
};

// Operator requests and their states.
enum : DWORD {
    NTMS_OPREQ_NEWMEDIA = 1,
    NTMS_OPREQ_CLEANER = 2,
    NTMS_OPREQ_DEVICESERVICE = 3,
    NTMS_OPREQ_MOVEMEDIA = 4,
    NTMS_OPREQ_MESSAGE = 5
};
enum : DWORD {
    NTMS_OPSTATE_UNKNOWN = 0,
    NTMS_OPSTATE_SUBMITTED = 1,
    // A request that the operator cancels ends here, and one that is satisfied ends as COMPLETE.
    NTMS_OPSTATE_REFUSED = 5,
    NTMS_OPSTATE_COMPLETE = 6
};

// Options.
enum : DWORD {
    // These are bits to be joined with | and tested with &: READ and WRITE together are 3, and
    // adding ERROR_IF_UNAVAILABLE gives 7.
    NTMS_MOUNT_READ = 1,
    NTMS_MOUNT_WRITE = 2,
    NTMS_MOUNT_ERROR_IF_UNAVAILABLE = 4,
    NTMS_MOUNT_ERROR_OFFLINE = 8
};
enum : DWORD { NTMS_DISMOUNT_DEFERRED = 1 };
// Bits again, so NEXT with ERROR_IF_UNAVAILABLE is 6. They mean something else than the mount
// options of the same value.
enum : DWORD { NTMS_ALLOCATE_NEW = 1, NTMS_ALLOCATE_NEXT = 2, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE = 4 };
enum : DWORD { NTMS_OMID_TYPE_RAW_LABEL = 1 };

// Notification operations.
enum : DWORD { NTMS_OBJ_UPDATE = 1, NTMS_OBJ_INSERT = 2, NTMS_OBJ_DELETE = 3 };

// Storage media type codes of the tapes the library knows, and the device
// kind of a tape drive.
enum : DWORD { NTMS_MEDIA_AIT1_8MM = 38, NTMS_MEDIA_DLT = 39, NTMS_MEDIA_LTO_ULTRIUM = 86 };
enum : DWORD { NTMS_DEVICE_TAPE = 31 };

struct NTMS_DRIVEINFORMATIONW {
    DWORD Number;
    DWORD State;
    // The 64 characters include the closing NUL, which leaves 63 for the name.
    WCHAR szDeviceName[64];
    DWORD ScsiPort;
    DWORD ScsiBus;
    DWORD ScsiTarget;
    DWORD ScsiLun;
    DWORD dwMountCount;
    NTMS_GUID SavedPartitionId;
    NTMS_GUID Library;
};

struct NTMS_LIBRARYINFORMATION {
    DWORD LibraryType;
    DWORD dwNumberOfDrives;
    DWORD dwNumberOfMediaTypes;
};

struct NTMS_MEDIATYPEINFORMATION {
    // A storage type code such as NTMS_MEDIA_DLT (39). In the pool and physical medium records the
    // field of the same name is a GUID, the id of a media type object.
    DWORD MediaType;
    DWORD NumberOfSides;
    DWORD DeviceType;
};

struct NTMS_MEDIAPOOLINFORMATION {
    DWORD PoolType;
    NTMS_GUID MediaType;
    // Pools nest through this id, which is why a pool has a path as its full name.
    NTMS_GUID Parent;
    DWORD AllocationPolicy;
    DWORD dwNumberOfPhysicalMedia;
    DWORD dwNumberOfLogicalMedia;
    DWORD dwNumberOfMediaPools;
};

// Joins the two views of a tape: the physical medium that holds the partition and the logical
// medium allocated on it. Going from one to the other leads through this record.
struct NTMS_PARTITIONINFORMATIONW {
    NTMS_GUID PhysicalMedia;
    NTMS_GUID LogicalMedia;
    DWORD State;
    // The id is raw bytes that may contain zeros, so this length, at most 255, tells where it
    // ends. Do not treat OmidLabelId as a string.
    DWORD dwOmidLabelIdLength;
    BYTE OmidLabelId[255];
    WCHAR szOmidLabelType[64];
    WCHAR szOmidLabelInfo[256];
    DWORD dwMountCount;
    DWORD dwAllocateCount;
    // Needs 64 bits, because a DWORD ends at 4,294,967,295.
    ULONGLONG Capacity;
};

struct NTMS_PMIDINFORMATIONW {
    NTMS_GUID CurrentLibrary;
    NTMS_GUID MediaPool;
    NTMS_GUID MediaType;
    DWORD PartitionCount;
    DWORD WriteProtected;
    DWORD MediaState;
    // NTMS_DRIVE with the drive's id while the tape is in a drive,
    // NTMS_STORAGESLOT in an online library, else NTMS_UNKNOWN.
    DWORD LocationType;
    // Read LocationType first, since the GUID alone does not show what kind of object it names.
    NTMS_GUID Location;
};

// Holds no id of the tape. To find it, look for the partition whose LogicalMedia is this medium
// and take its PhysicalMedia.
struct NTMS_LMIDINFORMATION {
    NTMS_GUID MediaPool;
    DWORD dwNumberOfPartitions;
};

struct NTMS_LIBREQUESTINFORMATIONW {
    DWORD OperationCode;
    DWORD OperationOption;
    DWORD State;
    NTMS_GUID PartitionId;
    NTMS_GUID DriveId;
    NTMS_GUID LibraryId;
    // The larger number is served first, so a mount of priority 5 goes before a waiting one of
    // priority 2. The type is signed, so values below zero sort last.
    INT Priority;
    DWORD dwProcessId;
};

struct NTMS_OPREQUESTINFORMATIONW {
    DWORD Request;
    DWORD State;
    WCHAR szMessage[256];
    NTMS_GUID Arg1;
    NTMS_GUID Arg2;
};

// The size is that of the largest union member plus the common fields, whatever the kind. Adding a
// field can change it, so the library and its callers must be built with the same definition.
struct NTMS_OBJECTINFORMATIONW {
    DWORD dwSize;
    DWORD dwType;
    NTMS_GUID ObjectGuid;
    BOOL Enabled;
    DWORD dwOperationalState;
    WCHAR szName[64];
    WCHAR szDescription[127];
    // Only the member that matches dwType holds meaning. Initialising the record with {} is sure
    // to clear just the first member, Drive, so do not count on zeros in the longer ones.
    union {
        NTMS_DRIVEINFORMATIONW Drive;
        NTMS_LIBRARYINFORMATION Library;
        NTMS_MEDIATYPEINFORMATION MediaType;
        NTMS_MEDIAPOOLINFORMATION MediaPool;
        NTMS_PARTITIONINFORMATIONW Partition;
        NTMS_PMIDINFORMATIONW PhysicalMedia;
        NTMS_LMIDINFORMATION LogicalMedia;
        NTMS_LIBREQUESTINFORMATIONW LibRequest;
        NTMS_OPREQUESTINFORMATIONW OpRequest;
    } Info;
};
typedef NTMS_OBJECTINFORMATIONW* LPNTMS_OBJECTINFORMATIONW;

// Carries the object's id but not its kind, which is the one chosen when the notification was
// opened.
struct NTMS_NOTIFICATIONINFORMATION {
    DWORD dwOperation;
    NTMS_GUID ObjectId;
};
typedef NTMS_NOTIFICATIONINFORMATION* LPNTMS_NOTIFICATIONINFORMATION;

// The entry points, each with its type for GetProcAddress.
#define VELMO_NTMS_ENTRY_POINTS(X)                                                                                     \
    X(HANDLE, OpenNtmsSessionW, (LPCWSTR server, LPCWSTR application, DWORD options))                                  \
    X(DWORD, CreateNtmsMediaW,                                                                                         \
      (HANDLE session, LPNTMS_OBJECTINFORMATIONW media, LPNTMS_OBJECTINFORMATIONW partition, DWORD options))           \
    X(DWORD, CreateNtmsMediaPoolW,                                                                                     \
      (HANDLE session, LPCWSTR name, LPNTMS_GUID mediaType, DWORD action, LPVOID security, LPNTMS_GUID poolId))        \
    X(DWORD, GetNtmsObjectAttributeW,                                                                                  \
      (HANDLE session, LPNTMS_GUID objectId, DWORD type, LPCWSTR name, LPVOID data, LPDWORD size))                     \
    X(DWORD, GetNtmsObjectInformationW, (HANDLE session, LPNTMS_GUID objectId, LPNTMS_OBJECTINFORMATIONW information)) \
    X(DWORD, SetNtmsObjectAttributeW,                                                                                  \
      (HANDLE session, LPNTMS_GUID objectId, DWORD type, LPCWSTR name, LPVOID data, DWORD size))                       \
    X(DWORD, SetNtmsObjectInformationW, (HANDLE session, LPNTMS_GUID objectId, LPNTMS_OBJECTINFORMATIONW information)) \
    X(DWORD, SubmitNtmsOperatorRequestW,                                                                               \
      (HANDLE session, DWORD request, LPCWSTR message, LPNTMS_GUID arg1, LPNTMS_GUID arg2, LPNTMS_GUID requestId))     \
    X(DWORD, GetNtmsMediaPoolNameW, (HANDLE session, LPNTMS_GUID poolId, LPWSTR buffer, LPDWORD size))                 \
    X(DWORD, CloseNtmsSession, (HANDLE session))                                                                       \
    X(DWORD, CloseNtmsNotification, (HANDLE notification))                                                             \
    X(HANDLE, OpenNtmsNotification, (HANDLE session, DWORD type))                                                      \
    X(DWORD, WaitForNtmsNotification,                                                                                  \
      (HANDLE notification, LPNTMS_NOTIFICATIONINFORMATION information, DWORD timeout))                                \
    X(DWORD, CancelNtmsLibraryRequest, (HANDLE session, LPNTMS_GUID requestId))                                        \
    X(DWORD, EjectNtmsMedia, (HANDLE session, LPNTMS_GUID mediaId, LPNTMS_GUID operationId, DWORD action))             \
    X(DWORD, InjectNtmsMedia, (HANDLE session, LPNTMS_GUID libraryId, LPNTMS_GUID operationId, DWORD action))          \
    X(DWORD, InventoryNtmsLibrary, (HANDLE session, LPNTMS_GUID libraryId, DWORD action))                              \
    X(DWORD, AllocateNtmsMedia,                                                                                        \
      (HANDLE session, LPNTMS_GUID poolId, LPNTMS_GUID partitionId, LPNTMS_GUID mediaId, DWORD options, DWORD timeout, \
       LPVOID allocationInformation))                                                                                  \
    X(DWORD, DeallocateNtmsMedia, (HANDLE session, LPNTMS_GUID logicalMediaId, DWORD options))                         \
    X(DWORD, DeleteNtmsMedia, (HANDLE session, LPNTMS_GUID physicalMediaId))                                           \
    X(DWORD, DeleteNtmsMediaPool, (HANDLE session, LPNTMS_GUID poolId))                                                \
    X(DWORD, DismountNtmsMedia, (HANDLE session, LPNTMS_GUID mediaIds, DWORD count, DWORD options))                    \
    X(DWORD, MountNtmsMedia,                                                                                           \
      (HANDLE session, LPNTMS_GUID mediaIds, LPNTMS_GUID driveIds, DWORD count, DWORD options, int priority,           \
       DWORD timeout, LPVOID mountInformation))                                                                        \
    X(DWORD, MoveToNtmsMediaPool, (HANDLE session, LPNTMS_GUID mediaId, LPNTMS_GUID poolId))                           \
    X(DWORD, SetNtmsMediaComplete, (HANDLE session, LPNTMS_GUID logicalMediaId))                                       \
    X(DWORD, DisableNtmsObject, (HANDLE session, DWORD type, LPNTMS_GUID objectId))                                    \
    X(DWORD, EnableNtmsObject, (HANDLE session, DWORD type, LPNTMS_GUID objectId))                                     \
    X(DWORD, EnumerateNtmsObject,                                                                                      \
      (HANDLE session, const LPNTMS_GUID containerId, LPNTMS_GUID list, LPDWORD size, DWORD type, DWORD options))      \
    X(DWORD, UpdateNtmsOmidInfo,                                                                                       \
      (HANDLE session, LPNTMS_GUID logicalMediaId, DWORD labelType, DWORD count, LPVOID buffer))                       \
    X(DWORD, CancelNtmsOperatorRequest, (HANDLE session, LPNTMS_GUID requestId))                                       \
    X(DWORD, SatisfyNtmsOperatorRequest, (HANDLE session, LPNTMS_GUID requestId))                                      \
    X(DWORD, BeginNtmsDeviceChangeDetection, (HANDLE session, HANDLE * detection))                                     \
    X(DWORD, SetNtmsDeviceChangeDetection,                                                                             \
      (HANDLE session, HANDLE detection, LPNTMS_GUID objectIds, DWORD type, DWORD count))                              \
    X(DWORD, EndNtmsDeviceChangeDetection, (HANDLE session, HANDLE detection))

// Turns one entry of the list into a pointer type: the CloseNtmsSession entry becomes typedef
// DWORD(*PFN_CloseNtmsSession)(HANDLE session). The parameters stand in parentheses so that their
// commas do not split the macro argument.
#define VELMO_NTMS_POINTER_TYPE(result, name, params) typedef result(*PFN_##name) params;
// The list macro stays defined, so other code can expand it with its own X, for instance to look
// up every function. A looked-up address is not checked against its type, so the signatures in the
// list must match the library's.
VELMO_NTMS_ENTRY_POINTS(VELMO_NTMS_POINTER_TYPE)
#undef VELMO_NTMS_POINTER_TYPE

// A recogniser of on-medium labels: given the bytes UpdateNtmsOmidInfo
// records, it fills the label's type text and id bytes (at most 255) and
// answers true when it knows the label. The library asks its recognisers in
// the order they were added ("VelmoNtmsAddLabelRecognizer" of the library).
typedef bool (*PFN_VelmoNtmsLabelRecognizer)(const BYTE* label, DWORD length, WCHAR type[64], BYTE id[255],
                                             DWORD* idLength);
// The recogniser is a plain function pointer without a context argument, so a lambda with captures
// does not fit. Its code must stay loaded while the library may call it. The array sizes in its
// signature are mere documentation, because such parameters are pointers.
typedef void (*PFN_VelmoNtmsAddLabelRecognizer)(PFN_VelmoNtmsLabelRecognizer recognizer);
