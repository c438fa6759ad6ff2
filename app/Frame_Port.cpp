#include "app/Frame_Port.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionToolButton>
#include <algorithm>

#include "platform/OperatorDialogs.h"
#include "platform/Text.h"

// ---------------------------------------------------------------- up-down buttons

namespace {

// The repeat of a held button: the first after this delay, then one per
// interval (a tool button's auto-repeat).
constexpr int kRepeatDelayMs = 300;
constexpr int kRepeatIntervalMs = 100;

}  // namespace

TUpDownButtons::TUpDownButtons(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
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

QRect TUpDownButtons::ButtonRect(Button button) const
{
    const int half = height() / 2;
    return button == UpButton ? QRect(0, 0, width(), half) : QRect(0, half, width(), height() - half);
}

TUpDownButtons::Button TUpDownButtons::ButtonAt(const QPoint& point) const
{
    if (ButtonRect(UpButton).contains(point)) return UpButton;
    if (ButtonRect(DownButton).contains(point)) return DownButton;
    return NoButton;
}

void TUpDownButtons::Click(Button button)
{
    if (button == UpButton)
        StepUp();
    else if (button == DownButton)
        StepDown();
}

void TUpDownButtons::SetHovered(Button button)
{
    if (button == Hovered_) return;
    Hovered_ = button;
    update();
}

void TUpDownButtons::StopRepeat()
{
    if (RepeatTimer_) killTimer(RepeatTimer_);
    RepeatTimer_ = 0;
}

bool TUpDownButtons::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        SetHovered(ButtonAt(static_cast<QHoverEvent*>(event)->position().toPoint()));
        break;
    case QEvent::HoverLeave: SetHovered(NoButton); break;
    case QEvent::Hide:
    case QEvent::EnabledChange:
        // A button hidden or disabled while held lets go without a click.
        StopRepeat();
        Pressed_ = NoButton;
        Down_ = false;
        break;
    default: break;
    }
    return QWidget::event(event);
}

void TUpDownButtons::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (const Button button : {UpButton, DownButton}) {
        const QRect place = ButtonRect(button);
        // What an arrow tool button in that place draws.
        QStyleOptionToolButton option;
        option.initFrom(this);
        option.rect = QRect(QPoint(0, 0), place.size());
        option.state &= ~QStyle::State_MouseOver;
        if (button == Hovered_ && isEnabled()) option.state |= QStyle::State_MouseOver;
        const bool down = button == Pressed_ && Down_;
        option.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
        option.subControls = QStyle::SC_ToolButton;
        option.activeSubControls = down ? QStyle::SC_ToolButton : QStyle::SC_None;
        option.features = QStyleOptionToolButton::Arrow | QStyleOptionToolButton::PopupDelay;
        option.arrowType = button == UpButton ? Qt::UpArrow : Qt::DownArrow;
        option.toolButtonStyle = Qt::ToolButtonIconOnly;
        const int icon = style()->pixelMetric(QStyle::PM_ButtonIconSize, nullptr, this);
        option.iconSize = QSize(icon, icon);
        option.pos = pos() + place.topLeft();
        option.font = font();
        painter.save();
        painter.translate(place.topLeft());
        painter.setClipRect(option.rect);
        style()->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, this);
        painter.restore();
    }
}

void TUpDownButtons::mousePressEvent(QMouseEvent* event)
{
    const Button button = ButtonAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || button == NoButton) {
        event->ignore();
        return;
    }
    Pressed_ = button;
    Down_ = true;
    StopRepeat();
    RepeatTimer_ = startTimer(kRepeatDelayMs);
    update();
}

void TUpDownButtons::mouseMoveEvent(QMouseEvent* event)
{
    if (Pressed_ == NoButton) {
        event->ignore();
        return;
    }
    // The held button shows down only while the mouse is over it, and
    // repeats only then.
    const bool over = ButtonAt(event->position().toPoint()) == Pressed_;
    if (over != Down_) {
        Down_ = over;
        update();
    }
}

void TUpDownButtons::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || Pressed_ == NoButton) {
        event->ignore();
        return;
    }
    const Button released = Pressed_;
    const bool click = ButtonAt(event->position().toPoint()) == released;
    StopRepeat();
    Pressed_ = NoButton;
    Down_ = false;
    update();
    if (click) Click(released);
}

void TUpDownButtons::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != RepeatTimer_) {
        QWidget::timerEvent(event);
        return;
    }
    StopRepeat();
    RepeatTimer_ = startTimer(kRepeatIntervalMs);
    if (Pressed_ != NoButton && Down_) Click(Pressed_);
}

// ---------------------------------------------------------------- value field

TValueField::TValueField(QWidget* parent, int maxLength) : QWidget(parent), MaxLength_(maxLength) {}

void TValueField::setText(const QString& text)
{
    const QString cut = text.left(MaxLength_);
    if (cut == Text_) return;
    Text_ = cut;
    update();
}

