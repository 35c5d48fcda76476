// The component registry: settings under one mutex, copied into each
// component when it is attached, so that a component never looks at shared
// state again.
#include "host/components.h"

#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "host/mock_optimizer.h"
#include "host/optimizer.h"
#include "host/worker_pool.h"

namespace {

// Which factory slot an attached component fills, chosen from its attach name.
enum class Kind { Store, Optimizer, WorkerPool };

struct ComponentObject {
    // Must stay the first member, because component_of casts the QxComponent pointer the library
    // hands back into the whole object.
    QxComponent abi;
    Kind kind;
    // Copied from the registry at attach, so later changes to the registry's settings do not reach
    // this component's stores.
    QxhostStoreConfig store_config;
    QxhostMockScript* mock = nullptr;
};

// Process-wide settings for components attached later. Every field is read or written only while
// mutex is held.
struct Registry {
    std::mutex mutex;
    QxhostStoreConfig store_config;
    QxhostMockScript* mock = nullptr;
    // ASCII names whose attach fails while they are listed here.
    std::set<std::string> refused;
};

// A function-local static, built on first use; the language makes that first construction safe
// when threads race to it.
Registry& registry() {
    static Registry r;
    return r;
}

// Components attached and not yet released. It is raised only after an attach succeeds and lowered
// by each non-null release, so a test can check for leaks.
std::atomic<int64_t> g_live{0};

ComponentObject* component_of(QxComponent* c) { return reinterpret_cast<ComponentObject*>(c); }

int32_t component_release(QxComponent* c) {
    if (!c) return 0;
    delete component_of(c);
    g_live.fetch_sub(1);
    return 0;
}

QxStore* create_store(QxComponent* c, uint64_t) {
    return c ? qxhost_store_create(component_of(c)->store_config) : nullptr;
}

QxOptimizer* create_optimizer(QxComponent* c, uint64_t) {
    if (!c) return nullptr;
    ComponentObject* co = component_of(c);
    return co->mock ? qxhost_mock_optimizer_create(co->mock) : qxhost_optimizer_create();
}

QxWorkerPool* create_worker_pool(QxComponent* c, QxWorkerPoolParams* params, uint64_t, uint64_t) {
    return c ? qxhost_worker_pool_create(params) : nullptr;
}

// The ASCII form of a UTF-16 name, or empty when it has other units.
std::string ascii_name(const char16_t* name, int64_t length) {
    std::string s;
    // A null name, or a length of 0 or below or above 64 units, gives the empty string, which
    // matches no offered name, so attach returns null.
    if (!name || length <= 0 || length > 64) return s;
    for (int64_t i = 0; i < length; ++i) {
        // An embedded zero or any non-ASCII unit rejects the whole name rather than cutting it
        // short, so u"qxdor" passed with length 6, counting a trailing zero unit, fails.
        if (name[i] == 0 || name[i] > 127) return std::string();
        s.push_back(static_cast<char>(name[i]));
    }
    return s;
}

}  // namespace

QxComponent* qxhost_component_attach(QxServices*, const char16_t* name, int64_t length) {
    const std::string n = ascii_name(name, length);
    Kind kind;
    if (n == "qxdor") kind = Kind::Store;
    else if (n == "qxpalu") kind = Kind::Optimizer;
    else if (n == "qxmiro") kind = Kind::WorkerPool;
    else return nullptr;
    // nothrow, so an allocation failure returns null from attach instead of throwing.
    auto* c = new (std::nothrow) ComponentObject{};
    if (!c) return nullptr;
    {
        Registry& r = registry();
        // The refusal check and the settings copy happen under one lock, so the component gets
        // settings from a single moment, never a half-updated mix.
        std::lock_guard<std::mutex> lock(r.mutex);
        // Checked after allocation, hence the delete. A refused attach leaves g_live unchanged.
        if (r.refused.count(n)) {
            delete c;
            return nullptr;
        }
        c->store_config = r.store_config;
        c->mock = r.mock;
    }
    // Only the factory slot of this kind is set. Each factory still returns null when given a null
    // component.
    c->kind = kind;
    c->abi.qxComponentRelease = component_release;
    if (kind == Kind::Store) c->abi.qxStoreCreate = create_store;
    if (kind == Kind::Optimizer) c->abi.qxOptimizerCreate = create_optimizer;
    if (kind == Kind::WorkerPool) c->abi.qxWorkerPoolCreate = create_worker_pool;
    g_live.fetch_add(1);
    return &c->abi;
}

// Reaches only components attached afterwards; existing ones keep their copies.
void qxhost_components_set_store_config(const QxhostStoreConfig& config) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().store_config = config;
}

void qxhost_components_refuse(const char* name, bool refuse) {
    if (!name) return;
    std::lock_guard<std::mutex> lock(registry().mutex);
    if (refuse) registry().refused.insert(name);
    else registry().refused.erase(name);
}

// Stores the pointer, not the script. Each later optimiser attach copies this pointer as it is at
// that moment.
void qxhost_components_use_mock_optimizer(QxhostMockScript* script) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().mock = script;
}

// Leaves already attached components and the live count as they are.
void qxhost_components_reset() {
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().store_config = QxhostStoreConfig{};
    registry().mock = nullptr;
    registry().refused.clear();
}

int64_t qxhost_components_live() { return g_live.load(); }
