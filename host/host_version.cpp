// Our host layer. Its services grow in their own files beside this one.
#include "host/qxhost.h"

const char* qxhost_name() { return "qxhost"; }
