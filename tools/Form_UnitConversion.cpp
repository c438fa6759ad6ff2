#include "tools/Form_UnitConversion.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include "app/Slave.h"
#include "app/SlaveFrame.h"
#include "components/Led.h"
#include "components/Thelpfilehandler.h"
#include "platform/Text.h"
#include "platform/WindowPlacement.h"
#include "tools/Frame_UnitConversion.h"

TUnitConversion::TUnitConversion(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      PageControl1_(new QTabWidget(this)),
      HelpLed_(nullptr)
{
    setObjectName("UnitConversion");
    setWindowTitle(UnboundCaption);
    setFixedSize(641, 361);
    PageControl1_->setObjectName("PageControl1");
    PageControl1_->setGeometry(0, 0, 641, 361);
    const char* captions[4] = {"Slave", "Extension 1", "Extension 2", "Extension 3"};
    for (int i = 0; i < 4; ++i) {
        auto* sheet = new QWidget();
        sheet->setObjectName(QString("Ext%1Sheet").arg(i));
        Ext_[i] = new TUnitConversionFrame(sheet);
        Ext_[i]->setObjectName(QString("Ext%1").arg(i));
        Ext_[i]->move(0, 0);
        Ext_[i]->OnUse = [this, i](TUnitConversionFrame*) { UseButtonClick(i); };
        Ext_[i]->OnClose = [this](TUnitConversionFrame*) { CloseButtonClick(); };
        PageControl1_->addTab(sheet, captions[i]);
    }
    HelpLed_ = new TLed(PageControl1_->widget(0));
    HelpLed_->setObjectName("HelpLed");
    HelpLed_->setGeometry(590, 4, 25, 25);
    HelpLed_->vSetLedText("?");
    HelpLed_->vSetLedTextEnabled(true);
    HelpLed_->vSetLedTextFontSize(12);
    HelpLed_->vSetLedTextFontStyle(platform::fsBold);
    HelpLed_->vSetONColor(platform::clLime);
    HelpLed_->vSetOFFColor(platform::clPurple);
    HelpLed_->OnLedClick = [this](TLed*) { HelpLedLedClick(); };
}

std::string TUnitConversion::Caption() const { return platform::ToBytes(windowTitle()); }

void TUnitConversion::SetSlave(TMDIChild* slave)
{
    SlaveWindow_ = slave;
    // Every slave window binds the editor when it first shows; hidden, the
    // editor fills its pages only when it shows itself.
    for (int i = 0; i < 4; ++i)
        Ext_[i]->SetSlaveFrame(slave ? slave->Frame(static_cast<std::uint32_t>(i)) : nullptr, isVisible());
}

void TUnitConversion::UpdateView()
{
    TMDIChild* slave = SlaveWindow_;
    setWindowTitle(platform::FromBytes(slave ? slave->Caption() : std::string(UnboundCaption)));
    // The base unit's page is named after the slave it edits.
    PageControl1_->setTabText(0, slave ? platform::FromBytes(slave->Caption()) : QString("Slave"));
    for (TUnitConversionFrame* page : Ext_) {
        page->UpdateLayout();
        page->UpdateView();
        page->UseButton()->setEnabled(false);
    }
    for (int i = 1; i < 4; ++i) {
        const auto unit = static_cast<std::uint32_t>(i);
        const TSlaveFrame* frame = slave && slave->HasUnit(unit) ? slave->Frame(unit) : nullptr;
        PageControl1_->setTabVisible(i, frame && frame->DeviceType != 3);
    }
    const TSlaveFrame* base = slave ? slave->Frame(0) : nullptr;
    const QSize size = base && base->DeviceType == 5 ? QSize(373, 180) : QSize(641, 361);
    platform::SetFormSize(*this, size);
    PageControl1_->setGeometry(QRect(QPoint(), size));
}

void TUnitConversion::ShowEditor()
{
    show();
    raise();
}

void TUnitConversion::SlaveCaptionChanged(TMDIChild* slave)
{
    if (slave && slave == SlaveWindow_) PageControl1_->setTabText(0, platform::FromBytes(slave->Caption()));
}

void TUnitConversion::SlaveClosed(TMDIChild* slave)
{
    if (!slave || SlaveWindow_ != slave) return;
    SlaveWindow_ = nullptr;
    for (TUnitConversionFrame* page : Ext_) {
        page->SetSlaveFrame(nullptr);
        page->UseButton()->setEnabled(false);
    }
    setWindowTitle(UnboundCaption);
    hide();
}

void TUnitConversion::CloseButtonClick() { hide(); }

void TUnitConversion::HelpLedLedClick()
{
    if (HelpFileHandler) HelpFileHandler->ShowHelp("UnitConversion");
}

void TUnitConversion::UseButtonClick(int page)
{
    TMDIChild* slave = SlaveWindow_;
    if (slave && !slave->Poller.Remote) slave->BroadcastSlaveUpdate(false);
    (void)page;
}

void TUnitConversion::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!Placed_) {
        // Centred on the main window (the active top-level window) the first time.
        Placed_ = true;
        QWidget* owner = QApplication::activeWindow();
        if (owner && owner != this) move(owner->frameGeometry().center() - rect().center());
    }
    UpdateView();
}
