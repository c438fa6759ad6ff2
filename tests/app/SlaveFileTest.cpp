// Slave settings files: a round trip keeps every setting and every port
// attribute, the container and FILE_ID checks refuse foreign files with
// their messages, missing or malformed values give defaults and loading goes
// on, an address held by another window is replaced, and the debug copies
// appear when their flag files exist.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <filesystem>
#include <fstream>
#include <string>

#include "SlaveTestSupport.h"
#include "components/Protector.h"
#include "components/Xmlnode.h"
#include "core/Definitions.h"
#include "core/DovraBase.h"
#include "support/TestDirectory.h"
#include "support/ScriptedDialogs.h"

using slavetest::OpenSlave;
using slavetest::TestServices;
using PI = TSlaveFrameModel::PortIndex;
namespace fs = std::filesystem;

namespace {

class SlaveFileFixture : public ::testing::Test {
protected:
    SlaveFileFixture()
    {
        area.show();
    }

    std::string File(const std::string& name) const { return (dir / name).string(); }

    // Seals a document as a slave settings file.
    void WriteContainer(const std::string& file, const std::string& text)
    {
        TProtector protector;
        protector.Key = TDefinitionBuffers().SlaveFileKey;
        protector.FileID = SlaveFileID;
        protector.UseFileID = true;
        protector.CompressData = true;
        protector.SaveToFile(file, text);
    }

    // A slave settings document: FILE_ID with the name, SETTINGS with the
    // values; with extension set, an EXTENSION_1 node of a Varix 200 whose
    // DO1 has the label "Kept" (the other EXTENSION_ nodes are missing).
    static std::string Document(const std::string& name,
                                const std::vector<std::pair<std::string, std::string>>& values,
                                bool extension = false)
    {
        TXMLFile document;
        document.AddNode("FILE_ID")->AddAttribute("NAME", name);
        TXMLNode* settings = document.AddNode("SETTINGS");
        for (const auto& [key, value] : values) settings->AddAttribute(key, value);
        if (extension) {
            TXMLNode* ext = settings->AddNode("EXTENSION_1");
            ext->AddAttribute("DEVICE_TYPE", "2");
            ext->AddNode("DO1")->AddAttribute("LABEL", "Kept");
        }
        return document.strGetAsText();
    }

    static std::string PortsText(TMDIChild* child)
    {
        std::string text;
        for (std::uint32_t f = 0; f < 4; ++f) {
            for (std::uint32_t i = 0; i < TSlaveFrameModel::PortCount; ++i) {
                TXMLNode node;
                node.Name = "P";
                child->Frame(f)->Port(i)->WriteXML(&node);
                text += node.strGetAsText();
            }
        }
        return text;
    }

    testsupport::TestDirectory tmp{"slavefile"};
    const fs::path& dir = tmp.Path();
    TestServices services{false};
    QMdiArea area;
};

TEST_F(SlaveFileFixture, RoundTripKeepsSettingsAndEveryPortAttribute)
{
    TMDIChild* a = OpenSlave(services, area, 1);
    a->SetExtensions("F1F");
    a->SetSlaveAddress(5);
    a->SetSlaveName("Pump house");
    a->SetConnectionType(2);
    a->Poller.UpdateTime.vSetFromSeconds(7);
    a->SafeModeType = 3;
    a->SafeModeTime.vSetFromSeconds(125);
    TSlaveFrame* base = a->Frame(0);
    base->Port(PI::AI1)->SetLabel("Level");
    base->Port(PI::AI1)->SetUnit("m");
    base->Port(PI::AI1)->SetMaxValue(12.5);
    base->Port(PI::AI1)->SetMinValue(-2.25);
    base->Port(PI::AI1)->SetHighAlarmValue(10);
    base->Port(PI::AI1)->SetLowAlarmValue(1.5);
    base->Port(PI::AI2)->SetADActive(true);
    base->Port(PI::AI2)->SetADInverted(true);
    base->Port(PI::DO2)->SetValue(1);
    base->Port(PI::DI3)->SetLabel("Door open");
    base->Port(PI::AO1)->SetValue(2000);
    a->Frame(1)->Port(PI::DO4)->SetLabel("Extension lamp");
    a->Frame(1)->Port(PI::AI2)->SetUnit("bar");

    ASSERT_TRUE(a->SaveSettingsToFile(File("a.vxk")));
    a->SetSlaveAddress(9);  // address 5 is free again for the window that loads the file
    TMDIChild* b = OpenSlave(services, area, 1);
    ASSERT_TRUE(b->LoadSettingsFromFile(File("a.vxk")));
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());

