#pragma once
// SIGINT, SIGTERM and SIGHUP (Ctrl-C, a plain kill, a closed terminal or the end of the
// session) turned into a signal of the event loop, so the program can stop its work and clean
// up instead of dying at once. The handler only writes a byte to a pipe. One per process.
#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; they stay installed for the life of the process.
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

Q_SIGNALS:
    // One of the signals arrived (several in a row are reported once).
    void received();

private:
    QSocketNotifier *m_notifier = nullptr;
};
