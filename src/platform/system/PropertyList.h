#pragma once
// Property lists (XML or binary) read with libplist++ into Qt values: bool, qlonglong, double,
// QString, QByteArray, QDateTime, QVariantList and QVariantMap.
#include <QByteArray>
#include <QString>
#include <QVariant>

namespace PropertyList {
// The root value of the list in `bytes`; an invalid QVariant when the bytes are not one.
QVariant fromData(const QByteArray &bytes);
// The root value of the file at `path`; invalid when the file is missing or unreadable.
QVariant readFile(const QString &path);
}
