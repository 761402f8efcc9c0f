/*
 * Reads and writes single values in the advanced section of the configuration file and trims each
 * value read to kAdvancedValueChars characters. CheckFirstRun and the on/off switches elsewhere
 * build on these two calls. They compare values only after normalizedSwitch has trimmed them and
 * turned them to upper case.
 */
#include "panel/advanced_settings.h"

#include <string>

#include <QList>

#include "config/config_file.h"
#include "config/profile_file.h"

namespace panel {

namespace {

// Enough bytes for 99 characters of UTF-8 (at most four bytes each).
constexpr size_t kReadBytes = kAdvancedValueChars * 4;

// Cuts by code points rather than UTF-16 units, so a character outside the Basic Multilingual
// Plane is never split into half a surrogate pair; e.g. a text of 5 code points cut to 3 keeps the
// first 3 whole characters.
QString firstCharacters(const QString& text, int count) {
    QList<uint> codePoints = text.toUcs4();
    if (codePoints.size() <= count)
        return text;
    codePoints.resize(count);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()),
                             codePoints.size());
}

}  // namespace

QString ReadAdvancedValue(const QString& key) {
    std::string value = config::readProfileString(
        config::configFilePath(), config::kAdvancedSection, key.toStdString(), "", kReadBytes);
    return firstCharacters(QString::fromStdString(value), kAdvancedValueChars);
}

bool WriteAdvancedValue(const QString& key, const QString& value) {
    return config::writeProfileString(config::configFilePath(), config::kAdvancedSection,
                                      key.toStdString(), value.toStdString());
}

// True only when FirstRun is not "NO" (after trimming, in any case) and writing "NO" succeeds; if
// that write fails it returns false, and the next run again finds no "NO".
bool CheckFirstRun() {
    if (normalizedSwitch(ReadAdvancedValue("FirstRun")) == "NO")
        return false;
    return WriteAdvancedValue("FirstRun", "NO");
}

QString normalizedSwitch(const QString& value) {
    return value.trimmed().toUpper();
}

}  // namespace panel
