#pragma once
// Rates that have no termios speed constant are set through the Linux
// termios2 interface (its own translation unit: its header clashes with
// <termios.h>).

// Sets input and output speed of the open terminal to any rate in bits per
// second; false (errno set) when the driver refuses it.
bool CommPortSetCustomRate(int handle, unsigned bitsPerSecond);
