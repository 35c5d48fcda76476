// Sibling components of the host (record stores, optimisers, worker pools),
// reached by UTF-16 name.
#pragma once

#include <cstdint>

#include "qxvela/host_abi.h"

// The component of that name, or null for a name the host does not offer.
QxComponent* qxhost_component_attach(QxServices* services, const char16_t* name, int64_t length);
