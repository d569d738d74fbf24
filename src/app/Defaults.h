#pragma once
// Registration of the settings' defaults: runs once per process before anything reads a
// setting. The locale is injectable for tests. Also the default export folder and the small
// accessors the preference panes share. Main thread.
#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QUrl>

#include "settings/ExportFolder.h"

class Settings;

// Registers every default into `settings` (resource "Defaults", values computed from `locale`,
// built-in styles, default export folder, which is created). `defaultsPlistPath` empty: the
// shipped resource (defaultsPlistPath()). A missing or unreadable resource counts as empty.
void registerDefaults(Settings &settings, const QLocale &locale = QLocale::system(),
                      const QString &defaultsPlistPath = QString());

// The shipped "Defaults" property list: next to the program, in ../share/lumivane beside it,
// or in the source tree's resources folder; empty when none exists.
QString defaultsPlistPath();

// The two-letter (or three-letter) language code and the region code registration reads from
// `locale`; the C locale counts as English without a region; a region that is not a two-letter
// code counts as none.
QString localeLanguageCode(const QLocale &locale);
QString localeRegionCode(const QLocale &locale);

// `FocusedAdvancedControlIndex`: 0 the pane's text field first, anything else its table.
int focusedAdvancedControlIndex();
void setFocusedAdvancedControlIndex(int index);
