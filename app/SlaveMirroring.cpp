// The slave window's part in the pro network: the window's values of the
// network form and its host side of the publisher (app/SlavePublisher.h,
// which builds and deflates the broadcasts of a local window's state), a
// mirror's reading of its owner's updates, its remote requests to the owning
// master, and the serving window's side of them.
#include <QScopeGuard>
#include <QMdiSubWindow>
#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>

#include "app/MainWindowServices.h"
#include "app/Slave.h"
#include "app/SlaveNetworkBody.h"
#include "comm/CommStack.h"
#include "comm/CommStackPacket.h"
#include "components/XmlRead.h"
#include "components/XmlWriter.h"
#include "components/Xmlnode.h"
#include "comm/NetPort.h"
#include "comm/NetworkFrame.h"
#include "core/DovraBase.h"

using slavenet::UnitNodeName;

// ---------------------------------------------------------------- network form

void TMDIChild::WriteNetworkXML(TXMLNode* node)
{
    if (!node) return;
    TXMLNodeWriter writer(node);
    WriteNetworkXML(writer);
}

void TMDIChild::WriteNetworkXML(TXMLWriter& writer) { Publisher.WriteNetworkForm(writer); }

void TMDIChild::WriteNetworkAttributes(TXMLWriter& writer)
{
    // Before its first show the window has not been moved to its place yet.
    const QPoint at = Shown_ ? OuterWindow()->pos() : Position;
    writer.Attribute("LEFT", std::to_string(at.x()));
    writer.Attribute("TOP", std::to_string(at.y()));
    writer.Attribute("LAYOUT", std::to_string(LayoutType));
    writer.Attribute("PROGRAM_ID", ProgramId);
    writer.Attribute("SLAVE_ID", SlaveId);
    writer.Attribute("SLAVE_ADDRESS", std::to_string(Poller.SlaveAddress));
    writer.Attribute("UPDATE_TIME", Poller.UpdateTime.strGetTimeString());
    writer.Attribute("SLAVE_UPDATE_MODE", std::to_string(Poller.UpdateMode));
    writer.Attribute("NAME", SlaveName);
    writer.Attribute("EXTENSIONS", Poller.Extensions);
    writer.Attribute("CONNECTION_TYPE", std::to_string(ConnectionType));
    writer.Attribute("SAFE_MODE_TYPE", std::to_string(SafeModeType));
    writer.Attribute("SAFE_MODE_TIME", SafeModeTime.strGetTimeString());
    writer.Attribute("SLAVE_ALARM", std::to_string(Poller.SlaveAlarm));
    writer.Attribute("CONNECTION_STATE", IsConnected() ? "1" : "0");
}

std::string TMDIChild::NetworkXMLText(std::vector<std::size_t>* unitStarts)
{
    return Publisher.NetworkText(unitStarts);
}

bool TMDIChild::BroadcastReachesPeers() const
{
    // Without a link that a broadcast reaches, no body is built at all.
    TCommStack* stack = Services_ ? Services_->GetCommStack() : nullptr;
    return stack && stack->NetPort && stack->NetPort->HasConnectedAddresses();
}

void TMDIChild::ReadNetworkXML(TXMLNode* node)
{
    if (!node) return;
    ReadNetworkForm(node, [this, node](int i) {
        // Read from a tree: what it held is not known as lines.
        AppliedUnits_[static_cast<std::size_t>(i)].Valid = false;
        if (TXMLNode* unit = node->GetNode(UnitNodeName(i), false)) Ext_[i]->ReadNetXML(unit);
    });
}

void TMDIChild::ReadNetworkUpdate(const TSlaveNetworkBody& body)
{
    if (!body.Window()) return;
    ReadNetworkForm(body.Window(), [this, &body](int i) { ReadAppliedUnit(i, body); });
}

