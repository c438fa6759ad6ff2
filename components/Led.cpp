#include "components/Led.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <string_view>
#include <vector>

#include "components/ControlImage.h"
#include "platform/Text.h"

using platform::ImageFontMetrics;
using platform::ToQColor;

namespace {

// What an LED's picture depends on, colours resolved.
struct TLedLook {
    int Width = 0;
    int Height = 0;
    QRgb Background = 0;
    QRgb Fill = 0;
    QRgb Border = 0;
    QRgb TextColor = 0;
    int BorderSize = 0;
    int FontSize = 0;
    platform::FontStyles FontStyle = 0;
    _LedShape Shape = lsCircle;
    std::string_view Text;  // empty when no text is drawn

    std::size_t Hash() const
    {
        std::size_t h = std::hash<std::string_view>()(Text);
        for (const std::size_t v :
             {std::size_t(Width), std::size_t(Height), std::size_t(Background), std::size_t(Fill), std::size_t(Border),
              std::size_t(TextColor), std::size_t(BorderSize), std::size_t(FontSize), std::size_t(FontStyle),
              std::size_t(Shape)})
            h = h * 1000003u ^ v;
        return h;
    }
};

// The pictures drawn last, shared by every LED that looks the same: the
// operation LEDs of all slave windows cycle through the same few texts at
// every poll, and the port LEDs repeat across windows, so a change of what
// an LED shows is mostly a look-up instead of a drawing, and LEDs that look
// the same keep one image between them. Bounded in count and in bytes; the
// least recently used picture goes first.
class TLedPictures {
public:
    const QImage* Find(const TLedLook& look, std::size_t hash)
    {
        // The texts are drawn in fonts made from the application font.
        const QFont application = QGuiApplication::font();
        if (!(application == ApplicationFont_)) {
            Entries_.clear();
            Bytes_ = 0;
            ApplicationFont_ = application;
        }
        for (Entry& entry : Entries_) {
            if (entry.Hash == hash && Same(entry, look)) {
                entry.LastUse = ++Tick_;
                return &entry.Image;
            }
        }
        return nullptr;
    }

    void Keep(const TLedLook& look, std::size_t hash, const QImage& image)
    {
        const std::size_t bytes = static_cast<std::size_t>(image.sizeInBytes());
        if (bytes > MaxBytes / 8) return;
        while (!Entries_.empty() && (Entries_.size() >= MaxEntries || Bytes_ + bytes > MaxBytes)) {
            auto oldest = std::min_element(Entries_.begin(), Entries_.end(),
                                           [](const Entry& a, const Entry& b) { return a.LastUse < b.LastUse; });
            Bytes_ -= static_cast<std::size_t>(oldest->Image.sizeInBytes());
            *oldest = std::move(Entries_.back());
            Entries_.pop_back();
        }
        Entries_.push_back(Entry{hash, look, std::string(look.Text), image, ++Tick_});
        Entries_.back().Look.Text = {};
        Bytes_ += bytes;
    }

    std::size_t Count() const { return Entries_.size(); }

    static constexpr std::size_t MaxEntries = 128;
    static constexpr std::size_t MaxBytes = 4u << 20;

private:
    struct Entry {
        std::size_t Hash;
        TLedLook Look;  // without its Text: Text holds it
        std::string Text;
        QImage Image;
        std::uint64_t LastUse;
    };

    static bool Same(const Entry& entry, const TLedLook& look)
    {
        const TLedLook& e = entry.Look;
        return e.Width == look.Width && e.Height == look.Height && e.Background == look.Background &&
               e.Fill == look.Fill && e.Border == look.Border && e.TextColor == look.TextColor &&
               e.BorderSize == look.BorderSize && e.FontSize == look.FontSize && e.FontStyle == look.FontStyle &&
               e.Shape == look.Shape && entry.Text == look.Text;
    }

    std::vector<Entry> Entries_;
    QFont ApplicationFont_;
    std::size_t Bytes_ = 0;
    std::uint64_t Tick_ = 0;
};

TLedPictures& KeptPictures()
{
    static TLedPictures pictures;
    return pictures;
}

}  // namespace

std::size_t TLed::KeptPictureCount() { return KeptPictures().Count(); }

TLed::TLed(QWidget* parent) : QWidget(parent)
{
    ApplyDefaults();
}

TLed::TLed(QWidget* parent, const std::string& text, _LedShape shape) : QWidget(parent)
{
    ApplyDefaults();
    LedText_ = text;
    LedShape_ = shape;
    LedTextEnabled_ = true;
    BorderSize_ = 0;
    Changed();
}

TLed::~TLed()
{
    if (PaintOwed_) platform::PaintBatch::Forget(this);
}

void TLed::ApplyDefaults()
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(50, 50);
    Changed();
}

const QFont& TLed::TextFont() const { return ControlImageFont(LedTextFontSize_, LedTextFontStyle_); }

