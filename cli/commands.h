#pragma once

// Each command group registers its subcommands here; main.cpp calls every Add*Commands once.
// A group's file holds the options, the help with examples and the work of its commands. A
// command reports bad input by throwing UsageError (exit 2) before it opens the port, and a
// device failure or a check that did not hold by throwing CommandFailed (exit 1).

#include <CLI/CLI.hpp>

#include "cli/context.h"

void AddReadCommands(CLI::App &app, CliContext &context);  // read, get
void AddWriteCommands(CLI::App &app, CliContext &context); // set
void AddFileCommands(CLI::App &app, CliContext &context);  // save, diff, apply
void AddPortCommands(CLI::App &app, CliContext &context);      // ports
void AddFirmwareCommands(CLI::App &app, CliContext &context);  // flash, convert
void AddServiceCommands(CLI::App &app, CliContext &context);   // test, restart, boot
void AddScanCommands(CLI::App &app, CliContext &context);      // scan
void AddListenCommands(CLI::App &app, CliContext &context);    // listen
void AddNetServerCommands(CLI::App &app, CliContext &context); // ns devices, ns send, ns events
void AddProvisionCommands(CLI::App &app, CliContext &context); // provision
void AddDoctorCommands(CLI::App &app, CliContext &context);    // doctor
