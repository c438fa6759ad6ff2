#include "tools/Frame_ProNetworkConnectionListView.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>

#include "comm/NetPortConnection.h"
#include "components/CellText.h"
#include "components/Led.h"
#include "platform/Text.h"
#include "platform/WindowColors.h"

namespace {

QColor ToQColor(const TRGBColor& color) { return QColor(color.Red, color.Green, color.Blue); }

TRGBColor Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    TRGBColor color;
    color.vSetColor(red, green, blue, 0);
    return color;
}

// value / unit as decimal text of at most 6 characters, without a decimal
// point left at its end, then the unit's letter.
std::string Scaled(double value, const char* unit)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    std::string number(text);
    if (number.size() > 6) number.resize(6);
    if (!number.empty() && number.back() == '.') number.pop_back();
    return number + " " + unit;
}

}  // namespace

// ---------------------------------------------------------------- grid

TDrawGrid::TDrawGrid(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(true);
    QPalette colours = viewport()->palette();
    colours.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(colours);
    UpdateScrollRange();
}

void TDrawGrid::SetColCount(int count)
{
    ColWidths_.resize(static_cast<std::size_t>(std::max(0, count)), 64);
    Invalidate();
}

void TDrawGrid::SetRowCount(int count)
{
    count = std::max(0, count);
    if (count == RowCount_) return;
    RowCount_ = count;
    UpdateScrollRange();
    Invalidate();
}

void TDrawGrid::SetColWidth(int column, int width)
{
    if (column < 0 || column >= ColCount()) return;
    ColWidths_[static_cast<std::size_t>(column)] = std::max(0, width);
    Invalidate();
}

int TDrawGrid::ColWidth(int column) const
{
    return column >= 0 && column < ColCount() ? ColWidths_[static_cast<std::size_t>(column)] : 0;
}

void TDrawGrid::SetDefaultColWidth(int width)
{
    for (int& w : ColWidths_) w = std::max(0, width);
    Invalidate();
}

QRect TDrawGrid::CellRect(int column, int row) const
{
    int left = 0;
    for (int c = 0; c < column && c < ColCount(); ++c) left += ColWidth(c) + GridLineWidth;
    return QRect(left, row * RowPitch(), ColWidth(column), DefaultRowHeight);
}

int TDrawGrid::ClientWidth() const
{
    const QSize area = maximumViewportSize();
    const bool scrolls = RowCount_ * RowPitch() > area.height();
    return std::max(0, area.width() - (scrolls ? verticalScrollBar()->sizeHint().width() : 0));
}

int TDrawGrid::ClientHeight() const { return maximumViewportSize().height(); }

int TDrawGrid::TopRow() const { return verticalScrollBar()->value() / RowPitch(); }

bool TDrawGrid::RowInView(int row) const
{
    const int top = row * RowPitch() - verticalScrollBar()->value();
    return row >= 0 && row < RowCount_ && top >= 0 && top + DefaultRowHeight <= ClientHeight();
}

void TDrawGrid::Invalidate() { viewport()->update(); }

void TDrawGrid::UpdateScrollRange()
{
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    const int content = RowCount_ * RowPitch();
    bar->setRange(0, std::max(0, content - ClientHeight()));
    bar->setPageStep(std::max(1, ClientHeight()));
    bar->setSingleStep(RowPitch());
    if (FollowLastRow && atEnd) bar->setValue(bar->maximum());
}

void TDrawGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const int offset = verticalScrollBar()->value();
    const QRect dirty = event->rect().translated(0, offset);
    painter.translate(0, -offset);
    const QColor line(192, 192, 192);
    // Only the rows that meet the area to paint are drawn.
    const int first = std::max(0, dirty.top() / RowPitch());
    const int last = std::min(RowCount_ - 1, dirty.bottom() / RowPitch());
    for (int row = first; row <= last; ++row) {
        for (int column = 0; column < ColCount(); ++column) {
            const QRect cell = CellRect(column, row);
            if (cell.left() > dirty.right()) break;
            painter.fillRect(QRect(cell.right() + 1, cell.top(), GridLineWidth, cell.height() + GridLineWidth), line);
            painter.fillRect(QRect(cell.left(), cell.bottom() + 1, cell.width() + GridLineWidth, GridLineWidth), line);
            if (!OnDrawCell) continue;
            painter.save();
            painter.setClipRect(cell);
            OnDrawCell(painter, column, row, cell);
            painter.restore();
        }
    }
}

void TDrawGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
    if (OnResize) OnResize();
}

// ---------------------------------------------------------------- frame

TProNetworkConnectionListView::TProNetworkConnectionListView(QWidget* parent)
    : QWidget(parent), OpenIdleColor(Rgb(200, 255, 200)), OpenActiveColor(Rgb(200, 180, 255)),
      ClosedColor(Rgb(255, 200, 200)), ConnectionListGrid(new TDrawGrid(this))
{
    setObjectName("ProNetworkConnectionListView");
    ConnectionListGrid->setObjectName("ConnectionListGrid");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ConnectionListGrid, 1);

    auto* legend = new QToolBar(this);
    legend->setObjectName("LegendToolBar");
    auto legendItem = [legend](const char* name, const char* text, const TRGBColor& color) {
        auto* led = new TLed(legend);
        led->setObjectName(name);
        led->setFixedSize(14, 14);
        led->vSetLedTextEnabled(false);
        // The LEDs stay off: their off colour is the legend's colour.
        led->vSetOFFColor(color.tdGetColor());
        led->vSetLedState(false);
        legend->addWidget(led);
        legend->addWidget(new QLabel(text, legend));
        return led;
    };
    OpenIdleLed = legendItem("OpenIdleLed", " Open - Idle        ", OpenIdleColor);
    OpenActiveLed = legendItem("OpenActiveLed", " Open - Active        ", OpenActiveColor);
    ClosedLed = legendItem("ClosedLed", " Closed        ", ClosedColor);
    layout->addWidget(legend);

    ConnectionListGrid->OnDrawCell = [this](QPainter& painter, int column, int row, const QRect& rect) {
        DrawCell(painter, column, row, rect);
    };
    // The columns follow the drawing area, which narrows when the scroll bar shows.
    ConnectionListGrid->OnResize = [this] { UpdateLayout(); };
    QObject::connect(&LayoutUpdate, &QTimer::timeout, this, [this] { LayoutUpdateTimer(); });
    LayoutUpdate.OnHidden = [this] { HiddenSince_.start(); };
    LayoutUpdate.OnShown = [this] {
        if (!HiddenSince_.isValid()) return;
        DecayActivity(static_cast<std::uint32_t>(std::min<qint64>(HiddenSince_.elapsed() / LayoutUpdate.interval(), 1000)));
        HiddenSince_.invalidate();
    };
    UpdateLayout();
}

void TProNetworkConnectionListView::SetConnectionList(TNetPortConnectionList* list)
{
    Connections = list;
    if (Connections) Connections->OnChange = [this] { ListChanged(); };
    UpdateLayout();
}

void TProNetworkConnectionListView::ListChanged()
{
    UpdateLayout();
    if (OnListChanged) OnListChanged();
}

void TProNetworkConnectionListView::UpdateLayout()
{
    TDrawGrid* grid = ConnectionListGrid;
    grid->SetColCount(LAST);
    const int width = grid->ClientWidth();
    const int each = width / LAST;
    for (int c = 1; c < LAST; ++c) grid->SetColWidth(c, each);
    grid->SetColWidth(0, width - each * (LAST - 1) - 4);
    grid->SetRowCount(NeededRows());
    grid->Invalidate();
}

int TProNetworkConnectionListView::NeededRows()
{
    Addresses_ = AddressRows ? AddressRows() : std::vector<AddressRow>{};
    const std::uint32_t rows = (Connections ? Connections->GetCount() : 0) + static_cast<std::uint32_t>(Addresses_.size());
    return rows > 0 ? static_cast<int>(rows) + 1 : 2;
}

void TProNetworkConnectionListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateLayout();
}

void TProNetworkConnectionListView::LayoutUpdateTimer()
{
    DecayActivity(1);
    // The address rows follow their states (a countdown, a denial).
    ConnectionListGrid->SetRowCount(NeededRows());
    ConnectionListGrid->Invalidate();
}

void TProNetworkConnectionListView::DecayActivity(std::uint32_t steps)
{
    if (!Connections || steps == 0) return;
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        TNetPortConnection* link = Connections->GetData(i);
        if (link) link->ReceiveActivity -= std::min(steps, link->ReceiveActivity);
    }
}

