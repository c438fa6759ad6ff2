// The main window's side of the pro network: the messages that the stack
// passes on (slave lists, slave states, remote reads and writes, server
// information), the mirror windows they make and close, and the station's
// program ID. Peers are not trusted: a message acts only on the mirrors of
// the station that sent it, a remote read or write only on a local window,
// and a message that cannot be read is dropped with a line in the network
// log.
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

#include "comm/CommStack.h"
#include "comm/CommStackPacket.h"
#include "comm/NetPort.h"
#include "comm/NetPortConnection.h"
#include "components/XmlRead.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "core/Definitions.h"
#include "core/DovraBase.h"
#include "core/DovraDialogs.h"
#include "core/NameTables.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "mainwindow/RemoteSetQueue.h"
#include "platform/Text.h"
#include "tools/Form_ProNetworkView.h"

namespace {

const std::string NoSlaveId = "00000000";

std::string SlaveIdOf(const TXMLNode* node)
{
    return node ? node->strGetAttributeValue("SLAVE_ID", NoSlaveId) : NoSlaveId;
}

}  // namespace

// ---------------------------------------------------------------- dispatch

void TMainForm::CommStackMessageReceived(TCommStackPacket* packet)
{
    if (!packet) return;
    try {
        if (packet->CommandName.compare(0, 5, "Slave") == 0)
            HandleSlaveMessage(packet);
        else if (packet->CommandName.compare(0, 6, "Server") == 0)
            HandleServerMessage(packet);
    } catch (const std::exception& e) {
        // One unreadable message is dropped; the next one is handled as usual.
        CommStack->AddLogLine("Message " + packet->CommandName + " from " + packet->Source +
                              " dropped: " + e.what());
    }
    packet->Handled = true;
    // The parsed body is of no use once handled: it goes now, not with the packet.
    packet->XMLBody.reset();
}

void TMainForm::HandleSlaveMessage(TCommStackPacket* packet)
{
    switch (GetCommStackCommandId(packet->CommandName)) {
    case cscSlaveRemoteGet:
        if (CountLocalSlaves() == 0) return;
        // A mirror does not serve reads: only its owner's window does.
        if (TMDIChild* child = Slaves_->LocalSlave(packet->XMLText)) child->ApplyRemoteGet();
        break;
    case cscSlaveRemoteSet: {
        if (CountLocalSlaves() == 0) return;
        const std::string id = SlaveIdOf(SlaveNode(packet));
        if (!Slaves_->LocalSlave(id)) return;
        // It goes to the window at its turn, or not at all (see TRemoteSetQueue).
        const TNetPortConnection* link = NetPort->FindPacketConnection(packet);
        RemoteSets().Add(packet->LinkSerial, packet->Source, id, std::move(packet->XMLBody),
                         link ? link->BytesReceived : 0);
        // Its place among the link's listed packets goes at the stack's next
        // step: a peer sending SETs in a burst is read at the pace of the
        // queue, which keeps one per slave, not at the pace of the packets'
        // viewing time.
        packet->VTTL = 0;
        break;
    }
    default: break;
    }
}

