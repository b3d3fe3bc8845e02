#pragma once

// The process's resident memory as /proc/self/status reports it, in KiB; 0 when unknown.
long ResidentKib();     // VmRSS, now
long PeakResidentKib(); // VmHWM, the high-water mark

// Starts a new high-water mark from the present resident size, after handing freed heap back
// to the system, so that the next peak belongs to the work that follows. False when the
// kernel does not allow it.
bool RestartPeakResident();
