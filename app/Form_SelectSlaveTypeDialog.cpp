#include "app/Form_SelectSlaveTypeDialog.h"

#include <QApplication>
#include <QPushButton>
#include <QShowEvent>

#include "platform/OperatorDialogs.h"

namespace {

constexpr int kFormWidth = 344;
constexpr int kFormHeight = 108;

void SetBold(QPushButton* button, bool bold)
{
    QFont font = button->font();
    font.setBold(bold);
    button->setFont(font);
}

}  // namespace

TSelectSlaveTypeDialogForm::TSelectSlaveTypeDialogForm(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle("Choose Slave Type");

    auto makeButton = [this](const char* name, const char* caption, int x, int y, int w, int h) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(name);
        button->setGeometry(x, y, w, h);
        return button;
    };
    VX100Button = makeButton("VX100Button", "Varix 100", 8, 8, 104, 49);
    NB100Button = makeButton("NB100Button", "Nubra 100", 120, 8, 104, 49);
    OB100Button = makeButton("OB100Button", "   Ombra", 232, 8, 104, 49);
    Button4 = makeButton("Button4", "OK", 180, 71, 75, 27);
    Button5 = makeButton("Button5", "Cancel", 261, 71, 75, 27);
    Button4->setDefault(true);
    // A type button only chooses: Enter after a click on it presses OK, not
    // the same type again.
    for (QPushButton* type : {VX100Button, NB100Button, OB100Button}) type->setAutoDefault(false);

    connect(VX100Button, &QPushButton::clicked, this, [this] { VX100ButtonClick(); });
    connect(NB100Button, &QPushButton::clicked, this, [this] { NB100ButtonClick(); });
    connect(OB100Button, &QPushButton::clicked, this, [this] { OB100ButtonClick(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });

    // Fixed at the designed size.
    setFixedSize(kFormWidth, kFormHeight);
    SelectType(1);
}

std::uint8_t TSelectSlaveTypeDialogForm::Execute()
{
    Accepted = 0;
    platform::KeepDialogInFront(*this);
    exec();
    return Accepted;
}

void TSelectSlaveTypeDialogForm::SelectType(std::uint8_t type)
{
    SlaveType = type;
    if (type != 1 && type != 4 && type != 5) return;
    SetBold(VX100Button, type == 1);
    SetBold(NB100Button, type == 4);
    SetBold(OB100Button, type == 5);
}

void TSelectSlaveTypeDialogForm::VX100ButtonClick() { SelectType(1); }

void TSelectSlaveTypeDialogForm::NB100ButtonClick() { SelectType(4); }

void TSelectSlaveTypeDialogForm::OB100ButtonClick() { SelectType(5); }

void TSelectSlaveTypeDialogForm::Button4Click()
{
    Accepted = 1;
    accept();
}

void TSelectSlaveTypeDialogForm::Button5Click() { reject(); }

void TSelectSlaveTypeDialogForm::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        QWidget* owner = QApplication::activeWindow();
        if (owner && owner != this) move(owner->frameGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}