    EXPECT_EQ(b->Caption(), "Pump house");
    EXPECT_EQ(b->Poller.SlaveAddress, 5u);
    EXPECT_EQ(b->Poller.PortName, "ComPort3");
    EXPECT_EQ(b->Poller.UpdateTime.strGetTimeString(), "00:00:07");
    EXPECT_EQ(b->Poller.UpdateMode, TSlavePoller::ModeManual);
    EXPECT_EQ(b->SafeModeType, 3);
    EXPECT_EQ(b->SafeModeTime.strGetTimeString(), "00:02:05");
    EXPECT_EQ(b->Poller.Extensions, "1FF");
    // The places as the slave reports them, not compacted.
    EXPECT_EQ(b->Poller.BlockTypes, "F1F");
    EXPECT_EQ(b->Poller.ExtensionCount, 1u);
    EXPECT_EQ(PortsText(b), PortsText(a));
    EXPECT_NE(b->SlaveId, a->SlaveId);  // identifiers are not taken from a settings file
}

TEST_F(SlaveFileFixture, ForeignFilesAreRefusedWithTheirMessages)
{
    TMDIChild* child = OpenSlave(services, area, 1);
    {
        std::ofstream(File("plain.vxk")) << "not a container";
    }
    EXPECT_FALSE(child->LoadSettingsFromFile(File("plain.vxk")));
    WriteContainer(File("other.vxk"), Document("Fbztj_Rpgrr_MZ_Abnma_Bunz 1", {{"NAME", "Other"}}));
    EXPECT_FALSE(child->LoadSettingsFromFile(File("other.vxk")));
    EXPECT_EQ(testsupport::Dialogs().Texts("error"),
              (std::vector<std::string>{"File " + File("plain.vxk") + " is not valid Varix Settings File!",
                                        "File is not a valid settings file for this unit!"}));
    EXPECT_EQ(child->Caption(), "Varix 100 1");
}

TEST_F(SlaveFileFixture, MissingOrMalformedValuesGiveDefaultsAndLoadingGoesOn)
{
    TMDIChild* child = OpenSlave(services, area, 1);
    child->Poller.LostConnectionCount = 4;
    WriteContainer(File("odd.vxk"), Document("Fbztj_Rpgrr_MZ_Abnma_Bunz 0",
                                             {{"SLAVE_ADDRESS", "abc"},
                                              {"UPDATE_TIME", "00:00:00"},
                                              {"NAME", "Odd one"},
                                              {"EXTENSIONS", "Z1"},
                                              {"CONNECTION_TYPE", "9"},
                                              {"SAFE_MODE_TYPE", "x"},
                                              {"SAFE_MODE_TIME", "aa:bb:cc"},
                                              {"LOST_CONNECTION_time", "0"}},
                                             true));
    ASSERT_TRUE(child->LoadSettingsFromFile(File("odd.vxk")));
    EXPECT_EQ(child->Caption(), "Odd one");
    EXPECT_EQ(child->Poller.SlaveAddress, 1u);  // the lowest free address
    EXPECT_EQ(child->Poller.UpdateTime.u32GetSeconds(), 1u);
    EXPECT_EQ(child->Poller.Extensions, "1FF");
    EXPECT_EQ(child->Poller.PortName, "ComPort1");
    EXPECT_EQ(child->SafeModeType, 0);
    EXPECT_EQ(child->SafeModeTime.strGetTimeString(), "00:01:00");
    EXPECT_EQ(child->Poller.LostConnectionCount, 4u);
    EXPECT_EQ(child->Poller.LostConnectionTime, 1000u);
    EXPECT_EQ(child->Frame(1)->Port(PI::DO1)->Label, "Kept");
    EXPECT_EQ(child->Frame(0)->DeviceType, 1);
}

