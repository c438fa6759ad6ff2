#include "mainwindow/ApplicationForms.h"

#include <functional>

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
    Create(RouteListEditor, "TRouteListEditor", order);
    Create(VisualDelay, "TVisualDelay", order);
    Create(SelectSlaveTypeDialogForm, "TSelectSlaveTypeDialogForm", order);
    Create(SendEMailForm, "TSendEMailForm", order);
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
