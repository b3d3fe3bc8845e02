#pragma once

#include <string>

#include "cli/provision/provisionplan.h"

enum class WorkerEnd { Finished, NoIdentityLeft, NoModem, Stopped, ReportReplaced, Broken };

// One port's worker: waits for a modem, provisions it, waits until it is gone, and again, until
// Ctrl-C; with --once after one unit. Ends at once when no identity is left, and once the report
// was replaced (its unit under way finished first), which ends the other workers' waits too.
WorkerEnd RunPortWorker(const ProvisionShared &shared, size_t port, const std::string &path);
