// The one process-wide state of the library: the host's service interface.
#pragma once

#include "qxvela/host_abi.h"

// Set by qxextent or qxextver before any instance is created.
QxServices* eng_services();
void eng_set_services(QxServices* services);
