#include "tools/CommStackView.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "comm/CommStack.h"
#include "components/CellText.h"
#include "components/Led.h"
#include "core/DovraBase.h"
#include "core/DovraDialogs.h"
#include "core/NameTables.h"
#include "platform/FontStyles.h"
#include "platform/Text.h"
#include "platform/WindowColors.h"
#include "platform/LogCategories.h"

namespace {

constexpr int kNameWidth = 200;
constexpr int kNarrowWidth = 60;
// The grid's texts: small enough that a packet id fits its column.
constexpr int kGridFontPixels = -11;

TRGBColor Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    TRGBColor color;
    color.vSetColor(red, green, blue, 0);
    return color;
}

QColor ToQ(const TRGBColor& color) { return QColor(color.Red, color.Green, color.Blue); }

// The width a column needs in the grid's fonts: its title (bold, drawn 3 px
// in) with as much room after it, and its widest cell text with the room of
// "XXXX" beside it, so that the text is shown whole.
int FittingColumnWidth(int column, int usual)
{
    const QFontMetrics plain(platform::ControlTextFont(kGridFontPixels, 0));
    const QFontMetrics bold(platform::ControlTextFont(kGridFontPixels, platform::fsBold));
    // The widest text of count characters from the set: the widest one
    // repeated (advances are fractional, so the run is measured whole).
    const auto widest = [&plain](const char* characters, std::size_t count) {
        int width = 0;
        for (const char* c = characters; *c; ++c)
            width = std::max(width, plain.horizontalAdvance(QString(static_cast<qsizetype>(count), QLatin1Char(*c))));
        return width;
    };
    int text = 0;
    switch (column) {
    case 2: text = widest("0123456789ABCDEF", 4); break;  // a packet id: four hex digits
    case 3:
    case 4:
    case 5:
        for (const char* word : {"Yes", "No", "---"}) text = std::max(text, plain.horizontalAdvance(word));
        break;
    case 6:
    case 7:  // a lifetime of up to a day in seconds
        text = widest("0123456789", std::to_string(TCommStackView::MaxDefaultSeconds).size());
        break;
    default: break;
    }
    const int title = bold.horizontalAdvance(QString::fromLatin1(PacketListColumnNames[column])) + 6;
    return std::max({usual, title, text > 0 ? text + plain.horizontalAdvance("XXXX") : 0});
}

// The y at which a text's top goes so that it sits in the middle of the cell.
int TextTop(const QRect& rect, const QFontMetrics& metrics)
{
    return rect.top() + rect.height() / 2 - metrics.height() / 2;
}

}  // namespace

// ---------------------------------------------------------------- grid

TPacketListGrid::TPacketListGrid(QWidget* parent) : QAbstractScrollArea(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(1);
}

void TPacketListGrid::SetColCount(int count)
{
    ColWidths_.resize(static_cast<std::size_t>(std::max(0, count)), 64);
    viewport()->update();
}

void TPacketListGrid::SetRowCount(int count)
{
    RowCount_ = std::max(0, count);
    UpdateScrollRange();
    viewport()->update();
}

void TPacketListGrid::SetColWidth(int column, int width)
{
    if (column < 0 || column >= ColCount()) return;
    ColWidths_[static_cast<std::size_t>(column)] = std::max(0, width);
    viewport()->update();
}

int TPacketListGrid::ColWidth(int column) const
{
    return column >= 0 && column < ColCount() ? ColWidths_[static_cast<std::size_t>(column)] : 0;
}

int TPacketListGrid::TopRow() const { return 1 + verticalScrollBar()->value(); }

QRect TPacketListGrid::CellRect(int column, int row) const
{
    if (column < 0 || column >= ColCount() || row < 0 || row >= RowCount_) return {};
    int left = 0;
    for (int c = 0; c < column; ++c) left += ColWidth(c);
    int top = 0;
    if (row > 0) {
        if (row < TopRow()) return {};
        top = (row - TopRow() + 1) * RowHeight_;
    }
    return QRect(left, top, ColWidth(column), RowHeight_);
}

void TPacketListGrid::UpdateScrollRange()
{
    const int visibleRows = std::max(1, viewport()->height() / RowHeight_ - 1);
    const int bodyRows = std::max(0, RowCount_ - 1);
    verticalScrollBar()->setRange(0, std::max(0, bodyRows - visibleRows));
    verticalScrollBar()->setPageStep(visibleRows);
}

void TPacketListGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
    if (OnResize) OnResize();
}

void TPacketListGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), platform::ToQColor(platform::clWindow));
    if (!DrawCell) return;
    const int bottom = viewport()->height();
    for (int row = 0; row < RowCount_; ++row) {
        if (row > 0 && row < TopRow()) continue;
        const QRect probe = CellRect(0, row);
        if (probe.top() >= bottom) break;
        for (int column = 0; column < ColCount(); ++column) {
            const QRect rect = CellRect(column, row);
            if (rect.isEmpty()) continue;
            painter.save();
            painter.setClipRect(rect);
            // A paint never raises a dialog: a cell that cannot be drawn
            // stays as it is.
            try {
                DrawCell(painter, column, row, rect);
            } catch (...) {
                qCWarning(lcRequests) << "packet view: cell" << column << row
                                      << "not drawn:" << platform::CurrentExceptionText().c_str();
            }
            painter.restore();
        }
    }
}

// ---------------------------------------------------------------- frame

TCommStackViewFrame::TCommStackViewFrame(QWidget* parent)
    : QWidget(parent), PacketListGrid_(new TPacketListGrid(this)), ToolBar1_(new QWidget(this)),
      LayoutUpdate_(new platform::ShownTimer(this, 500, false))
{
    setObjectName("CommStackViewFrame");
    for (int c = 0; c < ColumnCount(); ++c)
        ColumnWidths_.push_back(c == 0 ? 0 : FittingColumnWidth(c, c == 1 ? kNameWidth : kNarrowWidth));
    PendingColor = Rgb(200, 200, 200);
    SentColor = Rgb(200, 200, 255);
    DeliveredColor = Rgb(255, 255, 200);
    HandledOkColor = Rgb(200, 255, 200);
    HandledErrorColor = Rgb(255, 200, 200);

    PacketListGrid_->setObjectName("PacketListGrid");
    PacketListGrid_->DrawCell = [this](QPainter& painter, int column, int row, const QRect& rect) {
        PacketListGridDrawCell(painter, column, row, rect);
    };
    // The first column takes what the others leave of the grid's width.
    PacketListGrid_->OnResize = [this] { LayOutWhenShown(); };

    ToolBar1_->setObjectName("ToolBar1");
    ToolBar1_->setFixedHeight(26);
    auto* bar = new QHBoxLayout(ToolBar1_);
    bar->setContentsMargins(4, 3, 4, 3);
    bar->setSpacing(4);
    const struct {
        const char* name;
        const char* caption;
        const TRGBColor* color;
    } legend[] = {
        {"PendingLed", " Pending        ", &PendingColor},
        {"SentLed", " Sent        ", &SentColor},
        {"DeliveredLed", " Delivered        ", &DeliveredColor},
        {"HandledOkLed", " Handled OK       ", &HandledOkColor},
        {"HandledErrorLed", " Handled ERROR       ", &HandledErrorColor},
    };
    for (const auto& item : legend) {
        auto* led = new TLed(ToolBar1_, item.caption, lsRectangle);
        led->setObjectName(item.name);
        led->vSetOFFColor(item.color->tdGetColor());
        led->vSetLedTextFontColor(platform::clBlack);
        led->setFixedSize(led->TextExtent().width() + 8, 18);
        led->vSetLedState(false);
        bar->addWidget(led);
    }
    bar->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PacketListGrid_, 1);
    layout->addWidget(ToolBar1_);

    LayoutUpdate_->setObjectName("LayoutUpdate");
    QObject::connect(LayoutUpdate_, &QTimer::timeout, this, [this] { LayoutUpdateTimer(); });
    UpdateLayout();
}

TCommStackViewFrame::~TCommStackViewFrame()
{
    LayoutUpdate_->SetEnabled(false);
    if (PacketList_) PacketList_->OnChange = nullptr;
}

void TCommStackViewFrame::SetPacketList(TCommStackPacketList* list)
{
    if (PacketList_ && PacketList_ != list) PacketList_->OnChange = nullptr;
    PacketList_ = list;
    if (PacketList_) PacketList_->OnChange = [this] { ListChanged(); };
    UpdateLayout();
}

