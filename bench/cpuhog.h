#pragma once

#include <atomic>
#include <thread>
#include <vector>

// While it lives, one busy thread per core at normal priority, as other work on a loaded field
// PC would be: it competes with the kernel workers that move a port's bytes.
class CpuHog {
public:
    CpuHog();
    ~CpuHog();
    CpuHog(const CpuHog &) = delete;
    CpuHog &operator=(const CpuHog &) = delete;

    unsigned Threads() const { return unsigned(threads_.size()); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};
