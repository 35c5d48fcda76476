// The services record: one call builds it with every slot in place, one call
// tears it down with everything the library left behind.
#include <thread>

#include "host/components.h"
#include "host/host_state.h"
#include "host/task.h"

namespace {

// Rejects a null record, a null name or a length of zero or less before delegating; the final
// argument is ignored.
QxComponent* component_attach(QxServices* services, const char16_t* name, int64_t length, uint64_t) {
    if (!services || !name || length <= 0) return nullptr;
    return qxhost_component_attach(services, name, length);
}

// A negative cpu_count leaves the option unset, and zero asks the hardware. For example, cpu_count
// 0 on a machine reporting 8 sets 8, while a report of 0 falls back to 1.
void preset_options(Host* host) {
    const QxHostConfig& c = host->config;
    if (c.cpu_count >= 0) {
        int64_t n = c.cpu_count > 0 ? c.cpu_count : static_cast<int64_t>(std::thread::hardware_concurrency());
        qxhost_set_int64(&host->abi, u"host.cpucount", n > 0 ? n : 1);
    }
    // A negative session_encoding leaves that option unset too.
    if (c.session_encoding >= 0) qxhost_set_int64(&host->abi, u"QXLOC.RDX_SESSION_CEI", c.session_encoding);
}

}  // namespace

QxServices* qxhost_create(const QxHostConfig* config) {
    auto* host = new Host{};
    // Without a config the value-initialised defaults of Host stay in force.
    if (config) host->config = *config;
    host->abi.mode = host->config.mode;
    host->abi.qxComponentAttach = component_attach;
    host_install_pools(host);
    host_install_journals(host);
    host_install_events(host);
    host_install_threads(host);
    host_install_tasks(host);
    host_install_name_values(host);
    host_install_system_query(host);
    host_install_nls(host);
    // The lambda captures nothing, so it converts to the plain function pointer the slot holds;
    // its first argument is ignored.
    host->abi.qxFormatText = [](void*, const char16_t* format, int64_t format_length, char16_t* buffer,
                                int64_t capacity, int64_t* written, va_list args) {
        return qxhost_format(format, format_length, buffer, capacity, written, args);
    };
    if (host->config.with_log) {
        host->log = host_journal_make(host, nullptr, "log");
        host->abi.log = host_journal_abi(host->log);
    }
    // Must follow every install call, since it copies abi as it then stands and wraps the filled
    // slots; a slot set afterwards would not be counted.
    host_count_service_calls(host);
    preset_options(host);
    qxhost_install_trap_dispatcher();
    qxhost_set_trap_policy(host->config.trap_policy);
    return &host->abi;
}

int64_t qxhost_destroy(QxServices* services) {
    if (!services) return 0;
    Host* host = host_of(services);
    // Threads still running may use anything the host holds: leave it all in
    // place rather than pull it from under them, and report them.
    if (int64_t running = host->threads.load(); running > 0) return running;
    host_journal_destroy(host->log);
    host_task_free(host->default_task);
    // Otherwise the result sums what each free step reports as left behind, and 0 means the
    // library left nothing.
    int64_t left = host_free_pools(host);
    left += host_free_journals(host);
    left += host_free_events(host);
    left += host_free_nls(host);
    delete host;
    return left;
}

QxHostCounts qxhost_counts(const QxServices* services) {
    auto* host = const_cast<Host*>(host_of(services));
    // The host's own log journal is taken out of the journal count, so with the log and 2 other
    // journals the count reads 2.
    return {host->pools.size(), host->blocks.load(), host->journals.size() - (host->log ? 1 : 0),
            host->events.size(), host->threads.load(), host->locales.size(), host->transcoders.size()};
}
