/*
 * Drives the feed from a single-shot timer that is armed again after each check, and passes on
 * only results that carry a release. Every change goes through start, which stops the timer or
 * restarts its full wait.
 */
#include "app/UpdateScheduler.h"

#include "settings/Settings.h"

#include <algorithm>
#include <limits>

UpdateScheduler::UpdateScheduler(UpdateFeed *feed, QObject *parent)
    : QObject(parent)
    , m_feed(feed)
{
    m_feed->setParent(this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &UpdateScheduler::check);
    connect(m_feed, &UpdateFeed::checkFinished, this,
            [this](const std::optional<UpdateFeed::Release> &release, const QString &) {
                if (release)
                    Q_EMIT updateAvailable(*release);
            });
    connect(&Settings::instance(), &Settings::valueChanged, this, [this](const QString &key) {
        if (key == SettingsKeys::automaticallyCheckForUpdates.key() || key == SettingsKeys::updateCheckInterval.key())
            start();
    });
}

int UpdateScheduler::intervalMs()
{
    const qint64 seconds
        = std::max(Settings::instance().intValue(SettingsKeys::updateCheckInterval), minimumIntervalSeconds);
    // QTimer takes an int: 30 days are 2,592,000,000 ms, above the limit of 2,147,483,647, so the
    // product is formed in 64 bits and capped.
    return int(std::min<qint64>(seconds * 1000, std::numeric_limits<int>::max()));
}

void UpdateScheduler::start()
{
    if (!m_feed->isConfigured() || !Settings::instance().boolValue(SettingsKeys::automaticallyCheckForUpdates)) {
        m_timer.stop();
        return;
    }
    m_timer.start(m_checkedOnce ? intervalMs() : firstCheckDelayMs);
}

void UpdateScheduler::check()
{
    // Set before start(), which would otherwise choose the short first delay again.
    m_checkedOnce = true;
    m_feed->checkNow();
    start();
}
