// Simple one-to-one case mapping of single UTF-16 units.
#pragma once

char16_t host_char_upper(char16_t u);
char16_t host_char_lower(char16_t u);
