// The host's message catalogue: UTF-16 format texts by 32-bit code.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

// The format text of a known code, or null.
const char16_t* host_catalogue_find(uint32_t code);

// The rendered text of a code with its arguments (consumes *ap); unknown codes
// get a fallback naming the code.
std::u16string host_catalogue_render(uint32_t code, va_list* ap);
