#pragma once
#include <QString>

// The shipped resource folder ("resources": Defaults.plist, Presets, PresetsPro): next to the
// program, in ../share/lumivane, or in the source tree the program was built from.
QString lumivaneResourcesDir();