QSize TLed::TextExtent() const
{
    const QFontMetrics metrics = ImageFontMetrics(TextFont());
    return QSize(metrics.horizontalAdvance(platform::FromBytes(LedText_)), metrics.height());
}

int TLed::AutoSizeWidth(int width, int textWidth)
{
    return (width - 6 < textWidth) ? textWidth + 6 : width;
}

void TLed::ApplyAutoSize()
{
    if (!LedTextEnabled_ || !AutoSize_ || AlignClient_) return;
    const int newWidth = AutoSizeWidth(width(), TextExtent().width());
    if (newWidth != width()) resize(newWidth, height());
}

void TLed::vSetLedState(bool state)
{
    PreviousState_ = LedState_;
    LedState_ = state;
    if (PreviousState_ == LedState_) return;
    Changed();
    if (OnStateChange) OnStateChange(this, LedState_);
}

void TLed::vSetLedText(const std::string& text)
{
    if (text == LedText_) return;
    LedText_ = text;
    ApplyAutoSize();
    Changed();
}

void TLed::vSetBorderSize(int size)
{
    const int clamped = size < 1 ? 1 : (size > 5 ? 5 : size);
    if (clamped == BorderSize_) return;
    BorderSize_ = clamped;
    Changed();
}

void TLed::vSetEnabled(bool enabled)
{
    if (enabled == Enabled_) return;
    Enabled_ = enabled;
    Changed();
}

void TLed::vSetBorderColor(platform::WindowColor color)
{
    if (color == BorderColor_) return;
    BorderColor_ = color;
    Changed();
}

void TLed::vSetONColor(platform::WindowColor color)
{
    if (color == ONColor_) return;
    ONColor_ = color;
    Changed();
}

void TLed::vSetOFFColor(platform::WindowColor color)
{
    if (color == OFFColor_) return;
    OFFColor_ = color;
    Changed();
}

void TLed::vSetBGColor(platform::WindowColor color)
{
    if (color == BGColor_) return;
    BGColor_ = color;
    Changed();
}

void TLed::vSetColorDisabled(platform::WindowColor color)
{
    if (color == DisabledColor_) return;
    DisabledColor_ = color;
    Changed();
}

void TLed::vSetLedTextFontColor(platform::WindowColor color)
{
    if (color == LedTextFontColor_) return;
    LedTextFontColor_ = color;
    Changed();
}

void TLed::vSetLedShape(_LedShape shape)
{
    if (shape == LedShape_) return;
    LedShape_ = shape;
    Changed();
}

void TLed::vSetLedTextFontStyle(platform::FontStyles styles)
{
    if (styles == LedTextFontStyle_) return;
    LedTextFontStyle_ = styles;
    ApplyAutoSize();
    Changed();
}

void TLed::vSetLedTextFontSize(int points)
{
    if (points == LedTextFontSize_) return;
    LedTextFontSize_ = points;
    ApplyAutoSize();
    Changed();
}

void TLed::vSetAutoSize(bool autoSize)
{
    if (autoSize == AutoSize_) return;
    AutoSize_ = autoSize;
    ApplyAutoSize();
    Changed();
}

void TLed::vSetLedTextEnabled(bool enabled)
{
    if (enabled == LedTextEnabled_) return;
    LedTextEnabled_ = enabled;
    ApplyAutoSize();
    Changed();
}

void TLed::vSetAlignClient(bool alignClient)
{
    if (alignClient == AlignClient_) return;
    AlignClient_ = alignClient;
    if (QWidget* parent = parentWidget()) {
        if (AlignClient_)
            parent->installEventFilter(this);
        else
            parent->removeEventFilter(this);
    }
    if (AlignClient_)
        FollowParent();
    else
        ApplyAutoSize();
    Changed();
}

void TLed::FollowParent()
{
    if (QWidget* parent = parentWidget()) setGeometry(parent->rect());
}

bool TLed::eventFilter(QObject* watched, QEvent* event)
{
    if (AlignClient_ && watched == parentWidget() && event->type() == QEvent::Resize) FollowParent();
    return QWidget::eventFilter(watched, event);
}

void TLed::Click()
{
    if (!Enabled_) return;
    if (ChangeStateOnClick) vSetLedState(!LedState_);
    if (OnLedClick) OnLedClick(this);
}

void TLed::Paint()
{
    vDraw();
    update();
}

void TLed::Changed()
{
    Stale_ = true;
    if (PaintHeld_) {
        ChangedWhileHeld_ = true;
        return;
    }
    RequestPaint();
}

void TLed::HoldPaint() { PaintHeld_ = true; }

void TLed::ReleasePaint()
{
    PaintHeld_ = false;
    if (!ChangedWhileHeld_) return;
    ChangedWhileHeld_ = false;
    if (!ShowsPainted()) RequestPaint();
}

bool TLed::ShowsPainted() const { return PaintedOnce_ && CurrentLook() == Painted_; }

