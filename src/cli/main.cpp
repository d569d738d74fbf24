// lumivane-cli: the headless front end over lumivane_core.
#include "cli/CliCommand.h"

#include "BuildConfig.h"
#include "app/Defaults.h"
#include "platform/system/Error.h"
#include "settings/Settings.h"

#include <QGuiApplication>
#include <QLoggingCategory>

#include <cstdio>

void CliRegistry::add(const CliCommand &command) { const_cast<QList<CliCommand> &>(all()).append(command); }

const QList<CliCommand> &CliRegistry::all()
{
    static QList<CliCommand> commands;
    return commands;
}

void cliOut(const QString &text)
{
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void cliErr(const QString &text)
{
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

QString cliErrorText(const Error &error)
{
    QString text = error.localizedDescription();
    const QString suggestion = error.localizedRecoverySuggestion();
    if (suggestion.isEmpty())
        return text;
    if (!text.isEmpty() && !text.endsWith(u'.') && !text.endsWith(u'!') && !text.endsWith(u'?'))
        text += u'.';
    return text.isEmpty() ? suggestion : text + u' ' + suggestion;
}

static void printHelp()
{
    cliOut(QStringLiteral("Usage: lumivane-cli COMMAND [ARGUMENTS]\n"));
    cliOut(QStringLiteral("Commands:"));
    for (const CliCommand &c : CliRegistry::all())
        cliOut(QStringLiteral("  ") + QString::fromUtf8(c.usage));
    cliOut(QStringLiteral("\nOptions:\n  --help     show this help\n  --version  show the version"));
    cliOut(QStringLiteral("\nLUMIVANE_CONFIG_DIR points at another settings folder."));
    cliOut(QStringLiteral("QT_LOGGING_RULES='lumivane.*.info=true' adds the program's diagnostics to its messages."));
}

// Qt's platform start-up looks up the runtime folder, which this program never uses, and warns
// on every run where XDG_RUNTIME_DIR is unset (root shells, containers, ssh). That one line is
// dropped; every other message is handled as before.
static QtMessageHandler qtMessageHandler = nullptr;

static void dropRuntimeFolderNotice(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    qtMessageHandler(type, context, message);
}

int main(int argc, char **argv)
{
    qtMessageHandler = qInstallMessageHandler(dropRuntimeFolderNotice);
    // The program's informational diagnostics would run between the progress lines; warnings
    // still show. QT_LOGGING_RULES takes precedence over these rules and brings them back.
    QLoggingCategory::setFilterRules(QStringLiteral("lumivane.*.info=false"));
    // No display needed: text layout and drawing run on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMIVANE_VERSION));

    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")
        || args.first() == QLatin1String("help")) {
        printHelp();
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        cliOut(QStringLiteral("lumivane-cli ") + QStringLiteral(LUMIVANE_VERSION));
        return 0;
    }

    registerDefaults(Settings::instance());

    const QString name = args.takeFirst();
    for (const CliCommand &c : CliRegistry::all()) {
        if (name == QLatin1String(c.name))
            return c.run(args);
    }
    cliErr(QStringLiteral("lumivane-cli: unknown command \"%1\" (see --help)").arg(name));
    return 2;
}
