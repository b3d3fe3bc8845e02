#pragma once

#include <string>

// An adapter is known by what it is, not by the kernel name it was given this time: the link
// that udev makes for it under <folder>/serial/by-id, or for a USB adapter without a serial
// number (whose by-id name any twin would share) the by-path link of the socket it is plugged
// into. A port with neither (an on-board UART, a pty, a link of the user's own) keeps its path.
std::string StableAdapterName(const std::string &path, const std::string &folder = "/dev");

// The link in the folder names (a folder of stable names) that leads where port leads; empty
// when there is none.
std::string LinkLeadingTo(const std::string &names, const std::string &port);

// The device node that name leads to now; empty while it leads nowhere.
std::string NodeBehind(const std::string &name);

// What the kernel calls the node that name leads to now, as a port list shows it: the entry of
// folder (ttyUSB1, or a link such as ttyUSB-emu) that leads there, else the node itself; empty
// while name leads nowhere.
std::string KernelNameNow(const std::string &name, const std::string &folder = "/dev");