void TMainForm::HandleServerMessage(TCommStackPacket* packet)
{
    switch (GetCommStackCommandId(packet->CommandName)) {
    case cscServerGetSlaveList: {
        if (CountLocalSlaves() == 0) return;
        // An answer to the link that is not yet acknowledged (nor timed out)
        // answers this request too.
        if (SlaveListAnswerWaiting(packet->LinkSerial)) return;
        TCommStackPacket* answer =
            SendServerMessage("ServerSlaveList", packet->Source,
                              "Server SlaveList to " + packet->Source + " [" + packet->CommandName + "]",
                              LocalSlaveListText(), packet->LinkSerial);
        if (packet->LinkSerial != 0 && answer && !answer->Handled) {
            SlaveListAnswer& record = SlaveListAnswers_.emplace_back();
            record.LinkSerial = packet->LinkSerial;
            record.Request.Start(answer, [this, at = &record](TCommStackPacket*, TRequestEnd) {
                SlaveListAnswers_.remove_if([at](const SlaveListAnswer& a) { return &a == at; });
            });
        }
        SlaveListAgainAfterRelink(NetPort->FindPacketConnection(packet));
        break;
    }
    case cscServerSlaveList: {
        if (!packet->XMLBody) packet->ParseXMLText();
        TXMLFile* body = packet->XMLBody.get();
        const std::uint32_t count = body ? body->u32GetNodeCount() : 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            TXMLNode* node = (*body)[i];
            const std::string id = SlaveIdOf(node);
            if (TMDIChild* mirror = Slaves_->MirrorOf(id, packet->Source))
                mirror->ReadNetworkXML(node);
            else if (!Slaves_->Find(id))
                CreateRemoteSlave(node, packet->Source);
        }
        break;
    }
    case cscServerSlaveUpdate: {
        // The stack leaves the body as text: the mirror reads only what changed.
        // A unit as the mirror applied it last is stepped over unread.
        const auto hints = [this, packet](const TXMLNode& window) {
            const TMDIChild* mirror = Slaves_->MirrorOf(SlaveIdOf(&window), packet->Source);
            return mirror ? mirror->AppliedUnitHints() : TSlaveNetworkBody::Hints{};
        };
        if (!UpdateBody_.Read(packet->XMLText, hints)) throw std::runtime_error("no SLAVE node");
        if (TMDIChild* mirror = Slaves_->MirrorOf(SlaveIdOf(UpdateBody_.Window()), packet->Source))
            mirror->ReadNetworkUpdate(UpdateBody_);
        break;
    }
    case cscServerSlaveClose:
        if (TMDIChild* mirror = Slaves_->MirrorOf(packet->XMLText, packet->Source)) CloseSlaveSilently(mirror);
        break;
    case cscServerSlaveCreate: {
        TXMLNode* node = SlaveNode(packet);
        if (!Slaves_->Find(SlaveIdOf(node))) CreateRemoteSlave(node, packet->Source);
        break;
    }
    case cscServerGetServerInfo: {
        TXMLFile document;
        FillServerInfo(document.AddNode("SERVER"));
        SendServerMessage("ServerServerInfo", packet->Source,
                          "Server ServerInfo to " + packet->Source + " [" + packet->CommandName + "]",
                          document.strGetAsText(), packet->LinkSerial);
        break;
    }
    case cscServerServerInfo: ServerInfoReceived(packet); break;
    default: break;
    }
}

TXMLNode* TMainForm::SlaveNode(TCommStackPacket* packet)
{
    if (!packet->XMLBody) packet->ParseXMLText();
    TXMLNode* node = packet->XMLBody ? packet->XMLBody->GetNode("SLAVE", false) : nullptr;
    if (!node) throw std::runtime_error("no SLAVE node");
    return node;
}

void TMainForm::ServerInfoReceived(TCommStackPacket* packet)
{
    if (!packet->XMLBody) packet->ParseXMLText();
    TXMLNode* node = packet->XMLBody ? packet->XMLBody->GetNode("SERVER", false) : nullptr;
    if (!node) throw std::runtime_error("no SERVER node");
    const std::string id = node->strGetAttributeValue("SERVER_ID", "");
    // The peer's ID goes into link keys and the map's names, as our own does.
    if (!IsUsableProgramId(id)) throw std::runtime_error("unusable SERVER_ID");
    // The link the message came on; a packet without one is looked up by its sender.
    TNetPortConnection* link = NetPort->FindPacketConnection(packet);
    if (!link) link = NetPort->FindConnection(packet->Source);
    if (!link) return;
    if (link->RemoteId != id) {
        NetPort->SetRemoteId(link, id);
        for (TMDIChild* child : Slaves_->MirrorsAt(packet->Source)) child->SetProgramId(id);
    }
    link->ReadServerInfoXML(node);
}

bool TMainForm::SlaveListAnswerWaiting(std::uint64_t linkSerial)
{
    // An answer handled without ending (acknowledged on its way) no longer
    // counts, nor does one whose request ended: that one's record goes when
    // its completion runs, in the stack's turn (its handle no longer has the
    // packet meanwhile).
    std::erase_if(SlaveListAnswers_,
                  [](const SlaveListAnswer& a) { return a.Request.Active() && a.Request.Packet()->Handled; });
    return linkSerial != 0 &&
           std::any_of(SlaveListAnswers_.begin(), SlaveListAnswers_.end(), [linkSerial](const SlaveListAnswer& a) {
               return a.Request.Active() && a.LinkSerial == linkSerial;
           });
}

std::string TMainForm::LocalSlaveListText() const
{
    std::string text;
    for (TMDIChild* child : SlaveWindows())
        if (!child->Poller.Remote) text += child->NetworkXMLText();
    return text;
}

void TMainForm::SlaveListAgainAfterRelink(TNetPortConnection* link)
{
    if (!link || !link->Relinked) return;
    link->Relinked = false;  // once per re-link
    const std::uint64_t serial = link->Serial;
    for (const auto delay : kSlaveListAgain)
        QTimer::singleShot(delay, this, [this, serial] { SendSlaveListAgain(serial); });
}

void TMainForm::SendSlaveListAgain(std::uint64_t linkSerial)
{
    TNetPortConnection* link = NetPort->FindConnectionBySerial(linkSerial);
    if (!link || !link->IsConnected() || CountLocalSlaves() == 0) return;
    const std::string address = link->GetRemoteAddress();
    SendServerMessage("ServerSlaveList", address, "Server SlaveList to " + address + " [after re-link]",
                      LocalSlaveListText(), linkSerial);
}

