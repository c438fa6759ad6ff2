// The main window's slave registry on its own, over slave windows hosted
// without a main window: which window a peer's message may reach, which
// mirrors go with a peer, which windows poll through a port, and removing
// one of two windows that carry one identifier.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/Slave.h"
#include "app/SlaveTestSupport.h"
#include "mainwindow/SlaveRegistry.h"

namespace {

// Two local windows (ComPort1, ComPort2) of this station ("A1B2"), and
// mirrors: two of the peer "C3D4", reached at two addresses, the first
// listed by its owner on ComPort2; one of the station "E5F6".
class RegistryFixture {
public:
    RegistryFixture() : services(false), registry(list, addresses)
    {
        list.SetDeleteData(false);
        L1 = Local(0);
        L2 = Local(1);
        M1 = Mirror("127.0.0.2", "C3D40001", 1);
        M2 = Mirror("127.0.0.3", "C3D40002", 0);
        M3 = Mirror("127.0.0.4", "E5F60001", 0);
    }
    // The MDI area frees the windows without closing them.
    ~RegistryFixture() = default;

    std::string Name(const TMDIChild* child) const
    {
        const std::pair<const TMDIChild*, const char*> names[] = {{L1, "L1"}, {L2, "L2"}, {M1, "M1"}, {M2, "M2"}, {M3, "M3"}};
        for (const auto& [window, name] : names)
            if (window == child) return name;
        return "?";
    }

    slavetest::TestServices services;
    QMdiArea area;
    TSlaveList list{"SlaveList"};
    TSIDList addresses;
    TSlaveRegistry registry;
    TMDIChild *L1 = nullptr, *L2 = nullptr, *M1 = nullptr, *M2 = nullptr, *M3 = nullptr;

private:
    TMDIChild* Local(std::uint8_t connection)
    {
        TMDIChild* child = slavetest::OpenSlave(services, area, 1, connection);
        registry.Add(child);
        return child;
    }
    TMDIChild* Mirror(const std::string& address, const std::string& slaveId, std::uint8_t connection)
    {
        TMDIChild* child = slavetest::OpenSlave(services, area, 1, connection);
        child->SetRemote(true);
        child->RemoteAddress = address;
        child->SlaveId = slaveId;
        registry.Add(child);
        return child;
    }
};

struct LookupCase {
    const char* name;
    std::function<std::vector<TMDIChild*>(RegistryFixture&)> query;
    std::vector<std::string> expected;
};
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

std::vector<TMDIChild*> One(TMDIChild* child) { return child ? std::vector<TMDIChild*>{child} : std::vector<TMDIChild*>{}; }

class RegistryLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(RegistryLookup, FindsWhatTheCaseNames)
{
    RegistryFixture f;
    std::vector<std::string> found;
    for (TMDIChild* child : GetParam().query(f)) found.push_back(f.Name(child));
    EXPECT_EQ(found, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Slaves, RegistryLookup,
    ::testing::Values(
        // A peer's message reaches only its own mirror.
        LookupCase{"MirrorAtItsAddress", [](RegistryFixture& f) { return One(f.registry.MirrorOf("C3D40001", "127.0.0.2")); }, {"M1"}},
        LookupCase{"MirrorOfAnotherAddressIsNotTheSenders",
                   [](RegistryFixture& f) { return One(f.registry.MirrorOf("C3D40001", "127.0.0.3")); }, {}},
        LookupCase{"LocalWindowIsNoPeersMirror",
                   [](RegistryFixture& f) { return One(f.registry.MirrorOf(f.L1->SlaveId, f.L1->RemoteAddress)); }, {}},
        // A remote read or write reaches only a local window.
        LookupCase{"LocalByIdentifier", [](RegistryFixture& f) { return One(f.registry.LocalSlave(f.L2->SlaveId)); }, {"L2"}},
        LookupCase{"MirrorIsNoLocalSlave", [](RegistryFixture& f) { return One(f.registry.LocalSlave("C3D40001")); }, {}},
        LookupCase{"MirrorsAtOneAddress", [](RegistryFixture& f) { return f.registry.MirrorsAt("127.0.0.3"); }, {"M2"}},
        // A peer's mirrors: by the address its link came from, or by its
        // program ID on the mirror's identifier (the peer reached at another
        // address); never a local window, even under this station's own ID.
        LookupCase{"PeerByAddressAndProgramId",
                   [](RegistryFixture& f) { return f.registry.MirrorsOfPeer("127.0.0.2", "C3D4"); }, {"M1", "M2"}},
        LookupCase{"PeerWithoutProgramIdByAddressOnly",
                   [](RegistryFixture& f) { return f.registry.MirrorsOfPeer("127.0.0.4", "0000"); }, {"M3"}},
        LookupCase{"PeerUnderOurOwnProgramIdTakesNoLocalWindow",
                   [](RegistryFixture& f) { return f.registry.MirrorsOfPeer("127.0.0.9", "A1B2"); }, {}},
        // A port's windows: the local ones; a mirror whose owner polls
        // through a port of that name is not on ours.
        LookupCase{"LocalWindowsOnAPort", [](RegistryFixture& f) { return f.registry.LocalSlavesOn("ComPort2"); }, {"L2"}},
        LookupCase{"NoWindowOnAnUnusedPort", [](RegistryFixture& f) { return f.registry.LocalSlavesOn("ComPort8"); }, {}}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

// Two windows listed under one identifier (a workspace may hold it twice):
// removing a window takes its own entry, the other stays found under the
// identifier; removing by identifier takes the first.
TEST(SlaveRegistry, RemovingAWindowTakesItsOwnEntryOfASharedIdentifier)
{
    RegistryFixture f;
    f.M2->SlaveId = f.L1->SlaveId;
    f.list.Clear();
    for (TMDIChild* child : {f.L1, f.L2, f.M2}) f.registry.Add(child);
    EXPECT_EQ(f.registry.CountLocal(), 2);
    EXPECT_TRUE(f.registry.Remove(f.L1));
    EXPECT_EQ(f.registry.Find(f.M2->SlaveId), f.M2);
    EXPECT_FALSE(f.registry.Remove(f.L1));
    EXPECT_EQ(f.registry.CountLocal(), 1);
    EXPECT_TRUE(f.registry.Remove(f.M2->SlaveId));
    EXPECT_EQ(f.registry.Windows(), std::vector<TMDIChild*>{f.L2});
}

}  // namespace
