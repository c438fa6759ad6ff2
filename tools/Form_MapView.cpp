#include "tools/Form_MapView.h"

#include <QCheckBox>
#include <QTimer>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/Slave.h"
#include "components/Led.h"
#include "components/Xmlnode.h"
#include "platform/OperatorDialogs.h"
#include "platform/Text.h"
#include "platform/WindowPlacement.h"

namespace {

// The drop-down of ports: it is rebuilt each time it opens.
class PortSelectBox : public QComboBox {
public:
    explicit PortSelectBox(std::function<void()> onDropDown) : OnDropDown_(std::move(onDropDown)) {}

protected:
    void showPopup() override
    {
        if (OnDropDown_) OnDropDown_();
        QComboBox::showPopup();
    }

private:
    std::function<void()> OnDropDown_;
};

// The panel that holds the map: the drawing panel fills it.
class MapHost : public QWidget {
public:
    QWidget* Child = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (Child) Child->resize(size());
    }
};

TRGBColor Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    TRGBColor color;
    color.vSetColor(red, green, blue, 0);
    return color;
}

// The three icon pictures: value 0 a dark disc, value 1 a bright green
// disc, an unconfirmed value a yellow square with a question mark.
TDPImageList MakePortIcons()
{
    TDPImageList icons;
    for (int kind = 0; kind < 3; ++kind) {
        QImage image(20, 20, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setPen(QPen(Qt::black, 2));
        if (kind == TMapViewForm::ImageUnconfirmed) {
            painter.setBrush(QColor(255, 255, 0));
            painter.drawRect(QRect(1, 1, 18, 18));
            QFont font = painter.font();
            font.setPixelSize(14);
            font.setBold(true);
            painter.setFont(font);
            painter.drawText(QRect(0, 0, 20, 20), Qt::AlignCenter, "?");
        } else {
            painter.setBrush(kind == TMapViewForm::ImageValue1 ? QColor(0, 255, 0) : QColor(64, 64, 64));
            painter.drawEllipse(QRect(1, 1, 18, 18));
        }
        painter.end();
        icons.push_back(image);
    }
    return icons;
}

std::string IntText(int value) { return IntToString(value); }

}  // namespace

const char* const TMapViewForm::PictureFilter =
    // Both cases: the file dialogs of some desktops match the patterns case by case.
    "Picture (*.bmp *.ico *.jpg *.jpeg *.BMP *.ICO *.JPG *.JPEG);;Bitmap Image (*.bmp *.BMP);;Icon (*.ico *.ICO);;"
    "JPEG Image (*.jpg *.jpeg *.JPG *.JPEG)";

const std::array<TRGBColor, 7> TMapViewForm::SwatchColors = {
    Rgb(0, 255, 0), Rgb(255, 255, 0), Rgb(0, 0, 255), Rgb(255, 0, 255), Rgb(0, 255, 255), Rgb(255, 255, 255),
    Rgb(1, 0, 0)};

