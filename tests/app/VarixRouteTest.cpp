// The route model: keys, adding, replacing and removing routes with their
// events, and the settings flag.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/VarixPort.h"
#include "app/VarixRoute.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"

namespace {

// Ports of two slaves: an input feeding outputs.
struct VarixRoute : ::testing::Test {
    TVarixPort In1, In2, Out1, Out2, Out3;
    TVarixRouteObjectList Routes;
    std::vector<std::string> Events;

    void SetUp() override
    {
        In1.ID = "SLAVEAAA0001";
        In2.ID = "SLAVEAAA0002";
        Out1.ID = "SLAVEBBB0001";
        Out2.ID = "SLAVEBBB0002";
        Out3.ID = "SLAVECCC0003";
        Routes.OnRouteAdded = [this](TVarixRouteObject* r) { Events.push_back("added " + r->GetKey()); };
        Routes.OnRouteDeleted = [this](TVarixRouteObject* r) { Events.push_back("deleted " + r->GetKey()); };
        Routes.OnRouteChanged = [this](TVarixRouteObject* stored, TVarixRouteObject* changed) {
            Events.push_back("changed " + stored->GetKey() + " to " + changed->GetKey());
        };
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(Events);
        return taken;
    }
    std::vector<std::string> Keys() const
    {
        std::vector<std::string> keys;
        for (std::uint32_t i = 0; i < Routes.GetCount(); ++i) keys.push_back(Routes.GetRouteKey(i));
        return keys;
    }
};

using Texts = std::vector<std::string>;

}  // namespace

TEST_F(VarixRoute, KeyIsSourceIdTwoColonsTargetId)
{
    Routes.AddRoute(&In1, &Out1);
    ASSERT_EQ(Routes.GetCount(), 1u);
    EXPECT_EQ(Routes.GetRouteKey(0), "SLAVEAAA0001::SLAVEBBB0001");
    EXPECT_EQ(Routes.GetRoute(0)->Source, &In1);
    EXPECT_EQ(Routes.GetRoute(0)->Target, &Out1);
    EXPECT_EQ(Routes.GetRoute(1), nullptr);
    EXPECT_EQ(Take(), (Texts{"added SLAVEAAA0001::SLAVEBBB0001"}));
}

TEST_F(VarixRoute, AddDeleteAndClearFireTheirEvents)
{
    Routes.AddRoute(&In1, &Out1);
    Routes.AddRoute(&In1, &Out1);  // the same pair twice gives two routes
    Routes.AddRoute(&In2, &Out2);
    Routes.AddRoute(&In2, &Out3);
    EXPECT_EQ(Routes.GetCount(), 4u);
    Take();

    Routes.DeleteRouteAt(4);  // equal to the count: nothing
    EXPECT_EQ(Take(), Texts{});
    EXPECT_EQ(Routes.GetCount(), 4u);

    Routes.DeleteRouteAt(0);
    EXPECT_EQ(Take(), (Texts{"deleted SLAVEAAA0001::SLAVEBBB0001"}));
    EXPECT_EQ(Keys(), (Texts{"SLAVEAAA0001::SLAVEBBB0001", "SLAVEAAA0002::SLAVEBBB0002", "SLAVEAAA0002::SLAVECCC0003"}));

    Routes.DeleteRoutesOfPort("SLAVEAAA0002", false);  // one route, silently
    EXPECT_EQ(Take(), Texts{});
    EXPECT_EQ(Keys(), (Texts{"SLAVEAAA0001::SLAVEBBB0001", "SLAVEAAA0002::SLAVECCC0003"}));

    Routes.DeleteRoutesOfPort("SLAVECCC0003", true);  // found as a target
    EXPECT_EQ(Take(), (Texts{"deleted SLAVEAAA0002::SLAVECCC0003"}));
    Routes.DeleteRoutesOfPort("NOSUCHPORT00", true);
    EXPECT_EQ(Take(), Texts{});

    Routes.AddRoute(&In2, &Out2);
    Take();
    Routes.Clear();
    EXPECT_EQ(Take(), (Texts{"deleted SLAVEAAA0001::SLAVEBBB0001", "deleted SLAVEAAA0002::SLAVEBBB0002"}));
    EXPECT_EQ(Routes.GetCount(), 0u);

    Routes.AddRoute(&In1, &Out1);
    Routes.AddRoute(&In2, &Out2);
    Take();
    Routes.Notify = 0;
    Routes.Clear();
    EXPECT_EQ(Take(), Texts{});
    EXPECT_EQ(Routes.GetCount(), 0u);
}

// A slave window whose input feeds two outputs closes: both routes go, and no
// route refers to a port of that window any more.
TEST_F(VarixRoute, SourceFeedingTwoTargetsLosesBothRoutes)
{
    Routes.AddRoute(&In1, &Out1);
    Routes.AddRoute(&In2, &Out2);
    Routes.AddRoute(&In1, &Out3);
    Take();
    Routes.DeletePortRoutes({In1.ID});
    EXPECT_EQ(Take(), (Texts{"deleted SLAVEAAA0001::SLAVEBBB0001", "deleted SLAVEAAA0001::SLAVECCC0003"}));
    EXPECT_EQ(Keys(), (Texts{"SLAVEAAA0002::SLAVEBBB0002"}));

    Routes.DeletePortRoutes({In2.ID, Out1.ID, "UNKNOWN00000"});
    EXPECT_EQ(Routes.GetCount(), 0u);
}

