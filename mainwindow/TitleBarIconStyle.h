#pragma once
// The application's style with its title-bar icons made once. Every slave
// window's sub-window asks the style for five of them when it is made (its
// system menu and its title bar), and the plain styles read them from their
// pictures each time: a tenth of a workspace load, and a copy of each picture
// in every window. This style hands out one shared copy of each and leaves
// all else to the style behind it. Main thread only.
#include <QIcon>
#include <QProxyStyle>
#include <array>

class TTitleBarIconStyle : public QProxyStyle {
public:
    // base: the style that draws (owned).
    explicit TTitleBarIconStyle(QStyle* base);

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

    // Puts this style in front of the application's own (a new copy of it),
    // once per process.
    static void Install();

private:
    // The title-bar icons, in the order of the StandardPixmap values from
    // SP_TitleBarMenuButton on; null until asked for.
    mutable std::array<QIcon, SP_TitleBarContextHelpButton - SP_TitleBarMenuButton + 1> Icons_;
};
