#include "components/CommPortSetupDialog.h"

#include <QApplication>

#include "components/CommPortSetupDialogWin.h"
#include "platform/OperatorDialogs.h"

bool TCommPortSetupDialog::Execute()
{
    if (!Setup || !SetupDialogItems || !ValidBaudRates) return false;
    bool result = false;
    // Centred on the main form when there is one.
    TCommPortSetupDialogForm form(QApplication::activeWindow());
    form.SetData(Setup, SetupDialogItems, ValidBaudRates, &result);
    form.SetPortTitle(PortTitle);
    platform::PlaceDialog(form);
    form.exec();
    return result;
}
