#pragma once
// Answers dialogs and records message boxes and beeps in the user's place, so
// no test ever blocks on a modal window. A test gives them to its window.
#include "ui/FileDialogSettings.h"
#include "ui/Prompts.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

class TestPrompts : public Prompts {
public:
    // The next answers of the open and save dialogs: a name confirms, nullopt cancels.
    std::deque<std::optional<QString>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    // What the dialogs proposed when they were shown.
    QStringList openProposals, saveProposals;
    QStringList messages;  // plain message boxes
    QStringList errors;  // error boxes of the default error handler
    int beeps = 0;
    int openShown = 0, saveShown = 0;

    bool askOpenFileName(FileDialogSettings& dialog) override {
        return answer(dialog, openAnswers, openProposals, openShown);
    }
    bool askSaveFileName(FileDialogSettings& dialog) override {
        return answer(dialog, saveAnswers, saveProposals, saveShown);
    }
    void showMessage(const QString& text) override { messages << text; }
    void showError(const QString& text) override { errors << text; }
    void beep() override { ++beeps; }

private:
    static bool answer(FileDialogSettings& dialog, std::deque<std::optional<QString>>& answers, QStringList& proposals,
                       int& shown) {
        ++shown;
        proposals << dialog.fileName;
        if (answers.empty()) return false;
        const std::optional<QString> answer = answers.front();
        answers.pop_front();
        if (!answer) return false;
        dialog.fileName = *answer;
        return true;
    }
};