TCommStackPacket* TMainForm::SendServerMessage(const std::string& command, const std::string& destination,
                                               const std::string& description, const std::string& text,
                                               std::uint64_t linkSerial)
{
    TCommStackPacket* packet = CommStack->NewPacket();
    packet->CommandName = command;
    packet->Description = description;
    packet->Destination = destination;
    packet->XMLText = text;
    // An answer goes on the link its request came on.
    packet->LinkSerial = linkSerial;
    packet->Send();
    return packet;
}

// ---------------------------------------------------------------- server information

void TMainForm::FillServerInfo(TXMLNode* node)
{
    if (!node) return;
    node->AddAttribute("SOFTWARE_VERSION", VersionText);
    node->AddAttribute("SOFTWARE_VERSION_NUMBER", VersionNumberText);
    node->AddAttribute("SERVER_ID", ProgramId);
    NetPort->WriteConnectionsXML(node->AddNode("CONNECTION_LIST"));
}

void TMainForm::BroadcastServerInfo()
{
    TXMLFile document;
    FillServerInfo(document.AddNode("SERVER"));
    SendServerMessage("ServerServerInfo", "", "Broadcasted Server ServerInfo", document.strGetAsText());
}

// ---------------------------------------------------------------- program ID

void TMainForm::SetProgramId(const std::string& id)
{
    ProgramId = id;
    setWindowTitle(platform::FromBytes(ApplicationTitle + " " + VersionText));
    UpdateStatusBar();
    CommStack->SetProgramId(id);
    if (NetPort->Connections->GetCount() > 0) BroadcastServerInfo();
}

void TMainForm::ChangeProgramIdMenuItemClick()
{
    std::string text = ProgramId;
    if (!DovraBase::ShowInputQuery("Insert new Program ID", text)) return;
    if (!IsUsableProgramId(text)) {
        DovraBase::ShowErrorMessage("Invalid Program ID!");
        return;
    }
    DovraBase::ShowInformationMessage("Changing Program ID to " + text);
    SetProgramId(text);
}

// ---------------------------------------------------------------- mirrors

TMDIChild* TMainForm::CreateRemoteSlave(TXMLNode* node, const std::string& address)
{
    // A mirror needs the identifier it is listed under.
    if (!node || node->strGetAttributeValue("SLAVE_ID", "").empty()) throw std::runtime_error("no SLAVE_ID");
    const int peerMirrors = static_cast<int>(Slaves_->MirrorsAt(address).size());
    if (!MirrorPlaceFree(peerMirrors, ChildWindowCount() - peerMirrors, MaxSlaveCount)) {
        NetworkNotes().Note("mirror " + address,
                            "Mirror of a slave of " + address +
                                " refused: that station's mirrors hold their share of the free window places",
                            "more mirrors of " + address + " refused in the last minute: no free window place");
        return nullptr;
    }
    const std::int32_t layout = XmlAttributeOr(node, "LAYOUT", 0);
    const QPoint position = OpenSlavesToRemotePosition == 1
                                ? QPoint(XmlAttributeOr(node, "LEFT", x()), XmlAttributeOr(node, "TOP", y()))
                                : QPoint(0, 0);
    return BuildSlave(static_cast<std::uint8_t>(layout), position, [&](TMDIChild* child) {
        child->SetRemote(true);
        child->RemoteAddress = address;
        child->ReadNetworkXML(node);
    }, false);
}

TRemoteSetQueue& TMainForm::RemoteSets()
{
    if (RemoteSets_) return *RemoteSets_;
    TRemoteSetQueue::Station station;
    station.Window = [this](const std::string& slaveId, bool& turn, std::int64_t& lastOwnSetMs) {
        const TMDIChild* child = Slaves_->LocalSlave(slaveId);
        if (!child) return false;
        // The peer's SET waits while one of the window's own is owed or out.
        const auto state = child->Poller.SetState();
        turn = !child->Poller.SetPending && state != TSlavePoller::TSetState::Waiting &&
               state != TSlavePoller::TSetState::Out && state != TSlavePoller::TSetState::ReadBack;
        lastOwnSetMs = child->Poller.LastOwnSetMs;
        return true;
    };
    station.Apply = [this](const std::string& slaveId, TXMLNode* node) {
        if (TMDIChild* child = Slaves_->LocalSlave(slaveId)) child->ApplyRemoteSet(node);
    };
    station.Arrived = [this](std::uint64_t serial, std::uint64_t& arrived) {
        const TNetPortConnection* link = NetPort->FindConnectionBySerial(serial);
        if (!link) return false;
        arrived = link->BytesArrived();
        return true;
    };
    station.Dropped = [this](const std::string& kind, const std::string& line, const std::string& counted) {
        NetworkNotes().Note(kind, line, counted);
    };
    RemoteSets_ = std::make_unique<TRemoteSetQueue>(std::move(station));
    return *RemoteSets_;
}

