#pragma once
// The route model: a route copies the value of a source port to a target
// port. The main window owns one route list; the route list editor adds,
// changes and removes routes and copies values in its handlers of the list's
// events; a slave window that closes has its routes removed.
//
// Each route sits in the list under its key: the source port's ID, "::" and
// the target port's ID. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/VarixPort.h"
#include "core/DynamicList.h"

class TXMLFile;

// One route. The ports are referred to, not owned.
class TVarixRouteObject {
public:
    TVarixRouteObject(TVarixPort* source, TVarixPort* target);
    ~TVarixRouteObject();
    TVarixRouteObject(const TVarixRouteObject&) = delete;
    TVarixRouteObject& operator=(const TVarixRouteObject&) = delete;

    TVarixPort* Source = nullptr;
    TVarixPort* Target = nullptr;

    // The key of the route with its current ports: "<source ID>::<target ID>".
    std::string GetKey() const;
};

using TDynamicRouteList = TDynamicList<TVarixRouteObject>;

class TVarixRouteObjectList {
public:
    using TRouteEvent = std::function<void(TVarixRouteObject* route)>;
    // The stored route (still with its old ports) and a route with the new ports.
    using TRouteChangeEvent = std::function<void(TVarixRouteObject* stored, TVarixRouteObject* changed)>;
    using TPortsChangedEvent = std::function<void(TVarixPortList* ports)>;

    TVarixRouteObjectList();
    ~TVarixRouteObjectList();
    TVarixRouteObjectList(const TVarixRouteObjectList&) = delete;
    TVarixRouteObjectList& operator=(const TVarixRouteObjectList&) = delete;

    // The key of a route between two ports.
    static std::string RouteKey(const TVarixPort* source, const TVarixPort* target);

    void AddRoute(TVarixPort* source, TVarixPort* target);
    // Removes the first route, in list order, whose source or target has the ID.
    void DeleteRoutesOfPort(const std::string& portId, bool notify);
    // Removes every route whose source or target has one of the IDs.
    void DeletePortRoutes(const std::vector<std::string>& portIds);
    void DeleteRouteAt(std::uint32_t index);
    void Clear();
    TVarixRouteObject* GetRoute(std::uint32_t index) const;
    std::uint32_t GetCount() const;
    // Gives the route at the index new ports; its item takes the new key.
    void ReplaceRoute(std::uint32_t index, TVarixPort* source, TVarixPort* target);
    // The item name (key) of the route at the index; empty when out of range.
    std::string GetRouteKey(std::uint32_t index) const;

    void SetSettingsNode(TXMLFile* settings);
    void ReadSettingsXML();

    // Fired before a route is removed.
    TRouteEvent OnRouteDeleted;
    // Fired after a route was added.
    TRouteEvent OnRouteAdded;
    // Fired before a route takes new ports.
    TRouteChangeEvent OnRouteChanged;
    // Fired by the slave windows with the ports whose values are to be copied
    // along routes; the list itself never fires it.
    TPortsChangedEvent OnPortsChanged;

    // Whether Clear fires OnRouteDeleted (1, the main window clears it at close).
    std::uint8_t Notify = 1;
    // The setting ROUTE FORCE_SEND_ROUTE_DATA.
    std::uint8_t ForceSendRouteData = 0;

    TDynamicRouteList* List() { return &List_; }

private:
    // Index of the first route whose source or target has the ID; -1 when none.
    std::int32_t FindRouteOfPort(const std::string& portId) const;
    // Fires OnRouteDeleted (when asked) and removes the route at the index.
    void RemoveAt(std::uint32_t index, bool notify);

    TDynamicRouteList List_;
    TXMLFile* Settings_ = nullptr;
};
