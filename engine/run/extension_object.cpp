// The factory export and the extension object's operations.
#include "engine/frame/lifecycle.h"
#include "engine/run/entry.h"
#include "platform/host_calls.h"
#include "platform/pool_memory.h"
#include "qxvela/exports.h"

namespace {

QxPoolAttrs plain_pool_attrs() {
    QxPoolAttrs attrs{};
    attrs.flags = QX_POOL_FLAGS_PLAIN;
    return attrs;
}

// Skips null pointers so that a caller may ask for only some of the three numbers; the status is
// always 0.
int32_t write_three(int64_t* a, int64_t* b, int64_t* c, int64_t va, int64_t vb, int64_t vc) {
    if (a) *a = va;
    if (b) *b = vb;
    if (c) *c = vc;
    return 0;
}

}  // namespace

// Writes 7, 1 and 1 through the three pointers.
extern "C" int32_t eng_get_version(ExtensionObject*, int64_t* a, int64_t* b, int64_t* c) {
    return write_three(a, b, c, 7, 1, 1);
}

// Writes 1, 0 and 0 through the three pointers.
extern "C" int32_t eng_get_version_2(ExtensionObject*, int64_t* a, int64_t* b, int64_t* c) {
    return write_three(a, b, c, 1, 0, 0);
}

// The object was allocated in this pool by qxvela, so destroying the pool frees the object too; it
// must not be used afterwards.
extern "C" int32_t eng_destroy_extension(ExtensionObject* object) {
    if (!object || !object->pool) return qx_status(QX_BAD_ARGUMENT);
    QxPool* pool = object->pool;
    pool->qxPoolDestroy(pool);
    return 0;
}

// The object remembers the services it was made with: its instances are
// created on them even after another host has loaded the library.
QX_EXPORT ExtensionObject* qxvela(QxServices* services, QxJournal* sink) {
    // Without a pool-creation service there is no object, and nothing is journaled.
    if (!services || !services->qxPoolCreate) return nullptr;
    QxPoolAttrs attrs = plain_pool_attrs();
    QxPool* pool = services->qxPoolCreate(services, &attrs, sink, "qxvela extension pool");
    if (!pool) return nullptr;
    ExtensionRecord* record = eng_pool_new<ExtensionRecord>(pool);
    ExtensionObject* object = record ? &record->object : nullptr;
    // A failed allocation destroys the new pool, so none is left behind, and the out-of-memory
    // code goes to the sink only when one was given.
    if (!object) {
        pool->qxPoolDestroy(pool);
        if (sink) eng_journal_write_code(sink, QX_SEV_ERROR, QX_OUT_OF_MEMORY);
        return nullptr;
    }
    object->get_version = eng_get_version;
    object->get_version_2 = eng_get_version_2;
    object->destroy = eng_destroy_extension;
    // Stored so that eng_destroy_extension can find the pool to destroy.
    object->pool = pool;
    object->create_instance = eng_create_instance;
    record->services = services;
    return object;
}
