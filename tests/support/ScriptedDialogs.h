#pragma once
// Scripted operator dialogs for tests.
//
// Every message shown is recorded. Questions and input boxes take their
// answers from a script; a question that nobody scripted fails the test
// (and answers "No") instead of blocking on a modal window.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/OperatorDialogs.h"

namespace testsupport {

struct ShownDialog {
    std::string kind;  // "error", "information", "warning", "question", "input"
    std::string text;  // the message, the question or the input prompt
    std::string caption = {};  // the input box's caption
    bool warning = false;      // a question shown with the warning icon
};

class ScriptedDialogs : public platform::OperatorDialogs {
public:
    void ShowError(const std::string& text) override;
    void ShowInformation(const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    bool AskYesNo(const std::string& text, bool warning = false) override;
    bool InputBox(const std::string& caption, const std::string& prompt,
                  std::string& value) override;

    // Scripts the answer of the next question.
    void QueueAnswer(bool yes);
    // Scripts the next input box: ok and the value it returns.
    void QueueInput(bool ok, const std::string& value);

    std::vector<ShownDialog> Shown() const;
    // Texts of the dialogs of one kind, in order.
    std::vector<std::string> Texts(const std::string& kind) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<ShownDialog> shown_;
    std::deque<bool> answers_;
    std::deque<std::pair<bool, std::string>> inputs_;
};

// Installs scripted dialogs as the process's operator dialogs (once).
void InstallScriptedDialogs();
// The scripted dialogs installed for the whole test process.
ScriptedDialogs& Dialogs();

}  // namespace testsupport
