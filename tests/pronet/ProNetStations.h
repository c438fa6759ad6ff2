#pragma once
// Stations of the pro network inside one test process: each is a main
// window of its own (no application-wide windows), in a directory of its
// own, whose TCP side is bound to its own loopback address, so that several
// of them share one port number.
#include <QTcpServer>
#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "comm/BasicLog.h"
#include "comm/CommStack.h"
#include "comm/NetPort.h"
#include "comm/ComPortConnection.h"
#include "comm/NetPortConnection.h"
#include "components/CommPort.h"
#include "mainwindow/Main.h"
#include "sim/SimSlave.h"
#include "support/FreePort.h"
#include "support/StationProgram.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"

namespace pronettest {

using namespace std::chrono_literals;

// A port number free on 127.0.0.1, .2 and .3, kept from other test processes.
using testsupport::FreePort;

class Station {
public:
    Station(const std::string& programId, const std::string& address, std::uint16_t port)
        : Directory("pronet"), Address(address)
    {
        Form = std::make_unique<TMainForm>();
        Form->ApplicationPath = Directory.Path().string();
        Form->PortSetupDialog = [](TCommPort*) { return true; };
        Form->VisualDelayTick = 1;
        Form->VisualDelayTime = 0;
        Form->show();
        testsupport::WaitFor([this] { return Form->WasShown(); });
        Form->SetProgramId(programId);
        Net()->BindAddress = address;
        Net()->NetworkPort = port;
    }
    ~Station()
    {
        if (Form) Form->close();
        Form.reset();
    }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    TNetPort* Net() const { return Form->NetPort; }
    bool Listen() const { return Net()->OpenServer(""); }
    void ConnectTo(const Station& other) const { ConnectTo(other.Address); }
    void ConnectTo(const std::string& address) const
    {
        Net()->NewOutgoingConnection(address, std::to_string(Net()->NetworkPort));
    }
    // The link to the station at the address, keyed by both program IDs and connected.
    TNetPortConnection* LinkTo(const Station& other) const
    {
        TNetPortConnection* link = Net()->FindConnection(other.Address);
        return link && link->IsConnected() && link->RemoteId == other.Form->ProgramId ? link : nullptr;
    }
    std::vector<TMDIChild*> Mirrors() const
    {
        std::vector<TMDIChild*> mirrors;
        for (TMDIChild* child : Form->SlaveWindows())
            if (child->Poller.Remote) mirrors.push_back(child);
        return mirrors;
    }
    TMDIChild* Window(const std::string& slaveId) const { return Form->SlaveList->Find(slaveId); }
    // Whether a message of that command and text arrived (received packets stay listed for their lifetime).
    bool Received(const std::string& command, const std::string& text) const
    {
        TCommStackPacketList* packets = Form->CommStack->PacketList;
        for (std::uint32_t i = 0; i < packets->GetCount(); ++i) {
            TCommStackPacket* p = packets->GetData(i);
            if (p->Received && p->CommandName == command && p->XMLText == text) return true;
        }
        return false;
    }
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        if (TBasicLog* log = Form->CommStack->Log)
            for (std::uint32_t i = 0; i < log->GetCount(); ++i) lines.push_back(log->GetItem(i)->Text);
        return lines;
    }

    testsupport::TestDirectory Directory;
    std::string Address;
    std::unique_ptr<TMainForm> Form;
};

// The station's slave at address 1 of the simulated line on its serial port
// 1, made and (with autoUpdate) polled all the time.
inline TMDIChild* PolledSlave(Station& station, sim::SimSlave& sim, bool autoUpdate = true)
{
    sim.AddSlave(1, 1);
    TComPortConnection* line = station.Form->ComPort->GetConnection("ComPort1");
    line->GetCommPort()->vSetDevicePath(sim.DevicePath());
    station.Form->ComPort->OpenPort("ComPort1");
    TMDIChild* slave = station.Form->CreateSlave(1);
    if (slave && autoUpdate) slave->SetUpdateMode(TSlavePoller::ModeAuto);
    return slave;
}

// Readies the folder of a station program started as a second process: a
// workspace holding one slave made by the station under programId (the
// station keeps its own ID), and settings that load it and open the server
// on the port at start. The slave's id, or "" when it could not be made.
inline std::string PrepareOtherProgram(Station& station, const std::filesystem::path& folder, std::uint16_t port,
                                       const std::string& programId = "B0B0")
{
    const std::string ownId = station.Form->GetProgramId();
    station.Form->SetProgramId(programId);
    TMDIChild* slave = station.Form->CreateSlave(1);
    std::string slaveId;
    const std::string workspace = (folder / "station.vwp").string();
    if (slave) {
        slaveId = slave->SlaveId;
        if (!station.Form->SaveWorkspace(workspace)) slaveId.clear();
        slave->CloseSilently = true;
        TMainForm::OuterWindow(slave)->close();
    }
    station.Form->SetProgramId(ownId);
    station.Form->SettingsLoader.SaveToFile((folder / "Settings.dat").string(),
                                            testsupport::AutoStartSettings(workspace, port, true));
    return slaveId;
}

// Two stations that know each other: both listen, the second connects to
// the first, and both links are keyed by both program IDs.
inline bool Join(Station& a, Station& b)
{
    if (!a.Listen() || !b.Listen()) {
        ADD_FAILURE() << "listen: " << a.Net()->ServerError << " / " << b.Net()->ServerError;
        return false;
    }
    b.ConnectTo(a);
    return testsupport::WaitFor([&] { return a.LinkTo(b) && b.LinkTo(a); });
}

}  // namespace pronettest
