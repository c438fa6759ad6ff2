#include "platform/OperatorDialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <mutex>

#include "platform/MainThread.h"
#include "platform/Text.h"

namespace platform {
namespace {

QString Title()
{
    return QApplication::applicationName();
}

std::mutex g_mutex;
std::shared_ptr<OperatorDialogs> g_installed;

std::shared_ptr<OperatorDialogs> Installed()
{
    std::lock_guard lock(g_mutex);
    if (!g_installed) g_installed = std::make_shared<QtOperatorDialogs>();
    return g_installed;
}

// Routes every call to the installed dialogs on the main thread.
class ThreadSafeDialogs : public OperatorDialogs {
public:
    void ShowError(const std::string& text) override
    {
        Post([text](OperatorDialogs& d) { d.ShowError(text); });
    }
    void ShowInformation(const std::string& text) override
    {
        Post([text](OperatorDialogs& d) { d.ShowInformation(text); });
    }
    void ShowWarning(const std::string& text) override
    {
        Post([text](OperatorDialogs& d) { d.ShowWarning(text); });
    }
    bool AskYesNo(const std::string& text, bool warning) override
    {
        if (!IsMainThread()) return false;
        return Installed()->AskYesNo(text, warning);
    }
    bool InputBox(const std::string& caption, const std::string& prompt,
                  std::string& value) override
    {
        if (!IsMainThread()) return false;
        return Installed()->InputBox(caption, prompt, value);
    }

private:
    template <typename F>
    void Post(F call)
    {
        if (IsMainThread()) {
            call(*Installed());
            return;
        }
        PostToMain([call] { call(*Installed()); });
    }
};

}  // namespace

void QtOperatorDialogs::ShowError(const std::string& text)
{
    QMessageBox::critical(QApplication::activeWindow(), Title(), FromBytes(text));
}

void QtOperatorDialogs::ShowInformation(const std::string& text)
{
    QMessageBox::information(QApplication::activeWindow(), Title(), FromBytes(text));
}

void QtOperatorDialogs::ShowWarning(const std::string& text)
{
    QMessageBox::warning(QApplication::activeWindow(), Title(), FromBytes(text));
}

bool QtOperatorDialogs::AskYesNo(const std::string& text, bool warning)
{
    const auto buttons = QMessageBox::Yes | QMessageBox::No;
    if (warning)
        return QMessageBox::warning(QApplication::activeWindow(), Title(), FromBytes(text),
                                    buttons, QMessageBox::No) == QMessageBox::Yes;
    return QMessageBox::question(QApplication::activeWindow(), Title(), FromBytes(text),
                                 buttons) == QMessageBox::Yes;
}

bool QtOperatorDialogs::InputBox(const std::string& caption, const std::string& prompt,
                                 std::string& value)
{
    bool ok = false;
    QString entered = QInputDialog::getText(QApplication::activeWindow(), FromBytes(caption),
                                            FromBytes(prompt), QLineEdit::Normal,
                                            FromBytes(value), &ok);
    if (ok) value = ToBytes(entered);
    return ok;
}

void SetOperatorDialogs(std::unique_ptr<OperatorDialogs> dialogs)
{
    std::lock_guard lock(g_mutex);
    g_installed = std::shared_ptr<OperatorDialogs>(std::move(dialogs));
}

OperatorDialogs& Dialogs()
{
    static ThreadSafeDialogs wrapper;
    return wrapper;
}

}  // namespace platform
