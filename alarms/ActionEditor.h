#pragma once
// What the action editor does, without its controls: the working copy of one
// action item's editable fields, the effect of each selector, the state every
// control is to show (TActionEditorView), the insertion of placeholders into
// the program parameters or the e-mail message, and the check run by Ok.
//
// Selector indices are those of the drop-downs: the event trigger, time and
// action type selectors list codes 1 and up (index i is code i + 1), the
// pop-up type selector codes 0 to 2, the slave and port selectors the
// entries offered (TakeOffers) in list order. Index -1 is "nothing chosen".
//
// The slave and port selectors offer a copy of the lists taken when they are
// filled, and a choice is kept by slave ID and port ID: slave windows that
// come and go while the editor is open never shift a choice onto another
// window or port. A choice whose slave went away is refused by the check.
// Main thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "alarms/ActionItem.h"
#include "app/VarixPort.h"
#include "core/DynamicList.h"

class TMDIChild;

// The state of the editor's controls as the working record asks for it.
struct TActionEditorView {
    // Selected indices; -1 shows the selector's prompt.
    int EventTriggerTypeIndex = -1;
    int ActionTimeTypeIndex = -1;
    int SlaveIndex = -1;
    int DigitalInputPortIndex = -1;
    int AnalogInputPortIndex = -1;
    int ActionTypeIndex = -1;
    int DigitalOutputPortIndex = -1;
    int PopupMessageTypeIndex = -1;

    bool ActionTimeEnabled = false;  // time type selector, time button and their labels
    bool SlaveEnabled = false;
    bool DigitalInputPortEnabled = false;
    bool AnalogInputPortEnabled = false;
    bool ActionTypeEnabled = false;
    bool DigitalOutputPortEnabled = false;
    bool ProgramNameEnabled = true;

    bool ProgramVisible = false;  // action type 4
    bool EMailVisible = false;    // action type 5
    bool PopupVisible = false;    // action type 6

    std::string ActionTimeCaption;
    int Width = 297;
    // Enabled state of the placeholder labels, in TActionEditorLogic::Placeholders order.
    std::array<bool, 7> PlaceholderEnabled{};
};

// One entry of a slave or port selector.
struct TActionEditorChoice {
    std::string Id;       // slave ID or port ID
    std::string SlaveId;  // the slave the entry belongs to
    std::string Text;     // as shown: slave name or full port name
};
using TActionEditorChoices = std::vector<TActionEditorChoice>;

class TActionEditorLogic {
public:
    using TSlaveWindowList = TDynamicList<TMDIChild>;

    static constexpr int NarrowWidth = 297;
    static constexpr int WideWidth = 830;
    // The caption of the time button while no time type is chosen.
    static constexpr const char* NoTimeCaption = "HH:MM:SS";
    // Shown in the program name while it is disabled (and so taken into it).
    static constexpr const char* BrowseProgramText = "Browse program...";
    // The placeholder labels, in their order on the form.
    static constexpr std::array<const char*, 7> Placeholders{
        "$SlaveName", "$Date", "$Time", "$PortName", "$PortValue", "$SlaveAlarmType", "$PortAlarmType"};

    // The lists offered (not owned; null while the action list has not handed them over).
    TSlaveWindowList* SlaveList = nullptr;
    TVarixPortList* DigitalInputPorts = nullptr;
    TVarixPortList* AnalogInputPorts = nullptr;
    TVarixPortList* InputPorts = nullptr;
    TVarixPortList* DigitalOutputPorts = nullptr;

    // What the slave and port selectors offer, taken from the lists by TakeOffers.
    TActionEditorChoices OfferedSlaves;
    TActionEditorChoices OfferedDigitalInputs;
    TActionEditorChoices OfferedAnalogInputs;
    TActionEditorChoices OfferedDigitalOutputs;

    // The record being edited and the time button's caption.
    TActionItemData Data;
    std::string ActionTimeCaption = NoTimeCaption;
    // Outcome of the last check.
    bool Valid = false;

    // Working record cleared; then the controls' state.
    void Clear();
    // The slave and port entries offered, taken from the lists as they are now.
    void TakeOffers();
    // Takes the item's editable fields and its time as the button's caption.
    void Load(const TActionItemData& item);
    // Writes the working record's fields into the item.
    void Store(TActionItemData& item) const;

    // ---- selectors ----
    void SelectEventTriggerType(int index);
    void SelectActionTimeType(int index);
    void SelectSlave(int index);
    void SelectDigitalInputPort(int index);
    void SelectAnalogInputPort(int index);
    void SelectActionType(int index);
    void SelectDigitalOutputPort(int index);
    void SelectPopupMessageType(int index);
    // The time dialog confirmed a time.
    void SetActionTime(const TTimeValue& time);

    // The controls' state. Also takes "Browse program..." into the program
    // name while the program name is disabled, as its edit does.
    TActionEditorView UpdateControls();

    // Inserts a placeholder at the caret (a character position, clamped to
    // the text) of the e-mail message (action type 5) or the program
    // parameters (action type 4). Returns the caret after the inserted text,
    // or -1 when the action type takes no placeholder.
    int InsertPlaceholder(const std::string& placeholder, int caret);

    // The check of Ok: the first failing check's text, empty when valid.
    // A readable time caption is taken into the action time on the way.
    std::string ValidateInput();

private:
    bool IsSlaveOpen(const std::string& slaveId) const;
    static bool IsListed(const TVarixPortList* list, const std::string& portId);
    static int ChoiceIndexOf(const TActionEditorChoices& choices, const std::string& id);
    static const TActionEditorChoice* ChoiceAt(const TActionEditorChoices& choices, int index);
    void ClearIds();
};