// A replaced route takes the key of its new ports, so removing the ports'
// routes afterwards finds it and ends.
TEST_F(VarixRoute, ReplaceRenamesTheRouteAndLaterRemovalEnds)
{
    Routes.AddRoute(&In1, &Out1);
    Routes.AddRoute(&In2, &Out2);
    Take();
    TVarixRouteObject* route = Routes.GetRoute(0);
    Routes.ReplaceRoute(0, &In2, &Out3);
    EXPECT_EQ(Take(), (Texts{"changed SLAVEAAA0001::SLAVEBBB0001 to SLAVEAAA0002::SLAVECCC0003"}));
    EXPECT_EQ(Routes.GetRoute(0), route);
    EXPECT_EQ(route->Source, &In2);
    EXPECT_EQ(route->Target, &Out3);
    EXPECT_EQ(Keys(), (Texts{"SLAVEAAA0002::SLAVECCC0003", "SLAVEAAA0002::SLAVEBBB0002"}));

    Routes.ReplaceRoute(5, &In1, &Out1);  // out of range: nothing
    EXPECT_EQ(Take(), Texts{});

    Routes.DeletePortRoutes({In2.ID});
    EXPECT_EQ(Take(), (Texts{"deleted SLAVEAAA0002::SLAVECCC0003", "deleted SLAVEAAA0002::SLAVEBBB0002"}));
    EXPECT_EQ(Routes.GetCount(), 0u);
}

// Even a port whose ID changed after its route was added (a slave file read
// with its stored IDs) has its routes removed.
TEST_F(VarixRoute, RemovalDoesNotDependOnStaleKeys)
{
    Routes.AddRoute(&In1, &Out1);
    In1.ID = "SLAVEAAA9999";
    Routes.DeletePortRoutes({"SLAVEAAA9999"});
    EXPECT_EQ(Routes.GetCount(), 0u);
}

// A handler that removes other routes while one is being deleted cannot make
// the list delete the wrong route or loop.
TEST_F(VarixRoute, DeleteHandlerThatChangesTheList)
{
    Routes.AddRoute(&In1, &Out1);
    Routes.AddRoute(&In2, &Out2);
    Routes.AddRoute(&In1, &Out3);
    bool nested = false;
    Routes.OnRouteDeleted = [&](TVarixRouteObject*) {
        if (!nested) {
            nested = true;
            Routes.DeleteRouteAt(0);  // deletes the same route first
        }
    };
    Routes.DeletePortRoutes({In1.ID});
    EXPECT_EQ(Keys(), (Texts{"SLAVEAAA0002::SLAVEBBB0002"}));

    // Clear with a handler that removes a route itself: every route is
    // reported once and the list ends empty.
    Routes.AddRoute(&In1, &Out1);
    Routes.AddRoute(&In2, &Out3);
    Texts reported;
    Routes.OnRouteDeleted = [&](TVarixRouteObject* r) {
        reported.push_back(r->GetKey());
        if (reported.size() == 1) Routes.DeleteRouteAt(0);
    };
    Routes.Clear();
    EXPECT_EQ(Routes.GetCount(), 0u);
    EXPECT_EQ(reported, (Texts{"SLAVEAAA0002::SLAVEBBB0002", "SLAVEAAA0002::SLAVEBBB0002",
                               "SLAVEAAA0001::SLAVEBBB0001", "SLAVEAAA0002::SLAVECCC0003"}));
}

TEST(RouteSettings, ForceSendRouteDataFromTheSettingsDocument)
{
    TVarixRouteObjectList routes;
    TXMLFile settings;
    routes.SetSettingsNode(&settings);  // no ROUTE node
    EXPECT_EQ(routes.ForceSendRouteData, 0);
    EXPECT_EQ(settings.u32GetNodeCount(), 0u);  // not created by the lookup

    settings.AddNode("ROUTE")->AddAttribute("FORCE_SEND_ROUTE_DATA", "1");
    routes.ReadSettingsXML();
    EXPECT_EQ(routes.ForceSendRouteData, 1);

    // Settings applied again without the node: back to the default.
    settings.Clear();
    routes.ReadSettingsXML();
    EXPECT_EQ(routes.ForceSendRouteData, 0);

    settings.AddNode("ROUTE")->AddAttribute("FORCE_SEND_ROUTE_DATA", "7");
    routes.ReadSettingsXML();
    EXPECT_EQ(routes.ForceSendRouteData, 1);

    settings.Clear();
    settings.AddNode("ROUTE")->AddAttribute("FORCE_SEND_ROUTE_DATA", "0");
    routes.ReadSettingsXML();
    EXPECT_EQ(routes.ForceSendRouteData, 0);

    settings.Clear();
    settings.AddNode("ROUTE")->AddAttribute("FORCE_SEND_ROUTE_DATA", "many");
    routes.ReadSettingsXML();
    EXPECT_EQ(routes.ForceSendRouteData, 0);
}
