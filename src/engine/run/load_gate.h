#pragma once

#include "page_turn.h"
#include "run_options.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

class RunCounters;

// How many of a run's requests may be in flight at once. With FixedWaits it is always the
// ceiling, the pool's workers. With AdaptiveConcurrency it is a window: a refusal for load
// lowers it at once to the requests still in flight, which are the ones the shop took, and
// while it is full each window's worth of answers raises it by one, up to the ceiling: the
// additive increase and steep decrease of TCP's congestion window. The run is told what it has
// settled at: the widest window that was full for a window's worth of answers without a
// refusal, or the ceiling until the first refusal; a window just raised is a guess until then.
class LoadGate
{
public:
    // A page handed back for load goes in before the pages not yet started.
    enum class Entry {
        NewPage,
        ReturningPage,
    };

    LoadGate(LoadPolicy policy, int ceiling, RunCounters *counters);

    // Blocks until one more request may be in flight, then says how that request is to meet a
    // refusal for load. Nullopt once closed or `stop` is requested.
    std::optional<LoadRefusal> enter(Entry entry, const std::stop_token &stop);
    // The request got its page.
    void answered();
    // The request ended in any other way, or was never sent.
    void left();
    // The request was refused for load. True when nothing else was in flight: the shop refused
    // even one request, and the gate stays shut until reopen(), so that it is left alone.
    bool refused();
    void reopen();
    // From now on enter() lets nobody in.
    void close();

private:
    bool may_enter(Entry entry) const;
    void publish_settled();

    const LoadPolicy m_policy;
    const int m_ceiling;
    RunCounters *const m_counters;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    int m_window;
    int m_settled;
    int m_in_flight = 0;
    // Answers that came while the window was full, since it last changed.
    int m_answers_at_full = 0;
    int m_returning_waiters = 0;
    bool m_shut = false;
    bool m_closed = false;
};