TMapViewForm::TMapViewForm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName("MapViewForm");
    setWindowTitle("Map View");
    MapPorts_.DeleteData = false;
    SelectablePorts_.DeleteData = false;
    PortIconList_ = MakePortIcons();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1_ = new QToolBar(this);
    ToolBar1_->setObjectName("ToolBar1");
    PortSelect_ = new PortSelectBox([this] { PortSelectDropDown(); });
    PortSelect_->setObjectName("PortSelect");
    PortSelect_->setMaxVisibleItems(25);
    PortSelect_->setMinimumWidth(220);
    PortSelect_->setPlaceholderText("Select port...");
    AddPortButton_ = new QPushButton("Add Port To Map");
    AddPortButton_->setObjectName("AddPortButton");
    DeletePortButton_ = new QPushButton("Delete Port From Map");
    DeletePortButton_->setObjectName("DeletePortButton");
    OptionsButton_ = new QPushButton("Hide Options");
    OptionsButton_->setObjectName("OptionsButton");
    ToolBar1_->addWidget(PortSelect_);
    ToolBar1_->addWidget(AddPortButton_);
    ToolBar1_->addWidget(DeletePortButton_);
    ToolBar1_->addWidget(OptionsButton_);
    layout->addWidget(ToolBar1_);

    OptionsToolBar_ = new QToolBar(this);
    OptionsToolBar_->setObjectName("OptionsToolBar");
    ShowLabelsCheck_ = new QCheckBox("Show Labels");
    ShowLabelsCheck_->setObjectName("ShowLabelsCheck");
    ShowLabelsCheck_->setChecked(true);
    HideSlaveNamePrefixCheck_ = new QCheckBox("Hide Slave Name Prefix");
    HideSlaveNamePrefixCheck_->setObjectName("HideSlaveNamePrefixCheck");
    ColorPanel_ = new QWidget;
    ColorPanel_->setObjectName("ColorPanel");
    auto* colors = new QHBoxLayout(ColorPanel_);
    colors->setContentsMargins(2, 2, 2, 2);
    colors->setSpacing(2);
    for (int i = 0; i < 7; ++i) {
        auto* led = new TLed(ColorPanel_);
        led->setObjectName(QString("ColorLed%1").arg(i + 1));
        led->setFixedSize(18, 18);
        led->vSetLedShape(lsRectangle);
        led->vSetOFFColor(SwatchColors[static_cast<std::size_t>(i)].tdGetColor());
        led->vSetLedState(false);
        led->OnLedClick = [this, i](TLed*) { ColorLedClicked(i); };
        colors->addWidget(led);
        ColorLeds_[static_cast<std::size_t>(i)] = led;
    }
    LoadBackgroundImageButton_ = new QPushButton("Load Background Image");
    LoadBackgroundImageButton_->setObjectName("LoadBackgroundImageButton");
    ClearBackgroundImageButton_ = new QPushButton("Clear Background Image");
    ClearBackgroundImageButton_->setObjectName("ClearBackgroundImageButton");
    OptionsToolBar_->addWidget(ShowLabelsCheck_);
    OptionsToolBar_->addWidget(HideSlaveNamePrefixCheck_);
    OptionsToolBar_->addWidget(ColorPanel_);
    OptionsToolBar_->addWidget(LoadBackgroundImageButton_);
    OptionsToolBar_->addWidget(ClearBackgroundImageButton_);
    layout->addWidget(OptionsToolBar_);

    auto* host = new MapHost;
    host->setObjectName("MapViewPanel");
    MapViewPanel_ = host;
    MapView_ = new TDrawPanel(host);
    MapView_->setObjectName("MapView");
    MapView_->IconImageList = &PortIconList_;
    host->Child = MapView_;
    layout->addWidget(host, 1);

    StatusBar_ = new QStatusBar(this);
    StatusBar_->setObjectName("StatusBar");
    layout->addWidget(StatusBar_);

    connect(AddPortButton_, &QPushButton::clicked, this, [this] { AddPortButtonClick(); });
    connect(DeletePortButton_, &QPushButton::clicked, this, [this] { DeletePortButtonClick(); });
    connect(OptionsButton_, &QPushButton::clicked, this, [this] { OptionsButtonClick(); });
    connect(ShowLabelsCheck_, &QCheckBox::clicked, this, [this] { ShowLabelsCheckClick(); });
    connect(LoadBackgroundImageButton_, &QPushButton::clicked, this, [this] { LoadBackgroundImageButtonClick(); });
    connect(ClearBackgroundImageButton_, &QPushButton::clicked, this, [this] { ClearBackgroundImageButtonClick(); });

    LoadDialog = [this] {
        QFileDialog dialog(this, QString(), QString(), PictureFilter);
        dialog.setDefaultSuffix("bmp");
        dialog.setFileMode(QFileDialog::ExistingFile);
        platform::PlaceDialog(dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
        return platform::ToFileName(dialog.selectedFiles().front());
    };

    resize(800, 520);
    connect(&Updater_, &QTimer::timeout, this, [this] { UpdaterTimer(); });
    Updater_.OnShown = [this] { UpdaterTimer(); };
    // A deletion asked for just before a hide is not left waiting for the next show.
    Updater_.OnHidden = [this] {
        if (DeleteRequested_) UpdaterTimer();
    };
}

TMapViewForm::~TMapViewForm()
{
    Updater_.SetEnabled(false);
    // The panel goes with the window's children; no tick reaches it.
    MapPorts_.Clear();
    SelectablePorts_.Clear();
}

// ---------------------------------------------------------------- ports

std::string TMapViewForm::IconLabel(const TVarixPort& port) const
{
    if (!ShowLabelsCheck_->isChecked()) return std::string();
    return HideSlaveNamePrefixCheck_->isChecked() ? port.Label : port.GetFullName();
}

TVarixPort* TMapViewForm::FindPort(const std::string& id) const
{
    if (!SlaveList) return nullptr;
    for (std::uint32_t i = 0; i < SlaveList->GetCount(); ++i) {
        TMDIChild* child = SlaveList->GetData(i);
        if (child && child->HasPort(id)) return child->GetPort(id);
    }
    return nullptr;
}

