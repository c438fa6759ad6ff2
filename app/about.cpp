#include "app/about.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <cctype>

#include "app/AboutPicture.h"
#include "components/JpegImage.h"
#include "core/DovraDialogs.h"
#include "platform/OperatorDialogs.h"
#include "platform/Text.h"

namespace {

constexpr int kFormWidth = 280;
constexpr int kFormHeight = 214;
constexpr int kPictureWidth = 200;
constexpr int kPictureHeight = 120;

// The factory mode's access code; an entry is compared in upper case.
constexpr const char* kFactoryAccessCode = "MARVOLEN";

std::string UpperCase(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle("About");

    Image = new QLabel(this);
    Image->setObjectName("Image");
    Image->setGeometry((kFormWidth - kPictureWidth) / 2, 10, kPictureWidth, kPictureHeight);
    Image->setPixmap(QPixmap::fromImage(
        DecodeJpeg(std::string(reinterpret_cast<const char*>(kAboutPicture), kAboutPictureSize))));
    Image->installEventFilter(this);

    ProductName = new QLabel(this);
    ProductName->setObjectName("ProductName");
    ProductName->setGeometry(8, 138, kFormWidth - 16, 32);
    ProductName->setAlignment(Qt::AlignCenter);
    ProductName->setWordWrap(true);
    QFont font = ProductName->font();
    font.setBold(true);
    ProductName->setFont(font);

    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OKButton");
    OKButton->setGeometry((kFormWidth - 75) / 2, 178, 75, 27);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    // Fixed at the designed size.
    setFixedSize(kFormWidth, kFormHeight);
}

void TAboutBox::SetProductName(const std::string& text) { ProductName->setText(platform::FromBytes(text)); }

void TAboutBox::ImageDblClick()
{
    if (!FactoryMode) return;
    if (*FactoryMode == 1) {
        DovraBase::ShowInformationMessage("Factory settings mode deactivated!");
        *FactoryMode = 0;
        accept();
        return;
    }
    std::string entry;
    if (!platform::Dialogs().InputBox("Activate factory mode", "Insert password", entry)) return;
    if (UpperCase(entry) != kFactoryAccessCode) return;
    DovraBase::ShowInformationMessage("Factory settings mode activated!");
    *FactoryMode = 1;
    accept();
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Image && event->type() == QEvent::MouseButtonDblClick) {
        ImageDblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutBox::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}
