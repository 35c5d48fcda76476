// Texts from the user's files and command line as they appear in qxmed's
// messages: every message stays one readable line, whatever the text holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The text in single quotes: at most 40 characters of it (then "..."),
// control characters and bytes that are not UTF-8 written as \xNN.
std::string quote_text(std::string_view text);

// The same escapes without the quotes or a length limit, for file names.
std::string escape_text(std::string_view text);
