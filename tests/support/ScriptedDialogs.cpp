#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

namespace {
ScriptedDialogs* g_dialogs = nullptr;
}

void InstallScriptedDialogs()
{
    if (g_dialogs) return;
    auto dialogs = std::make_unique<ScriptedDialogs>();
    g_dialogs = dialogs.get();
    platform::SetOperatorDialogs(std::move(dialogs));
}

ScriptedDialogs& Dialogs()
{
    InstallScriptedDialogs();
    return *g_dialogs;
}

void ScriptedDialogs::ShowError(const std::string& text)
{
    std::lock_guard lock(mutex_);
    shown_.push_back({"error", text});
}

void ScriptedDialogs::ShowInformation(const std::string& text)
{
    std::lock_guard lock(mutex_);
    shown_.push_back({"information", text});
}

void ScriptedDialogs::ShowWarning(const std::string& text)
{
    std::lock_guard lock(mutex_);
    shown_.push_back({"warning", text});
}

bool ScriptedDialogs::AskYesNo(const std::string& text, bool warning)
{
    std::lock_guard lock(mutex_);
    shown_.push_back({"question", text, {}, warning});
    if (answers_.empty()) {
        ADD_FAILURE() << "unexpected question: " << text;
        return false;
    }
    bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

bool ScriptedDialogs::InputBox(const std::string& caption, const std::string& prompt,
                               std::string& value)
{
    std::lock_guard lock(mutex_);
    shown_.push_back({"input", prompt, caption});
    if (inputs_.empty()) {
        ADD_FAILURE() << "unexpected input box: " << caption << " / " << prompt;
        return false;
    }
    auto [ok, entered] = inputs_.front();
    inputs_.pop_front();
    if (ok) value = entered;
    return ok;
}

void ScriptedDialogs::QueueAnswer(bool yes)
{
    std::lock_guard lock(mutex_);
    answers_.push_back(yes);
}

void ScriptedDialogs::QueueInput(bool ok, const std::string& value)
{
    std::lock_guard lock(mutex_);
    inputs_.emplace_back(ok, value);
}

std::vector<ShownDialog> ScriptedDialogs::Shown() const
{
    std::lock_guard lock(mutex_);
    return shown_;
}

std::vector<std::string> ScriptedDialogs::Texts(const std::string& kind) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& d : shown_)
        if (d.kind == kind) texts.push_back(d.text);
    return texts;
}

void ScriptedDialogs::Clear()
{
    std::lock_guard lock(mutex_);
    shown_.clear();
    answers_.clear();
    inputs_.clear();
}

}  // namespace testsupport
