#pragma once

// Ctrl-C asks a running command to stop at its next safe point instead of killing it there.
void CatchInterrupt();
bool Interrupted();
