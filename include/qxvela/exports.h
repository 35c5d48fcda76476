// The library's four exported entry points.
#pragma once

#include <cstdint>

#include "qxvela/host_abi.h"
#include "qxvela/records.h"

// C linkage keeps the four names unmangled, and default visibility keeps them exported even when
// the build hides other symbols by default.
#define QX_EXPORT extern "C" __attribute__((visibility("default")))

QX_EXPORT int32_t qxextent(QxServices* services);
QX_EXPORT int32_t qxextver(QxServices* services, int64_t* major, int64_t* minor);
QX_EXPORT int32_t qxvercn1(VersionRecord* record);
QX_EXPORT ExtensionObject* qxvela(QxServices* services, QxJournal* sink);
