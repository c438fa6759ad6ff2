#pragma once
// The main window's side for slave window tests: a stack (optional), a route
// list, a settings document, the shared ID list, the address registry and
// the traffic tracker's lines; and a helper that opens a slave window in an
// MDI area as the main window does.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/MainWindowServices.h"
#include "app/Slave.h"
#include "app/VarixRoute.h"
#include "comm/CommStack.h"
#include "components/Xmlfile.h"
#include "core/NameTables.h"
#include "sim/SimSlave.h"
#include "support/Wait.h"

namespace slavetest {

class TestServices : public TMainWindowServices {
public:
    explicit TestServices(bool withStack)
    {
        if (withStack) stack = std::make_unique<TCommStack>();
    }
    TCommStack* GetCommStack() override { return stack.get(); }
    TVarixRouteObjectList* GetRouteList() override { return &routes; }
    TXMLFile* GetSettingsDocument() override { return &settings; }
    TSharedIdList* GetSharedIdList() override { return &sharedIds; }
    std::string GetProgramId() const override { return "A1B2"; }
    std::uint32_t GetMasterAddress() const override { return 0; }
    bool IsSlaveAddressHeld(std::uint32_t address) const override { return addresses.count(address) > 0; }
    void RegisterSlaveAddress(std::uint32_t address) override { addresses.insert(address); }
    void ReleaseSlaveAddress(std::uint32_t address) override { addresses.erase(address); }
    std::uint32_t LowestFreeSlaveAddress() const override
    {
        std::uint32_t a = 1;
        while (addresses.count(a)) ++a;
        return a;
    }
    void AddTrackerLine(const std::string& text, std::uint8_t kind) override
    {
        tracker.push_back(std::to_string(kind) + " " + text);
    }
    bool TrackerHas(const std::string& line) const
    {
        for (const std::string& l : tracker)
            if (l == line) return true;
        return false;
    }

    std::unique_ptr<TCommStack> stack;
    TVarixRouteObjectList routes;
    TXMLFile settings;
    TSharedIdList sharedIds;
    std::set<std::uint32_t> addresses;
    std::vector<std::string> tracker;
};

// A new local slave window of a device type on a serial connection (0 to 7),
// completed and shown as the main window does it.
inline TMDIChild* OpenSlave(TestServices& services, QMdiArea& area, std::int8_t deviceType,
                            std::uint8_t connection = 0, std::uint32_t address = 0)
{
    auto* child = new TMDIChild(&services, nullptr, TMDIChild::LayoutNormal, QPoint(0, 0));
    QMdiSubWindow* sub = area.addSubWindow(child);
    child->SetProgramId(services.GetProgramId());
    child->Frame(0)->SetDeviceType(deviceType);
    child->NewSlaveId();
    child->SetSlaveAddress(address);
    child->SetSlaveName(GetSlaveTypeName(deviceType) + " " + std::to_string(child->Poller.SlaveAddress));
    child->SetConnectionType(connection);
    // A closed port never opens a modal dialog in a test.
    child->PortSetupDialog = [](TCommPort*) { return false; };
    child->Ready = true;
    sub->show();
    return child;
}

// Whether a window has no request out and none waiting.
inline bool IsIdle(const TMDIChild* child)
{
    return !child->Poller.Busy() && !child->Poller.AwaitingAnswer() && !child->Poller.SetPending;
}

// Whether the simulated slave at the address settles at count SETs: waits
// until it has heard that many and the windows have taken in its answers
// (the slave counts a SET before its acknowledgement is on the way back, so
// the windows' own state says when the exchange is over), then lets the line
// be a while and tells whether no SET came beside them and the windows are
// still idle.
inline bool SetsSettleAt(const sim::SimSlave& line, int address, std::size_t count,
                         std::initializer_list<const TMDIChild*> windows)
{
    const auto sets = [&] {
        std::size_t n = 0;
        for (const sim::ReceivedFrame& f : line.Frames()) n += f.slaveAddress == address && f.mnemonic == "SET";
        return n;
    };
    const auto idle = [&] { return std::all_of(windows.begin(), windows.end(), IsIdle); };
    if (!testsupport::WaitFor([&] { return sets() >= count && idle(); })) return false;
    testsupport::ProcessEventsFor(std::chrono::milliseconds(400));
    return sets() == count && idle();
}

// Hands the route list's four events to a handler with the four methods of
// the same names (the route list editor, a route copier), as the main window
// does.
template <typename Handler>
void HandRouteEvents(TVarixRouteObjectList& routes, Handler& handler)
{
    routes.OnRouteAdded = [&handler](TVarixRouteObject* r) { handler.RouteAdded(r); };
    routes.OnRouteChanged = [&handler](TVarixRouteObject* s, TVarixRouteObject* c) { handler.RouteChanged(s, c); };
    routes.OnRouteDeleted = [&handler](TVarixRouteObject* r) { handler.RouteDeleted(r); };
    routes.OnPortsChanged = [&handler](TVarixPortList* p) { handler.PortsChanged(p); };
}

}  // namespace slavetest
