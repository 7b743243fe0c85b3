#pragma once
// The coordinator calls of the workflow's job-ticket-processor library,
// over one TCP connection per processor (docs/coordinator-protocol.md).
// All calls are thread-safe; one reader thread per connection routes the
// coordinator's answers to the waiting calls, keeps abort orders and runs
// the quit-now callback. Texts are UTF-8; message texts are bytes with a
// length. Records use named fields (pointers are 64-bit here).
#include <cstdint>

typedef int32_t QMWHandle;
// An opened job ticket, as the ticket calls below make and release it.
typedef void* QMWJobTicket;

// Statuses of the calls. 0 and 70 to 72 and 81 pass; the others fail.
enum : int32_t {
    QMW_OK = 0,
    QMW_UNKNOWN_TASK = 14,
    QMW_COMM_INIT_ERROR = 43,      // a registration the library refused before sending it
    QMW_CANT_CONNECT = 44,         // no connection to the host and port
    QMW_NO_COORD_CONNECTION = 47,  // unknown handle, or the connection is gone
    QMW_THREAD_START_ERROR = 48,   // the reader thread did not start
    QMW_LOG_NOT_OPEN = 50,
    QMW_PARAM_OUT_OF_RANGE = 52,
    QMW_ALREADY_CONNECTED = 70,
    QMW_ERROR_STARTING_QMW = 73,
    QMW_ERROR_SENDING_MSG = 78,  // a frame could not be written
};

struct QMWInitRecord {
    const char* qmwName;
    const char* bootFailure;  // null when the processor booted
    const char* persistentStore;
    int32_t freshStart;  // 1 unless restarted
    int32_t bootFailureLength;
    int32_t serviceCount;
    char** serviceNames;
    int32_t* serviceEntries;  // serviceCount zero entries
    int32_t reserved8;
    const char* prefix;  // null when empty
    int32_t reserved10;
    int32_t reserved11;
};

struct QMWCustRecord {
    int32_t reserved0;
    int32_t (*quitNow)();
    int32_t reserved[10];
};

int32_t QMWConnectToCoord(QMWHandle* handle, const char* host, int32_t port, const char* processName,
                          const char* qmwName, int32_t commId);
int32_t QMWInitCommWithCust(QMWHandle handle, const QMWInitRecord* init, const QMWCustRecord* cust);
// How the coordinator opened the processor's persistent store; valid while
// the connection lives ("" before the registration).
const char* QMWConvertMappingResultToText(QMWHandle handle);
// The coordinator's queued tasks, or -1 without a connection.
int32_t QMWGetQueueLength(QMWHandle handle);
// Blocks until the coordinator hands out a task (1, with the task's id,
// service index and opened ticket) or has none for this processor (0).
// After QMWWithdrawNextTask it answers 0, and a task that crossed the
// withdrawal is given back to the coordinator.
int32_t QMWGetNextTask(QMWHandle handle, int32_t* taskId, int32_t* serviceIndex, QMWJobTicket* ticket);
// Stops taking tasks: a waiting QMWGetNextTask and every later one answer
// 0. Answers a status.
int32_t QMWWithdrawNextTask(QMWHandle handle);
int32_t QMWSetTaskStatus(QMWHandle handle, int32_t taskId, int32_t serviceIndex, int32_t reserved, int32_t percent);
int32_t QMWTaskMesg(QMWHandle handle, int32_t serviceIndex, int32_t taskId, int32_t messageClass, int32_t code,
                    const char* text, int32_t length);
int32_t QMWOpConMesg(QMWHandle handle, int32_t messageClass, int32_t code, const char* text, int32_t length);
// 1 when the coordinator ordered the task aborted; the reason stays valid
// while the connection lives.
int32_t QMWCheckForAbort(QMWHandle handle, int32_t taskId, const char** reason, int32_t* length);
// Writes the ticket back, releases it and reports the task finished.
int32_t QMWFinishTask(QMWHandle handle, int32_t taskId, QMWJobTicket ticket, int32_t failed);
// Leave the coordinator (QMWRestart: and ask to be started again); the
// connection closes. Answer a status.
int32_t QMWShutDown(QMWHandle handle);
int32_t QMWRestart(QMWHandle handle);
// The last communication error of the process ("" when none).
const char* QMWGetLastCommError();

// How tickets are opened, written back and released. Until whole tickets
// can be opened the default calls keep only the ticket's path.
struct QMWTicketCalls {
    QMWJobTicket (*open)(const char* path);  // null: the ticket cannot be opened
    int32_t (*write)(QMWJobTicket ticket);   // 0 when written
    void (*release)(QMWJobTicket ticket);
    const char* (*path)(QMWJobTicket ticket);
};
// Null puts the default calls back.
void QMWSetTicketCalls(const QMWTicketCalls* calls);
// Opens a ticket file through the ticket calls, as a task's ticket is
// opened (stand-alone processing); null when it cannot be opened.
QMWJobTicket QMWOpenTicket(const char* path);
// Writes an opened ticket back through the ticket calls; 0 when written.
int32_t QMWWriteTicket(QMWJobTicket ticket);
// Releases an opened ticket without writing it.
void QMWReleaseTicket(QMWJobTicket ticket);
// The path the coordinator named for the ticket.
const char* QMWTicketPath(QMWJobTicket ticket);
