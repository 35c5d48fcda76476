// Until the component registry is linked in, the host offers no components.
#include "host/components.h"

__attribute__((weak)) QxComponent* qxhost_component_attach(QxServices*, const char16_t*, int64_t) {
    return nullptr;
}
