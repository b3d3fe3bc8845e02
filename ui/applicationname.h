#pragma once

// Names the application as its desktop entry knows it, so that docks and task bars match the
// running window to the entry and its icon: the entry's file name (Wayland's app id) and the
// window class that the entry's StartupWMClass gives (X11). Called once the application exists.
void NameApplication();
