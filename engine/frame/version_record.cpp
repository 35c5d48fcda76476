// The version record and the exports that hand over the host's services.
#include <cstring>

#include "engine/frame/build_stamp.h"
#include "platform/services.h"
#include "qxvela/exports.h"

// The build system may stamp the source revision in; a plain build says so.
#ifndef QXVELA_BUILD_ID
#define QXVELA_BUILD_ID "unstamped"
#endif

namespace {

constexpr int64_t kInterfaceMajor = 7;
constexpr int64_t kInterfaceMinor = 1;

constexpr BuildStamp kStamp = make_build_stamp(__DATE__, __TIME__);

const char kEmpty[] = "";
const char kRelease[] = "1.0.0";
const char kBranch[] = "main";
const char kComponent[] = "qxvela";
const char kIdentifier[] = "QXVELA";
const char kBuildId[] = QXVELA_BUILD_ID;
const char kVersionWord[] = "version";
const char kSeparator[] = "::";
// Key slots: a key ending in '=', padded with blanks to 65 characters, where
// a packaging tool may write a value in place.
constexpr char kKeySlot1[66] = "BUILDKEY=                                                        ";
constexpr char kKeySlot2[66] = "SOURCEKEY=                                                       ";
const char kPlatform[] = "LIN64";

static_assert(sizeof(kKeySlot1) == 66 && kKeySlot1[64] == ' ');
static_assert(sizeof(kKeySlot2) == 66 && kKeySlot2[64] == ' ');
static_assert(sizeof(kPlatform) == 6 && sizeof(kIdentifier) == 7);

const VersionRecord kVersionRecord = {
    kRelease,     kBranch,    kEmpty,  kStamp.seconds, kComponent, kIdentifier, kComponent, kBuildId,  kEmpty,
    kVersionWord, kSeparator, kEmpty,  kKeySlot1,      kEmpty,     kKeySlot2,   kPlatform,  kStamp.text, {},
};

}  // namespace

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

QX_EXPORT int32_t qxvercn1(VersionRecord* record) {
    if (record) std::memcpy(record, &kVersionRecord, sizeof(VersionRecord));
    return 0;
}
