#pragma once
// What a slave window uses of the main window: the communication stack, the
// route list, the program settings document, the list of slave and port IDs
// in use, the slave addresses in use, the program identifier and master
// address, and the traffic tracker. The main window implements it; tests
// host slave windows with an implementation of their own.
#include <cstdint>
#include <string>
#include <vector>

#include "app/SlaveFrameModel.h"

class TCommStack;
class TSafeModeSettingsForm;
class TSlaveUnitConversion;
class TVarixRouteObjectList;
class TXMLFile;

class TMainWindowServices {
public:
    virtual ~TMainWindowServices() = default;

    // The one communication stack; null while there is none.
    virtual TCommStack* GetCommStack() = 0;
    // The route list of the station; null while there is none.
    virtual TVarixRouteObjectList* GetRouteList() = 0;
    // The program settings document (Settings.dat); null while there is none.
    virtual TXMLFile* GetSettingsDocument() = 0;
    // Every slave identifier and port ID in use, shared by all slave windows.
    virtual TSharedIdList* GetSharedIdList() = 0;
    // The station's 4-character program identifier.
    virtual std::string GetProgramId() const = 0;
    // This master's radio address.
    virtual std::uint32_t GetMasterAddress() const = 0;

    // The radio addresses in use by the local slave windows and the master,
    // kept as a set: registering an address held already changes nothing,
    // releasing one that is not held changes nothing.
    virtual bool IsSlaveAddressHeld(std::uint32_t address) const = 0;
    virtual void RegisterSlaveAddress(std::uint32_t address) = 0;
    virtual void ReleaseSlaveAddress(std::uint32_t address) = 0;
    // The lowest address from 1 that is not held.
    virtual std::uint32_t LowestFreeSlaveAddress() const = 0;

    // One line of the traffic tracker: kind 0 received, 1 sent, 2 error,
    // any other a plain line.
    virtual void AddTrackerLine(const std::string& text, std::uint8_t kind) = 0;
    // One line of the station's action log (the e-mail console and the
    // station's log, where the alarm actions note what they did).
    virtual void AddActionLogLine(const std::string&) {}

    // The unit conversion editor; null while there is none.
    virtual TSlaveUnitConversion* GetUnitConversion() { return nullptr; }

    // The safe-mode settings dialog; null while there is none.
    virtual TSafeModeSettingsForm* GetSafeModeSettingsForm() { return nullptr; }
};
