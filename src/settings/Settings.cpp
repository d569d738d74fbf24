/*
 * Keeps settings in an INI file and falls back to defaults held in memory when a key isn't stored.
 * Typed calls turn a key into its name and end in the by-name calls, which do the locking. Writes
 * go to the store, are synced to disk at once and are then announced with valueChanged. One mutex
 * guards the process-wide instance, and a second one in each object guards its store and defaults.
 */
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {
QMutex g_instanceMutex;
std::unique_ptr<Settings> g_instance;
}

Settings::Settings(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_store(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

Settings::~Settings() = default;

QString Settings::defaultConfigDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Corvane");
}

QString Settings::configDir()
{
    const QByteArray env = qgetenv("LUMIVANE_CONFIG_DIR");
    // An empty variable counts as unset.
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return defaultConfigDir();
}

Settings &Settings::instance()
{
    QMutexLocker lock(&g_instanceMutex);
    if (!g_instance) {
        const QString dir = configDir();
        QDir().mkpath(dir);
        g_instance = std::make_unique<Settings>(dir + QStringLiteral("/Lumivane.conf"));
    }
    return *g_instance;
}

void Settings::resetInstance(const QString &configDir)
{
    // The previous store is destroyed by the assignment below, so a reference from instance() must
    // not be kept across this call.
    QMutexLocker lock(&g_instanceMutex);
    QDir().mkpath(configDir);
    g_instance = std::make_unique<Settings>(configDir + QStringLiteral("/Lumivane.conf"));
}

QString Settings::filePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_store->fileName();
}

QVariant Settings::value(const SettingKey &key) const { return valueForName(key.key()); }

QVariant Settings::valueForName(const QString &name) const
{
    QMutexLocker lock(&m_mutex);
    // Testing for presence, not content, lets a stored empty string, 0 or false win over the
    // default.
    if (m_store->contains(name))
        return m_store->value(name);
    return m_defaults.value(name);
}

// With neither a stored value nor a default, the invalid QVariant converts to false, 0 or an empty
// value.
bool Settings::boolValue(const SettingKey &key) const { return value(key).toBool(); }
int Settings::intValue(const SettingKey &key) const { return value(key).toInt(); }
double Settings::doubleValue(const SettingKey &key) const { return value(key).toDouble(); }
QString Settings::stringValue(const SettingKey &key) const { return value(key).toString(); }
QByteArray Settings::dataValue(const SettingKey &key) const { return value(key).toByteArray(); }

QStringList Settings::stringListValue(const SettingKey &key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString) // INI stores a one-element list as a plain string
        return {v.toString()};
    return v.toStringList();
}

bool Settings::hasStoredValue(const SettingKey &key) const { return hasStoredValueForName(key.key()); }
bool Settings::hasValue(const SettingKey &key) const { return hasValueForName(key.key()); }

bool Settings::hasStoredValueForName(const QString &name) const
{
    QMutexLocker lock(&m_mutex);
    return m_store->contains(name);
}

bool Settings::hasValueForName(const QString &name) const
{
    QMutexLocker lock(&m_mutex);
    return m_store->contains(name) || m_defaults.contains(name);
}

QStringList Settings::storedKeys() const
{
    QMutexLocker lock(&m_mutex);
    return m_store->allKeys();
}

void Settings::setValue(const SettingKey &key, const QVariant &value) { setValueForName(key.key(), value); }
void Settings::remove(const SettingKey &key) { removeValueForName(key.key()); }

void Settings::setValueForName(const QString &name, const QVariant &value)
{
    {
        QMutexLocker lock(&m_mutex);
        m_store->setValue(name, value);
        syncPrivately();
    }
    // Emitted after the lock is released: QMutex is not recursive, so a directly connected slot
    // that reads a setting would deadlock inside it. Such slots run on the writing thread.
    Q_EMIT valueChanged(name);
}

void Settings::removeValueForName(const QString &name)
{
    {
        QMutexLocker lock(&m_mutex);
        // QSettings also drops keys nested below `name`, as in "name/child".
        m_store->remove(name);
        syncPrivately();
    }
    Q_EMIT valueChanged(name);
}

void Settings::sync()
{
    QMutexLocker lock(&m_mutex);
    syncPrivately();
}

void Settings::syncPrivately()
{
    // Syncing comes first because the first write creates the file whose permissions are set next.
    m_store->sync();
    // The store holds credentials (the movie database key): readable by this user only.
    // Later writes replace the file and keep its permissions.
    QFile::setPermissions(m_store->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QSettings::Status Settings::status() const
{
    QMutexLocker lock(&m_mutex);
    return m_store->status();
}

void Settings::registerDefaults(const QVariantMap &defaults)
{
    // Merges: keys absent from `defaults` keep their earlier default, and valueChanged is not
    // emitted.
    QMutexLocker lock(&m_mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_defaults.insert(it.key(), it.value());
}

QVariantMap Settings::registeredDefaults() const
{
    QMutexLocker lock(&m_mutex);
    return m_defaults;
}

void Settings::clearRegisteredDefaults()
{
    QMutexLocker lock(&m_mutex);
    m_defaults.clear();
}
