#include "bench/cpuhog.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>

CpuHog::CpuHog()
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i)
        threads_.emplace_back([this] {
            // Threads started under a real-time scope inherit its priority; a hog must not.
            sched_param normal{};
            pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
            volatile uint64_t spin = 0;
            while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
        });
}

CpuHog::~CpuHog()
{
    stop_ = true;
    for (std::thread &thread : threads_) thread.join();
}
