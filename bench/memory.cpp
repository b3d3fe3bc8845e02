/*
 * Reads resident-memory figures from the process's status file, and restarts the kernel's peak
 * mark after trimming freed heap.
 */
#include "bench/memory.h"

#include <malloc.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

long StatusKib(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon must follow the name, so a field whose name only starts with it does not
        // match.
        if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
        std::istringstream value(line.substr(field.size() + 1));
        long kib = 0;
        value >> kib;
        return kib;
    }
    // A missing file or field gives 0.
    return 0;
}

} // namespace

long ResidentKib() { return StatusKib("VmRSS"); }

long PeakResidentKib() { return StatusKib("VmHWM"); }

bool RestartPeakResident()
{
    ::malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5"; // 5: reset the peak resident size to the present one
    clear.flush();
    return bool(clear);
}
