// The host's service interface as library code reaches it.
//
// Each instance keeps the services it was created with and hands them to
// every thread that runs its code: its entry points bind them for the length
// of the call, its worker threads for their life. The process-wide pointer
// that qxextent or qxextver sets serves only threads that run no instance's
// code, such as a call that is about to make one. A second host loading the
// library therefore never redirects the instances of the first.
#pragma once

#include "qxvela/host_abi.h"

// The calling thread's bound services, else the process-wide pointer.
QxServices* eng_services();

// The process-wide pointer (qxextent, qxextver).
void eng_set_services(QxServices* services);
QxServices* eng_process_services();

// Binds services to the calling thread (null: none, the process-wide
// pointer then serves) and returns the binding it replaces, which the
// caller restores on its way out.
QxServices* eng_bind_services(QxServices* services);
