#include "components/SelectDirDialog.h"

#include <QApplication>
#include <QPointer>

#include "components/SelectDirDialogWin.h"
#include "platform/Text.h"
#include "platform/OperatorDialogs.h"

bool TSelectDirDialog::Execute()
{
    // The form lives only while it is shown; the guarded pointer keeps it
    // from being freed twice should its parent window go away meanwhile.
    QPointer<TSelectDirForm> form = new TSelectDirForm(QApplication::activeWindow());
    if (!InitialDir.empty()) form->vSetInitialDir(InitialDir);
    form->setWindowTitle(platform::FromBytes(Caption));
    platform::PlaceDialog(*form);
    form->exec();
    bool result = false;
    if (form) {
        result = form->Result();
        if (form->ChosenDir()) Dir = *form->ChosenDir();
        delete form;
    }
    return result;
}
