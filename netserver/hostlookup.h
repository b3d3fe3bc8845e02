#pragma once

#include <string>

// Whether a host name resolves within timeoutMs; false with the resolver's reason or the time
// it was given. A lookup that outlasts the bound finishes on its own thread, unwaited for, so a
// resolver that hangs cannot hold the caller.
bool ResolvesWithin(const std::string &host, long timeoutMs, std::string &why);