int TCommStackViewFrame::ColumnCount() { return GetPacketListColumnCount(); }

void TCommStackViewFrame::LayOutWhenShown()
{
    if (isVisible()) {
        UpdateLayout();
        return;
    }
    // Nothing shows the grid: it is laid out once the frame is shown.
    LayoutStale_ = true;
}

void TCommStackViewFrame::UpdateLayout()
{
    LayoutStale_ = false;
    TPacketListGrid& grid = *PacketListGrid_;
    const int columns = ColumnCount();
    grid.SetColCount(columns);
    int others = 0;
    for (int c = 1; c < columns; ++c) {
        const int width = ColumnWidth(c);
        grid.SetColWidth(c, width);
        others += width;
    }
    grid.SetColWidth(0, grid.viewport()->width() - others - 4);
    const std::uint32_t count = PacketList_ ? PacketList_->GetCount() : 0;
    grid.SetRowCount(count == 0 ? 2 : static_cast<int>(count) + 1);
    grid.viewport()->update();
}

int TCommStackViewFrame::ColumnWidth(int column) const
{
    return column > 0 && column < static_cast<int>(ColumnWidths_.size()) ? ColumnWidths_[static_cast<std::size_t>(column)]
                                                                          : 0;
}

void TCommStackViewFrame::ListChanged()
{
    // The next timed re-lay comes a full interval after this one; a timer
    // that was off (before the first show, after the close) stays off.
    const bool active = LayoutUpdate_->isActive();
    LayoutUpdate_->stop();
    LayOutWhenShown();
    if (active) LayoutUpdate_->start();
}

void TCommStackViewFrame::PacketListChanged(TCommStack*) { LayOutWhenShown(); }

void TCommStackViewFrame::LayoutUpdateTimer() { LayOutWhenShown(); }

void TCommStackViewFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOutWhenShown();
}

void TCommStackViewFrame::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (LayoutStale_) UpdateLayout();
}

TPacketRowState TCommStackViewFrame::RowState(const TCommStackPacket& packet)
{
    TPacketRowState state = TPacketRowState::Pending;
    if (packet.Sent || packet.Received) state = TPacketRowState::Sent;
    if (packet.Delivered || packet.Received) {
        state = TPacketRowState::Delivered;
        if (packet.Result == 1)
            state = TPacketRowState::HandledOk;
        else if (packet.Result != 0)
            state = TPacketRowState::HandledError;
    }
    return state;
}

const TRGBColor& TCommStackViewFrame::ColorOf(TPacketRowState state) const
{
    switch (state) {
    case TPacketRowState::Sent: return SentColor;
    case TPacketRowState::Delivered: return DeliveredColor;
    case TPacketRowState::HandledOk: return HandledOkColor;
    case TPacketRowState::HandledError: return HandledErrorColor;
    case TPacketRowState::Pending: break;
    }
    return PendingColor;
}

std::string TCommStackViewFrame::CellText(const TCommStackPacket& packet, int column)
{
    auto yesNo = [](bool flag) { return std::string(flag ? "Yes" : "No"); };
    switch (column) {
    case 0: return packet.Description;
    case 1: return packet.CommandName;
    case 2: return packet.PacketId;
    case 3: return packet.Received ? "---" : yesNo(packet.Sent);
    case 4: return packet.Received ? "---" : yesNo(packet.Delivered);
    case 5: return yesNo(packet.Handled);
    case 6: return std::to_string(packet.TTL);
    case 7: return std::to_string(packet.VTTL);
    default: return {};
    }
}

std::string TCommStackViewFrame::FitText(const std::string& text, int cellWidth,
                                         const std::function<int(const std::string&)>& widthOf)
{
    return FitCellText(text, cellWidth, widthOf);
}

