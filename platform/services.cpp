#include "platform/services.h"

namespace {

// Written by the hosts' loading calls, possibly from several threads; the
// relaxed accesses are plain loads and stores that the race detector can
// see are meant to be shared.
QxServices* g_services = nullptr;

thread_local QxServices* t_bound = nullptr;

}  // namespace

QxServices* eng_process_services() { return __atomic_load_n(&g_services, __ATOMIC_RELAXED); }

void eng_set_services(QxServices* services) { __atomic_store_n(&g_services, services, __ATOMIC_RELAXED); }

QxServices* eng_services() {
    QxServices* bound = t_bound;
    return bound ? bound : eng_process_services();
}

QxServices* eng_bind_services(QxServices* services) {
    QxServices* previous = t_bound;
    t_bound = services;
    return previous;
}