std::string TProNetworkConnectionListView::FormatBytes(std::uint32_t count)
{
    if (count == 0) return "0";
    if (count <= 2048) return std::to_string(count);
    if (count <= 2097152u) return Scaled(count / 1024.0, "K");
    if (count <= 2147483648u) return Scaled(count / 1048576.0, "M");
    if (count <= 4293918720u) return Scaled(count / 1073741824.0, "G");
    // Beyond what the counter shows exactly: the limit, in G.
    return ">" + Scaled(4293918720u / 1073741824.0, "G");
}

const char* TProNetworkConnectionListView::ColumnTitle(int column)
{
    static const char* const titles[] = {"Network ID",     "Remote Address", "Local Port",     "Remote Port",
                                         "Bytes Sent",     "Bytes Received", "Bytes In Buffer"};
    return column >= 0 && column < LAST ? titles[column] : "";
}

std::string TProNetworkConnectionListView::CellText(TNetPortConnection* link, int column)
{
    if (!link) return {};
    switch (column) {
    case NetworkId: return link->NotAnswering ? link->GetConnectionKey() + " - Not answering" : link->GetConnectionKey();
    case RemoteAddress: return link->GetRemoteAddress();
    case LocalPort: return link->GetLocalPort();
    case RemotePort: return link->GetRemotePort();
    // Counts beyond 32 bits show as the limit's text.
    case BytesSent: return FormatBytes(static_cast<std::uint32_t>(std::min<std::uint64_t>(link->BytesSent, UINT32_MAX)));
    case BytesReceived:
        return FormatBytes(static_cast<std::uint32_t>(std::min<std::uint64_t>(link->BytesReceived, UINT32_MAX)));
    case BytesInBuffer: return FormatBytes(link->GetBytesInBuffer());
    default: return {};
    }
}

std::string TProNetworkConnectionListView::FitText(std::string text, int cellWidth,
                                                   const std::function<int(const std::string&)>& widthOf)
{
    return FitCellText(text, cellWidth, widthOf);
}

TRGBColor TProNetworkConnectionListView::RowColor(TNetPortConnection* link) const
{
    // A link whose host answers nothing is as good as closed until it answers.
    if (!link || !link->IsConnected() || link->NotAnswering) return ClosedColor;
    return link->ReceiveActivity > 0 ? OpenActiveColor : OpenIdleColor;
}

void TProNetworkConnectionListView::DrawCell(QPainter& painter, int column, int row, const QRect& rect)
{
    if (!Connections) return;
    try {
        const QFontMetrics metrics(painter.font());
        if (row == 0) {
            QFont bold = painter.font();
            bold.setBold(true);
            painter.setFont(bold);
            painter.setPen(Qt::black);
            painter.fillRect(rect, platform::ToQColor(platform::clBtnFace));
            const QFontMetrics boldMetrics(bold);
            const int top = rect.top() + (rect.height() - boldMetrics.height()) / 2;
            painter.drawText(QPoint(rect.left() + 3, top + boldMetrics.ascent()), ColumnTitle(column));
            return;
        }
        const auto index = static_cast<std::uint32_t>(row - 1);
        std::string cell;
        if (index < Connections->GetCount()) {
            TNetPortConnection* link = Connections->GetData(index);
            if (!link) return;
            painter.fillRect(rect, ToQColor(RowColor(link)));
            cell = CellText(link, column);
        } else if (index - Connections->GetCount() < Addresses_.size()) {
            // An address without a link: not open, with what comes next.
            const AddressRow& address = Addresses_[index - Connections->GetCount()];
            painter.fillRect(rect, ToQColor(ClosedColor));
            cell = column == NetworkId ? address.Text : column == RemoteAddress ? address.Address : std::string();
        } else {
            return;
        }
        painter.setPen(Qt::black);
        const std::string text = FitText(cell, rect.width(), [&metrics](const std::string& t) {
            return metrics.horizontalAdvance(platform::FromBytes(t));
        });
        const int top = rect.top() + (rect.height() - metrics.height()) / 2;
        painter.drawText(QPoint(rect.left() + 1, top + metrics.ascent()), platform::FromBytes(text));
    } catch (const std::exception&) {
        if (OnDrawError) OnDrawError("Exception error in ProNetworkConnectionListView::ConnectionListGridDrawCell!");
    }
}
