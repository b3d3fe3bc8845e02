#pragma once

#include "bench/table.h"

// Each figure runs its measurements several times, prints how its model is made up, and adds
// its lines to the table. A figure that cannot be measured adds a line that says why.
void LinkFigures(ResultTable &table);     // one-item read, the "Считать" sequence, the script table
void DownloadFigure(ResultTable &table);  // bootloader download of a 64 KiB image; failed downloads, idle and loaded
void FileFigures(ResultTable &table);     // HEX to .xeh, .xeh to rows, HEX to rows
void StartupFigure(ResultTable &table);   // process start to window shown, idle peak memory
void StreamFigure(ResultTable &table);    // event stream: last byte to end of request
void CliFigures(ResultTable &table);      // lora-modem read and flash on a paced line; --version start-up and memory
void ProvisionFigure(ResultTable &table); // lora-modem provision --once: four modems at once against one
void ProvisionKillFigure(ResultTable &table); // provision killed and run again: violations and orphans left
// Through ser2net on 127.0.0.1 (RFC 2217), against the same models as the local figures.
void RemoteLinkFigures(ResultTable &table);    // one-item read and the "Считать" sequence
void RemoteDownloadFigure(ResultTable &table); // a 16 KiB download, 10 runs, and how many failed
