#pragma once
// The narrow interface through which the core talks to the person at the program:
// message boxes, questions, the log window, the progress window and file choosers.
// The desktop window implements it with dialogs, the subcommands with stderr and fixed
// answers, the tests with scripted answers. Every method has a harmless default, so an
// implementation overrides only what it shows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoran {

enum class Answer { Yes, No, Cancel };

struct FileDialogRequest {
    std::string title;
    std::string filter;            // "Description (*.ext)|*.ext|..." as the dialogs show it
    std::string defaultExtension;  // without the dot
    std::string initialFolder;
    std::string fileName;          // preset file name
};

class Prompts {
public:
    virtual ~Prompts() = default;

    // A message box with an OK button.
    virtual void ShowMessage(std::string_view text);
    // A Yes/No question; returns Answer::Yes or Answer::No.
    virtual Answer AskYesNo(std::string_view text);
    // A Yes/No/Cancel question.
    virtual Answer AskYesNoCancel(std::string_view text);
    // Appends one line to the log window.
    virtual void Log(std::string_view line);

    // The progress window ("Please wait...").
    virtual void ProgressShow();
    virtual void ProgressMessage(std::string_view text);
    virtual void ProgressStep();
    virtual void ProgressHide();
    // Whether the user asked the long job behind the progress window (a render, a freeze)
    // to stop; asked between blocks, so it must answer at once.
    virtual bool ProgressCancelled();

    // File choosers; an empty result means the user cancelled.
    virtual std::optional<std::string> ChooseOpenFile(const FileDialogRequest& request);
    virtual std::vector<std::string> ChooseOpenFiles(const FileDialogRequest& request);
    virtual std::optional<std::string> ChooseSaveFile(const FileDialogRequest& request);
};

// Prompts that show nothing: messages and progress are dropped, questions get No
// (Cancel for three-way ones), file choosers are cancelled. Silent loads use it.
Prompts& SilentPrompts();

}  // namespace velmoran
