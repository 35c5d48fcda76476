#include "platform/services.h"

namespace {
QxServices* g_services = nullptr;
}

QxServices* eng_services() { return g_services; }

void eng_set_services(QxServices* services) { g_services = services; }
