#include "components/CommPortSetupDialogWin.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QShowEvent>

#include "platform/Text.h"

namespace {

constexpr int kBoxWidth = 185;
constexpr int kBoxHeight = 53;

QComboBox* MakeList(QGroupBox* box, const QStringList& items)
{
    auto* list = new QComboBox(box);
    list->setGeometry(8, 20, kBoxWidth - 16, 24);
    list->addItems(items);
    list->setEnabled(false);
    return list;
}

}  // namespace

TCommPortSetupDialogForm::TCommPortSetupDialogForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("CommPort Setup Dialog"));
    setFixedSize(265, 339);

    // The six group boxes stand in one column on the left.
    auto makeBox = [this](const char* caption, int row) {
        auto* box = new QGroupBox(QString::fromLatin1(caption), this);
        box->setGeometry(4, 4 + row * (kBoxHeight + 2), kBoxWidth, kBoxHeight);
        return box;
    };
    GroupBox1 = makeBox("Port", 0);
    QStringList ports;
    for (int n = 1; n <= 16; ++n) ports << QStringLiteral("COM%1").arg(n);
    PortList = MakeList(GroupBox1, ports);

    GroupBox2 = makeBox("Baud Rate", 1);
    BaudRateList = MakeList(GroupBox2, {});

    GroupBox3 = makeBox("Data Byte Size", 2);
    ByteSizeList = MakeList(GroupBox3, {"4", "5", "6", "7", "8"});

    GroupBox4 = makeBox("Stop Bits", 3);
    StopBitsList = MakeList(GroupBox4, {"1", "1.5", "2"});

    GroupBox6 = makeBox("Parity Bits", 4);
    ParityBitsList = MakeList(GroupBox6, {"None", "Odd", "Even", "Mark", "Space"});

    GroupBox5 = makeBox("Flow Control", 5);
    FlowControlList = MakeList(GroupBox5, {"None", "Hardware", "Software", "Xon/Xoff"});

    // Right-hand column behind the buttons, beside the last two boxes.
    Panel1 = new QWidget(this);
    Panel1->setGeometry(kBoxWidth + 8, 4 + 4 * (kBoxHeight + 2), 265 - kBoxWidth - 12,
                        2 * kBoxHeight + 2);
    OkButton = new QPushButton(QStringLiteral("Ok"), Panel1);
    OkButton->setGeometry(4, 12, Panel1->width() - 8, 26);
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), Panel1);
    CancelButton->setGeometry(4, 60, Panel1->width() - 8, 26);

    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

void TCommPortSetupDialogForm::SetPortTitle(const std::string& port)
{
    setWindowTitle(port.empty() ? QStringLiteral("CommPort Setup Dialog")
                                : QStringLiteral("CommPort Setup Dialog - ") + QString::fromStdString(port));
}

void TCommPortSetupDialogForm::SetData(TCommPortSetup* setup, const TdSetupDialogItemSet* items,
                                       const TdBaudRateSet* validBaudRates, bool* result)
{
    setup_ = setup;
    items_ = items;
    validBaudRates_ = validBaudRates;
    result_ = result;
}

void TCommPortSetupDialogForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TCommPortSetupDialogForm::FormShow()
{
    if (!setup_ || !items_ || !validBaudRates_) return;

    PortList->setEnabled(items_->Contains(sdiCOMPORT));
    BaudRateList->setEnabled(items_->Contains(sdiBAUDRATE));
    ByteSizeList->setEnabled(items_->Contains(sdiBYTESIZE));
    StopBitsList->setEnabled(items_->Contains(sdiSTOPBITS));
    FlowControlList->setEnabled(items_->Contains(sdiFLOWCONTROL));
    ParityBitsList->setEnabled(items_->Contains(sdiPARITYBITS));

    BaudRateList->clear();
    for (int rate = br1200; rate <= br256000; ++rate) {
        if (validBaudRates_->Contains(static_cast<TdBaudRate>(rate))) {
            BaudRateList->addItem(platform::FromBytes(strGetBaudRateText(static_cast<std::uint8_t>(rate))));
        }
    }

    PortList->setCurrentIndex(static_cast<int>(u32ComPortToNumber(setup_->ComPort)) - 1);
    // No entry is selected when the record's rate is not offered.
    BaudRateList->setCurrentIndex(
        BaudRateList->findText(platform::FromBytes(strGetBaudRateText(setup_->BaudRate)), Qt::MatchExactly));
    ParityBitsList->setCurrentIndex(static_cast<int>(u32ParityBitsToValue(setup_->ParityBits)));
    StopBitsList->setCurrentIndex(static_cast<int>(u32StopBitsToValue(setup_->StopBits)));
    ByteSizeList->setCurrentIndex(static_cast<int>(u32ByteSizeToValue(setup_->ByteSize)) - 4);
    FlowControlList->setCurrentIndex(static_cast<int>(u32FlowControlToValue(setup_->FlowControl)));
}

void TCommPortSetupDialogForm::OkButtonClick()
{
    if (setup_) {
        const auto index = [](const QComboBox* list) {
            return static_cast<std::uint32_t>(list->currentIndex() < 0 ? 0 : list->currentIndex());
        };
        if (PortList->currentIndex() >= 0) setup_->ComPort = tdNumberToComPort(index(PortList) + 1);
        // Without a selected rate (the record's rate is not offered) the
        // record keeps its rate.
        if (BaudRateList->currentIndex() >= 0) {
            bool ok = false;
            const unsigned rate = BaudRateList->currentText().toUInt(&ok);
            if (ok) setup_->BaudRate = tdValueToBaudRate(rate);
        }
        if (StopBitsList->currentIndex() >= 0) setup_->StopBits = tdValueToStopBits(index(StopBitsList));
        if (ParityBitsList->currentIndex() >= 0)
            setup_->ParityBits = tdValueToParityBits(index(ParityBitsList));
        if (ByteSizeList->currentIndex() >= 0) setup_->ByteSize = tdValueToByteSize(index(ByteSizeList) + 4);
        if (FlowControlList->currentIndex() >= 0) {
            // "Xon/Xoff" is software flow control under its other name.
            const std::uint32_t flow = index(FlowControlList);
            setup_->FlowControl = flow == 3 ? fcSoftware : tdValueToFlowControl(flow);
        }
    }
    if (result_) *result_ = true;
    done(1);
}

void TCommPortSetupDialogForm::CancelButtonClick()
{
    if (result_) *result_ = false;
    done(2);
}
