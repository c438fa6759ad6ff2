#pragma once
// Stations of the pro network in one test process: each is a communication
// stack with its own log, bound to its own 127.0.0.x address, all listening
// on one port number. A small host answers the server information request
// and takes the peer's id from the answer, as the main window does, so the
// links get their keys.
#include <QTcpServer>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "comm/BasicLog.h"
#include "comm/CommStack.h"
#include "comm/NetPort.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "support/FreePort.h"
#include "support/Wait.h"

namespace nettest {

// A port number free on 127.0.0.1 to 127.0.0.3 (the stations bind 127.0.0.x
// with it).
inline std::uint16_t FreePort() { return testsupport::FreeLoopbackPort(); }

struct Station {
    Station(const std::string& address, const std::string& id, std::uint16_t port,
            const std::string& password = TCommStack::BuiltInAdminPassword)
        : Address(address), Id(id), Log("CommStackLog", 10000)
    {
        Stack.Timer->Stop();
        Stack.Log = &Log;
        Stack.AdminPassword = password;
        Stack.SetProgramId(id);
        Stack.NetPort->BindAddress = address;
        Stack.NetPort->NetworkPort = port;
        Stack.OnMessageReceived = [this](TCommStackPacket* p) { Message(p); };
    }

    bool Open() { return Stack.NetPort->OpenServer(); }

    void Message(TCommStackPacket* p)
    {
        Messages.push_back(p->CommandName);
        if (p->CommandName == "ServerGetServerInfo") {
            TXMLFile info;
            info.AddNode("SERVER")->AddAttribute("SERVER_ID", Id);
            TCommStackPacket* answer = Stack.NewPacket();
            answer->CommandName = "ServerServerInfo";
            answer->Destination = p->Source;
            answer->XMLText = info.strGetAsText();
            answer->Send();
        } else if (p->CommandName == "ServerServerInfo" && p->XMLBody) {
            if (TXMLNode* node = p->XMLBody->GetNode("SERVER", false)) {
                if (TNetPortConnection* link = Stack.NetPort->FindPacketConnection(p)) {
                    Stack.NetPort->SetRemoteId(link, node->strGetAttributeValue("SERVER_ID", "0000"));
                    link->ReadServerInfoXML(node);
                }
            }
        }
        p->Handled = true;
    }

    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        for (std::uint32_t i = 0; i < Log.GetCount(); ++i) lines.push_back(Log.GetItem(i)->Text);
        return lines;
    }
    bool Logged(const std::string& line) const
    {
        for (const std::string& l : LogLines()) {
            if (l == line) return true;
        }
        return false;
    }
    std::vector<std::string> Keys() const
    {
        std::vector<std::string> keys;
        auto* list = Stack.NetPort->Connections;
        for (std::uint32_t i = 0; i < list->GetCount(); ++i) keys.push_back(list->GetItem(i)->GetName());
        return keys;
    }
    std::size_t Count(const std::string& command) const
    {
        std::size_t n = 0;
        for (const std::string& m : Messages) n += m == command ? 1 : 0;
        return n;
    }

    std::string Address;
    std::string Id;
    TBasicLog Log;
    TCommStack Stack;
    std::vector<std::string> Messages;  // commands passed on to the host
};

}  // namespace nettest