TCountedNotes& TMainForm::NetworkNotes()
{
    if (!NetworkNotes_)
        NetworkNotes_ = std::make_unique<TCountedNotes>(
            [this](const std::string& line) {
                if (CommStack) CommStack->AddLogLine(line);
            },
            kNetworkNotePeriod);
    return *NetworkNotes_;
}

void TMainForm::ConnectionLost(TNetPortConnection* link)
{
    if (!link || !SlaveList) return;
    if (RemoteSets_) RemoteSets_->LinkClosed(link->Serial);
    // A link whose peer never logged in, or that never connected, brought no mirrors.
    if (!link->Authenticated || !link->WasConnected) return;
    const std::string address = link->GetRemoteAddress();
    const std::string remoteId = link->RemoteId;
    // The peer's mirrors stay while another of its links is up.
    for (std::uint32_t i = 0; i < NetPort->Connections->GetCount(); ++i) {
        const TNetPortConnection* other = NetPort->Connections->GetData(i);
        if (other && other != link && other->IsConnected() && other->Authenticated &&
            (other->GetRemoteAddress() == address || (remoteId != "0000" && other->RemoteId == remoteId)))
            return;
    }
    for (TMDIChild* child : Slaves_->MirrorsOfPeer(address, remoteId)) {
        // A dead link may come back (this station or the peer links again,
        // and the slave list brings the values): until then the mirror
        // shows that it is not connected rather than its last values as if current.
        if (link->Dead)
            child->SetRemoteConnected(false);
        else
            CloseSlaveSilently(child);
    }
}

void TMainForm::LinkAnsweringChanged(TNetPortConnection* link)
{
    if (!link || !SlaveList || !link->Authenticated || !link->IsConnected()) return;
    // While the peer's host answers nothing, its mirrors show that they are
    // not connected rather than their last values as if current.
    for (TMDIChild* child : Slaves_->MirrorsOfPeer(link->GetRemoteAddress(), link->RemoteId))
        child->SetLinkAnswering(!link->NotAnswering);
}

void TMainForm::ShowNetworkError(const std::string& text, const std::string& address)
{
    // A text that names the address already stands alone. A denial shown
    // for another address stays: it waits for the operator.
    const std::string shown = text.find(address) != std::string::npos ? text : text + " [" + address + "]";
    if (StatusDenied_ && StatusAddress_ != address) return;
    SetNetworkStatus(shown, address, false);
}

void TMainForm::NetworkAddressChanged(const std::string& address)
{
    const TNetDialer::State state = NetPort->Dialer().StateOf(address);
    if (state == TNetDialer::State::Denied) {
        SetNetworkStatus(NetPort->AddressState(address), address, true);
        return;
    }
    // Only what the panel says of this address changes: the link is up
    // again, or the operator acted on a denial.
    if (StatusAddress_ != address) return;
    if (state == TNetDialer::State::Linked)
        SetNetworkStatus("Linked to " + address, address, false);
    else if (StatusDenied_)
        SetNetworkStatus(std::string(), std::string(), false);
}

void TMainForm::SetNetworkStatus(const std::string& text, const std::string& address, bool denied)
{
    StatusAddress_ = address;
    StatusDenied_ = denied;
    if (StatusPanels_[0]) StatusPanels_[0]->setText(platform::FromBytes(text));
}

// ---------------------------------------------------------------- the view

TProNetworkView* TMainForm::NetworkView() const
{
    // The application-wide view belongs to the application's main window only.
    return MainForm == this ? ProNetworkView : nullptr;
}

void TMainForm::ShowProNetworkView()
{
    if (TProNetworkView* view = NetworkView()) {
        view->show();
        view->raise();
    }
}

void TMainForm::OpenServerAtStart()
{
    try {
        if (!NetPort->OpenServer("")) {
            CommStack->AddLogLine("Cannot open server: " + NetPort->ServerError);
            return;
        }
        // Any host that reaches the port may try the password every station
        // is delivered with: the operator hears of it at once.
        if (CommStack->AdminPassword == TCommStack::BuiltInAdminPassword) {
            const std::string warning = "Server open with the default password: set ADMIN_PASSWORD in the settings";
            CommStack->AddLogLine(warning);
            if (StatusPanels_[0]) StatusPanels_[0]->setText(platform::FromBytes(warning));
        }
    } catch (const std::exception& e) {
        CommStack->AddLogLine(std::string("Cannot open server: ") + e.what());
    }
}
