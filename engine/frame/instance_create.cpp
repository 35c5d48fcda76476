// Creation of an instance with everything it owns. Any failure after the pool
// exists tears down what was made, so the host is left with nothing.
#include <cstring>

#include "engine/frame/bootstrap_binding.h"
#include "engine/frame/lifecycle.h"
#include "engine/records/message_writer.h"
#include "engine/workers/workers.h"
#include "platform/pool_memory.h"
#include "platform/services.h"

namespace {

// Each Units constant is the length of the name before it in UTF-16 code units, without the
// terminator, and must change with the name.
constexpr char16_t kLocaleName[] = u"en_US";
constexpr int64_t kLocaleNameUnits = 5;
constexpr char16_t kEncodingOption[] = u"QXLOC.RDX_SESSION_CEI";
constexpr int64_t kEncodingOptionUnits = 21;
constexpr char16_t kOptimizerComponent[] = u"qxpalu";
constexpr int64_t kOptimizerComponentUnits = 6;
constexpr char16_t kStoreComponent[] = u"qxdor";
constexpr int64_t kStoreComponentUnits = 5;

// Fails: the instance writes the status (when it has a journal to write to),
// everything is torn down and the host gets no handle.
InstanceHandle* fail(Instance* instance, uint32_t status) {
    // A status of 0 writes nothing; callers pass 0 when there is no journal yet or when they have
    // already written the message themselves.
    if (status != 0) eng_write_message(instance, QX_SEV_ERROR, status);
    eng_teardown_instance(instance);
    return nullptr;
}

// True when there is no current task or the services' mode is 1; create_on then leaves
// prefix_messages at 0.
bool messages_by_code(QxServices* services) {
    QxTask* task = services->qxTaskCurrent ? services->qxTaskCurrent(services) : nullptr;
    return !task || services->mode == 1;
}

// The encoding of the session's text, or false when the host does not say.
bool session_encoding(QxServices* services, int32_t* encoding) {
    if (!services->qxNameValueGet) return false;
    int64_t value = 0;
    // size is in and out: the buffer's size on the call and, by the usual contract of such
    // getters, what the host filled.
    int64_t size = sizeof value;
    if (services->qxNameValueGet(services, kEncodingOption, kEncodingOptionUnits, QX_TYPE_INT64, &value, &size) != 0)
        return false;
    *encoding = static_cast<int32_t>(value & 0xFFFFFFFF);
    return true;
}

void open_locale_and_transcoders(QxServices* services, Instance* instance, QxJournal* sink) {
    QxNls* nls = services->nls;
    if (!nls) return;
    if (nls->qxLocaleOpen) instance->locale = nls->qxLocaleOpen(nls, kLocaleName, kLocaleNameUnits);
    int32_t encoding = QX_ENCODING_DEFAULT;
    // Only the prefixed path needs the session's encoding; without it no transcoders are made,
    // while the unprefixed path falls back to QX_ENCODING_DEFAULT.
    if (instance->prefix_messages && !session_encoding(services, &encoding)) return;
    if (nls->qxTranscoderCreate) instance->transcoder = nls->qxTranscoderCreate(nls, encoding, 0, sink);
    if (nls->qxTranscoderCreatePeer) instance->peer_transcoder = nls->qxTranscoderCreatePeer(nls, encoding, 0, sink);
}

// Reads instance->locale, so it must run after open_locale_and_transcoders; a null locale is
// passed on as it is.
QxJournal* create_journal(QxServices* services, Instance* instance, QxJournal* sink) {
    if (!services->qxJournalCreate) return nullptr;
    QxJournalAttrs attrs{};
    attrs.capacity = QX_JOURNAL_CAPACITY;
    attrs.instance = 1;
    attrs.locale = instance->locale;
    return services->qxJournalCreate(services, &attrs, sink, "qxvelaJournal");
}

QxComponent* attach(QxServices* services, const char16_t* name, int64_t units) {
    return services->qxComponentAttach ? services->qxComponentAttach(services, name, units, 0) : nullptr;
}

InstanceHandle* create_on(QxServices* services, const InstanceParams* params, QxJournal* sink) {
    // Nothing has been made yet, so a missing argument or pool service returns null with nothing
    // to undo.
    if (!params || !services || !services->qxPoolCreate) return nullptr;

    QxPoolAttrs pool_attrs{};
    pool_attrs.flags = QX_POOL_FLAGS_INSTANCE;
    QxPool* pool = services->qxPoolCreate(services, &pool_attrs, nullptr, "qxvela instance pool");
    if (!pool) return nullptr;

    // Each allocation runs only if the one before it succeeded; on any failure the whole pool is
    // destroyed directly, because there is no instance yet for eng_teardown_instance to work on.
    InstanceHandle* handle = eng_pool_new<InstanceHandle>(pool);
    InstanceMethods* methods = handle ? eng_pool_new<InstanceMethods>(pool) : nullptr;
    ComputeMethods* compute = methods ? eng_pool_new<ComputeMethods>(pool) : nullptr;
    Instance* instance = compute ? eng_pool_new<Instance>(pool) : nullptr;
    if (!instance) {
        pool->qxPoolDestroy(pool);
        return nullptr;
    }
    handle->instance = instance;
    handle->methods = methods;
    handle->compute = compute;
    instance->pool = pool;
    instance->services = services;

    instance->prefix_messages = messages_by_code(services) ? 0 : 1;
    open_locale_and_transcoders(services, instance, sink);

    instance->journal = create_journal(services, instance, sink);
    // Without a journal there is nowhere to write the status, hence 0.
    if (!instance->journal) return fail(instance, 0);
    handle->journal = instance->journal;

    instance->params = eng_pool_new<InstanceParams>(pool);
    if (!instance->params) return fail(instance, QX_OUT_OF_MEMORY);
    // The host's params are copied into the pool, so the caller's record need not outlive this
    // call.
    std::memcpy(instance->params, params, sizeof(InstanceParams));
    handle->params_head = params->host_word;

    // Bootstrap state is made only when replicates are asked for; otherwise instance->bootstrap
    // stays null and the bootstrap result items read 0 or no data.
    if (params->bootstrap.replicates != 0) {
        const uint32_t status = eng_create_bootstrap_state(instance);
        if (status != 0) return fail(instance, status);
    }

    handle->callbacks = eng_pool_new<RunCallbacks>(pool);
    if (!handle->callbacks) return fail(instance, QX_OUT_OF_MEMORY);

    instance->optimizer_component = attach(services, kOptimizerComponent, kOptimizerComponentUnits);
    if (!instance->optimizer_component) return fail(instance, QX_COMPONENT_UNAVAILABLE);
    instance->store_component = attach(services, kStoreComponent, kStoreComponentUnits);
    if (!instance->store_component) return fail(instance, QX_COMPONENT_UNAVAILABLE);
    if (eng_create_workers(instance) != 0) {
        // The message is written here, while the journal still exists, and 0 is passed to fail so
        // it is not written a second time.
        eng_write_message(instance, QX_SEV_ERROR, QX_COMPONENT_UNAVAILABLE);
        eng_report_unstarted_worker(instance);
        return fail(instance, 0);
    }
    return handle;
}

}  // namespace

QxServices* eng_extension_services(const ExtensionObject* object) {
    // Valid only for objects allocated as an ExtensionRecord, whose first member is the
    // ExtensionObject.
    return object ? reinterpret_cast<const ExtensionRecord*>(object)->services : nullptr;
}

InstanceHandle* eng_make_instance(ExtensionObject* object, const InstanceParams* params, QxJournal* sink) {
    // The factory's object names its host; a call without one takes the
    // process-wide pointer, as there is no instance yet to take them from.
    QxServices* services = eng_extension_services(object);
    if (!services) services = eng_services();
    // The services stay bound only for the duration of the creation; create_on always returns
    // normally, so the previous binding is restored on success and on failure alike.
    QxServices* const previous = eng_bind_services(services);
    InstanceHandle* handle = create_on(services, params, sink);
    eng_bind_services(previous);
    return handle;
}
