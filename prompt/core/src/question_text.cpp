/*
 * Splits the engine's composed message into the parts the dialog shows, and builds the line that
 * names the opening process. A message of exactly the engine's seven-line shape yields its
 * heading, captions and names separately. Any other message falls back to all of its lines joined
 * as the heading. Every piece passes through visibleName, so control and invisible characters show
 * as escapes.
 */
#include "prompt/question_text.h"

#include <QList>

#include "prompt/visible_text.h"

namespace corvantis::prompt {

namespace {

constexpr QByteArrayView kLineEnd("\r\n");
constexpr QByteArrayView kNameIndent("    ");

// Splits only at CR LF, so a lone LF stays inside its line. A trailing CR LF gives a last empty
// line, and an empty message gives one empty line, never an empty list.
QList<QByteArrayView> linesOf(QByteArrayView message) {
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = message.indexOf(kLineEnd, start);
        if (end < 0) {
            lines.append(message.sliced(start));
            return lines;
        }
        lines.append(message.sliced(start, end - start));
        start = end + kLineEnd.size();
    }
}

}  // namespace

QuestionText splitQuestionMessage(QByteArrayView message) {
    // heading, "", caption, "    program", "", caption, "    file"
    const QList<QByteArrayView> lines = linesOf(message);
    QuestionText text;
    // A file line without its four-space indent, for example, fails the match, and the whole
    // message becomes the heading.
    if (lines.size() == 7 && lines[1].isEmpty() && lines[4].isEmpty() &&
        lines[3].startsWith(kNameIndent) && lines[6].startsWith(kNameIndent)) {
        text.structured = true;
        text.heading = visibleName(lines[0]);
        text.programCaption = visibleName(lines[2]);
        text.program = visibleName(lines[3].sliced(kNameIndent.size()));
        text.fileCaption = visibleName(lines[5]);
        text.file = visibleName(lines[6].sliced(kNameIndent.size()));
        return text;
    }
    QStringList shown;
    for (QByteArrayView line : lines)
        shown.append(visibleName(line));
    // visibleName escapes any break inside a line, so these joins are the only real line breaks.
    text.heading = shown.join(QLatin1Char('\n'));
    return text;
}

QString openerText(uint32_t processId, uint32_t userId, const QString& userName) {
    // With no process known there is no opener line.
    if (processId == 0)
        return {};
    // The name comes from the system's account database; shown like any other name all the same.
    const QString user =
        userName.isEmpty() ? QString::number(userId) : visibleName(userName.toUtf8());
    return QStringLiteral("process %1, user %2").arg(processId).arg(user);
}

}  // namespace corvantis::prompt
