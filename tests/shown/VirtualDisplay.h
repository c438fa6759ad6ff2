#pragma once
// A virtual X display with a window manager for the tests of shown windows:
// Xvfb on a free display number and a small window manager on it, started
// when both are installed and stopped again (by their process ids) when the
// object goes. The stacking order of the display's windows is read with the
// X utilities.
#include <string>
#include <sys/types.h>
#include <vector>

namespace shown {

class VirtualDisplay {
public:
    // Starts Xvfb with a screen of that size ("1280x1024") and, when one is
    // installed, a window manager; Started() tells whether the display came up.
    explicit VirtualDisplay(const std::string& screen = "1280x1024");
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool Started() const { return !Name_.empty(); }
    bool HasWindowManager() const { return WindowManager_ > 0; }
    // ":N", the value of DISPLAY.
    const std::string& Name() const { return Name_; }

private:
    void Stop();

    std::string Name_;
    pid_t Server_ = -1;
    pid_t WindowManager_ = -1;
};

// The X windows of the display from the bottom of the stack to its top: the
// window manager's list of its clients when one runs, else the children of
// the root window. Empty when it cannot be read.
std::vector<unsigned long> StackingOrder(bool windowManager);

}  // namespace shown
