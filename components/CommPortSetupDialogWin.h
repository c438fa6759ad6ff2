#pragma once
// The form of the serial port setup dialog: the operator picks the COM port,
// baud rate, data byte size, stop bits, parity and flow control of a port.
//
// The form edits a TCommPortSetup record it is given by pointer. Lists whose
// item is not in the set of enabled items stay disabled but still show the
// current value. OK writes the selections into the record and sets the
// result flag; Cancel and the window's close button leave both untouched.
#include <QDialog>
#include <string>

#include "components/Commporttools.h"

class QComboBox;
class QGroupBox;
class QPushButton;
class QWidget;

class TCommPortSetupDialogForm : public QDialog {
public:
    explicit TCommPortSetupDialogForm(QWidget* parent = nullptr);

    // The data the form edits; all four must be set before it is shown.
    void SetData(TCommPortSetup* setup, const TdSetupDialogItemSet* items,
                 const TdBaudRateSet* validBaudRates, bool* result);

    // The caption names the port the dialog sets:
    // "CommPort Setup Dialog - ComPort2"; empty: the plain caption.
    void SetPortTitle(const std::string& port);

    // Enables the lists, fills the baud rate list and selects the record's
    // values. Runs when the form is shown; tests may call it directly.
    void FormShow();
    // Writes the selections into the record, sets the result flag, closes.
    void OkButtonClick();
    // Clears the result flag and closes.
    void CancelButtonClick();

    QGroupBox* GroupBox1;
    QComboBox* PortList;
    QGroupBox* GroupBox2;
    QComboBox* BaudRateList;
    QGroupBox* GroupBox3;
    QComboBox* ByteSizeList;
    QGroupBox* GroupBox4;
    QComboBox* StopBitsList;
    QGroupBox* GroupBox5;
    QComboBox* FlowControlList;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    QGroupBox* GroupBox6;
    QComboBox* ParityBitsList;
    QWidget* Panel1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TCommPortSetup* setup_ = nullptr;
    const TdSetupDialogItemSet* items_ = nullptr;
    const TdBaudRateSet* validBaudRates_ = nullptr;
    bool* result_ = nullptr;
};
