#pragma once
// The application delegate: start-up and quit sequence of the GUI program.
#include <QObject>
#include <QStringList>

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    // Runs the start-up sequence and opens the given movie files.
    void applicationDidFinishLaunching(const QStringList &paths);
};
