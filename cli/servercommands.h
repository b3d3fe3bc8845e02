#pragma once

// The commands that talk to the network server (ns, provision) and the hidden --completion,
// which has to know every command's options. The program lora-modem-server has them all;
// lora-modem has only their names and hands such a command over to lora-modem-server, so that
// the modem's commands start without loading the network libraries.

#include <CLI/CLI.hpp>

#include "cli/context.h"

constexpr const char *kNsSummary = "The network server: devices, downlinks and events";
constexpr const char *kProvisionSummary =
    "Flash, configure, check and register modems on several ports at once, each with its own identity";

void AddServerCommands(CLI::App &app, CliContext &context);
