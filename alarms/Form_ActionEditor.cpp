#include "alarms/Form_ActionEditor.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>

#include "alarms/ActionItem.h"
#include "app/Slave.h"
#include "components/SelectTimeDialog.h"
#include "core/DovraDialogs.h"
#include "core/NameTables.h"
#include "platform/Text.h"
#include "platform/OperatorDialogs.h"
#include "platform/WindowPlacement.h"

namespace {

using platform::FromBytes;
using platform::ToBytes;

constexpr int kHeight = 430;
constexpr int kRight = 300;  // left edge of the program, e-mail and pop-up fields

// A label that reports a double click.
class TPlaceholderLabel : public QLabel {
public:
    TPlaceholderLabel(const QString& text, QWidget* parent, std::function<void(QLabel*)> onDoubleClick)
        : QLabel(text, parent), onDoubleClick_(std::move(onDoubleClick))
    {
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        QLabel::mouseDoubleClickEvent(event);
        if (onDoubleClick_) onDoubleClick_(this);
    }

private:
    std::function<void(QLabel*)> onDoubleClick_;
};

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int x, int y, int w = 270)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(x, y, w, 16);
    return label;
}

QComboBox* MakeSelect(QWidget* parent, const char* name, int x, int y, int w = 281)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setGeometry(x, y, w, 22);
    return box;
}

void SetItems(QComboBox* box, const std::vector<std::string>& items, const char* prompt)
{
    box->clear();
    for (const std::string& item : items) box->addItem(FromBytes(item));
    box->setPlaceholderText(prompt);
    box->setCurrentIndex(-1);
}

void ShowSelection(QComboBox* box, int index, const char* prompt)
{
    box->setPlaceholderText(prompt);
    box->setCurrentIndex(index < box->count() ? index : -1);
}

template <std::size_t N>
std::vector<std::string> CodeTexts(const char (&table)[N][64], std::size_t first)
{
    std::vector<std::string> texts;
    for (std::size_t code = first; code < N; ++code) texts.push_back(GetNameTableText(table, code));
    return texts;
}

void SetPlainText(QPlainTextEdit* memo, const std::string& text)
{
    if (ToBytes(memo->toPlainText()) != text) memo->setPlainText(FromBytes(text));
}

void SetLineText(QLineEdit* edit, const std::string& text)
{
    if (ToBytes(edit->text()) != text) edit->setText(FromBytes(text));
}

}  // namespace

TActionEditorForm::TActionEditorForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("ActionEditorForm");
    setWindowTitle("Action Editor");
    setModal(true);
    BuildControls();
    SelectTime = [](TTimeValue& time) {
        TSelectTimeDialog dialog;
        dialog.TimeSelectionItems = TdTimeSelectionItems{tsiHOUR, tsiMIN};
        dialog.Time = time;
        if (!dialog.Execute()) return false;
        time = dialog.Time;
        return true;
    };
    BrowseProgram = [this] {
        return platform::OpenFileName("Browse program", "", "Programs (*)");
    };
    FillSelectors();
    setFixedSize(FormWidth_, kHeight);
}

TActionEditorForm::~TActionEditorForm() = default;

