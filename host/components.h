// Sibling components of the host (record stores, optimisers, worker pools),
// reached by UTF-16 name: "qxdor", "qxpalu", "qxmiro". Every attach makes a
// fresh component that takes the registry's settings as they are at that
// moment; attach and every factory may be called from many threads at once.
#pragma once

#include <cstdint>

#include "host/store.h"
#include "qxvela/host_abi.h"

struct QxhostMockScript;

// The component of that name, or null for a name the host does not offer or
// one whose attach is made to fail.
QxComponent* qxhost_component_attach(QxServices* services, const char16_t* name, int64_t length);

// Settings for components attached from now on (tests).
void qxhost_components_set_store_config(const QxhostStoreConfig& config);
// Attaches of that ASCII name fail (refuse = true) or work again.
void qxhost_components_refuse(const char* name, bool refuse);
// Optimisers of "qxpalu" come from this script (null: the real optimiser).
void qxhost_components_use_mock_optimizer(QxhostMockScript* script);
// Back to the defaults: real optimiser, default store settings, nothing refused.
void qxhost_components_reset();
// Components attached and not yet released.
int64_t qxhost_components_live();
