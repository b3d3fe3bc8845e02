#pragma once

// Ctrl-C asks a running command to stop at its next safe point instead of killing it there.
// Commands without such points leave Ctrl-C alone: it ends them at once, which is harmless.
void CatchInterrupt();
bool Interrupted();
