// The engine's message split into the lines the dialog shows: the heading, then each caption with
// its name below it ("Suspicious process name:" and the program, "Protected file name:" or
// "Executable file will be modified:" and the file). The engine writes each name on one line of
// its own, so the message has a fixed shape; a name is made visible with visibleName().
#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstdint>

namespace corvantis::prompt {

struct QuestionText {
    // False when the message did not have the engine's shape: `heading` then holds all of it,
    // each line made visible, and the other fields are empty.
    bool structured = false;
    QString heading;
    QString programCaption;
    QString program;
    QString fileCaption;
    QString file;
};

QuestionText splitQuestionMessage(QByteArrayView message);

// Who runs the program, as the dialog shows it beside the program's caption: "process 1234, user
// ann" (the user's number where the system has no name for it); empty when the engine did not
// know the process (process id 0).
QString openerText(uint32_t processId, uint32_t userId, const QString& userName);

}  // namespace corvantis::prompt
