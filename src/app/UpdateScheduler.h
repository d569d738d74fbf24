#pragma once
// Automatic update checks: while `automaticallyCheckForUpdates` is on and the build has a feed,
// the feed is checked shortly after start and then every `updateCheckInterval` seconds. The
// settings are followed while the application runs. Main thread.
#include "app/UpdateFeed.h"

#include <QObject>
#include <QTimer>

#include <optional>

class UpdateScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr int firstCheckDelayMs = 5000;
    static constexpr int minimumIntervalSeconds = 3600;

    // Takes ownership of `feed`.
    explicit UpdateScheduler(UpdateFeed *feed, QObject *parent = nullptr);

    // Reads the settings and starts, moves or stops the checks.
    void start();
    bool isScheduled() const { return m_timer.isActive(); }
    // Milliseconds until the next check while scheduled.
    int nextCheckInMs() const { return m_timer.interval(); }
    // The interval the settings ask for, in milliseconds (at least an hour).
    static int intervalMs();

    // The check the timer runs when it fires (tests fire it at once).
    void check();

Q_SIGNALS:
    void updateAvailable(const UpdateFeed::Release &release);

private:
    UpdateFeed *m_feed;
    QTimer m_timer;
    bool m_checkedOnce = false;
};
