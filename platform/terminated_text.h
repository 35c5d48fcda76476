// Zero-terminated text of either unit width: length and copy.
#pragma once

#include <cstdint>

// Units before the terminating zero; 0 for no text.
template <class Unit>
int64_t eng_terminated_length(const Unit* text) {
    if (!text) return 0;
    int64_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Copies the text with its terminating zero; no source gives an empty text,
// no destination does nothing.
template <class Unit>
void eng_copy_terminated(const Unit* source, Unit* destination) {
    if (!destination) return;
    if (!source) {
        destination[0] = 0;
        return;
    }
    int64_t i = 0;
    do {
        destination[i] = source[i];
    } while (source[i++] != 0);
}
