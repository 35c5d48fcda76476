// Inside view of the host's UTF-16 printf (qxhost_format in qxhost.h).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "host/qxhost.h"

// Units before the terminator; 0 for no text.
int64_t host_wide_length(const char16_t* text);

// Renders a format; a format length of 0 or less means a terminated format.
// Consumes *ap.
std::u16string host_render(const char16_t* format, int64_t format_length, va_list* ap);

// Copies rendered text out under the rules of qxhost_format.
int32_t host_copy_out(const std::u16string& text, char16_t* buffer, int64_t capacity, int64_t* written);