TEST_F(SlaveFileFixture, AddressHeldByAnotherWindowIsReplacedByTheLowestFree)
{
    TMDIChild* a = OpenSlave(services, area, 1);  // address 1
    a->SetSlaveAddress(7);
    ASSERT_TRUE(a->SaveSettingsToFile(File("seven.vxk")));
    TMDIChild* b = OpenSlave(services, area, 1);  // address 1
    ASSERT_EQ(b->Poller.SlaveAddress, 1u);
    ASSERT_TRUE(b->LoadSettingsFromFile(File("seven.vxk")));
    EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"Slave's address 7 is already in use!"});
    EXPECT_EQ(testsupport::Dialogs().Texts("information"), std::vector<std::string>{"Slave's address changed to 1!"});
    EXPECT_EQ(b->Poller.SlaveAddress, 1u);
    EXPECT_TRUE(services.IsSlaveAddressHeld(7));
    EXPECT_TRUE(services.IsSlaveAddressHeld(1));

    // Its own former address is kept without a word.
    testsupport::Dialogs().Clear();
    ASSERT_TRUE(b->SaveSettingsToFile(File("one.vxk")));
    ASSERT_TRUE(b->LoadSettingsFromFile(File("one.vxk")));
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
    EXPECT_EQ(b->Poller.SlaveAddress, 1u);
    EXPECT_EQ(services.addresses, (std::set<std::uint32_t>{1, 7}));
}

TEST_F(SlaveFileFixture, DebugCopiesAppearOnlyWhenTheFlagFilesExist)
{
    TMDIChild* child = OpenSlave(services, area, 1);
    EXPECT_EQ(child->ApplicationPath, DovraBase::GetApplicationPath());
    // The flag files go into a program directory of this test's own, where
    // no other test can see them.
    const fs::path program = dir / "program";
    fs::create_directories(program);
    child->ApplicationPath = program.string();
    const std::string saveFlag = (program / "Kestrovia_PC_Pro.cpp").string();
    const std::string loadFlag = (program / "Dovra_Varix_PC_Pro.cpp").string();

    ASSERT_TRUE(child->SaveSettingsToFile(File("plain.vxk")));
    ASSERT_TRUE(child->LoadSettingsFromFile(File("plain.vxk")));
    EXPECT_FALSE(fs::exists(File("plain.vxk.txt")));
    EXPECT_FALSE(fs::exists(File("plain.vxk.load.xml")));

    std::ofstream(saveFlag).put('\n');
    std::ofstream(loadFlag).put('\n');
    ASSERT_TRUE(child->SaveSettingsToFile(File("debug.vxk")));
    ASSERT_TRUE(child->LoadSettingsFromFile(File("debug.vxk")));
    ASSERT_TRUE(fs::exists(File("debug.vxk.txt")));
    ASSERT_TRUE(fs::exists(File("debug.vxk.load.xml")));
    std::ifstream copy(File("debug.vxk.txt"));
    const std::string text((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<FILE_ID>"), std::string::npos);
    EXPECT_NE(text.find("<NAME>Fbztj_Rpgrr_MZ_Abnma_Bunz 0</NAME>"), std::string::npos);
    EXPECT_NE(text.find("<EXTENSION_3>"), std::string::npos);
}

TEST_F(SlaveFileFixture, SaveToAnUnwritablePlaceSaysSo)
{
    TMDIChild* child = OpenSlave(services, area, 1);
    EXPECT_FALSE(child->SaveSettingsToFile(File("missing/dir/x.vxk")));
    EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"Failed to save slave settings!"});
}

}  // namespace
