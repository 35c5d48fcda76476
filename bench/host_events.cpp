// Round trips through host events: the floor under every worker dispatch of
// the library (post each worker's go event, wait for all done events).
//
// Peer: the same hand-over built directly on std::mutex and
// std::condition_variable, so the host's own overhead shows as the ratio of
// the two times.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "host/qxhost.h"

namespace {

// One echo thread per worker: waits for go, answers on done; a negative go
// value ends it.
struct Echo {
    QxServices* services;
    QxEvent* go;
    QxEvent* done;
    QxEvent* start;
    QxEvent* exit;
    QxThread* thread;
};

int32_t echo_routine(void* arg) {
    auto* e = static_cast<Echo*>(arg);
    QxTask* task = e->services->qxTaskCurrent(e->services);
    for (;;) {
        task->qxTaskWait(task, 1, &e->go, nullptr, 1, -1);
        int32_t value = 0;
        e->go->qxEventTest(e->go, &value);
        e->go->qxEventReset(e->go);
        if (value < 0) return 0;
        e->done->qxEventPost(e->done, value);
    }
}

QxEvent* new_event(QxServices* s) {
    QxEventAttrs attrs{};
    return s->qxEventCreate(s, &attrs, 0, 0);
}

void BM_HostEventDispatch(benchmark::State& state) {
    const auto workers = static_cast<size_t>(state.range(0));
    QxServices* s = qxhost_create(nullptr);
    std::vector<Echo> echoes(workers);
    std::vector<QxEvent*> done(workers);
    for (size_t k = 0; k < workers; ++k) {
        Echo& e = echoes[k];
        e = {s, new_event(s), new_event(s), new_event(s), new_event(s), nullptr};
        QxThreadStart ts{};
        ts.routine = echo_routine;
        ts.arg = &e;
        ts.start_event = e.start;
        ts.exit_event = e.exit;
        ts.flags = QX_THREAD_FLAGS;
        e.thread = s->qxThreadCreate(s, &ts, 0, "qxvelaThread");
        e.start->qxEventPost(e.start, 0);
        done[k] = e.done;
    }
    QxTask* task = s->qxTaskCurrent(s);
    int32_t round = 0;
    for (auto _ : state) {
        for (Echo& e : echoes) e.go->qxEventPost(e.go, round);
        task->qxTaskWait(task, static_cast<int32_t>(workers), done.data(), nullptr, 1, -1);
        for (Echo& e : echoes) e.done->qxEventReset(e.done);
        ++round;
    }
    for (Echo& e : echoes) {
        e.go->qxEventPost(e.go, -1);
        task->qxTaskWait(task, 1, &e.exit, nullptr, 1, -1);
        e.thread->qxThreadRelease(e.thread);
        for (QxEvent* ev : {e.go, e.done, e.start, e.exit}) ev->qxEventDestroy(ev);
    }
    qxhost_destroy(s);
    state.SetLabel("round trip: post go, wait for every done");
}

// The peer: a manual-reset flag on a mutex and condition variable.
struct Flag {
    std::mutex m;
    std::condition_variable cv;
    bool set = false;
    int value = 0;
    void post(int v) {
        std::lock_guard<std::mutex> lock(m);
        set = true;
        value = v;
        cv.notify_all();
    }
    int take() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return set; });
        set = false;
        return value;
    }
};

void BM_StdCondvarDispatch(benchmark::State& state) {
    const auto workers = static_cast<size_t>(state.range(0));
    std::vector<Flag> go(workers), done(workers);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < workers; ++k) {
        threads.emplace_back([&, k] {
            for (;;) {
                int v = go[k].take();
                if (v < 0) return;
                done[k].post(v);
            }
        });
    }
    int round = 0;
    for (auto _ : state) {
        for (auto& g : go) g.post(round);
        for (auto& d : done) d.take();
        ++round;
    }
    for (auto& g : go) g.post(-1);
    for (auto& t : threads) t.join();
}

BENCHMARK(BM_HostEventDispatch)->Arg(1)->Arg(3)->Arg(4)->UseRealTime();
BENCHMARK(BM_StdCondvarDispatch)->Arg(1)->Arg(3)->Arg(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
