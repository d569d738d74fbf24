#pragma once
// One running GUI program per user and settings folder. The first process listens on a local
// socket in the runtime folder; a later one hands its arguments (absolute paths, URLs) over
// and ends. Main thread.
#include <QObject>
#include <QStringList>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket of this user's instance: in $XDG_RUNTIME_DIR (else a private folder of the user
    // in the temporary folder; empty when that is not private), named after the settings folder
    // so that separate settings make separate instances.
    static QString serverName();

    // Hands `arguments` to the running instance and waits until it has them; false when none
    // is running or it did not take them in `timeoutMs`.
    static bool sendToRunningInstance(const QStringList &arguments, int timeoutMs = 3000);

    // Becomes the running instance; a stale socket of a dead instance is replaced. False while
    // another instance answers on the socket. Processes calling it at once take turns.
    bool listen();
    bool isListening() const;

    // Paths made absolute against the current folder; URLs of any scheme kept as they are,
    // unless a file of that name is in the current folder.
    static QStringList absoluteArguments(const QStringList &arguments);

Q_SIGNALS:
    // Arguments handed over by a later process.
    void argumentsReceived(const QStringList &arguments);

private:
    void acceptConnection();

    QLocalServer *m_server = nullptr;
};
