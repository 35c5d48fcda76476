// The host's service interface and its objects, as the library sees them.
//
// Every host object starts with the function pointers below at fixed byte
// offsets; the object is passed first to each of them. A host keeps its own
// state behind these prefixes. Text that goes to the host is UTF-16 with an
// explicit length in 16-bit units; names the library gives its pools,
// journals and threads are ASCII. Byte counts and lengths are 64-bit.
#pragma once

#include <csetjmp>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

extern "C" {

struct QxServices;
struct QxPool;
struct QxJournal;
struct QxEvent;
struct QxThread;
struct QxTask;
struct QxComponent;
struct QxNls;
struct QxLocale;
struct QxTranscoder;

// ---------------------------------------------------------------------------
// Attribute records the library builds for the host (all other bytes zero).

struct QxPoolAttrs {
    uint32_t flags;          // 0 factory and sweep pools, 1 instance pool, 0x80000001 WORKPOOL
    uint32_t reserved0;
    uint64_t reserved1[2];
};
static_assert(sizeof(QxPoolAttrs) == 24);

constexpr uint32_t QX_POOL_FLAGS_PLAIN = 0u;
constexpr uint32_t QX_POOL_FLAGS_INSTANCE = 1u;
constexpr uint32_t QX_POOL_FLAGS_WORKPOOL = 0x80000001u;

struct QxJournalAttrs {
    uint64_t reserved0;
    int64_t capacity;        // 1024000
    int32_t instance;        // 1 instance journal, 0 a worker's journal
    int32_t reserved1;
    QxLocale* locale;
    uint64_t reserved2[7];
};
static_assert(sizeof(QxJournalAttrs) == 88);
static_assert(offsetof(QxJournalAttrs, capacity) == 8);
static_assert(offsetof(QxJournalAttrs, instance) == 16);
static_assert(offsetof(QxJournalAttrs, locale) == 24);

constexpr int64_t QX_JOURNAL_CAPACITY = 1024000;

struct QxEventAttrs {
    uint64_t reserved[4];
};
static_assert(sizeof(QxEventAttrs) == 32);

typedef int32_t (*QxThreadRoutine)(void* arg);

struct QxThreadStart {
    QxThreadRoutine routine;
    uint64_t reserved0[2];
    void* arg;
    QxEvent* start_event;
    QxEvent* exit_event;
    uint64_t reserved1;
    uint32_t flags;          // 0x80000000
    uint32_t reserved2;
    uint64_t reserved3[2];
};
static_assert(sizeof(QxThreadStart) == 80);
static_assert(offsetof(QxThreadStart, routine) == 0);
static_assert(offsetof(QxThreadStart, arg) == 24);
static_assert(offsetof(QxThreadStart, start_event) == 32);
static_assert(offsetof(QxThreadStart, exit_event) == 40);
static_assert(offsetof(QxThreadStart, flags) == 56);

constexpr uint32_t QX_THREAD_FLAGS = 0x80000000u;

// A resumption point: the jump buffer that setjmp arms and the host's
// qxTaskResume continues at.
struct ResumeBlock {
    jmp_buf env;
};

// ---------------------------------------------------------------------------
// Function types of the services record.

typedef QxEvent* (*QxEventCreateFn)(QxServices*, QxEventAttrs*, uint64_t, uint64_t);
typedef QxJournal* (*QxJournalCreateFn)(QxServices*, QxJournalAttrs*, QxJournal* sink, const char* name);
typedef QxPool* (*QxPoolCreateFn)(QxServices*, QxPoolAttrs*, QxJournal* sink, const char* name);
typedef QxComponent* (*QxComponentAttachFn)(QxServices*, const char16_t* name, int64_t length, uint64_t);
typedef QxThread* (*QxThreadCreateFn)(QxServices*, QxThreadStart*, uint64_t, const char* name);
typedef QxTask* (*QxTaskCurrentFn)(QxServices*);
typedef uint8_t (*QxNameValueExistsFn)(QxServices*, const char16_t* name, int64_t length);
typedef int32_t (*QxNameValueGetFn)(QxServices*, const char16_t* name, int64_t length, int32_t type,
                                    void* buffer, int64_t* size);
typedef int32_t (*QxNameValueSetFn)(QxServices*, const char16_t* name, int64_t length, int32_t one,
                                    int32_t type, const void* value, int64_t size, uint64_t, uint64_t);
typedef int32_t (*QxSystemQueryFn)(int32_t request, void* buffer, uint32_t selector);
typedef int32_t (*QxFormatTextFn)(void* object, const char16_t* format, int64_t format_length,
                                  char16_t* buffer, int64_t capacity, int64_t* written, va_list args);

struct QxServices {
    uint64_t reserved_00[2];
    QxEventCreateFn qxEventCreate;                 // 0x10
    uint32_t reserved_18;
    int32_t mode;                                  // 0x1c
    uint64_t reserved_20;
    QxJournalCreateFn qxJournalCreate;             // 0x28
    QxPoolCreateFn qxPoolCreate;                   // 0x30
    uint64_t reserved_38[2];
    QxComponentAttachFn qxComponentAttach;         // 0x48
    QxThreadCreateFn qxThreadCreate;               // 0x50
    QxTaskCurrentFn qxTaskCurrent;                 // 0x58
    uint64_t reserved_60;
    QxNameValueExistsFn qxNameValueExists;         // 0x68
    QxNameValueGetFn qxNameValueGet;               // 0x70
    QxNameValueSetFn qxNameValueSet;               // 0x78
    uint64_t reserved_80[10];
    QxJournal* log;                                // 0xd0
    QxNls* nls;                                    // 0xd8
    uint64_t reserved_e0[5];
    QxSystemQueryFn qxSystemQuery;                 // 0x108
    uint64_t reserved_110;
    QxTranscoder* transcoding;                     // 0x118
    uint64_t reserved_120[144];
    QxTask* default_task;                          // 0x5a0
    uint64_t reserved_5a8[50];
    QxFormatTextFn qxFormatText;                   // 0x738
};
static_assert(offsetof(QxServices, qxEventCreate) == 0x10);
static_assert(offsetof(QxServices, mode) == 0x1c);
static_assert(offsetof(QxServices, qxJournalCreate) == 0x28);
static_assert(offsetof(QxServices, qxPoolCreate) == 0x30);
static_assert(offsetof(QxServices, qxComponentAttach) == 0x48);
static_assert(offsetof(QxServices, qxThreadCreate) == 0x50);
static_assert(offsetof(QxServices, qxTaskCurrent) == 0x58);
static_assert(offsetof(QxServices, qxNameValueExists) == 0x68);
static_assert(offsetof(QxServices, qxNameValueGet) == 0x70);
static_assert(offsetof(QxServices, qxNameValueSet) == 0x78);
static_assert(offsetof(QxServices, log) == 0xd0);
static_assert(offsetof(QxServices, nls) == 0xd8);
static_assert(offsetof(QxServices, qxSystemQuery) == 0x108);
static_assert(offsetof(QxServices, transcoding) == 0x118);
static_assert(offsetof(QxServices, default_task) == 0x5a0);
static_assert(offsetof(QxServices, qxFormatText) == 0x738);
static_assert(sizeof(QxServices) == 0x740);

// ---------------------------------------------------------------------------
// Host objects.

struct QxPool {
    uint64_t reserved_00[2];
    int32_t (*qxPoolDestroy)(QxPool*);                                      // 0x10
    void* (*qxPoolAlloc)(QxPool*, uint64_t bytes, uint32_t flags);          // 0x18
    int32_t (*qxPoolFree)(QxPool*, void* block);                            // 0x20
    // A null answer leaves the old block valid and unchanged.
    void* (*qxPoolRealloc)(QxPool*, void* block, uint64_t bytes, uint32_t flags);  // 0x28
};
static_assert(offsetof(QxPool, qxPoolDestroy) == 0x10);
static_assert(offsetof(QxPool, qxPoolAlloc) == 0x18);
static_assert(offsetof(QxPool, qxPoolFree) == 0x20);
static_assert(offsetof(QxPool, qxPoolRealloc) == 0x28);

struct QxJournal {
    uint64_t reserved_00[2];
    int32_t (*qxJournalDestroy)(QxJournal*);                                // 0x10
    uint64_t reserved_18;
    int32_t (*qxJournalFormat)(QxJournal*, const char16_t* format, int64_t format_length,
                               char16_t* buffer, int64_t capacity, int64_t* length, va_list args);  // 0x20
    int32_t (*qxJournalPrint)(QxJournal*, int32_t level, const char16_t* format, int64_t format_length,
                              va_list args);                                // 0x28
    int32_t (*qxJournalGetText)(QxJournal*, uint32_t code, char16_t* buffer, int64_t capacity,
                                int64_t* length, va_list args);             // 0x30
    int32_t (*qxJournalWriteCode)(QxJournal*, int32_t severity, uint32_t code, va_list args);  // 0x38
};
static_assert(offsetof(QxJournal, qxJournalDestroy) == 0x10);
static_assert(offsetof(QxJournal, qxJournalFormat) == 0x20);
static_assert(offsetof(QxJournal, qxJournalPrint) == 0x28);
static_assert(offsetof(QxJournal, qxJournalGetText) == 0x30);
static_assert(offsetof(QxJournal, qxJournalWriteCode) == 0x38);

struct QxEvent {
    uint64_t reserved_00[2];
    int32_t (*qxEventDestroy)(QxEvent*);                                    // 0x10
    uint64_t reserved_18;
    int32_t (*qxEventReset)(QxEvent*);                                      // 0x20
    int32_t (*qxEventPost)(QxEvent*, int32_t value);                        // 0x28
    int32_t (*qxEventTest)(QxEvent*, int32_t* value);                       // 0x30
};
static_assert(offsetof(QxEvent, qxEventDestroy) == 0x10);
static_assert(offsetof(QxEvent, qxEventReset) == 0x20);
static_assert(offsetof(QxEvent, qxEventPost) == 0x28);
static_assert(offsetof(QxEvent, qxEventTest) == 0x30);

struct QxThread {
    uint64_t reserved_00[2];
    int32_t (*qxThreadRelease)(QxThread*);                                  // 0x10
};
static_assert(offsetof(QxThread, qxThreadRelease) == 0x10);

// A condition handler: called with the task, its context, the condition code
// and the host's information. The library's handlers return 2.
typedef int32_t (*QxConditionHandler)(QxTask*, void* context, uint32_t code, void* info);

struct QxTask {
    uint64_t reserved_00;
    uint64_t seed_material;                                                 // 0x08
    uint64_t reserved_10[8];
    int32_t (*qxTaskRemoveHandler)(QxTask*, void* registration);           // 0x50
    void* (*qxTaskAddHandler)(QxTask*, QxConditionHandler, void* context, uint64_t);  // 0x58
    // Walks the task's handlers for a condition the library raises itself;
    // returns to the caller when no handler resumes elsewhere.
    int32_t (*qxTaskRaise)(QxTask*, uint32_t code, void* info);            // 0x60
    void (*qxTaskResume)(QxTask*, void* block, uint32_t code, void* info);  // 0x68
    int32_t (*qxTaskWait)(QxTask*, int32_t count, QxEvent** events, int32_t* index, uint8_t all,
                          int32_t timeout);                                 // 0x70
};
static_assert(offsetof(QxTask, seed_material) == 0x08);
static_assert(offsetof(QxTask, qxTaskRemoveHandler) == 0x50);
static_assert(offsetof(QxTask, qxTaskAddHandler) == 0x58);
static_assert(offsetof(QxTask, qxTaskRaise) == 0x60);
static_assert(offsetof(QxTask, qxTaskResume) == 0x68);
static_assert(offsetof(QxTask, qxTaskWait) == 0x70);

struct QxNls {
    uint64_t reserved_00[15];
    QxTranscoder* (*qxTranscoderCreate)(QxNls*, int32_t encoding, uint64_t, QxJournal* sink);      // 0x78
    QxTranscoder* (*qxTranscoderCreatePeer)(QxNls*, int32_t encoding, uint64_t, QxJournal* sink);  // 0x80
    uint64_t reserved_88[14];
    char16_t (*qxCharUpper)(QxNls*, char16_t unit, int32_t one);           // 0xf8
    char16_t (*qxCharLower)(QxNls*, char16_t unit, int32_t one);           // 0x100
    QxLocale* (*qxLocaleOpen)(QxNls*, const char16_t* name, int64_t length);  // 0x108
};
static_assert(offsetof(QxNls, qxTranscoderCreate) == 0x78);
static_assert(offsetof(QxNls, qxTranscoderCreatePeer) == 0x80);
static_assert(offsetof(QxNls, qxCharUpper) == 0xf8);
static_assert(offsetof(QxNls, qxCharLower) == 0x100);
static_assert(offsetof(QxNls, qxLocaleOpen) == 0x108);

struct QxTranscoder {
    uint64_t reserved_00[2];
    int32_t (*qxTranscoderDestroy)(QxTranscoder*);                          // 0x10
    // Narrow bytes of the transcoder's encoding to UTF-16.
    int32_t (*qxTranscode)(QxTranscoder*, const char* bytes, int64_t count, char16_t* target,
                           int64_t capacity_bytes, int64_t* written_bytes, uint64_t);  // 0x18
};
static_assert(offsetof(QxTranscoder, qxTranscoderDestroy) == 0x10);
static_assert(offsetof(QxTranscoder, qxTranscode) == 0x18);

// ---------------------------------------------------------------------------
// Callbacks the host writes into an instance handle; called without an object.

struct RunCallbacks {
    void (*qxRunReportStatus)(int32_t stage, int32_t code, double value1, double value2);
    void (*qxRunReportFailedRows)(int32_t count);
    void (*qxRunReportProgress)(int32_t first, int32_t last);
    void (*qxRunReportMessage)(int32_t code, int32_t a, int32_t b);
};
static_assert(offsetof(RunCallbacks, qxRunReportStatus) == 0);
static_assert(offsetof(RunCallbacks, qxRunReportFailedRows) == 8);
static_assert(offsetof(RunCallbacks, qxRunReportProgress) == 16);
static_assert(offsetof(RunCallbacks, qxRunReportMessage) == 24);
static_assert(sizeof(RunCallbacks) == 32);

}  // extern "C"