void TMDIChild::ReadAppliedUnit(int i, const TSlaveNetworkBody& body)
{
    if (!body.HasUnit(i)) return;
    TAppliedUnit& applied = AppliedUnits_[static_cast<std::size_t>(i)];
    TSlaveFrame* frame = Ext_[i];
    const std::string_view text = body.UnitText(i);
    // The unit's network form now: a local change since (an output clicked
    // here, a port edited) gives another version than the one applied.
    frame->NetXMLLines();
    const bool forced = LogsEveryValue && LogsEveryValue();
    std::unique_ptr<TXMLNode> unit;
    if (applied.Valid && !forced && frame->NetTextVersion() == applied.Version) {
        if (applied.Text == text) {
            frame->ConfirmPorts();
            return;
        }
        // The ports hold what the last text gave: only the ports whose
        // lines changed are made and read.
        unit = body.ParseUnitChanges(i, applied.Text);
    }
    applied.Valid = false;
    if (!unit) unit = body.ParseUnit(i);
    ++NetworkUnitParses;
    frame->ReadNetXML(unit.get());
    applied.Text.assign(text);
    applied.Sizes = body.UnitCounts(i);
    frame->NetXMLLines();
    applied.Version = frame->NetTextVersion();
    applied.Valid = true;
}

TSlaveNetworkBody::Hints TMDIChild::AppliedUnitHints() const
{
    TSlaveNetworkBody::Hints hints{};
    for (std::size_t i = 0; i < hints.size(); ++i)
        if (AppliedUnits_[i].Valid) hints[i] = {AppliedUnits_[i].Text, AppliedUnits_[i].Sizes};
    return hints;
}

void TMDIChild::ReadNetworkForm(TXMLNode* node, const std::function<void(int)>& readUnit)
{
    try {
        if (Poller.LastCommand == TSlavePoller::RequestSet) {
            // An update from the owner ends a pending remote "SET".
            Poller.PendingOutputPort = nullptr;
            SetSetPending(false);
            ShowResponseError(TSlavePoller::AlarmNone);
        }
        std::int32_t value = 0;
        if (ReadXmlAttribute(node, "SLAVE_ADDRESS", value, 0, 127)) SetSlaveAddress(static_cast<std::uint32_t>(value));
        ProgramId = node->strGetAttributeValue("PROGRAM_ID", ProgramId);
        SlaveId = node->strGetAttributeValue("SLAVE_ID", SlaveId);
        if (!Poller.Remote && ReadXmlAttribute(node, "SLAVE_ALARM", value, 0, 3))
            ShowResponseError(static_cast<std::uint8_t>(value));
        if (ReadXmlAttribute(node, "CONNECTION_TYPE", value, 0, 7)) SetConnectionType(static_cast<std::uint8_t>(value));
        // The time first: the buttons of the mode depend on it.
        ReadXmlAttribute(node, "UPDATE_TIME", Poller.UpdateTime);
        if (ReadXmlAttribute(node, "SLAVE_UPDATE_MODE", value, 0, 2)) SetUpdateMode(static_cast<std::uint8_t>(value));
        if (node->GetAttribute("NAME", false)) SetSlaveName(node->strGetAttributeValue("NAME", ""));
        // The same units again (nearly every update) lay out nothing again.
        if (node->GetAttribute("EXTENSIONS", false)) {
            const std::string extensions = node->strGetAttributeValue("EXTENSIONS", "");
            if (extensions != Poller.BlockTypes) SetExtensions(extensions);
        }
        if (ReadXmlAttribute(node, "SAFE_MODE_TYPE", value, 0, 255)) SafeModeType = static_cast<std::uint8_t>(value);
        ReadXmlAttribute(node, "SAFE_MODE_TIME", SafeModeTime);
        if (ReadXmlAttribute(node, "CONNECTION_STATE", value)) SetRemoteConnected(value != 0);
        for (int i = 0; i < 4; ++i) readUnit(i);
    } catch (const std::exception&) {
        // A body that cannot be read to the end leaves what was read so far.
    }
    UpdateCaption();
    UpdateStatusBar();
    StateChanged();
}

// ---------------------------------------------------------------- messages

bool TMDIChild::SendNetworkMessage(const std::string& command, const std::string& destination,
                                   const std::string& description, std::string body, bool waitForAnswer,
                                   TCommStackRequest* request, std::shared_ptr<const netframe::TDeflatedXML> deflated)
{
    TCommStack* stack = Services_ ? Services_->GetCommStack() : nullptr;
    if (!stack) return false;
    TCommStackPacket* packet = stack->NewPacket();
    packet->CommandName = command;
    packet->Destination = destination;
    packet->Description = description;
    packet->XMLText = std::move(body);
    packet->DeflatedXML = std::move(deflated);
    packet->WaitForAnswer = waitForAnswer;
    if (request) {
        request->Start(packet, [this, request](TCommStackPacket* p, TRequestEnd end) {
            const bool reported = end == TRequestEnd::Answered || end == TRequestEnd::Failed;
            RemoteRequestEnded(*request, reported ? p->Result : std::uint8_t{cspResultExpired});
        });
    }
    // A broadcast is freed by its routing: the packet is not touched after this.
    packet->Send();
    return true;
}

