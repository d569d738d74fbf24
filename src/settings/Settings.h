#pragma once
// The per-user settings store: stored values over QSettings (INI) with registered defaults
// held in memory only. Values are read and written by the keys of the key table
// (SettingsKeys.h), never by free strings. A stored value wins over the registered default; removing it brings
// the default back. Thread-safe: import operations read settings from worker threads.
#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include "settings/SettingsKeys.h"

#include <memory>

class Settings : public QObject {
    Q_OBJECT
public:
    // A store in the file `filePath` (INI format).
    explicit Settings(const QString &filePath, QObject *parent = nullptr);
    ~Settings() override;

    // The process-wide store: $LUMIVANE_CONFIG_DIR/Lumivane.conf when that variable is set,
    // else ~/.config/Corvane/Lumivane.conf. Created on first use, on any thread.
    static Settings &instance();
    // Points the process-wide store at another folder (tests, portable set-ups).
    static void resetInstance(const QString &configDir);
    static QString defaultConfigDir();
    static QString configDir();

    QString filePath() const;

    // Stored value, else registered default, else an invalid QVariant.
    QVariant value(const SettingKey &key) const;
    bool boolValue(const SettingKey &key) const;
    int intValue(const SettingKey &key) const;
    double doubleValue(const SettingKey &key) const;
    QString stringValue(const SettingKey &key) const;
    QStringList stringListValue(const SettingKey &key) const;
    QByteArray dataValue(const SettingKey &key) const;

    bool hasStoredValue(const SettingKey &key) const;
    bool hasValue(const SettingKey &key) const; // stored or registered
    QStringList storedKeys() const;

    void setValue(const SettingKey &key, const QVariant &value);
    void remove(const SettingKey &key);
    void sync();
    // The state of the last write or read of the file (QSettings::AccessError when it failed).
    QSettings::Status status() const;

    // Access by a key's name, for generic editors of the store (the command line's settings
    // command), which also reach keys the table does not know. Code reads and writes through
    // the typed calls above.
    QVariant valueForName(const QString &name) const;
    bool hasStoredValueForName(const QString &name) const;
    bool hasValueForName(const QString &name) const;
    void setValueForName(const QString &name, const QVariant &value);
    void removeValueForName(const QString &name);

    // Registered defaults replace the previous ones with the same keys; never written to disk.
    void registerDefaults(const QVariantMap &defaults);
    QVariantMap registeredDefaults() const;
    void clearRegisteredDefaults();

Q_SIGNALS:
    void valueChanged(const QString &key);

private:
    void syncPrivately(); // with m_mutex held
    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_store;
    QVariantMap m_defaults;
};
