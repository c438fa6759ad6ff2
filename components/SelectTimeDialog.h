#pragma once
// Time selection dialog component: lets the operator choose a time of day or
// a duration as hours, minutes and seconds, never below a minimum time.
//
// The caller puts the starting value into Time, calls Execute and reads Time
// back when it returns true. Which fields are offered, the caption, the
// minimum and the dialog's screen position can be set before.
#include <cstdint>
#include <optional>
#include <string>

#include "components/Commporttools.h"
#include "core/ValueTypes.h"

enum TdTimeSelectionItem : std::uint8_t { tsiHOUR, tsiMIN, tsiSEC };
using TdTimeSelectionItems = TdSet<TdTimeSelectionItem>;

class TSelectTimeDialog {
public:
    TSelectTimeDialog() = default;
    ~TSelectTimeDialog() = default;
    TSelectTimeDialog(const TSelectTimeDialog&) = delete;
    TSelectTimeDialog& operator=(const TSelectTimeDialog&) = delete;

    // Shows the form modally on Time. Time takes the form's time whichever
    // button closed it (so a time below the minimum comes back raised);
    // true when the operator chose Set.
    bool Execute();

    // The value shown and returned; 00:00:00 at first.
    TTimeValue Time;
    // The fields the form shows; all three at first.
    TdTimeSelectionItems TimeSelectionItems{tsiHOUR, tsiMIN, tsiSEC};
    std::string Caption = "Select time";
    // Screen position of the dialog's top-left corner; when neither is set
    // the dialog is centred on the active window.
    std::optional<int> Left;
    std::optional<int> Top;

    // The minimum time, field by field through the clamping setters (seconds
    // and minutes at most 59, hours at most 23).
    void vSetMinSecs(std::uint32_t seconds) { MinTime_.vSetSeconds(seconds); }
    void vSetMinMins(std::uint32_t minutes) { MinTime_.vSetMinutes(minutes); }
    void vSetMinHours(std::uint32_t hours) { MinTime_.vSetHours(hours); }
    std::uint32_t u32GetMinSecs() const { return MinTime_.Seconds; }
    std::uint32_t u32GetMinMins() const { return MinTime_.Minutes; }
    std::uint32_t u32GetMinHours() const { return MinTime_.Hours; }
    TTimeValue MinTime() const { return MinTime_; }

private:
    TTimeValue MinTime_;
};
