#include "components/SelectTimeDialog.h"

#include <QApplication>
#include <QPointer>

#include "components/SelectTimeDialogWin.h"
#include "platform/Text.h"
#include "platform/OperatorDialogs.h"

bool TSelectTimeDialog::Execute()
{
    bool result = false;
    // The form lives only while it is shown. It is owned through a guarded
    // pointer: should its parent window go away meanwhile, it is not freed
    // twice.
    QPointer<TSelectTimeDialogForm> form = new TSelectTimeDialogForm(QApplication::activeWindow());
    form->SetData(TimeSelectionItems, &result, Time, MinTime_);
    form->setWindowTitle(platform::FromBytes(Caption));
    if (Left || Top) form->move(Left.value_or(0), Top.value_or(0));
    platform::PlaceDialog(*form);
    form->exec();
    if (form) {
        Time = form->Time();
        delete form;
    }
    return result;
}
