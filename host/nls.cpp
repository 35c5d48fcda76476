// Language services: locales, transcoders from ASCII, Latin-1 and UTF-8 to
// UTF-16, and case mapping of single units.
#include <cstring>
#include <new>
#include <string>

#include "host/case_map.h"
#include "host/host_state.h"
#include "host/utf.h"

// abi is the first member because the handle is cast back to HostNls in transcoder_create and
// locale_open.
struct HostNls {
    QxNls abi;
    Host* host;
};

// The library never closes its locales; the host frees them at shutdown.
struct HostLocale {
    std::u16string name;
};

struct HostTranscoder {
    QxTranscoder abi;
    Host* host;
    int32_t encoding;
    // Only counted transcoders are in the host's list, and only those are removed from it on
    // destroy.
    bool counted;   // made for the library, so counted among its live objects
};

namespace {

bool known_encoding(int32_t e) {
    return e == QXHOST_ENCODING_ASCII || e == QXHOST_ENCODING_LATIN1 || e == QXHOST_ENCODING_UTF8;
}

std::u16string decode(int32_t encoding, const unsigned char* bytes, int64_t count) {
    std::u16string out;
    out.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count;) {
        if (encoding == QXHOST_ENCODING_UTF8) {
            size_t used;
            host_put_utf16(out, host_decode_utf8(bytes + i, static_cast<size_t>(count - i), &used));
            i += static_cast<int64_t>(used);
        } else {
            unsigned char b = bytes[i++];
            out += (encoding == QXHOST_ENCODING_ASCII && b >= 0x80) ? char16_t(0xFFFD) : char16_t(b);
        }
    }
    return out;
}

// Writes as many whole characters as fit; the target is not terminated.
int32_t transcode(QxTranscoder* t, const char* bytes, int64_t count, char16_t* target, int64_t capacity_bytes,
                  int64_t* written_bytes, uint64_t) {
    // Zeroed first so that a rejected call reports nothing written.
    if (written_bytes) *written_bytes = 0;
    if (!t || count < 0 || (count > 0 && !bytes) || capacity_bytes < 0 || (capacity_bytes > 0 && !target))
        return qx_status(QX_BAD_ARGUMENT);
    auto* tr = reinterpret_cast<HostTranscoder*>(t);
    // The whole input is decoded before the capacity is considered.
    std::u16string text = decode(tr->encoding, reinterpret_cast<const unsigned char*>(bytes), count);
    // Capacity is in bytes, and an odd byte is dropped. For example, 7 bytes give room for 3
    // units.
    int64_t room = capacity_bytes / 2;
    int64_t keep = static_cast<int64_t>(text.size()) <= room ? static_cast<int64_t>(text.size()) : room;
    // A high surrogate whose partner would not fit is dropped rather than written alone. For
    // example, four units with a pair at indices 2 and 3 and room 3 write 4 bytes and return
    // QX_BUFFER_TOO_SMALL.
    if (keep < static_cast<int64_t>(text.size()) && keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] < 0xDC00)
        --keep;
    if (keep > 0) std::memcpy(target, text.data(), static_cast<size_t>(keep) * 2);
    if (written_bytes) *written_bytes = keep * 2;
    return keep == static_cast<int64_t>(text.size()) ? 0 : qx_status(QX_BUFFER_TOO_SMALL);
}

int32_t transcoder_destroy(QxTranscoder* t) {
    if (!t) return 0;
    auto* tr = reinterpret_cast<HostTranscoder*>(t);
    if (tr->counted) tr->host->transcoders.remove(tr);
    delete tr;
    return 0;
}

HostTranscoder* transcoder_make(Host* host, int32_t encoding, bool counted) {
    if (!known_encoding(encoding)) return nullptr;
    auto* tr = new (std::nothrow) HostTranscoder{};
    if (!tr) return nullptr;
    tr->host = host;
    tr->encoding = encoding;
    tr->counted = counted;
    tr->abi.qxTranscoderDestroy = transcoder_destroy;
    tr->abi.qxTranscode = transcode;
    if (counted) host->transcoders.add(tr);
    return tr;
}

// The flags and journal are ignored, and the same function serves the peer entry.
QxTranscoder* transcoder_create(QxNls* nls, int32_t encoding, uint64_t, QxJournal*) {
    if (!nls) return nullptr;
    HostTranscoder* tr = transcoder_make(reinterpret_cast<HostNls*>(nls)->host, encoding, true);
    return tr ? &tr->abi : nullptr;
}

// The locale argument is ignored, and mapping is per single unit.
char16_t char_upper(QxNls*, char16_t unit, int32_t) { return host_char_upper(unit); }
char16_t char_lower(QxNls*, char16_t unit, int32_t) { return host_char_lower(unit); }

// Every call makes a new locale, even for a name already opened, and registers it for freeing at
// shutdown.
QxLocale* locale_open(QxNls* nls, const char16_t* name, int64_t length) {
    if (!nls || length < 0 || (length > 0 && !name)) return nullptr;
    Host* host = reinterpret_cast<HostNls*>(nls)->host;
    auto* locale = new (std::nothrow) HostLocale{};
    if (!locale) return nullptr;
    locale->name.assign(name ? name : u"", static_cast<size_t>(length));
    host->locales.add(locale);
    return reinterpret_cast<QxLocale*>(locale);
}

}  // namespace

bool host_install_nls(Host* host) {
    // The default UTF-8 transcoder is uncounted, so it never shows up in the count host_free_nls
    // returns. It is freed separately there.
    HostTranscoder* def = transcoder_make(host, QXHOST_ENCODING_UTF8, false);
    if (!def) return false;
    host->transcoding = def;
    host->abi.transcoding = &def->abi;
    // Without with_nls only the default transcoder is installed, and host->nls stays as it was.
    if (!host->config.with_nls) return true;
    auto* nls = new (std::nothrow) HostNls{};
    if (!nls) return false;
    nls->host = host;
    nls->abi.qxTranscoderCreate = transcoder_create;
    nls->abi.qxTranscoderCreatePeer = transcoder_create;
    nls->abi.qxCharUpper = char_upper;
    nls->abi.qxCharLower = char_lower;
    nls->abi.qxLocaleOpen = locale_open;
    host->nls = nls;
    host->abi.nls = &nls->abi;
    return true;
}

// Locales are the host's to free and never count as left behind;
// transcoders do.
int64_t host_free_nls(Host* host) {
    // The returned count is the number of library-made transcoders never destroyed.
    for (HostLocale* locale : host->locales.take()) delete locale;
    int64_t left = 0;
    for (HostTranscoder* tr : host->transcoders.take()) {
        delete tr;
        ++left;
    }
    delete host->transcoding;
    host->transcoding = nullptr;
    delete host->nls;
    host->nls = nullptr;
    return left;
}
