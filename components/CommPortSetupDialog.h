#pragma once
// The serial port setup dialog component: shows TCommPortSetupDialogForm
// modally on a record of port settings. TCommPort::OpenSetupDialog sets the
// three pointers before each run. Execute is virtual (and defined with the
// widgets) so that the serial port, in the Qt Core library, calls the dialog
// without linking the widget code.
#include <string>

#include "components/Commporttools.h"

class TCommPortSetupDialog {
public:
    TCommPortSetupDialog() = default;
    virtual ~TCommPortSetupDialog() = default;
    TCommPortSetupDialog(const TCommPortSetupDialog&) = delete;
    TCommPortSetupDialog& operator=(const TCommPortSetupDialog&) = delete;

    // Creates the form, hands it the three pointers and a result flag that
    // starts false, shows it modally, frees it and returns the flag. Returns
    // false without showing anything when a pointer is missing.
    virtual bool Execute();

    // The port the dialog sets ("ComPort2"), shown in its caption; empty:
    // the plain caption.
    std::string PortTitle;
    TCommPortSetup* Setup = nullptr;
    const TdSetupDialogItemSet* SetupDialogItems = nullptr;
    const TdBaudRateSet* ValidBaudRates = nullptr;
};