void TActionEditorForm::BuildControls()
{
    EventTriggerTypeLabel_ = MakeLabel(this, "EventTriggerTypeLabel", "Event Trigger Type", 8, 8);
    EventTriggerTypeSelect_ = MakeSelect(this, "EventTriggerTypeSelect", 8, 24);
    ActionTimeTypeLabel_ = MakeLabel(this, "ActionTimeTypeLabel", "Time Type", 8, 52, 150);
    ActionTimeTypeSelect_ = MakeSelect(this, "ActionTimeTypeSelect", 8, 68, 160);
    ActionTimeLabel_ = MakeLabel(this, "ActionTimeLabel", "Time", 176, 52, 100);
    ActionTimeButton_ = new QPushButton(TActionEditorLogic::NoTimeCaption, this);
    ActionTimeButton_->setObjectName("ActionTimeButton");
    ActionTimeButton_->setGeometry(176, 67, 113, 24);
    SlaveSelectLabel_ = MakeLabel(this, "SlaveSelectLabel", "Slaves", 8, 96);
    SlaveSelect_ = MakeSelect(this, "SlaveSelect", 8, 112);
    DigitalInputPortLabel_ = MakeLabel(this, "DigitalInputPortLabel", "Digital Input Ports", 8, 140);
    DigitalInputPortSelect_ = MakeSelect(this, "DigitalInputPortSelect", 8, 156);
    AnalogInputPortLabel_ = MakeLabel(this, "AnalogInputPortLabel", "Analog Input Ports", 8, 184);
    AnalogInputPortSelect_ = MakeSelect(this, "AnalogInputPortSelect", 8, 200);
    ActionTypeLabel_ = MakeLabel(this, "ActionTypeLabel", "Action", 8, 228);
    ActionTypeSelect_ = MakeSelect(this, "ActionTypeSelect", 8, 244);
    DigitalOutputPortLabel_ = MakeLabel(this, "DigitalOutputPortLabel", "Digital Output Ports", 8, 272);
    DigitalOutputPortSelect_ = MakeSelect(this, "DigitalOutputPortSelect", 8, 288);

    // Placeholder labels, bold, in three rows under the selectors.
    static constexpr std::array<const char*, 7> names{"SlaveNameLabel", "DateLabel",           "TimeLabel",
                                                      "PortNameLabel",  "PortValueLabel",      "SlaveAlarmTypeLabel",
                                                      "PortAlarmTypeLabel"};
    static constexpr std::array<QPoint, 7> places{QPoint(8, 322),  QPoint(120, 322), QPoint(190, 322),
                                                  QPoint(8, 342),  QPoint(120, 342), QPoint(8, 362),
                                                  QPoint(150, 362)};
    for (std::size_t i = 0; i < PlaceholderLabels_.size(); ++i) {
        auto* label = new TPlaceholderLabel(TActionEditorLogic::Placeholders[i], this,
                                            [this](QLabel* l) { LabelDblClicked(l); });
        label->setObjectName(names[i]);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        label->move(places[i]);
        label->adjustSize();
        PlaceholderLabels_[i] = label;
    }

    OkButton_ = new QPushButton("Ok", this);
    OkButton_->setObjectName("OkButton");
    OkButton_->setGeometry(8, 394, 75, 25);
    OkButton_->setDefault(true);
    CancelButton_ = new QPushButton("Cancel", this);
    CancelButton_->setObjectName("CancelButton");
    CancelButton_->setGeometry(91, 394, 75, 25);

    ProgramNameLabel_ = MakeLabel(this, "ProgramNameLabel", "Program Name", kRight, 8);
    ProgramNameEdit_ = new QLineEdit(this);
    ProgramNameEdit_->setObjectName("ProgramNameEdit");
    ProgramNameEdit_->setGeometry(kRight, 24, 430, 22);
    BrowseProgramButton_ = new QPushButton("Browse...", this);
    BrowseProgramButton_->setObjectName("BrowseProgramButton");
    BrowseProgramButton_->setGeometry(kRight + 438, 23, 82, 24);
    ProgramParametersLabel_ = MakeLabel(this, "ProgramParametersLabel", "Program Parameters", kRight, 52);
    ProgramParametersMemo_ = new QPlainTextEdit(this);
    ProgramParametersMemo_->setObjectName("ProgramParametersMemo");
    ProgramParametersMemo_->setGeometry(kRight, 68, 520, 120);

    EMailSubjectLabel_ = MakeLabel(this, "EMailSubjectLabel", "EMail Subject", kRight, 8);
    EMailSubjectEdit_ = new QLineEdit(this);
    EMailSubjectEdit_->setObjectName("EMailSubjectEdit");
    EMailSubjectEdit_->setGeometry(kRight, 24, 520, 22);
    EMailMessageLabel_ = MakeLabel(this, "EMailMessageLabel", "EMail Message", kRight, 52);
    EMailMessageMemo_ = new QPlainTextEdit(this);
    EMailMessageMemo_->setObjectName("EMailMessageMemo");
    EMailMessageMemo_->setGeometry(kRight, 68, 520, 250);
    EMailReceiverAddressLabel_ = MakeLabel(this, "EMailReceiverAddressLabel", "EMail Receiver Address", kRight, 326);
    EMailReceiverAddressEdit_ = new QLineEdit(this);
    EMailReceiverAddressEdit_->setObjectName("EMailReceiverAddressEdit");
    EMailReceiverAddressEdit_->setGeometry(kRight, 342, 520, 22);

    PopUpMessageTypeLabel_ = MakeLabel(this, "PopUpMessageTypeLabel", "Popup Message Type", kRight, 8);
    PopUpMessageTypeSelect_ = MakeSelect(this, "PopUpMessageTypeSelect", kRight, 24, 200);
    PopUpMessageTextLabel_ = MakeLabel(this, "PopUpMessageTextLabel", "Popup Message Text", kRight, 52);
    PopUpMessageTextMemo_ = new QPlainTextEdit(this);
    PopUpMessageTextMemo_->setObjectName("PopUpMessageTextMemo");
    PopUpMessageTextMemo_->setGeometry(kRight, 68, 520, 250);

    // Tab moves on to the next control, as in the one-line boxes, instead of
    // typing a TAB that would keep the focus in the text.
    for (QPlainTextEdit* memo : {ProgramParametersMemo_, EMailMessageMemo_, PopUpMessageTextMemo_})
        memo->setTabChangesFocus(true);

    connect(EventTriggerTypeSelect_, &QComboBox::activated, this, [this] { EventTriggerTypeSelectClick(); });
    connect(ActionTimeTypeSelect_, &QComboBox::activated, this, [this] { ActionTimeTypeSelectClick(); });
    connect(SlaveSelect_, &QComboBox::activated, this, [this] { SlaveSelectClick(); });
    connect(DigitalInputPortSelect_, &QComboBox::activated, this, [this] { DigitalInputPortSelectClick(); });
    connect(AnalogInputPortSelect_, &QComboBox::activated, this, [this] { AnalogInputPortSelectClick(); });
    connect(ActionTypeSelect_, &QComboBox::activated, this, [this] { ActionTypeSelectClick(); });
    connect(DigitalOutputPortSelect_, &QComboBox::activated, this, [this] { DigitalOutputPortSelectClick(); });
    connect(PopUpMessageTypeSelect_, &QComboBox::activated, this, [this] { PopUpMessageTypeSelectClick(); });
    connect(ActionTimeButton_, &QPushButton::clicked, this, [this] { ActionTimeButtonClick(); });
    connect(BrowseProgramButton_, &QPushButton::clicked, this, [this] { BrowseProgramButtonClick(); });
    connect(OkButton_, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(CancelButton_, &QPushButton::clicked, this, [this] { CancelButtonClick(); });

    connect(ProgramNameEdit_, &QLineEdit::textChanged, this,
            [this](const QString& t) { CopyText(Logic.Data.ProgramName, platform::ToFileName(t)); });
    connect(EMailSubjectEdit_, &QLineEdit::textChanged, this,
            [this](const QString& t) { CopyText(Logic.Data.EMailSubject, ToBytes(t)); });
    connect(EMailReceiverAddressEdit_, &QLineEdit::textChanged, this,
            [this](const QString& t) { CopyText(Logic.Data.EMailReceiverAddress, ToBytes(t)); });
    connect(ProgramParametersMemo_, &QPlainTextEdit::textChanged, this, [this] {
        CopyText(Logic.Data.ProgramParameters, ToBytes(ProgramParametersMemo_->toPlainText()));
    });
    connect(EMailMessageMemo_, &QPlainTextEdit::textChanged, this,
            [this] { CopyText(Logic.Data.EMailMessage, ToBytes(EMailMessageMemo_->toPlainText())); });
    connect(PopUpMessageTextMemo_, &QPlainTextEdit::textChanged, this,
            [this] { CopyText(Logic.Data.PopupMessageText, ToBytes(PopUpMessageTextMemo_->toPlainText())); });
}

void TActionEditorForm::CopyText(std::string& field, const std::string& text)
{
    if (!Filling_) field = text;
}

std::string TActionEditorForm::SelectorText(const QComboBox* selector)
{
    return ToBytes(selector->currentIndex() >= 0 ? selector->currentText() : selector->placeholderText());
}

void TActionEditorForm::FillSelectors()
{
    Filling_ = true;
    Logic.Clear();
    SetItems(EventTriggerTypeSelect_, CodeTexts(ActionTriggerNames, 1), "Select event trigger type...");
    SetItems(ActionTimeTypeSelect_, CodeTexts(ActionTimeNames, 1), "Select time type...");
    SetItems(ActionTypeSelect_, CodeTexts(ActionTypeNames, 1), "Select action type...");
    FillChoices();
    ProgramNameEdit_->clear();
    ProgramParametersMemo_->clear();
    EMailSubjectEdit_->clear();
    EMailMessageMemo_->clear();
    EMailReceiverAddressEdit_->clear();
    PopUpMessageTextMemo_->clear();
    SetItems(PopUpMessageTypeSelect_, CodeTexts(PopUpMessageTypeNames, 0), "Select message type...");
    Filling_ = false;
    UpdateControls();
}

void TActionEditorForm::FillChoices()
{
    Logic.TakeOffers();
    auto texts = [](const TActionEditorChoices& choices) {
        std::vector<std::string> result;
        for (const TActionEditorChoice& choice : choices) result.push_back(choice.Text);
        return result;
    };
    SetItems(DigitalInputPortSelect_, texts(Logic.OfferedDigitalInputs), "Select Port...");
    SetItems(AnalogInputPortSelect_, texts(Logic.OfferedAnalogInputs), "Select Port...");
    SetItems(DigitalOutputPortSelect_, texts(Logic.OfferedDigitalOutputs), "Select Port...");
    SetItems(SlaveSelect_, texts(Logic.OfferedSlaves), "Select Slave...");
}

void TActionEditorForm::RefillLists()
{
    Filling_ = true;
    FillChoices();
    Filling_ = false;
    // The choices are kept by ID: each selector finds its entry again, or
    // shows its prompt when the entry went.
    UpdateControls();
}

bool TActionEditorForm::EditActionItem(TActionItem* item)
{
    if (!item) return false;
    FillSelectors();
    Logic.Load(*item);
    UpdateControls();
    Result = false;
    platform::KeepDialogInFront(*this);
    exec();
    if (Result) Logic.Store(*item);
    return Result;
}

void TActionEditorForm::UpdateControls()
{
    ShowView(Logic.UpdateControls());
}

void TActionEditorForm::ShowView(const TActionEditorView& v)
{
    Filling_ = true;
    ShowSelection(EventTriggerTypeSelect_, v.EventTriggerTypeIndex, "Select event trigger type...");
    ShowSelection(ActionTimeTypeSelect_, v.ActionTimeTypeIndex, "Select time type...");
    ShowSelection(ActionTypeSelect_, v.ActionTypeIndex, "Select action type...");
    ShowSelection(DigitalOutputPortSelect_, v.DigitalOutputPortIndex, "Select Port...");
    ShowSelection(SlaveSelect_, v.SlaveIndex, "Select slave...");
    ShowSelection(DigitalInputPortSelect_, v.DigitalInputPortIndex, "Select Port...");
    ShowSelection(AnalogInputPortSelect_, v.AnalogInputPortIndex, "Select Port...");
    if (v.PopupVisible) ShowSelection(PopUpMessageTypeSelect_, v.PopupMessageTypeIndex, "Select message type...");

    for (QWidget* w : std::initializer_list<QWidget*>{DigitalInputPortSelect_, DigitalInputPortLabel_})
        w->setEnabled(v.DigitalInputPortEnabled);
    for (QWidget* w : std::initializer_list<QWidget*>{AnalogInputPortSelect_, AnalogInputPortLabel_})
        w->setEnabled(v.AnalogInputPortEnabled);
    for (QWidget* w : std::initializer_list<QWidget*>{ActionTimeTypeSelect_, ActionTimeTypeLabel_, ActionTimeButton_,
                                                      ActionTimeLabel_})
        w->setEnabled(v.ActionTimeEnabled);
    ActionTimeButton_->setText(FromBytes(v.ActionTimeCaption));
    SlaveSelect_->setEnabled(v.SlaveEnabled);
    SlaveSelectLabel_->setEnabled(v.SlaveEnabled);
    ActionTypeSelect_->setEnabled(v.ActionTypeEnabled);
    ActionTypeLabel_->setEnabled(v.ActionTypeEnabled);
    DigitalOutputPortSelect_->setEnabled(v.DigitalOutputPortEnabled);
    DigitalOutputPortLabel_->setEnabled(v.DigitalOutputPortEnabled);
    ProgramNameEdit_->setEnabled(v.ProgramNameEnabled);
    ProgramNameLabel_->setEnabled(v.ProgramNameEnabled);

    // A program is named by the bytes of its path.
    if (platform::ToFileName(ProgramNameEdit_->text()) != Logic.Data.ProgramName)
        ProgramNameEdit_->setText(platform::FromFileName(Logic.Data.ProgramName));
    SetPlainText(ProgramParametersMemo_, Logic.Data.ProgramParameters);
    SetLineText(EMailSubjectEdit_, Logic.Data.EMailSubject);
    SetPlainText(EMailMessageMemo_, Logic.Data.EMailMessage);
    SetLineText(EMailReceiverAddressEdit_, Logic.Data.EMailReceiverAddress);
    SetPlainText(PopUpMessageTextMemo_, Logic.Data.PopupMessageText);

    for (QWidget* w : std::initializer_list<QWidget*>{ProgramNameLabel_, ProgramNameEdit_, BrowseProgramButton_,
                                                      ProgramParametersLabel_, ProgramParametersMemo_})
        w->setVisible(v.ProgramVisible);
    for (QWidget* w : std::initializer_list<QWidget*>{EMailSubjectLabel_, EMailSubjectEdit_, EMailMessageLabel_,
                                                      EMailMessageMemo_, EMailReceiverAddressLabel_,
                                                      EMailReceiverAddressEdit_})
        w->setVisible(v.EMailVisible);
    for (QWidget* w : std::initializer_list<QWidget*>{PopUpMessageTypeLabel_, PopUpMessageTypeSelect_,
                                                      PopUpMessageTextLabel_, PopUpMessageTextMemo_})
        w->setVisible(v.PopupVisible);
    for (std::size_t i = 0; i < PlaceholderLabels_.size(); ++i) PlaceholderLabels_[i]->setEnabled(v.PlaceholderEnabled[i]);

    if (FormWidth_ != v.Width) {
        FormWidth_ = v.Width;
        platform::SetFormSize(*this, QSize(v.Width, kHeight));
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
        if (isVisible()) platform::FitToScreen(*this);
    }
    Filling_ = false;
}

void TActionEditorForm::EventTriggerTypeSelectClick()
{
    Logic.SelectEventTriggerType(EventTriggerTypeSelect_->currentIndex());
    UpdateControls();
}

void TActionEditorForm::ActionTimeTypeSelectClick()
{
    Logic.SelectActionTimeType(ActionTimeTypeSelect_->currentIndex());
    UpdateControls();
}

void TActionEditorForm::SlaveSelectClick()
{
    Logic.SelectSlave(SlaveSelect_->currentIndex());
    ActionTypeSelect_->setCurrentIndex(-1);
    UpdateControls();
}

void TActionEditorForm::DigitalInputPortSelectClick()
{
    Logic.SelectDigitalInputPort(DigitalInputPortSelect_->currentIndex());
    UpdateControls();
}

void TActionEditorForm::AnalogInputPortSelectClick()
{
    Logic.SelectAnalogInputPort(AnalogInputPortSelect_->currentIndex());
    UpdateControls();
}

void TActionEditorForm::ActionTypeSelectClick()
{
    Logic.SelectActionType(ActionTypeSelect_->currentIndex());
    DigitalOutputPortSelect_->setCurrentIndex(-1);
    UpdateControls();
}

void TActionEditorForm::DigitalOutputPortSelectClick()
{
    Logic.SelectDigitalOutputPort(DigitalOutputPortSelect_->currentIndex());
}

void TActionEditorForm::PopUpMessageTypeSelectClick()
{
    Logic.SelectPopupMessageType(PopUpMessageTypeSelect_->currentIndex());
}

void TActionEditorForm::ActionTimeButtonClick()
{
    TTimeValue time = Logic.Data.ActionTime;
    if (SelectTime && SelectTime(time)) Logic.SetActionTime(time);
    UpdateControls();
}

void TActionEditorForm::BrowseProgramButtonClick()
{
    const std::string name = BrowseProgram ? BrowseProgram() : std::string();
    if (!name.empty()) ProgramNameEdit_->setText(platform::FromFileName(name));
}

void TActionEditorForm::LabelDblClicked(QLabel* label)
{
    if (!label) return;
    QPlainTextEdit* memo = Logic.Data.ActionType == 5   ? EMailMessageMemo_
                           : Logic.Data.ActionType == 4 ? ProgramParametersMemo_
                                                        : nullptr;
    if (!memo) return;
    const int caret = Logic.InsertPlaceholder(ToBytes(label->text()), memo->textCursor().position());
    if (caret < 0) return;
    UpdateControls();
    QTextCursor cursor = memo->textCursor();
    cursor.setPosition(std::min(caret, static_cast<int>(memo->toPlainText().size())));
    memo->setTextCursor(cursor);
}

bool TActionEditorForm::ValidateInput()
{
    const std::string error = Logic.ValidateInput();
    if (!error.empty()) DovraBase::ShowErrorMessage(error);
    return Logic.Valid;
}

void TActionEditorForm::OkButtonClick()
{
    Result = ValidateInput();
    if (Result) accept();
}

void TActionEditorForm::CancelButtonClick()
{
    Result = false;
    reject();
}
