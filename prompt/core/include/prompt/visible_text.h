// Names that come from other programs (a program's name, a file's path) as the dialog shows them:
// always on one line, and never able to hide, reorder or imitate the text around them. Every
// character that a label would not show as itself is written as an escape instead:
//   - line feed, carriage return and tab as \n, \r and \t, other control bytes as \xHH;
//   - each byte that is not part of valid UTF-8 as \xHH;
//   - invisible and direction-changing characters (format characters such as U+202E and U+2066,
//     the C1 controls, the line and paragraph separators) as \uXXXX.
// A backslash is left as it is: the engine has already written each backslash of a name doubled,
// so an escape in the name itself can be told from one made here.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace corvantis::prompt {

QString visibleName(QByteArrayView bytes);

}  // namespace corvantis::prompt
