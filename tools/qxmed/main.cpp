// qxmed: the command-line host of the library.
#include <cstdio>
#include <cstring>

#include "qxvela/exports.h"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    int64_t major = 0, minor = 0;
    qxextver(nullptr, &major, &minor);
    VersionRecord record;
    std::memset(&record, 0, sizeof record);
    qxvercn1(&record);
    std::printf("%s (interface %lld.%lld, component %s)\n", record.release, static_cast<long long>(major),
                static_cast<long long>(minor), record.component);
    return 0;
}
