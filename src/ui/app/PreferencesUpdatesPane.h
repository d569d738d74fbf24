#pragma once
// The Updates pane: automatic checks on or off and how often, "Check Now", and what the last
// check found. A build without a version feed says so and fetches nothing.
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class UpdateFeed;

class PreferencesUpdatesPane : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesUpdatesPane(QWidget *parent = nullptr);

    UpdateFeed *feed() const { return m_feed; }
    // Replaces the feed (tests point it at a local file).
    void setFeed(UpdateFeed *feed);
    void checkNow();
    QString statusText() const;
    QLabel *releaseNotesLink() const { return m_releaseNotes; }

private:
    void updateControls();

    UpdateFeed *m_feed = nullptr;
    QCheckBox *m_automatic = nullptr;
    QComboBox *m_interval = nullptr;
    QPushButton *m_checkNow = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_releaseNotes = nullptr;
};