void TMDIChild::SendBroadcast(const std::string& command, const std::string& description, std::string body,
                              std::shared_ptr<const netframe::TDeflatedXML> deflated)
{
    SendNetworkMessage(command, "", description, std::move(body), false, nullptr, std::move(deflated));
}

void TMDIChild::BroadcastSlaveUpdate(bool) { Publisher.BroadcastUpdate(); }

void TMDIChild::BroadcastSlaveCreate() { Publisher.BroadcastCreate(); }

void TMDIChild::BroadcastSlaveClose() { Publisher.BroadcastClose(); }

void TMDIChild::SendRemoteSet()
{
    if (!Poller.Remote) return;
    SendRemoteRequest(RemoteSet_, TSlavePoller::RequestSet, "SlaveRemoteSet", "Remote Slave SET message to ",
                      NetworkXMLText());
}

void TMDIChild::SendRemoteGet()
{
    if (!Poller.Remote) return;
    SendRemoteRequest(RemoteGet_, TSlavePoller::RequestGet, "SlaveRemoteGet", "Remote Slave GET message to ",
                      SlaveId);
}

void TMDIChild::SendRemoteRequest(TCommStackRequest& request, std::uint8_t command, const std::string& message,
                                  const std::string& logText, const std::string& body)
{
    // A newer request of the same kind replaces one still out.
    request.Cancel();
    Poller.LastCommand = command;
    if (&request == &RemoteSet_) {
        SetSetPending(true);
        UpdateButtons();
    }
    // Without an address the message would become a broadcast.
    const bool sent = !RemoteAddress.empty() &&
                      SendNetworkMessage(message, RemoteAddress, logText + RemoteAddress, body, true, &request);
    if (!sent) RemoteRequestEnded(request, cspResultRefused);
}

void TMDIChild::RemoteRequestEnded(const TCommStackRequest& request, std::uint8_t result)
{
    if (&request == &RemoteGet_) {
        SetBusy(false);
    } else {
        if (TVarixPort* port = Poller.PendingOutputPort) {
            // An output change the owner did not take is taken back.
            if (result != cspResultDone) port->SetValue(port->GetValue() == 0 ? 1 : 0);
            port->SetConfirmed(true);
            Poller.PendingOutputPort = nullptr;
        }
        SetSetPending(false);
    }
    UpdateButtons();
}

void TMDIChild::AbandonRemoteRequests()
{
    RemoteGet_.Cancel();
    RemoteSet_.Cancel();
}

// ---------------------------------------------------------------- serving side

void TMDIChild::ApplyRemoteSet(TXMLNode* node)
{
    if (!node || !Poller.SetMayGo(TSlavePoller::TSetAsker::RemoteSet)) return;
    std::array<TXMLNode*, 4> units{};
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        units[i] = node->GetNode(UnitNodeName(i), false);
        any = any || units[i];
    }
    if (!any) return;
    // The serving window stays Ready: it goes on reporting its changes.
    try {
        for (TSlaveFrame* frame : Ext_) frame->StoreDigitalOutputData();
        for (int i = 0; i < 4; ++i) {
            if (!units[i]) continue;
            TSlaveFrame* frame = Ext_[i];
            frame->ReadNetOutputs(units[i]);
            // The "SET" carries the stored analog and counter texts: they
            // take the values just read.
            if (frame->DeviceType == 1 || frame->DeviceType == 2)
                frame->StoreAnalogOutputData();
            else if (frame->DeviceType == 4)
                frame->StoreCounterOutputData();
        }
    } catch (const std::exception&) {
        // Values that could not be read stay as they were.
    }
    Poller.PeerSetAsking = true;
    const auto asked = qScopeGuard([this] { Poller.PeerSetAsking = false; });
    SendRequest(TSlavePoller::RequestSet);
}

void TMDIChild::ApplyRemoteGet()
{
    if (Poller.Remote) return;
    // A request already on its way to the slave answers this one too: its
    // answer reaches every peer as an update. Peers asking in a burst make
    // one poll, not one each.
    if (Poller.AwaitingAnswer()) {
        ++RemoteGetsMerged;
        return;
    }
    SetBusy(true);
    SendRequest(TSlavePoller::RequestGet);
}
