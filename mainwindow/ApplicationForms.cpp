#include "mainwindow/ApplicationForms.h"

#include "app/Form_SelectSlaveTypeDialog.h"
#include "app/Form_Settings.h"
#include "app/Form_VisualDelay.h"
#include "alarms/Form_SendEMail.h"
#include "app/about.h"
#include "mainwindow/Main.h"
#include "tools/DataTracker.h"
#include "tools/Form_VarixRouteList.h"

TMainForm* MainForm = nullptr;
TSettingsForm* SettingsForm = nullptr;
TDataTracker* DataTracker = nullptr;
TAboutBox* AboutBox = nullptr;
TRouteListEditor* RouteListEditor = nullptr;
TVisualDelay* VisualDelay = nullptr;
TSelectSlaveTypeDialogForm* SelectSlaveTypeDialogForm = nullptr;
TSendEMailForm* SendEMailForm = nullptr;

std::vector<std::string> CreateApplicationForms()
{
    std::vector<std::string> order;
    MainForm = new TMainForm();
    order.push_back("TMainForm");
    SettingsForm = new TSettingsForm();
    order.push_back("TSettingsForm");
    DataTracker = new TDataTracker();
    order.push_back("TDataTracker");
    AboutBox = new TAboutBox();
    order.push_back("TAboutBox");
    RouteListEditor = new TRouteListEditor();
    order.push_back("TRouteListEditor");
    VisualDelay = new TVisualDelay();
    order.push_back("TVisualDelay");
    SelectSlaveTypeDialogForm = new TSelectSlaveTypeDialogForm();
    order.push_back("TSelectSlaveTypeDialogForm");
    SendEMailForm = new TSendEMailForm();
    order.push_back("TSendEMailForm");
    return order;
}

void DestroyApplicationForms()
{
    delete MainForm;
    MainForm = nullptr;
    delete SettingsForm;
    SettingsForm = nullptr;
    delete SendEMailForm;
    SendEMailForm = nullptr;
    delete SelectSlaveTypeDialogForm;
    SelectSlaveTypeDialogForm = nullptr;
    delete VisualDelay;
    VisualDelay = nullptr;
    delete RouteListEditor;
    RouteListEditor = nullptr;
    delete AboutBox;
    AboutBox = nullptr;
    delete DataTracker;
    DataTracker = nullptr;
}
