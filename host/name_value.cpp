// The typed name-value store (host options). Values are 64-bit integers,
// doubles or UTF-16 texts without terminator; any thread may read and write.
#include <cstring>
#include <mutex>

#include "host/host_state.h"

namespace {

// A negative length is invalid, and a null name is accepted only with length 0. That case keys the
// empty string.
bool valid_name(const char16_t* name, int64_t length) { return length >= 0 && (name || length == 0); }

std::u16string key_of(const char16_t* name, int64_t length) {
    return std::u16string(name ? name : u"", static_cast<size_t>(length));
}

uint8_t nv_exists(QxServices* services, const char16_t* name, int64_t length) {
    if (!valid_name(name, length)) return 0;
    Host* host = host_of(services);
    std::lock_guard<std::mutex> lock(host->names_mutex);
    return host->names.count(key_of(name, length)) ? 1 : 0;
}

// A too-small buffer gets nothing; *size then tells what is needed.
int32_t nv_get(QxServices* services, const char16_t* name, int64_t length, int32_t type, void* buffer,
               int64_t* size) {
    // No conversion is done: a stored value of another type gives QX_FAILED.
    if (!valid_name(name, length) || !size) return qx_status(QX_BAD_ARGUMENT);
    Host* host = host_of(services);
    std::lock_guard<std::mutex> lock(host->names_mutex);
    auto it = host->names.find(key_of(name, length));
    if (it == host->names.end()) return qx_status(QX_NOT_FOUND);
    const NameValue& v = it->second;
    if (v.type != type) return qx_status(QX_FAILED);
    // Integers and doubles need 8 bytes, and text needs 2 per unit. For example, "abc" needs 6, so
    // *size 4 returns QX_BUFFER_TOO_SMALL with *size set to 6. Empty text needs 0, and the buffer
    // may then be null.
    int64_t needed = type == QX_TYPE_WSTRING ? static_cast<int64_t>(v.text.size() * sizeof(char16_t)) : 8;
    if (*size < needed || (!buffer && needed > 0)) {
        *size = needed;
        return qx_status(QX_BUFFER_TOO_SMALL);
    }
    if (type == QX_TYPE_INT64) std::memcpy(buffer, &v.i64, 8);
    else if (type == QX_TYPE_DOUBLE) std::memcpy(buffer, &v.f64, 8);
    else if (needed > 0) std::memcpy(buffer, v.text.data(), static_cast<size_t>(needed));
    *size = needed;
    return 0;
}

int32_t nv_set(QxServices* services, const char16_t* name, int64_t length, int32_t, int32_t type, const void* value,
               int64_t size, uint64_t, uint64_t) {
    // The fourth, eighth and ninth parameters are ignored. The value is checked and copied before
    // the lock, so bad input never creates an entry.
    if (!valid_name(name, length) || size < 0 || (size > 0 && !value)) return qx_status(QX_BAD_ARGUMENT);
    NameValue v{type, 0, 0.0, {}};
    switch (type) {
        case QX_TYPE_INT64:
            if (size != 8) return qx_status(QX_BAD_ARGUMENT);
            std::memcpy(&v.i64, value, 8);
            break;
        case QX_TYPE_DOUBLE:
            if (size != 8) return qx_status(QX_BAD_ARGUMENT);
            std::memcpy(&v.f64, value, 8);
            break;
        case QX_TYPE_WSTRING:
            // UTF-16 units are two bytes each, so an odd byte count cannot be a text.
            if (size % 2 != 0) return qx_status(QX_BAD_ARGUMENT);
            v.text.resize(static_cast<size_t>(size / 2));
            if (size > 0) std::memcpy(v.text.data(), value, static_cast<size_t>(size));
            break;
        default:
            return qx_status(QX_BAD_ARGUMENT);
    }
    Host* host = host_of(services);
    std::lock_guard<std::mutex> lock(host->names_mutex);
    // operator[] inserts a default slot for a new name. With typed_names set, a slot whose type is
    // 0 accepts any type, while a stored value keeps its type and refuses a different one.
    auto& slot = host->names[key_of(name, length)];
    if (host->config.typed_names && slot.type != 0 && slot.type != type) return qx_status(QX_FAILED);
    slot = std::move(v);
    return 0;
}

}  // namespace

void host_install_name_values(Host* host) {
    host->abi.qxNameValueExists = nv_exists;
    host->abi.qxNameValueGet = nv_get;
    host->abi.qxNameValueSet = nv_set;
}

int32_t qxhost_set_int64(QxServices* services, const std::u16string& name, int64_t value) {
    // The fourth argument, 1, is one that nv_set ignores.
    return nv_set(services, name.data(), static_cast<int64_t>(name.size()), 1, QX_TYPE_INT64, &value, 8, 0, 0);
}

int32_t qxhost_set_double(QxServices* services, const std::u16string& name, double value) {
    return nv_set(services, name.data(), static_cast<int64_t>(name.size()), 1, QX_TYPE_DOUBLE, &value, 8, 0, 0);
}

int32_t qxhost_set_text(QxServices* services, const std::u16string& name, const std::u16string& value) {
    return nv_set(services, name.data(), static_cast<int64_t>(name.size()), 1, QX_TYPE_WSTRING, value.data(),
                  static_cast<int64_t>(value.size() * 2), 0, 0);
}

// Erases by the whole string without the valid_name check. An absent name gives QX_NOT_FOUND.
int32_t qxhost_remove_name(QxServices* services, const std::u16string& name) {
    Host* host = host_of(services);
    std::lock_guard<std::mutex> lock(host->names_mutex);
    return host->names.erase(name) ? 0 : qx_status(QX_NOT_FOUND);
}
