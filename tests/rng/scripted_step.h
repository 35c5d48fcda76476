// A generator whose output words are scripted by the test: each step returns
// the next word of the script and counts the words drawn, so conversions can
// be checked on chosen words and on how far they advance the state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ScriptedWords {
    std::vector<uint64_t> words;
    size_t next = 0;
    // Past the end the script repeats its last word.
    uint64_t draw() {
        const uint64_t w = words.empty() ? 0 : words[next < words.size() ? next : words.size() - 1];
        ++next;
        return w;
    }
};

struct ScriptedStep64 {
    static uint64_t next(void* state) { return static_cast<ScriptedWords*>(state)->draw(); }
};
struct ScriptedStep32 {
    static uint32_t next(void* state) { return static_cast<uint32_t>(static_cast<ScriptedWords*>(state)->draw()); }
};
