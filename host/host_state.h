// The host's private state behind the QxServices record, and the pieces its
// files share. Only files of host/ include this.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "host/qxhost.h"

struct HostPool;
struct HostJournal;
struct HostEvent;
struct HostThread;
struct HostTask;
struct HostNls;
struct HostLocale;
struct HostTranscoder;

// A one-shot countdown: fires on its k-th step after being armed.
class FaultCountdown {
public:
    void arm(int64_t k) { left_.store(k, std::memory_order_relaxed); }
    bool fires() {
        int64_t v = left_.load(std::memory_order_relaxed);
        while (v > 0) {
            if (left_.compare_exchange_weak(v, v - 1, std::memory_order_relaxed)) return v == 1;
        }
        return false;
    }

private:
    std::atomic<int64_t> left_{0};
};

// A set of live objects of one kind, so that the host can count them and free
// what the library left behind.
template <class T>
class LiveSet {
public:
    void add(T* p) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.insert(p);
    }
    bool remove(T* p) {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.erase(p) != 0;
    }
    bool contains(T* p) {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.count(p) != 0;
    }
    int64_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int64_t>(items_.size());
    }
    std::set<T*> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::set<T*> out;
        out.swap(items_);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::set<T*> items_;
};

struct NameValue {
    int32_t type;
    int64_t i64;
    double f64;
    std::u16string text;
};

struct Host {
    QxServices abi;   // first: the library sees only this
    QxHostConfig config;
    // The host's own operations behind the counting slots of abi, and the
    // calls that came through those slots from threads of another host.
    QxServices direct;
    std::atomic<int64_t> foreign_calls{0};

    LiveSet<HostPool> pools;
    LiveSet<HostJournal> journals;
    LiveSet<HostEvent> events;
    LiveSet<HostLocale> locales;
    LiveSet<HostTranscoder> transcoders;
    std::atomic<int64_t> blocks{0};
    std::atomic<int64_t> threads{0};

    FaultCountdown fail_alloc;
    FaultCountdown fail_post;
    std::atomic<bool> refuse_posts{false};
    FaultCountdown fail_thread;
    std::mutex fail_pool_mutex;
    std::string fail_pool_name;
    std::atomic<bool> fail_pool_on{false};

    std::mutex names_mutex;
    std::map<std::u16string, NameValue> names;

    HostNls* nls = nullptr;
    HostTask* default_task = nullptr;
    HostJournal* log = nullptr;
    HostTranscoder* transcoding = nullptr;
};

inline Host* host_of(QxServices* s) { return reinterpret_cast<Host*>(s); }
inline const Host* host_of(const QxServices* s) { return reinterpret_cast<const Host*>(s); }

// Puts counting slots in front of the services record's operations (after
// every other slot is filled), and makes the calling thread one of the
// host's (the host's own threads call this as they start).
void host_count_service_calls(Host* host);
void host_own_thread(const Host* host);

// Installers: each fills its slots of the services record.
void host_install_pools(Host* host);
void host_install_journals(Host* host);
void host_install_events(Host* host);
void host_install_threads(Host* host);
void host_install_tasks(Host* host);
void host_install_name_values(Host* host);
void host_install_system_query(Host* host);
// Makes the nls, locales and transcoders; returns false when out of memory.
bool host_install_nls(Host* host);

// Teardown of what the library left behind; each returns how many it freed.
int64_t host_free_pools(Host* host);
int64_t host_free_journals(Host* host);
int64_t host_free_events(Host* host);
int64_t host_free_nls(Host* host);

// Journals the host makes for itself (the log).
HostJournal* host_journal_make(Host* host, QxJournal* sink, const char* name);
QxJournal* host_journal_abi(HostJournal* j);
void host_journal_destroy(HostJournal* j);
