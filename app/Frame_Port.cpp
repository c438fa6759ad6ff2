#include "app/Frame_Port.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include "platform/OperatorDialogs.h"
#include "platform/Text.h"

// ---------------------------------------------------------------- label

class TPortFrameLabel : public QLabel {
public:
    TPortFrameLabel(TPortFrame* frame, QWidget* parent) : QLabel(parent), Frame_(frame) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        QLabel::mousePressEvent(event);
        Frame_->LabelClicked(event->button());
    }

private:
    TPortFrame* Frame_;
};

// ---------------------------------------------------------------- up-down buttons

TUpDownButtons::TUpDownButtons(QWidget* parent)
    : QWidget(parent), Up_(new QToolButton(this)), Down_(new QToolButton(this))
{
    Up_->setArrowType(Qt::UpArrow);
    Down_->setArrowType(Qt::DownArrow);
    Up_->setAutoRepeat(true);
    Down_->setAutoRepeat(true);
    QObject::connect(Up_, &QToolButton::clicked, this, [this] { StepUp(); });
    QObject::connect(Down_, &QToolButton::clicked, this, [this] { StepDown(); });
}

void TUpDownButtons::SetRange(int min, int max)
{
    Min_ = min;
    Max_ = max < min ? min : max;
    SetPosition(Position_);
}

void TUpDownButtons::SetPosition(int position)
{
    Position_ = position < Min_ ? Min_ : (position > Max_ ? Max_ : position);
}

void TUpDownButtons::StepUp()
{
    SetPosition(Position_ + Increment_);
    if (OnClick) OnClick(true);
}

void TUpDownButtons::StepDown()
{
    SetPosition(Position_ - Increment_);
    if (OnClick) OnClick(false);
}

void TUpDownButtons::resizeEvent(QResizeEvent*)
{
    const int half = height() / 2;
    Up_->setGeometry(0, 0, width(), half);
    Down_->setGeometry(0, half, width(), height() - half);
}

// ---------------------------------------------------------------- port frame

TPortFrame::TPortFrame(QWidget* parent, TVarixPort* port)
    : QWidget(parent),
      OwnPort_(port ? nullptr : std::make_unique<TVarixPort>()),
      Port_(port ? port : OwnPort_.get()),
      Label_(new TPortFrameLabel(this, this))
{
    resize(209, 47);
    // The frames' texts are 8-point, as on the slave windows' forms.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    Label_->setGeometry(2, 2, 121, 13);
    Label_->setText("Varix Port");
    if (OwnPort_) ConfigurePortForFrame(*Port_, 0, 0);

    Port_->OnValueSet = [this](TVarixPort*) {
        if (OnValueSet) OnValueSet(this);
    };
    Port_->OnLabelChange = [this](TVarixPort*) { UpdateCaption(); };
    Port_->OnUnitSet = [this](TVarixPort*) { UpdateCaption(); };
    Port_->OnEnabledSet = [this](TVarixPort* p) { setVisible(p->Enabled); };
    // Shown only by ShowPortState at the end of the frame's own constructor:
    // a frame shown now, in a box already on screen, would leave the parts
    // its subclass adds later hidden.
    if (!Port_->Enabled) hide();
}

TPortFrame::~TPortFrame()
{
    // A port the frame only shows outlives it: it must not call back.
    if (!OwnPort_) Port_->ClearEvents();
}

void TPortFrame::ConfigureOwnPort(std::uint8_t kind, std::uint8_t direction)
{
    if (OwnPort_) ConfigurePortForFrame(*Port_, kind, direction);
}

void TPortFrame::ShowPortState()
{
    UpdateCaption();
    setVisible(Port_->Enabled);
}

std::string TPortFrame::CaptionText(const std::string& label, const std::string& unit, bool withUnit, int labelWidth,
                                    const QFontMetrics& metrics)
{
    const std::string suffix = " [" + unit + "]";
    const int reserve = metrics.horizontalAdvance(platform::FromBytes(suffix));
    std::string text = label;
    bool shortened = false;
    while (!text.empty() && metrics.horizontalAdvance(platform::FromBytes(text)) > labelWidth - reserve) {
        text.pop_back();
        shortened = true;
    }
    if (shortened) {
        // The last two characters become "..", however short the text got.
        text.resize(text.size() >= 2 ? text.size() - 2 : 0);
        text += "..";
    }
    if (withUnit) text += suffix;
    return text;
}

void TPortFrame::UpdateCaption()
{
    const bool withUnit = Port_->Kind == TVarixPort::KindAnalog || Port_->Kind == TVarixPort::KindCounter;
    const QFontMetrics metrics(Label_->font());
    Label_->setText(platform::FromBytes(CaptionText(Port_->Label, Port_->Unit, withUnit, Label_->width(), metrics)));
    if (OnLabelChange) OnLabelChange(this);
}

void TPortFrame::LabelClicked(Qt::MouseButton button)
{
    if (button != Qt::LeftButton || Port_->ReadOnly) return;
    std::string value = Port_->Label;
    if (!platform::Dialogs().InputBox("Change label", "Insert new label", value)) return;
    if (value.empty() || value == " ") {
        platform::Dialogs().ShowError("Port name length must be atleast 1 character which cannot be white space!");
        return;
    }
    Port_->SetLabel(value);
}

std::string TPortFrame::ShortFloatText(double value)
{
    std::string text = PortFloatToText(value).substr(0, 5);
    if (!text.empty() && (text.back() == '.' || text.back() == ',')) text.pop_back();
    return text;
}
