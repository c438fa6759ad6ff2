#include "mainwindow/ApplicationForms.h"

#include <QApplication>
#include <QWidget>
#include <functional>

#include "app/Form_SafeModeSettings.h"
#include "app/Form_SelectSlaveTypeDialog.h"
#include "app/Form_Settings.h"
#include "app/Form_VisualDelay.h"
#include "alarms/Form_ActionEditor.h"
#include "alarms/Form_ActionListView.h"
#include "alarms/Form_SendEMail.h"
#include "app/about.h"
#include "comm/NetPort.h"
#include "mainwindow/Main.h"
#include "platform/WindowPlacement.h"
#include "tools/CommPortDataLog.h"
#include "tools/CommStackView.h"
#include "tools/DataTracker.h"
#include "tools/Form_ActionLog.h"
#include "tools/Form_ChannelSelector.h"
#include "tools/Form_MapView.h"
#include "tools/Form_ProNetworkView.h"
#include "tools/Form_UnitConversion.h"
#include "tools/Form_VarixRouteList.h"

TMainForm* MainForm = nullptr;
TMapViewForm* MapViewForm = nullptr;
TSettingsForm* SettingsForm = nullptr;
TDataTracker* DataTracker = nullptr;
TAboutBox* AboutBox = nullptr;
TUnitConversion* UnitConversion = nullptr;
TRouteListEditor* RouteListEditor = nullptr;
TVisualDelay* VisualDelay = nullptr;
TActionLogForm* ActionLogForm = nullptr;
TChannelSelector* ChannelSelector = nullptr;
TSelectSlaveTypeDialogForm* SelectSlaveTypeDialogForm = nullptr;
TSafeModeSettingsForm* SafeModeSettingsForm = nullptr;
TSendEMailForm* SendEMailForm = nullptr;
TActionEditorForm* ActionEditorForm = nullptr;
TActionListViewForm* ActionListViewForm = nullptr;
TProNetworkView* ProNetworkView = nullptr;
TCommStackView* CommStackView = nullptr;
TCommPortDataLogForm* CommPortDataLogForm = nullptr;

namespace {

// How to free each window that exists, in creation order.
std::vector<std::function<void()>>& Destroyers()
{
    static std::vector<std::function<void()>> destroyers;
    return destroyers;
}

template <typename Form>
void Create(Form*& reference, const char* className, std::vector<std::string>& order)
{
    reference = new Form();
    order.emplace_back(className);
    Destroyers().emplace_back([&reference] {
        delete reference;
        reference = nullptr;
    });
}

}  // namespace

std::vector<std::string> CreateApplicationForms()
{
    std::vector<std::string> order;
    Create(MainForm, "TMainForm", order);
    Create(SettingsForm, "TSettingsForm", order);
    Create(DataTracker, "TDataTracker", order);
    Create(AboutBox, "TAboutBox", order);
    Create(UnitConversion, "TUnitConversion", order);
    Create(RouteListEditor, "TRouteListEditor", order);
    Create(VisualDelay, "TVisualDelay", order);
    Create(ActionLogForm, "TActionLogForm", order);
    Create(ChannelSelector, "TChannelSelector", order);
    Create(SelectSlaveTypeDialogForm, "TSelectSlaveTypeDialogForm", order);
    Create(SafeModeSettingsForm, "TSafeModeSettingsForm", order);
    Create(SendEMailForm, "TSendEMailForm", order);
    Create(ActionEditorForm, "TActionEditorForm", order);
    Create(ActionListViewForm, "TActionListViewForm", order);
    Create(ProNetworkView, "TProNetworkView", order);
    Create(CommStackView, "TCommStackView", order);
    Create(CommPortDataLogForm, "TCommPortDataLogForm", order);
    Create(MapViewForm, "TMapViewForm", order);
    // The e-mail console is a window of its own but opens centred on the main window.
    SendEMailForm->SetMainWindow(MainForm);
    // The tool windows stay in front of this station's main window, not of
    // other programs' windows (another station's on the same desktop).
    const std::initializer_list<QWidget*> toolWindows{SendEMailForm,  ActionListViewForm, ActionLogForm,
                                                      MapViewForm,    CommStackView,      RouteListEditor,
                                                      DataTracker,    CommPortDataLogForm, UnitConversion,
                                                      ProNetworkView};
    for (QWidget* tool : toolWindows)
        if (tool) platform::OwnByWindow(*tool, *MainForm);
    return order;
}

void DestroyApplicationForms()
{
    // The main window first: its close still finds the others. Then the
    // rest, the last created first.
    std::vector<std::function<void()>> destroyers;
    destroyers.swap(Destroyers());
    if (destroyers.empty()) return;
    destroyers.front()();
    for (auto it = destroyers.rbegin(); it != destroyers.rend() - 1; ++it) (*it)();
}

void EndProgram()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window != MainForm) window->hide();
    if (MainForm && MainForm->NetPort && MainForm->NetPort->IsServerOpen()) MainForm->NetPort->CloseServer();
    QCoreApplication::exit(0);
}
