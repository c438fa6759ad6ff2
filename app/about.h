#pragma once
// The About box: the program's picture, its product name and OK. A double
// click on the picture switches the factory-settings mode, the mode in which
// the main window shows its three factory items of the Help menu: off without
// asking, on only after the access code was entered.
#include <QDialog>
#include <cstdint>
#include <string>

class QLabel;
class QPushButton;
class QShowEvent;

class TAboutBox : public QDialog {
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // The product name label's text (the main window's caption).
    void SetProductName(const std::string& text);

    // The picture's double click. With the mode on (1): the message "Factory
    // settings mode deactivated!", the mode := 0, the box closes. Otherwise
    // the operator is asked for the access code (any case); the right code
    // gives "Factory settings mode activated!", the mode := 1 and closes the
    // box; a wrong code or Cancel changes nothing. Nothing at all while
    // FactoryMode is null.
    void ImageDblClick();

    // The main window's factory mode flag, set by the main window before each
    // showing.
    std::uint8_t* FactoryMode = nullptr;

    QLabel* Image;
    QLabel* ProductName;
    QPushButton* OKButton;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Centres the box on its screen.
    void showEvent(QShowEvent* event) override;
};
