// The routing of the operator dialogs (see OperatorDialogs.h): the installed
// dialogs and the wrapper that brings every call to the main thread. Qt Core
// only: the Qt dialogs themselves are in OperatorDialogs.cpp.
#include <cstdio>
#include <mutex>

#include "platform/MainThread.h"
#include "platform/OperatorDialogs.h"

namespace platform {
namespace {

// The dialogs of a process without a window system: messages to standard
// error, every question answered No.
class StandardErrorDialogs : public OperatorDialogs {
public:
    void ShowError(const std::string& text) override { std::fprintf(stderr, "Error: %s\n", text.c_str()); }
    void ShowInformation(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void ShowWarning(const std::string& text) override { std::fprintf(stderr, "Warning: %s\n", text.c_str()); }
    bool AskYesNo(const std::string&, bool) override { return false; }
    bool InputBox(const std::string&, const std::string&, std::string&) override { return false; }
};

std::mutex g_mutex;
std::shared_ptr<OperatorDialogs> g_installed;
std::function<std::unique_ptr<OperatorDialogs>()> g_makeDefault;

std::shared_ptr<OperatorDialogs> Installed()
{
    std::lock_guard lock(g_mutex);
    if (!g_installed) {
        if (g_makeDefault)
            g_installed = g_makeDefault();
        else
            g_installed = std::make_shared<StandardErrorDialogs>();
    }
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

void SetOperatorDialogs(std::unique_ptr<OperatorDialogs> dialogs)
{
    std::lock_guard lock(g_mutex);
    g_installed = std::shared_ptr<OperatorDialogs>(std::move(dialogs));
}

void SetDefaultOperatorDialogs(std::function<std::unique_ptr<OperatorDialogs>()> make)
{
    std::lock_guard lock(g_mutex);
    g_makeDefault = std::move(make);
}

OperatorDialogs& Dialogs()
{
    static ThreadSafeDialogs wrapper;
    return wrapper;
}

}  // namespace platform
