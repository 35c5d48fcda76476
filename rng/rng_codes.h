// Status codes, message codes, severities and sentinels of the random-number
// library. Message texts live in the host's catalogue; the library sends only
// the codes below and their arguments.
#pragma once

#include <cstdint>

// Stream status codes: returned in a stream's status, never written as messages.
enum RngStatus : uint32_t {
    RNG_RC_UNKNOWN_METHOD = 0x8C7FE80Bu,
    RNG_RC_NO_RDRAND = 0x8C7FE80Cu,
    RNG_RC_NOT_SEEDABLE = 0x8C7FE80Du,
    RNG_RC_NOT_KEYED = 0x8C7FE80Fu,
    RNG_RC_BAD_KEY = 0x8C7FE810u,
};

// Message codes. The comment gives the severity and the arguments in order.
enum RngMessage : uint32_t {
    RNG_MSG_SEED_NOT_USED = 0x8C7FE817u,       // 3: seed (double), stream name (UTF-16)
    RNG_MSG_SEED_CHANGED = 0x8C7FE818u,        // 3: seed option (double), largest seed (u64), stream name, seed, seed (u64)
    RNG_MSG_SEED_MAPPED = 0x8C7FE819u,         // 4: seed (double), limit (u64), mapped seed (double)
    RNG_MSG_KEY_NOT_USED = 0x8C7FE81Au,        // 3: key (double), stream name
    RNG_MSG_KEY_INVALID = 0x8C7FE81Bu,         // 4: key option (double), largest key (u64), stream name
    RNG_MSG_KEY_TOO_LARGE = 0x8C7FE81Cu,       // 4: key (u64), limit (u64), stream name
    RNG_MSG_STREAM_UNSEEDED = 0x8C7FE828u,     // 2: generator label (ASCII), 0
    RNG_MSG_STREAM_SEEDED = 0x8C7FE829u,       // 2: generator label, seed, seed
    RNG_MSG_STREAM_KEYED = 0x8C7FE82Au,        // 2: generator label, seed, seed, key, key
    RNG_MSG_CREATED = 0x8C7FE851u,             // 1: description, or name when there is none (ASCII)
    RNG_MSG_STATE_SIZE = 0x8C7FE852u,          // 1: generator name (ASCII), state bytes (64-bit)
    RNG_MSG_OPTION_NOT_INTEGER = 0x8C7FE8C8u,  // 4, direct: text length, text, name length, name, -2^53, 2^53
    RNG_MSG_OPTION_NOT_KEYWORD = 0x8C7FE8C9u,  // 4, direct: text length, text, name length, name
    RNG_MSG_LIMIT_REACHED = 0x8C7FE8CAu,       // 2, direct: name length, name
};

// Message severities; RNG_SEV_NONE is only a threshold (nothing passes).
enum RngSeverity : int32_t {
    RNG_SEV_ALL = 0,
    RNG_SEV_INFO = 1,
    RNG_SEV_NOTE = 2,
    RNG_SEV_WARNING = 3,
    RNG_SEV_ERROR = 4,
    RNG_SEV_NONE = 9,
};

// What the integer-text reader returns for text that is not an integer: -2^53.
constexpr int64_t RNG_TEXT_NOT_INTEGER = -9007199254740992LL;
static_assert(static_cast<uint64_t>(RNG_TEXT_NOT_INTEGER) == 0xFFE0000000000000ull);
// The default a count-down reads its option with, to tell "unreadable" apart.
constexpr int64_t RNG_OPTION_UNREAD = -666;
