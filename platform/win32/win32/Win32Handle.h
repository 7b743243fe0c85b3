#pragma once
// Kernel handles. A HANDLE is the address of an object derived from
// PlatformKernelObject that the handle table holds; CloseHandle drops the
// table's reference, and the object lives on while a call that resolved the
// handle still uses it. Stand-ins add their own kinds (processes, tokens,
// mutexes here; events, threads, files and timers elsewhere) by deriving
// from PlatformKernelObject. See docs/design.md, "Kernel handles".
#include <memory>

#include "win32/Win32Error.h"
#include "win32/Win32Types.h"

struct SECURITY_ATTRIBUTES;

class PlatformKernelObject {
public:
    virtual ~PlatformKernelObject();
    // Waits until the object is signalled (a mutex is then taken by the
    // caller): WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT, or WAIT_FAILED
    // with the last error set. Objects that cannot be waited for answer
    // WAIT_FAILED with ERROR_INVALID_HANDLE.
    virtual DWORD Wait(DWORD milliseconds);
    // A new object for DuplicateHandle, with the access asked for (or the
    // same); kinds that cannot be duplicated answer null with
    // ERROR_NOT_SUPPORTED.
    virtual std::shared_ptr<PlatformKernelObject> Duplicate(DWORD access, bool sameAccess);
};

// Enters the object into the handle table and answers its handle.
HANDLE PlatformInsertHandle(std::shared_ptr<PlatformKernelObject> object);
// The object of an open handle, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<PlatformKernelObject> PlatformReferenceHandle(HANDLE handle);
// The same, for one kind of object: null with ERROR_INVALID_HANDLE when the
// handle is not open or refers to another kind.
template <typename Kind>
std::shared_ptr<Kind> PlatformReferenceHandleAs(HANDLE handle);

BOOL CloseHandle(HANDLE handle);

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002
// Within the calling process only (both process handles GetCurrentProcess()
// or this process's id); other processes answer ERROR_NOT_SUPPORTED. The
// new handle refers to the same open object with the access asked for (tape
// drives, and files and folders within the source's access and not opened
// to delete on close; other kinds answer ERROR_NOT_SUPPORTED).
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD access,
                     BOOL inheritHandle, DWORD options);

#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_FAILED 0xFFFFFFFF
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Mutexes: owned by a thread, re-entrant for it, abandoned when their owner
// thread ends while holding them. Names of the "Global\" namespace make
// mutexes shared by every process of the product root (a lock on the file
// "<root>/run/<name>", released when the holding process ends in any way,
// which the next holder learns as WAIT_ABANDONED); a finite wait for one
// looks at it every 5 ms. Other names answer null with ERROR_NOT_SUPPORTED.
// Creating one that exists opens it (ERROR_ALREADY_EXISTS) without taking it.
HANDLE CreateMutexW(SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, LPCWSTR name);
// Null with ERROR_FILE_NOT_FOUND when no mutex of that name exists.
HANDLE OpenMutexW(DWORD access, BOOL inheritHandle, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// Removes the file of a "Global\" object (mutex, event or mapping); open
// handles go on working, the next create makes a new object.
BOOL PlatformRemoveGlobalObject(LPCWSTR name);

// Pseudo handles of the calling process and thread; closing them does nothing.
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();

#define PROCESS_TERMINATE 0x0001
#define PROCESS_QUERY_INFORMATION 0x0400
#define SYNCHRONIZE 0x00100000L
#define MUTEX_ALL_ACCESS 0x001F0001
#define PROCESS_ALL_ACCESS 0x001FFFFF
// A handle to a running process of this machine; a process id that does not
// exist answers null with ERROR_INVALID_PARAMETER.
HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId);
// Ending the calling process runs no exit handlers or static destructors, as
// on Windows; its exit status is the low 8 bits of the code. Another process
// is killed (SIGKILL) and its exit code is lost.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
// The process id behind a process handle (pseudo handle included), or 0.
DWORD PlatformProcessIdOfHandle(HANDLE process);

template <typename Kind>
std::shared_ptr<Kind> PlatformReferenceHandleAs(HANDLE handle)
{
    std::shared_ptr<Kind> object = std::dynamic_pointer_cast<Kind>(PlatformReferenceHandle(handle));
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return object;
}
