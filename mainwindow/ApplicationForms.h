#pragma once
// The application-wide windows: created once at program start in a fixed
// order (the main window first), reachable program-wide through one global
// reference per form class, and freed at the end (the main window first, so
// that its close still finds the others). A reference is null while its
// window does not exist.
#include <string>
#include <vector>

class TAboutBox;
class TDataTracker;
class TMainForm;
class TRouteListEditor;
class TSelectSlaveTypeDialogForm;
class TSendEMailForm;
class TSettingsForm;
class TVisualDelay;

extern TMainForm* MainForm;
extern TSettingsForm* SettingsForm;
extern TDataTracker* DataTracker;
extern TAboutBox* AboutBox;
extern TRouteListEditor* RouteListEditor;
extern TVisualDelay* VisualDelay;
extern TSelectSlaveTypeDialogForm* SelectSlaveTypeDialogForm;
extern TSendEMailForm* SendEMailForm;

// Creates the windows in their order and returns their class names in the
// order they were created.
std::vector<std::string> CreateApplicationForms();
// Frees them (main window first) and clears the references.
void DestroyApplicationForms();
