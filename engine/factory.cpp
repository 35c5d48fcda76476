// The factory export. Until the extension object lands it makes nothing.
#include "qxvela/exports.h"

QX_EXPORT ExtensionObject* qxvela(QxServices* services, QxJournal* sink) {
    (void)services;
    (void)sink;
    return nullptr;
}
