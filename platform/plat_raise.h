// Software raise of a floating-point or library condition.
#pragma once

#include <cstdint>

// Raises `code` (EXCEPTION_FLT_OVERFLOW, SF_DOMAIN_EXCEPTION, ...) through the
// calling thread's host task, or the services' default task when the thread
// has none. The task's handlers are walked newest first; one that resumes at
// its ResumeBlock does not come back. When none does, or there is no task at
// all, plat_raise returns: the condition was continued.
void plat_raise(uint32_t code);
