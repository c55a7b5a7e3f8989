#pragma once
// Prompts for tests: records everything shown and answers from a script.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/Prompts.h"

namespace velmoran::test {

class ScriptedPrompts : public Prompts {
public:
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::vector<std::string> logLines;
    std::vector<FileDialogRequest> fileDialogs;
    std::deque<Answer> answers;                      // default when empty: No / Cancel
    std::deque<std::optional<std::string>> chosenFiles;  // default when empty: cancelled
    // The long job is cancelled at this query of ProgressCancelled (1 = the first); 0 never.
    int cancelAtQuery = 0;
    int cancelQueries = 0;

    void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
    Answer AskYesNo(std::string_view text) override { return Next(text, Answer::No); }
    Answer AskYesNoCancel(std::string_view text) override { return Next(text, Answer::Cancel); }
    void Log(std::string_view line) override { logLines.emplace_back(line); }
    bool ProgressCancelled() override { return cancelAtQuery > 0 && ++cancelQueries >= cancelAtQuery; }
    std::optional<std::string> ChooseSaveFile(const FileDialogRequest& request) override {
        return ChooseOpenFile(request);
    }
    std::optional<std::string> ChooseOpenFile(const FileDialogRequest& request) override {
        fileDialogs.push_back(request);
        if (chosenFiles.empty()) return std::nullopt;
        auto chosen = chosenFiles.front();
        chosenFiles.pop_front();
        return chosen;
    }

private:
    Answer Next(std::string_view text, Answer fallback) {
        questions.emplace_back(text);
        if (answers.empty()) return fallback;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
};

}  // namespace velmoran::test
