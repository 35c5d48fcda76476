// Counting slots in the services record: each passes the call on to the
// host's own operation, and counts it when the calling thread works for
// another host.
#include <type_traits>

#include "host/host_state.h"

namespace {

// The host whose work the calling thread does, set by host_own_thread or qxhost_claim_thread; null
// on a thread no one has claimed, whose calls are never counted.
thread_local const Host* t_owner = nullptr;

void note_call(QxServices* services) {
    Host* host = host_of(services);
    const Host* owner = t_owner;
    // The counter is only a tally read on its own, so relaxed ordering is enough.
    if (owner && owner != host) host->foreign_calls.fetch_add(1, std::memory_order_relaxed);
}

template <class Fn>
struct Counted;

// Splits the slot's function-pointer type into its result and argument types, so that call has
// exactly the slot's signature and can be stored in it.
template <class R, class... A>
struct Counted<R (*)(QxServices*, A...)> {
    using Fn = R (*)(QxServices*, A...);
    template <Fn QxServices::*Slot>
    static R call(QxServices* services, A... args) {
        note_call(services);
        // Forwards through the copy in direct, not abi: abi now holds this wrapper, and calling
        // through it would recurse forever.
        return (host_of(services)->direct.*Slot)(services, args...);
    }
};

template <auto Slot>
void count(Host* host) {
    using Fn = std::remove_reference_t<decltype(host->abi.*Slot)>;
    // Only filled slots are wrapped; an empty slot stays null, so the library still sees that the
    // service is absent.
    if (host->abi.*Slot) host->abi.*Slot = &Counted<Fn>::template call<Slot>;
}

}  // namespace

void host_count_service_calls(Host* host) {
    // The unwrapped slots must be saved before any slot is replaced, and every install step must
    // come before this call, or a slot would be left out of the count.
    host->direct = host->abi;
    count<&QxServices::qxEventCreate>(host);
    count<&QxServices::qxJournalCreate>(host);
    count<&QxServices::qxPoolCreate>(host);
    count<&QxServices::qxComponentAttach>(host);
    count<&QxServices::qxThreadCreate>(host);
    count<&QxServices::qxTaskCurrent>(host);
    count<&QxServices::qxNameValueExists>(host);
    count<&QxServices::qxNameValueGet>(host);
    count<&QxServices::qxNameValueSet>(host);
}

void host_own_thread(const Host* host) { t_owner = host; }

const QxServices* qxhost_claim_thread(const QxServices* services) {
    const Host* previous = t_owner;
    t_owner = services ? host_of(services) : nullptr;
    // Gives back the services of the thread's previous owner so the caller can restore it later;
    // passing null leaves the thread unclaimed.
    return previous ? &previous->abi : nullptr;
}

int64_t qxhost_foreign_calls(const QxServices* services) {
    return host_of(services)->foreign_calls.load(std::memory_order_relaxed);
}
