#pragma once
// The application-wide windows: created once at program start in a fixed
// order (the main window first), reachable program-wide through one global
// reference per form class, and freed at the end (the main window first, so
// that its close still finds the others). A reference is null while its
// window does not exist.
#include <string>
#include <vector>

class TAboutBox;
class TActionEditorForm;
class TActionListViewForm;
class TActionLogForm;
class TChannelSelector;
class TCommPortDataLogForm;
class TCommStackView;
class TDataTracker;
class TMainForm;
class TMapViewForm;
class TProNetworkView;
class TRouteListEditor;
class TSafeModeSettingsForm;
class TSelectSlaveTypeDialogForm;
class TSendEMailForm;
class TSettingsForm;
class TUnitConversion;
class TVisualDelay;

extern TMainForm* MainForm;
extern TSettingsForm* SettingsForm;
extern TDataTracker* DataTracker;
extern TAboutBox* AboutBox;
extern TUnitConversion* UnitConversion;
extern TRouteListEditor* RouteListEditor;
extern TVisualDelay* VisualDelay;
extern TActionLogForm* ActionLogForm;
extern TChannelSelector* ChannelSelector;
extern TSelectSlaveTypeDialogForm* SelectSlaveTypeDialogForm;
extern TSafeModeSettingsForm* SafeModeSettingsForm;
extern TSendEMailForm* SendEMailForm;
extern TActionEditorForm* ActionEditorForm;
extern TActionListViewForm* ActionListViewForm;
extern TProNetworkView* ProNetworkView;
extern TCommStackView* CommStackView;
extern TCommPortDataLogForm* CommPortDataLogForm;
extern TMapViewForm* MapViewForm;

// Creates the windows in their order and returns their class names in the
// order they were created.
std::vector<std::string> CreateApplicationForms();
// Frees them (main window first) and clears the references.
void DestroyApplicationForms();
// Ends the message loop after the main window closed (File, Exit or the
// window's close button): every other window is hidden, the pro-network
// server stops, and the loop ends whatever windows were shown. (Qt's own
// quit first asks every shown window to close and gives up when one
// refuses, as the tool windows that only hide do.)
void EndProgram();
