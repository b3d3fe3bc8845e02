#pragma once

#include <sched.h>

// While it lives, the calling thread, and every thread it starts meanwhile, runs at a low
// real-time priority (SCHED_FIFO) when the system allows it, so that other work on a shared
// machine does not stretch the waits that the link figures measure. Those threads sleep
// nearly all the time. Processes spawned meanwhile are not affected.
class RealTimeScope {
public:
    RealTimeScope();
    ~RealTimeScope();
    RealTimeScope(const RealTimeScope &) = delete;
    RealTimeScope &operator=(const RealTimeScope &) = delete;

    bool Active() const { return active_; }

private:
    int oldPolicy_ = SCHED_OTHER;
    sched_param oldParameters_{};
    bool active_ = false;
};
