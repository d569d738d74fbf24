#pragma once
// The export folder: the default one (Videos/Lumivane), its stored form
// (`exportDirURLAsData`) and the folder exports go to.
#include <QByteArray>
#include <QString>
#include <QUrl>

class Settings;

// Videos/Lumivane (not created).
QString defaultExportDirPath();
// The stored form of an export folder (`exportDirURLAsData`): the encoded file URL.
QByteArray encodeExportDirURL(const QString &folder);
// The folder a stored `exportDirURLAsData` names; empty when it is not a file URL.
QString decodeExportDirURL(const QByteArray &data);

// Creates the default export folder with its parents, makes it the stored export folder,
// removes `bookmarkData`, and returns its file URL.
QUrl defaultExportDir(Settings &settings);
QUrl defaultExportDir();
