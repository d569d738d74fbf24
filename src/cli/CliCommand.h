#pragma once
// Subcommands of lumivane-cli. Each cli/*.cpp registers its own with a static CliRegistrar.
#include <QList>
#include <QStringList>

struct CliCommand {
    const char *name;
    const char *usage; // one line, shown by --help
    int (*run)(const QStringList &args); // args after the command name; returns the exit status
};

class CliRegistry {
public:
    static void add(const CliCommand &command);
    static const QList<CliCommand> &all();
};

struct CliRegistrar {
    explicit CliRegistrar(const CliCommand &command) { CliRegistry::add(command); }
};

// Output helpers: whole lines to stdout / stderr, UTF-8.
void cliOut(const QString &text);
void cliErr(const QString &text);

class Error;
// An error's description and recovery suggestion as one or two sentences.
QString cliErrorText(const Error &error);