void TValueField::mousePressEvent(QMouseEvent* event)
{
    if (OnClick && event->button() == Qt::LeftButton) {
        OnClick();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TValueField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionFrame panel;
    panel.initFrom(this);
    panel.rect = contentsRect();
    panel.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, this);
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
    panel.features = QStyleOptionFrame::None;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);

    // The line edit's text area: its contents less a margin of 2 on each
    // side, one font line high, centred. A text wider than that keeps its end
    // (a line edit's cursor after a new text) in view, and the scroll
    // carries from one paint to the next, as a line edit's does.
    constexpr int kHorizontalMargin = 2;
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    const QFontMetrics metrics = fontMetrics();
    const QRect line(contents.x() + kHorizontalMargin, contents.y() + (contents.height() - metrics.height() + 1) / 2,
                     contents.width() - 2 * kHorizontalMargin, metrics.height());
    const int end = qRound(QFontMetricsF(font()).horizontalAdvance(Text_));
    const int used = end + 1;
    if (used <= line.width())
        Scroll_ = 0;
    else if (end - Scroll_ >= line.width())
        Scroll_ = end - line.width() + 1;
    else if (end - Scroll_ < 0 && Scroll_ < used)
        Scroll_ = end;
    else if (used - Scroll_ < line.width())
        Scroll_ = used - line.width() + 1;
    else
        Scroll_ = std::max(0, Scroll_);
    painter.setClipRect(contents);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QPoint(line.x() - Scroll_, line.y() + metrics.ascent()), Text_);
}

// ---------------------------------------------------------------- port frame

TPortFrame::TPortFrame(QWidget* parent, TVarixPort* port)
    : QWidget(parent),
      OwnPort_(port ? nullptr : std::make_unique<TVarixPort>()),
      Port_(port ? port : OwnPort_.get()),
      LabelRect_(2, 2, 121, 13)
{
    resize(209, 47);
    // The frames' texts are 8-point, as on the slave windows' forms.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    LabelText_ = "Varix Port";
    if (OwnPort_) ConfigurePortForFrame(*Port_, 0, 0);

    ValueSet_ = Port_->OnValueSet.Connect([this](TVarixPort*) { PortValueSet(); });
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

void TPortFrame::PortValueSet()
{
    if (OnValueSet) OnValueSet(this);
}

void TPortFrame::ConfigureOwnPort(std::uint8_t kind, std::uint8_t direction)
{
    if (OwnPort_) ConfigurePortForFrame(*Port_, kind, direction);
}

void TPortFrame::SetLabelPlace(const QRect& rect, Qt::Alignment alignment)
{
    update(LabelRect_);
    LabelRect_ = rect;
    LabelAlignment_ = alignment;
    update(LabelRect_);
}

void TPortFrame::paintEvent(QPaintEvent*)
{
    if (LabelText_.isEmpty()) return;
    // What a label without a frame or indent draws: its plain text in its
    // rectangle, in the window text colour.
    QPainter painter(this);
    painter.setClipRect(LabelRect_);
    style()->drawItemText(&painter, LabelRect_, static_cast<int>(LabelAlignment_) | Qt::TextForceLeftToRight,
                          palette(), isEnabled(), LabelText_, QPalette::WindowText);
}

void TPortFrame::mousePressEvent(QMouseEvent* event)
{
    // The event goes on to the parents, as a label passes it on.
    QWidget::mousePressEvent(event);
    if (LabelRect_.contains(event->position().toPoint())) LabelClicked(event->button());
}

void TPortFrame::ShowPortState()
{
    UpdateCaption();
    setVisible(Port_->Enabled);
}

std::string TPortFrame::CaptionText(const std::string& label, const std::string& unit, bool withUnit, int labelWidth,
                                    const QFontMetrics& metrics)
{
    // A label or unit from a peer or a file may be of any length: only a
    // bounded part of it is measured, and the longest part of the label that
    // fits is found by halving, a few measures of at most the bound each.
    const std::string suffix = " [" + platform::ShownText(unit) + "]";
    const int room = labelWidth - metrics.horizontalAdvance(platform::FromBytes(suffix));
    const std::string bounded = platform::ShownText(label);
    const auto fits = [&](std::size_t n) {
        return metrics.horizontalAdvance(platform::FromBytes(bounded.substr(0, n))) <= room;
    };
    std::size_t length = bounded.size();
    bool shortened = length < label.size();
    if (length > 0 && !fits(length)) {
        shortened = true;
        // What fits is at least "fit" characters and fewer than "over".
        std::size_t fit = 0;
        std::size_t over = length;
        while (over - fit > 1) {
            const std::size_t middle = fit + (over - fit) / 2;
            (fits(middle) ? fit : over) = middle;
        }
        length = fit;
    }
    std::string text = bounded.substr(0, length);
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
    const QFontMetrics metrics(font());
    const QString text =
        platform::FromBytes(CaptionText(Port_->Label, Port_->Unit, withUnit, LabelRect_.width(), metrics));
    if (text != LabelText_) {
        LabelText_ = text;
        update(LabelRect_);
    }
    // The slave window and every tool listing port names hear of a label or
    // unit only when one of them is new (a caption cut to the same text may
    // still name another port).
    if (CaptionShown_ && Port_->Label == ShownLabel_ && Port_->Unit == ShownUnit_) return;
    CaptionShown_ = true;
    ShownLabel_ = Port_->Label;
    ShownUnit_ = Port_->Unit;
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
