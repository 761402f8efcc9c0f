/*
 * Scans the arguments for the flags Embedding and Automation, each led by '-' or '/' and matched
 * in any case, and ignores every other argument.
 */
#include "panel/command_line.h"

namespace panel {

PanelCommandLine parseCommandLine(const QStringList& arguments) {
    PanelCommandLine result;
    for (const QString& argument : arguments) {
        // A lone '-' or '/' is skipped, so it is never taken as an empty flag.
        if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/'))
            continue;
        const QString flag = argument.mid(1);
        if (flag.compare("Embedding", Qt::CaseInsensitive) == 0)
            result.embedding = true;
        else if (flag.compare("Automation", Qt::CaseInsensitive) == 0)
            result.automation = true;
    }
    return result;
}

}  // namespace panel
