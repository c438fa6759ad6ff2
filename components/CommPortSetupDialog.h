#pragma once
// The serial port setup dialog component: shows TCommPortSetupDialogForm
// modally on a record of port settings. TCommPort::OpenSetupDialog sets the
// three pointers before each run.
#include "components/Commporttools.h"

class TCommPortSetupDialog {
public:
    TCommPortSetupDialog() = default;
    ~TCommPortSetupDialog() = default;
    TCommPortSetupDialog(const TCommPortSetupDialog&) = delete;
    TCommPortSetupDialog& operator=(const TCommPortSetupDialog&) = delete;

    // Creates the form, hands it the three pointers and a result flag that
    // starts false, shows it modally, frees it and returns the flag. Returns
    // false without showing anything when a pointer is missing.
    bool Execute();

    TCommPortSetup* Setup = nullptr;
    const TdSetupDialogItemSet* SetupDialogItems = nullptr;
    const TdBaudRateSet* ValidBaudRates = nullptr;
};
