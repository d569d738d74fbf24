#include "cli/CliImport.h"

#include <climits>

CliImport importOneFile(const QString &path, std::optional<int> encoding)
{
    SubtitleImportOperation operation(nullptr, {path}, true, encoding);
    operation.run();
    CliImport result;
    if (!operation.result().files.isEmpty())
        result.file = operation.result().files.first();
    if (!operation.result().rejections.isEmpty())
        result.rejection = operation.result().rejections.first();
    return result;
}

std::optional<int> parseEncodingNumber(const QString &text)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok, 0);
    if (!ok || value < qlonglong(INT_MIN) || value > qlonglong(UINT_MAX))
        return std::nullopt;
    return int(quint32(value));
}
