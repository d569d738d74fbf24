// Placeholder until the full registration lands.
#include "app/Defaults.h"

#include "app/Settings.h"

void registerDefaults(Settings &, const QLocale &, const QString &)
{
}
