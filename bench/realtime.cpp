#include "bench/realtime.h"

#include <pthread.h>

namespace {

constexpr int kPriority = 10; // the low end of the real-time range: above every normal thread

} // namespace

RealTimeScope::RealTimeScope()
{
    if (pthread_getschedparam(pthread_self(), &oldPolicy_, &oldParameters_) != 0) return;
    sched_param parameters{};
    parameters.sched_priority = kPriority;
    active_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
}

RealTimeScope::~RealTimeScope()
{
    if (active_) pthread_setschedparam(pthread_self(), oldPolicy_, &oldParameters_);
}