void TCommStackViewFrame::PacketListGridDrawCell(QPainter& painter, int column, int row, const QRect& rect)
{
    if (!PacketList_) return;
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    if (row == 0) {
        QFont font = platform::ControlTextFont(kGridFontPixels, platform::fsBold);
        painter.setFont(font);
        painter.fillRect(rect, platform::ToQColor(platform::clBtnFace));
        const QFontMetrics metrics(font);
        const char* title = column >= 0 && column < ColumnCount() ? PacketListColumnNames[column] : "";
        painter.drawText(QPoint(rect.left() + 3, TextTop(rect, metrics) + metrics.ascent()), title);
        return;
    }
    // A row past the end of the list (the blank row of an empty list, or a
    // list that shrank since the last re-lay) stays blank.
    const TCommStackPacket* packet = PacketList_->GetData(static_cast<std::uint32_t>(row - 1));
    if (!packet) return;
    const TRGBColor& color = ColorOf(RowState(*packet));
    painter.fillRect(rect, ToQ(color));
    QFont font = platform::ControlTextFont(kGridFontPixels, 0);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const std::string text = FitText(CellText(*packet, column), rect.width(), [&](const std::string& s) {
        return metrics.horizontalAdvance(platform::FromBytes(s));
    });
    painter.setPen(Qt::black);
    painter.drawText(QPoint(rect.left() + 1, TextTop(rect, metrics) + metrics.ascent()), platform::FromBytes(text));
}

// ---------------------------------------------------------------- window

TCommStackView::TCommStackView(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), CommStackViewFrame_(new TCommStackViewFrame(this)),
      PopupMenu_(new QMenu(this))
{
    setObjectName("CommStackView");
    setWindowTitle("Communications Stack View");
    resize(900, 360);
    // The width stays what it is at the start.
    setFixedWidth(width());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(CommStackViewFrame_);

    PopupMenu_->setObjectName("PopupMenu");
    SetVTTLMenuItem_ = PopupMenu_->addAction("Set VTTL");
    SetVTTLMenuItem_->setObjectName("SetVTTLMenuItem");
    SetTTLMenuItem_ = PopupMenu_->addAction("Set TTL");
    SetTTLMenuItem_->setObjectName("SetTTLMenuItem");
    QObject::connect(SetVTTLMenuItem_, &QAction::triggered, this, [this] { SetVTTLMenuItemClick(); });
    QObject::connect(SetTTLMenuItem_, &QAction::triggered, this, [this] { SetTTLMenuItemClick(); });
    // The grid takes the request: its viewport's context events reach the
    // grid, whose request gives the point in the viewport's coordinates.
    TPacketListGrid* grid = CommStackViewFrame_->Grid();
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& at) {
        PopupMenu_->popup(grid->viewport()->mapToGlobal(at));
    });
}

TCommStackView::~TCommStackView() { SetCommStack(nullptr); }

void TCommStackView::SetCommStack(TCommStack* stack)
{
    if (Stack_ && Stack_ != stack) Stack_->OnPacketListChanged = nullptr;
    Stack_ = stack;
    CommStackViewFrame_->SetPacketList(stack ? stack->PacketList : nullptr);
    if (stack) {
        TCommStackViewFrame* frame = CommStackViewFrame_;
        stack->OnPacketListChanged = [frame](TCommStack* sender) { frame->PacketListChanged(sender); };
    }
}

bool TCommStackView::ParseDefault(const std::string& text, std::int64_t min, std::int64_t max, std::uint32_t& value)
{
    std::int64_t entered = 0;
    if (!DovraBase::TryStringToInt(text, entered) || entered < min || entered > max) return false;
    value = static_cast<std::uint32_t>(entered);
    return true;
}

void TCommStackView::AskDefault(const std::string& name, std::uint32_t current, std::int64_t min,
                                void (TCommStack::*set)(std::int64_t))
{
    std::string text = std::to_string(current);
    if (!DovraBase::ShowInputQuery("Insert new " + name + " value", text)) return;
    std::uint32_t value = 0;
    if (!ParseDefault(text, min, MaxDefaultSeconds, value)) {
        DovraBase::ShowErrorMessage("Invalid input!");
        return;
    }
    (Stack_->*set)(value);
    DovraBase::ShowInformationMessage(name + " changed to " + std::to_string(value));
}

void TCommStackView::SetVTTLMenuItemClick()
{
    if (!Stack_) return;
    // 0 frees a later packet at the first tick after it was handled.
    AskDefault("VTTL", Stack_->DefaultVTTL, 0, &TCommStack::SetDefaultVTTL);
}

void TCommStackView::SetTTLMenuItemClick()
{
    if (!Stack_) return;
    // A lifetime must reach 0 by counting down from at least 1 to expire.
    AskDefault("TTL", Stack_->DefaultLifeTime, 1, &TCommStack::SetDefaultLifeTime);
}

void TCommStackView::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}
