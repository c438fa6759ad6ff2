#pragma once
// The operator's modal dialogs: messages, the Yes/No question and the input
// box. The program installs the Qt implementation; tests install a scripted
// fake so that an unexpected dialog fails the test instead of blocking it.
//
// Messages asked for off the main thread are posted to it; questions and the
// input box are refused off the main thread (they answer "No" / cancel).
#include <memory>
#include <string>

namespace platform {

class OperatorDialogs {
public:
    virtual ~OperatorDialogs() = default;
    virtual void ShowError(const std::string& text) = 0;
    virtual void ShowInformation(const std::string& text) = 0;
    virtual void ShowWarning(const std::string& text) = 0;
    // true for Yes. With warning set the question shows a warning icon,
    // otherwise a confirmation icon.
    virtual bool AskYesNo(const std::string& text, bool warning = false) = 0;
    // Shows an input box with a caption, a prompt and a default value; true
    // and the entered value when the operator pressed OK.
    virtual bool InputBox(const std::string& caption, const std::string& prompt,
                          std::string& value) = 0;
};

// The Qt message boxes and input dialog.
class QtOperatorDialogs : public OperatorDialogs {
public:
    void ShowError(const std::string& text) override;
    void ShowInformation(const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    bool AskYesNo(const std::string& text, bool warning = false) override;
    bool InputBox(const std::string& caption, const std::string& prompt,
                  std::string& value) override;
};

// Installs the dialogs that Dialogs() hands out (ownership passes here).
void SetOperatorDialogs(std::unique_ptr<OperatorDialogs> dialogs);

// The installed dialogs, wrapped so that a call off the main thread is posted
// (messages) or refused (questions). Installs the Qt dialogs on first use if
// nothing was installed.
OperatorDialogs& Dialogs();

}  // namespace platform
