// Section "Advanced" of Corvantis.ini as the control panel reads and writes it. Every call opens
// the file afresh (config/profile_file.h); nothing is cached here.
#pragma once

#include <QString>

namespace panel {

// Values of section "Advanced" are read up to this many characters.
inline constexpr int kAdvancedValueChars = 99;

// The value of `key` in section "Advanced", cut to its first 99 characters; empty when the file,
// the section or the key is missing. Blanks around the value are dropped by the file's rules;
// the case is kept.
QString ReadAdvancedValue(const QString& key);

// Writes key=value into section "Advanced". True when the file holds the value afterwards;
// false when it could not be written (a user outside group "corvantis", a full disk).
bool WriteAdvancedValue(const QString& key, const QString& value);

// Whether this is the control panel's first start: "FirstRun", upper-cased and trimmed, is not
// "NO". On a first start "FirstRun"="NO" is written at once. When that write fails the answer
// is false: a user who cannot save settings is not led into protecting a folder, and would
// otherwise be asked again at every start.
bool CheckFirstRun();

// Upper-cased and trimmed, as the panel compares switches such as "TjDfd" and "MailLog".
QString normalizedSwitch(const QString& value);

}  // namespace panel
