/*
 * Shows the update settings and drives the check for a newer version through an UpdateFeed. The
 * check box and the interval write straight to the settings; a check starts in checkNow() and ends
 * in the checkFinished handler that setFeed() connects, which words the result. updateControls()
 * runs when the check box changes, a feed is set, or a check starts or ends, and works out which
 * controls are enabled.
 */
#include "ui/app/PreferencesUpdatesPane.h"

#include "app/UpdateFeed.h"
#include "settings/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// One choice of the interval pop-up. The name is only marked for translation here and is
// translated where the pop-up is filled; a month counts as 30.4375 days of 86400 seconds, which
// makes 2629800.
struct Interval {
    const char *name;
    int seconds;
};
const Interval kIntervals[] = {
    {QT_TRANSLATE_NOOP("PreferencesUpdatesPane", "Hourly"), 3600},
    {QT_TRANSLATE_NOOP("PreferencesUpdatesPane", "Daily"), 86400},
    {QT_TRANSLATE_NOOP("PreferencesUpdatesPane", "Weekly"), 604800},
    {QT_TRANSLATE_NOOP("PreferencesUpdatesPane", "Monthly"), 2629800},
};
} // namespace

PreferencesUpdatesPane::PreferencesUpdatesPane(QWidget *parent)
    : QWidget(parent)
{
    Settings &settings = Settings::instance();
    m_automatic = new QCheckBox(tr("Automatically check for updates"), this);
    m_automatic->setAccessibleName(m_automatic->text());
    // Set before the connection below, so loading the stored value does not write it back.
    m_automatic->setChecked(settings.boolValue(SettingsKeys::automaticallyCheckForUpdates));
    connect(m_automatic, &QCheckBox::toggled, this, [this](bool on) {
        Settings::instance().setValue(SettingsKeys::automaticallyCheckForUpdates, on);
        updateControls();
    });
    m_interval = new QComboBox(this);
    m_interval->setAccessibleName(tr("Check Interval"));
    const int stored = settings.intValue(SettingsKeys::updateCheckInterval);
    for (const Interval &interval : kIntervals) {
        m_interval->addItem(tr(interval.name), interval.seconds);
        // A stored interval that matches no entry leaves the first one, Hourly, showing; the
        // setting stays as it is until the user picks an entry.
        if (interval.seconds == stored)
            m_interval->setCurrentIndex(m_interval->count() - 1);
    }
    connect(m_interval, &QComboBox::activated, this, [this](int index) {
        Settings::instance().setValue(SettingsKeys::updateCheckInterval, m_interval->itemData(index).toInt());
    });
    m_checkNow = new QPushButton(tr("Check Now"), this);
    m_checkNow->setAccessibleName(tr("Check Now"));
    connect(m_checkNow, &QPushButton::clicked, this, &PreferencesUpdatesPane::checkNow);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_status->setAccessibleName(tr("Update Status"));
    m_releaseNotes = new QLabel(this);
    m_releaseNotes->setOpenExternalLinks(true);
    m_releaseNotes->setAccessibleName(tr("Release Notes"));
    m_releaseNotes->hide();

    auto *form = new QFormLayout;
    form->addRow(m_automatic);
    form->addRow(tr("Check:"), m_interval);
    form->addRow(m_checkNow);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_status);
    layout->addWidget(m_releaseNotes);
    layout->addStretch(1);
    // Last, because setFeed() writes to the status label and reaches the controls through
    // updateControls(), so they must exist by now.
    setFeed(new UpdateFeed(UpdateFeed::buildFeedURL(), this));
}

void PreferencesUpdatesPane::setFeed(UpdateFeed *feed)
{
    // The pane owns its feed: the one being replaced is deleted, while passing the same feed again
    // keeps it. The new feed must not be null.
    if (m_feed && m_feed != feed)
        m_feed->deleteLater();
    m_feed = feed;
    feed->setParent(this);
    connect(feed, &UpdateFeed::checkFinished, this,
            [this](const std::optional<UpdateFeed::Release> &release, const QString &error) {
                m_releaseNotes->hide();
                if (!error.isEmpty()) {
                    m_status->setText(tr("The check for updates failed: %1").arg(error));
                } else if (!release) {
                    m_status->setText(tr("Lumivane %1 is the newest version.").arg(m_feed->currentVersion));
                } else {
                    m_status->setText(tr("Version %1 is available.").arg(release->version));
                    if (release->releaseNotesURL.isValid()) {
                        // Both arguments go in at once: an encoded address may hold text such as
                        // %2F, which a second arg() call would take for the marker %2. The
                        // encoding also keeps a double quote from ending the href early.
                        m_releaseNotes->setText(
                            QStringLiteral("<a href=\"%1\">%2</a>")
                                .arg(release->releaseNotesURL.toString(QUrl::FullyEncoded), tr("Release Notes")));
                        m_releaseNotes->show();
                    }
                }
                updateControls();
            });
    m_status->setText(feed->isConfigured() ? QString()
                                           : tr("This build has no update feed, so updates are not checked."));
    updateControls();
}

void PreferencesUpdatesPane::checkNow()
{
    if (!m_feed->isConfigured())
        return;
    // Set before the check starts, so a result that arrives at once is not overwritten by this
    // text.
    m_status->setText(tr("Checking for updates…"));
    m_feed->checkNow();
    updateControls();
}

QString PreferencesUpdatesPane::statusText() const { return m_status->text(); }

void PreferencesUpdatesPane::updateControls()
{
    // Without a feed this is false, and the tests below then stop before they use the null
    // pointer.
    const bool configured = m_feed && m_feed->isConfigured();
    m_automatic->setEnabled(configured);
    m_interval->setEnabled(configured && m_automatic->isChecked());
    m_checkNow->setEnabled(configured && !m_feed->isChecking());
}