void TMapViewForm::UpdatePortList()
{
    SelectablePorts_.Clear();
    PortSelect_->clear();
    if (SlaveList)
        for (std::uint32_t i = 0; i < SlaveList->GetCount(); ++i)
            if (TMDIChild* child = SlaveList->GetData(i)) child->GetDigitalPorts(&SelectablePorts_, false);
    for (std::uint32_t i = 0; i < SelectablePorts_.GetCount();) {
        TVarixPort* port = SelectablePorts_.GetData(i);
        if (MapView_->IconExists(port->ID)) {
            SelectablePorts_.Delete(i);
        } else {
            PortSelect_->addItem(platform::FromBytes(port->GetFullName()));
            ++i;
        }
    }
    PortSelect_->setCurrentIndex(-1);
}

void TMapViewForm::PortSelectDropDown() { UpdatePortList(); }

void TMapViewForm::AddPortButtonClick()
{
    const int index = PortSelect_->currentIndex();
    if (index < 0) return;
    TVarixPort* port = SelectablePorts_.GetData(static_cast<std::uint32_t>(index));
    if (!port || MapView_->IconExists(port->ID)) return;
    MapPorts_.Add(port, port->ID);
    MapView_->CreateIcon(port->ID, IconLabel(*port), QPoint(0, 0), ImageValue0);
    UpdatePortList();
}

void TMapViewForm::DeletePortButtonClick() { DeleteRequested_ = true; }

void TMapViewForm::DeleteActivePorts()
{
    for (const std::string& name : MapView_->ActiveIconsList()) MapPorts_.DeleteByName(name);
}

void TMapViewForm::DeleteSlavePorts(const std::string& slaveId)
{
    std::vector<std::string> ids;
    for (std::uint32_t i = 0; i < MapPorts_.GetCount(); ++i)
        if (MapPorts_.GetData(i)->GetSlaveID() == slaveId) ids.push_back(MapPorts_.GetData(i)->ID);
    for (const std::string& id : ids) {
        MapView_->DelIcon(id);
        MapPorts_.DeleteByName(id);
    }
}

void TMapViewForm::UpdaterTimer()
{
    MapView_->Color_IconLabel = LabelColor_.tdGetColor();
    MapView_->Paint();
    for (std::uint32_t i = 0; i < MapPorts_.GetCount() && Updater_.Enabled(); ++i) {
        const TVarixPort* port = MapPorts_.GetData(i);
        TDPIconObject* icon = MapView_->GetIconObject(port->ID);
        if (!icon) continue;
        icon->ImageIndex = port->Confirmed ? static_cast<int>(port->GetValue()) : ImageUnconfirmed;
        const std::string label = IconLabel(*port);
        if (icon->Label != label) icon->Label = label;
    }
    if (DeleteRequested_) {
        DeleteActivePorts();
        MapView_->DelActiveIcon();
        DeleteRequested_ = false;
        UpdatePortList();
    }
    AddPortButton_->setEnabled(PortSelect_->currentIndex() >= 0);
    DeletePortButton_->setEnabled(MapView_->u32GetActiveIconCount() > 0 && !DeleteRequested_);
    MapView_->Paint();
}

// ---------------------------------------------------------------- options

void TMapViewForm::SetOptionsShown(bool shown)
{
    OptionsShown_ = shown;
    OptionsToolBar_->setVisible(shown);
    // The button offers the opposite of what the bar shows, also after a workspace load.
    OptionsButton_->setText(shown ? "Hide Options" : "Show Options");
}

void TMapViewForm::OptionsButtonClick() { SetOptionsShown(!OptionsShown_); }

void TMapViewForm::ShowLabelsCheckClick() { HideSlaveNamePrefixCheck_->setEnabled(ShowLabelsCheck_->isChecked()); }

void TMapViewForm::ColorLedClicked(int swatch)
{
    if (swatch < 0 || swatch >= static_cast<int>(SwatchColors.size())) return;
    LabelColor_ = SwatchColors[static_cast<std::size_t>(swatch)];
}

void TMapViewForm::SetBackgroundImage(const std::string& fileName)
{
    std::error_code error;
    if (fileName.empty() || !std::filesystem::is_regular_file(fileName, error)) {
        BackgroundImage_.clear();
        MapView_->ClearBackgroundImage();
        return;
    }
    MapView_->LoadBackgroundImage(fileName);  // raises when the picture does not load
    if (MapView_->UseBackgroundImage()) BackgroundImage_ = fileName;
}

