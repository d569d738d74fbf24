// lumivane-cli presets: the export presets, one line each.
#include "cli/CliCommand.h"

#include "export/ExportPreset.h"
#include "platform/system/Resources.h"

namespace {

// Prints the export presets as an aligned table in two passes over one list: the first measures
// the identifier and folder columns, the second prints the rows. Folder headings and separators
// get no row. The status is 2 for any argument, 1 when no row was printed, else 0.
int runPresets(const QStringList &args)
{
    if (!args.isEmpty()) {
        cliErr(QStringLiteral("usage: lumivane-cli presets"));
        return 2;
    }
    const QList<ExportPresetPtr> &presets = presetsArray();
    // The starting widths are the lengths of IDENTIFIER and FOLDER, so the headings fit even when
    // all values are shorter.
    int idWidth = 10;
    int folderWidth = 6;
    for (const ExportPresetPtr &p : presets) {
        if (p->isFolderHeading())
            continue;
        idWidth = std::max(idWidth, int(p->identifier.size()));
        folderWidth = std::max(folderWidth, int(p->folder.size()));
    }
    cliOut(QStringLiteral("%1  %2  %3  %4")
               .arg(QStringLiteral("IDENTIFIER"), -idWidth)
               .arg(QStringLiteral("FOLDER"), -folderWidth)
               .arg(QStringLiteral("EXTENSION"), -9)
               .arg(QStringLiteral("NAME")));
    int count = 0;
    for (const ExportPresetPtr &p : presets) {
        if (p->isFolderHeading() || p->isSeparator())
            continue;
        cliOut(QStringLiteral("%1  %2  %3  %4")
                   .arg(p->identifier, -idWidth)
                   .arg(p->folder, -folderWidth)
                   .arg(p->outputExtension(), -9)
                   .arg(p->name));
        ++count;
    }
    // A list of only headings and separators ends here too.
    if (count == 0) {
        cliErr(QStringLiteral("lumivane-cli: no export presets found in %1").arg(lumivaneResourcesDir()));
        return 1;
    }
    return 0;
}

const CliRegistrar
    registrar({"presets", "presets                      list the export presets (identifier, folder, extension, name)",
               &runPresets});

} // namespace
