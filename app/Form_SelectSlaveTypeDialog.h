#pragma once
// The slave type dialog: the operator picks the device type of a new slave
// with one of three type buttons, then OK or Cancel. The chosen type's button
// shows its caption in bold.
//
// The dialog lives for the whole run and keeps its selection between uses:
// it opens with the type chosen last (Varix 100 at the first use), and type
// buttons pressed before a Cancel still change the selection.
#include <QDialog>
#include <cstdint>

class QPushButton;
class QShowEvent;

class TSelectSlaveTypeDialogForm : public QDialog {
public:
    explicit TSelectSlaveTypeDialogForm(QWidget* parent = nullptr);

    // Clears Accepted, shows the dialog modally and returns Accepted: 1 when
    // it was left with OK. The chosen type is then in SlaveType.
    std::uint8_t Execute();

    // SlaveType := type. For 1, 4 or 5 that type's button becomes bold and
    // the other two regular; any other value changes only SlaveType.
    void SelectType(std::uint8_t type);

    void VX100ButtonClick();  // Varix 100, type 1
    void NB100ButtonClick();  // Nubra 100, type 4
    void OB100ButtonClick();  // Ombra, type 5
    // OK: Accepted := 1, the dialog closes.
    void Button4Click();
    // Cancel: the dialog closes.
    void Button5Click();

    std::uint8_t SlaveType = 1;
    std::uint8_t Accepted = 0;

    QPushButton* VX100Button;
    QPushButton* NB100Button;
    QPushButton* OB100Button;
    QPushButton* Button4;
    QPushButton* Button5;

protected:
    // Centres the dialog on the window that was active when it opened (the
    // main window).
    void showEvent(QShowEvent* event) override;
};
