#pragma once
// One subtitle file read through a synchronous import operation, for the cues and convert
// commands.
#include "platform/system/Error.h"

#include <QString>
#include <QVariantMap>

#include <optional>

struct CliImport {
    QVariantMap record; // the import result record; empty when none
    Error rejection;    // null when not rejected
};

// Added by hand, with the custom encoding when given.
CliImport importOneFile(const QString &path, std::optional<int> encoding);
// An encoding number as the encodings table shows it (unsigned 32-bit) or as stored (signed);
// nothing for text that is no number in either range.
std::optional<int> parseEncodingNumber(const QString &text);