TLed::Look TLed::CurrentLook() const
{
    return Look{LedText_,
                size(),
                {ONColor_, OFFColor_, DisabledColor_, BGColor_, LedTextFontColor_, BorderColor_},
                LedTextFontStyle_,
                LedTextFontSize_,
                BorderSize_,
                LedShape_,
                LedState_,
                Enabled_,
                LedTextEnabled_};
}

void TLed::RequestPaint()
{
    if (!platform::PaintBatch::Open()) {
        update();
    } else if (!PaintOwed_) {
        PaintOwed_ = true;
        platform::PaintBatch::Owe(this);
    }
}

void TLed::PaintOwed()
{
    PaintOwed_ = false;
    // Changes that came back to the look on screen within the batch paint
    // nothing; else at once: a request for later would cost the event loop
    // a turn.
    if (!ShowsPainted()) repaint();
}

const QImage& TLed::Bitmap() const
{
    if (Stale_ || Bitmap_.size() != size()) const_cast<TLed*>(this)->vDraw();
    return Bitmap_;
}

void TLed::vDraw()
{
    Stale_ = false;
    ++DrawCount_;
    const int w = width();
    const int h = height();
    // The shape's fill: the disabled colour overrides the state.
    const QColor fill =
        ToQColor(Enabled_ ? (LedState_ ? ONColor_ : OFFColor_) : DisabledColor_);
    const QColor background = ToQColor(BGColor_);
    const QColor border = ToQColor(BorderColor_);
    const bool withText = LedTextEnabled_ && !LedText_.empty();
    TLedLook look;
    look.Width = w;
    look.Height = h;
    look.Background = background.rgba();
    look.Fill = fill.rgba();
    look.Border = border.rgba();
    look.TextColor = withText ? ToQColor(LedTextFontColor_).rgba() : 0;
    look.BorderSize = BorderSize_;
    look.FontSize = withText ? LedTextFontSize_ : 0;
    look.FontStyle = withText ? LedTextFontStyle_ : 0;
    look.Shape = LedShape_;
    if (withText) look.Text = LedText_;
    const std::size_t hash = look.Hash();
    if (w > 0 && h > 0) {
        if (const QImage* kept = KeptPictures().Find(look, hash)) {
            Bitmap_ = *kept;
            return;
        }
    }
    // The image shared with the kept pictures stays as it is.
    if (!Bitmap_.isNull() && !Bitmap_.isDetached()) Bitmap_ = QImage();
    if (!FitControlImage(Bitmap_, w, h)) return;
    DrawPicture(fill, background, border, withText);
    KeptPictures().Keep(look, hash, Bitmap_);
}

void TLed::DrawPicture(const QColor& fill, const QColor& background, const QColor& border, bool withText)
{
    const int w = Bitmap_.width();
    const int h = Bitmap_.height();
    QPainter painter(&Bitmap_);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // The whole control is background.
    painter.fillRect(0, 0, w, h, background);

    QPen pen(border);
    pen.setWidth(BorderSize_ > 0 ? BorderSize_ : 0);  // 0 draws a one-pixel line
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(fill);

    // The outline runs over the outermost pixels of the control.
    const QRect outline(0, 0, w - 1, h - 1);
    if (LedShape_ == lsCircle) {
        painter.drawEllipse(outline);
    } else if (LedShape_ == lsRectangle && BorderSize_ <= 1) {
        // The pixels a one-pixel outline with its fill covers, filled
        // directly: the same picture, without the painter's general
        // rectangle path (the operation LED is drawn several times a poll).
        painter.fillRect(0, 0, w, h, fill);
        painter.fillRect(0, 0, w, 1, border);
        painter.fillRect(0, h - 1, w, 1, border);
        painter.fillRect(0, 0, 1, h, border);
        painter.fillRect(w - 1, 0, 1, h, border);
    } else if (LedShape_ == lsRectangle) {
        painter.drawRect(outline);
    }

    if (withText) {
        const TCentredText label = PlaceCentredText(painter, LedTextFontSize_, LedTextFontStyle_, LedText_, w, h);
        // The text stands on the shape's fill colour.
        painter.fillRect(label.Box, fill);
        painter.setPen(ToQColor(LedTextFontColor_));
        DrawCentredText(painter, label);
    }
}

void TLed::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Bitmap());
    Painted_ = CurrentLook();
    PaintedOnce_ = true;
}

void TLed::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ApplyAutoSize();
    Changed();
}

void TLed::mousePressEvent(QMouseEvent* event)
{
    // The press is accepted so that the release comes back to the LED.
    if (event->button() == Qt::LeftButton) {
        LeftPressed_ = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TLed::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = event->button() == Qt::LeftButton && LeftPressed_ &&
                       rect().contains(event->position().toPoint());
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    LeftPressed_ = false;
    event->accept();
    if (click) Click();
}
