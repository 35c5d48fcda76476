// The version record and the exports that hand over the host's services.
#include <cstring>

#include "engine/services.h"
#include "qxvela/exports.h"

namespace {

// The interface version that qxextver hands back through its two out-parameters; either pointer
// may be null, and that value is then skipped.
constexpr int64_t kInterfaceMajor = 7;
constexpr int64_t kInterfaceMinor = 1;

const char kEmpty[] = "";
const char kRelease[] = "qxvela 0.1";
const char kBranch[] = "main";
const char kComponent[] = "qxvela";
const char kIdentifier[] = "QXVELA";
const char kBuildId[] = "qxvela-dev";
const char kVersionWord[] = "version";
const char kSeparator[] = "::";
// Key slots: a key ending in '=', padded with blanks to 65 characters.
const char kKeySlot1[66] = "build=                                                           ";
const char kKeySlot2[66] = "source=                                                          ";
const char kPlatform[] = "LX64 ";
const char kBuildDate[] = "Mon Dec 14 00:00:00 UTC 2026";

// qxvercn1 copies this record out whole. Its fields follow VersionRecord's declaration order, and
// the trailing {} and any members not listed are value-initialised.
const VersionRecord kVersionRecord = {
    kRelease, kBranch, kEmpty, 1797206400, kComponent, kIdentifier, kComponent, kBuildId, kEmpty,
    kVersionWord, kSeparator, kEmpty, kKeySlot1, kEmpty, kKeySlot2, kPlatform, kBuildDate, {},
};

static_assert(sizeof(kKeySlot1) == 66 && sizeof(kKeySlot2) == 66);

}  // namespace

// Passes the host's services to the engine and always answers 0; unlike qxextver, it reports no
// interface version.
QX_EXPORT int32_t qxextent(QxServices* services) {
    eng_set_services(services);
    return 0;
}

QX_EXPORT int32_t qxextver(QxServices* services, int64_t* major, int64_t* minor) {
    if (major) *major = kInterfaceMajor;
    if (minor) *minor = kInterfaceMinor;
    eng_set_services(services);
    return 0;
}

// Copies the static record byte for byte into the caller's record. A null record is skipped, and 0
// is still returned.
QX_EXPORT int32_t qxvercn1(VersionRecord* record) {
    if (record) std::memcpy(record, &kVersionRecord, sizeof(VersionRecord));
    return 0;
}
