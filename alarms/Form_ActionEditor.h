#pragma once
// The action editor: the modal dialog in which the operator builds or
// changes one action item (the event with its time, slave or port, the
// action with its output port, program, e-mail or pop-up). It edits a copy
// of the item's editable fields (TActionEditorLogic) and writes it back only
// after a valid Ok. Double-clicking a placeholder label inserts it into the
// program parameters or the e-mail message at the caret. Main thread only.
#include <QDialog>
#include <array>
#include <functional>
#include <string>

#include "alarms/ActionEditor.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TActionItem;

class TActionEditorForm : public QDialog {
public:
    explicit TActionEditorForm(QWidget* parent = nullptr);
    ~TActionEditorForm() override;

    // Clears the working record and refills the selectors from the lists.
    void FillSelectors();
    // Refills the slave and port selectors from the lists, keeping the
    // working record: for slave windows that came or went meanwhile.
    void RefillLists();
    // Edits the item modally; true (and the item's edited fields replaced)
    // when the operator confirmed with a valid Ok. The item's ID and its
    // other fields are left alone.
    bool EditActionItem(TActionItem* item);
    // The controls brought in line with the working record.
    void UpdateControls();

    // ---- the form's handlers ----
    void EventTriggerTypeSelectClick();
    void ActionTimeTypeSelectClick();
    void SlaveSelectClick();
    void DigitalInputPortSelectClick();
    void AnalogInputPortSelectClick();
    void ActionTypeSelectClick();
    void DigitalOutputPortSelectClick();
    void PopUpMessageTypeSelectClick();
    void ActionTimeButtonClick();
    void BrowseProgramButtonClick();
    void LabelDblClicked(QLabel* label);
    bool ValidateInput();
    void OkButtonClick();
    void CancelButtonClick();

    // ---- parts ----
    QComboBox* EventTriggerTypeSelect() const { return EventTriggerTypeSelect_; }
    QComboBox* ActionTimeTypeSelect() const { return ActionTimeTypeSelect_; }
    QComboBox* SlaveSelect() const { return SlaveSelect_; }
    QComboBox* DigitalInputPortSelect() const { return DigitalInputPortSelect_; }
    QComboBox* AnalogInputPortSelect() const { return AnalogInputPortSelect_; }
    QComboBox* ActionTypeSelect() const { return ActionTypeSelect_; }
    QComboBox* DigitalOutputPortSelect() const { return DigitalOutputPortSelect_; }
    QComboBox* PopUpMessageTypeSelect() const { return PopUpMessageTypeSelect_; }
    QPushButton* ActionTimeButton() const { return ActionTimeButton_; }
    QLineEdit* ProgramNameEdit() const { return ProgramNameEdit_; }
    QPlainTextEdit* ProgramParametersMemo() const { return ProgramParametersMemo_; }
    QLineEdit* EMailSubjectEdit() const { return EMailSubjectEdit_; }
    QPlainTextEdit* EMailMessageMemo() const { return EMailMessageMemo_; }
    QLineEdit* EMailReceiverAddressEdit() const { return EMailReceiverAddressEdit_; }
    QPlainTextEdit* PopUpMessageTextMemo() const { return PopUpMessageTextMemo_; }
    QLabel* PlaceholderLabel(int index) const { return PlaceholderLabels_[static_cast<std::size_t>(index)]; }
    QPushButton* OkButton() const { return OkButton_; }
    QPushButton* CancelButton() const { return CancelButton_; }
    // What a selector shows: its chosen entry, else its prompt.
    static std::string SelectorText(const QComboBox* selector);

    // ---- fields ----
    TActionEditorLogic Logic;
    bool Result = false;

    // The time dialog (hours and minutes); true when confirmed. Tests replace it.
    std::function<bool(TTimeValue& time)> SelectTime;
    // The open-file dialog: the chosen file, empty on Cancel. Tests replace it.
    std::function<std::string()> BrowseProgram;

private:
    void BuildControls();
    void FillChoices();
    void ShowView(const TActionEditorView& view);
    void CopyText(std::string& field, const std::string& text);

    QLabel* EventTriggerTypeLabel_;
    QComboBox* EventTriggerTypeSelect_;
    QLabel* ActionTimeTypeLabel_;
    QComboBox* ActionTimeTypeSelect_;
    QLabel* ActionTimeLabel_;
    QPushButton* ActionTimeButton_;
    QLabel* SlaveSelectLabel_;
    QComboBox* SlaveSelect_;
    QLabel* DigitalInputPortLabel_;
    QComboBox* DigitalInputPortSelect_;
    QLabel* AnalogInputPortLabel_;
    QComboBox* AnalogInputPortSelect_;
    QLabel* ActionTypeLabel_;
    QComboBox* ActionTypeSelect_;
    QLabel* DigitalOutputPortLabel_;
    QComboBox* DigitalOutputPortSelect_;
    QLabel* ProgramNameLabel_;
    QLineEdit* ProgramNameEdit_;
    QPushButton* BrowseProgramButton_;
    QLabel* ProgramParametersLabel_;
    QPlainTextEdit* ProgramParametersMemo_;
    QLabel* EMailSubjectLabel_;
    QLineEdit* EMailSubjectEdit_;
    QLabel* EMailMessageLabel_;
    QPlainTextEdit* EMailMessageMemo_;
    QLabel* EMailReceiverAddressLabel_;
    QLineEdit* EMailReceiverAddressEdit_;
    QLabel* PopUpMessageTypeLabel_;
    QComboBox* PopUpMessageTypeSelect_;
    QLabel* PopUpMessageTextLabel_;
    QPlainTextEdit* PopUpMessageTextMemo_;
    std::array<QLabel*, 7> PlaceholderLabels_{};
    QPushButton* OkButton_;
    QPushButton* CancelButton_;
    // Set while the controls are being filled, so their change handlers
    // do not write back what they are given.
    bool Filling_ = false;
    // The form's width for the action type shown (its contents' width once
    // they scroll on a small screen).
    int FormWidth_ = TActionEditorLogic::NarrowWidth;
};
