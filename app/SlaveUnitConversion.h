#pragma once
// What a slave window uses of the unit conversion editor (a tool window that
// edits the scale, units and alarm limits of one slave's analog and counter
// ports). The editor lives above the slave windows in the program; it
// implements this interface and the main window hands it out through
// TMainWindowServices::GetUnitConversion. Main thread only.
#include <string>

class TMDIChild;

class TSlaveUnitConversion {
public:
    virtual ~TSlaveUnitConversion() = default;

    // Binds the editor to a slave window and fills its pages from its frames.
    virtual void SetSlave(TMDIChild* slave) = 0;
    // Refreshes the whole editor from the bound window; edits not applied are lost.
    virtual void UpdateView() = 0;
    virtual bool IsShown() const = 0;
    virtual void ShowEditor() = 0;
    // A slave window's caption changed: an editor bound to that window names
    // its base unit's page after it (an editor bound to another keeps its own).
    virtual void SlaveCaptionChanged(TMDIChild* slave) = 0;
    // A slave window closes: when the editor is bound to it, it lets go of
    // the window and its frames and hides.
    virtual void SlaveClosed(TMDIChild* slave) = 0;
};
