#pragma once
// Registration of the settings' defaults: runs once per process before anything reads a
// setting. The locale is injectable for tests.
#include <QLocale>
#include <QString>

class Settings;

// Registers every default into `settings` (resource "Defaults", values computed from `locale`,
// built-in styles, default export folder). `defaultsPlistPath` empty: the shipped resource.
void registerDefaults(Settings &settings, const QLocale &locale = QLocale::system(),
                      const QString &defaultsPlistPath = QString());
