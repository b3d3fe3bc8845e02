#include "tests/faults/processmemory.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// A "Name:   1234 kB" line of /proc/self/status.
size_t StatusKiloBytes(const std::string &name)
{
    std::ifstream status("/proc/self/status");
    const std::string key = name + ":";
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, key.size(), key) == 0) return std::stoul(line.substr(key.size()));
    throw std::runtime_error("no " + name + " in /proc/self/status");
}

} // namespace

size_t ResidentBytes()
{
    return StatusKiloBytes("VmRSS") * 1024;
}

size_t PeakResidentBytes()
{
    return StatusKiloBytes("VmHWM") * 1024;
}

void ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

size_t PeakGrowth(size_t before)
{
    const size_t peak = PeakResidentBytes();
    return peak > before ? peak - before : 0;
}