void TMapViewForm::LoadBackgroundImageButtonClick()
{
    const std::string name = LoadDialog ? LoadDialog() : std::string();
    if (!name.empty()) SetBackgroundImage(name);
}

void TMapViewForm::ClearBackgroundImageButtonClick() { SetBackgroundImage(std::string()); }

// ---------------------------------------------------------------- workspace

void TMapViewForm::WriteXML(TXMLNode* node) const
{
    if (!node) return;
    node->AddAttribute("WIDTH", IntText(width()));
    node->AddAttribute("HEIGHT", IntText(height()));
    node->AddAttribute("VISIBLE", BoolToString(isVisible()));
    node->AddAttribute("BACKGROUND_IMAGE", BackgroundImage_);
    node->AddAttribute("SHOW_OPTIONS", BoolToString(OptionsShown_));
    node->AddAttribute("SHOW_LABELS", BoolToString(ShowLabelsCheck_->isChecked()));
    node->AddAttribute("HIDE_SLAVE_NAME_PREFIX", BoolToString(HideSlaveNamePrefixCheck_->isChecked()));
    node->AddAttribute("LABEL_COLOR_RED", IntText(LabelColor_.Red));
    node->AddAttribute("LABEL_COLOR_GREEN", IntText(LabelColor_.Green));
    node->AddAttribute("LABEL_COLOR_BLUE", IntText(LabelColor_.Blue));
    for (std::uint32_t i = 0; i < MapView_->u32GetIconCount(); ++i) {
        const TDPIconObject* icon = MapView_->GetIconObjectByIndex(i);
        TXMLNode* item = node->AddNode("ICON");
        item->AddAttribute("NAME", icon->Name);
        item->AddAttribute("X_POS", IntText(icon->Pos.x()));
        item->AddAttribute("Y_POS", IntText(icon->Pos.y()));
    }
}

void TMapViewForm::ReadXML(const TXMLNode* node)
{
    if (!node) return;
    // The port list goes with the icons: no entry may outlive its icon.
    MapView_->Clear();
    MapPorts_.Clear();
    const int w = node->i32GetAttributeValue("WIDTH", IntText(width()));
    const int h = node->i32GetAttributeValue("HEIGHT", IntText(height()));
    if (w > 0 && h > 0) resize(w, h);
    setVisible(node->i32GetAttributeValue("VISIBLE", "0") != 0);
    // A workspace saved on a larger screen, loaded while the map shows: no
    // show event comes to fit it to this screen.
    if (isVisible()) platform::FitToScreen(*this);
    try {
        SetBackgroundImage(node->strGetAttributeValue("BACKGROUND_IMAGE", ""));
    } catch (const std::exception&) {
        // A picture that no longer loads leaves the map without it; the rest is read.
    }
    SetOptionsShown(node->i32GetAttributeValue("SHOW_OPTIONS", "1") != 0);
    ShowLabelsCheck_->setChecked(node->i32GetAttributeValue("SHOW_LABELS", "1") != 0);
    HideSlaveNamePrefixCheck_->setChecked(node->i32GetAttributeValue("HIDE_SLAVE_NAME_PREFIX", "0") != 0);
    ShowLabelsCheckClick();
    auto component = [node](const char* name, std::uint8_t current) {
        return static_cast<std::uint8_t>(std::clamp(node->i32GetAttributeValue(name, IntText(current)), 0, 255));
    };
    LabelColor_.vSetColor(component("LABEL_COLOR_RED", LabelColor_.Red),
                          component("LABEL_COLOR_GREEN", LabelColor_.Green),
                          component("LABEL_COLOR_BLUE", LabelColor_.Blue), 0);
    for (std::uint32_t i = 0; i < node->u32GetNodeCount(); ++i) {
        const TXMLNode* item = node->GetNodeAt(i);
        const std::string name = item->strGetAttributeValue("NAME", "");
        const int x = item->i32GetAttributeValue("X_POS", "0");
        const int y = item->i32GetAttributeValue("Y_POS", "0");
        // A port that no open slave window holds, or one placed already, is passed over.
        TVarixPort* port = name.empty() ? nullptr : FindPort(name);
        if (!port || MapView_->IconExists(name)) continue;
        MapPorts_.Add(port, name);
        MapView_->CreateIcon(name, "", QPoint(x, y), ImageValue0);
    }
    UpdatePortList();
}
