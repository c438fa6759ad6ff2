#include "mainwindow/TitleBarIconStyle.h"

#include <QApplication>
#include <QStyleFactory>

TTitleBarIconStyle::TTitleBarIconStyle(QStyle* base) : QProxyStyle(base) {}

QIcon TTitleBarIconStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    // Only the title-bar icons without a style option: they depend on
    // nothing but the style.
    if (option || icon < SP_TitleBarMenuButton || icon > SP_TitleBarContextHelpButton)
        return QProxyStyle::standardIcon(icon, option, widget);
    QIcon& shared = Icons_[static_cast<std::size_t>(icon - SP_TitleBarMenuButton)];
    if (shared.isNull()) shared = QProxyStyle::standardIcon(icon, nullptr, widget);
    return shared;
}

void TTitleBarIconStyle::Install()
{
    QStyle* current = QApplication::style();
    if (!current || dynamic_cast<TTitleBarIconStyle*>(current)) return;
    if (QStyle* base = QStyleFactory::create(current->name())) QApplication::setStyle(new TTitleBarIconStyle(base));
}
