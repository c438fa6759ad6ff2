#pragma once
// The unit conversion editor: a tool window in which the operator sets how
// the analog and counter ports of one slave are scaled and labelled. One page
// per unit of the slave (the base unit and up to three extensions), each a
// TUnitConversionFrame on the matching slave frame.
//
// Created once at program start; closing only hides it. It is bound to one
// slave window at a time (the one shown, activated or asked from last) and
// refers to it without owning it; when that window closes the editor lets go
// of it and hides. Main thread only.
#include <QPointer>
#include <QWidget>
#include <array>
#include <string>

#include "app/SlaveUnitConversion.h"

class QTabWidget;
class TLed;
class THelpFileHandler;
class TMDIChild;
class TUnitConversionFrame;

class TUnitConversion : public QWidget, public TSlaveUnitConversion {
public:
    static constexpr const char* UnboundCaption = "Unit Conversion Setup";

    explicit TUnitConversion(QWidget* parent = nullptr);

    // ---- TSlaveUnitConversion ----
    void SetSlave(TMDIChild* slave) override;
    void UpdateView() override;
    bool IsShown() const override { return isVisible(); }
    void ShowEditor() override;
    void SlaveCaptionChanged(TMDIChild* slave) override;
    void SlaveClosed(TMDIChild* slave) override;

    void CloseButtonClick();
    void HelpLedLedClick();
    // "Use" of page n: the page's Use, then a local slave's update goes out
    // to the connected stations (whether the checks passed or not).
    void UseButtonClick(int page);

    TMDIChild* SlaveWindow() const { return SlaveWindow_; }
    // The main window's help texts (not owned).
    THelpFileHandler* HelpFileHandler = nullptr;

    QTabWidget* PageControl() const { return PageControl1_; }
    TUnitConversionFrame* Page(int index) const { return index >= 0 && index < 4 ? Ext_[index] : nullptr; }
    TLed* HelpLed() const { return HelpLed_; }
    std::string Caption() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<TMDIChild> SlaveWindow_;
    QTabWidget* PageControl1_;
    std::array<TUnitConversionFrame*, 4> Ext_{};
    TLed* HelpLed_;
    bool Placed_ = false;
};
