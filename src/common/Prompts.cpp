/*
 * Gives every Prompts method its do-nothing default: messages, log lines and progress calls are
 * dropped, questions answer No or Cancel, file choosers return nothing, and a job is never
 * reported cancelled.
 */
#include "common/Prompts.h"

namespace velmoran {

void Prompts::ShowMessage(std::string_view) {}
Answer Prompts::AskYesNo(std::string_view) { return Answer::No; }
Answer Prompts::AskYesNoCancel(std::string_view) { return Answer::Cancel; }
void Prompts::Log(std::string_view) {}
void Prompts::ProgressShow() {}
void Prompts::ProgressMessage(std::string_view) {}
void Prompts::ProgressStep() {}
void Prompts::ProgressHide() {}
bool Prompts::ProgressCancelled() { return false; }
std::optional<std::string> Prompts::ChooseOpenFile(const FileDialogRequest&) { return std::nullopt; }
std::vector<std::string> Prompts::ChooseOpenFiles(const FileDialogRequest&) { return {}; }
std::optional<std::string> Prompts::ChooseSaveFile(const FileDialogRequest&) { return std::nullopt; }

// One function-local instance, built on the first call and shared by every caller.
Prompts& SilentPrompts() {
    static Prompts silent;
    return silent;
}

}  // namespace velmoran
