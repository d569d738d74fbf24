#include "app/Settings.h"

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
    QMutexLocker lock(&g_instanceMutex);
    QDir().mkpath(configDir);
    g_instance = std::make_unique<Settings>(configDir + QStringLiteral("/Lumivane.conf"));
}

QString Settings::filePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_store->fileName();
}

QVariant Settings::value(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    if (m_store->contains(key))
        return m_store->value(key);
    return m_defaults.value(key);
}

bool Settings::boolValue(const QString &key) const { return value(key).toBool(); }
int Settings::intValue(const QString &key) const { return value(key).toInt(); }
double Settings::doubleValue(const QString &key) const { return value(key).toDouble(); }
QString Settings::stringValue(const QString &key) const { return value(key).toString(); }
QByteArray Settings::dataValue(const QString &key) const { return value(key).toByteArray(); }

QStringList Settings::stringListValue(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString) // INI stores a one-element list as a plain string
        return {v.toString()};
    return v.toStringList();
}

bool Settings::hasStoredValue(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_store->contains(key);
}

bool Settings::hasValue(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_store->contains(key) || m_defaults.contains(key);
}

QStringList Settings::storedKeys() const
{
    QMutexLocker lock(&m_mutex);
    return m_store->allKeys();
}

void Settings::setValue(const QString &key, const QVariant &value)
{
    {
        QMutexLocker lock(&m_mutex);
        m_store->setValue(key, value);
        syncPrivately();
    }
    Q_EMIT valueChanged(key);
}

void Settings::remove(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        m_store->remove(key);
        syncPrivately();
    }
    Q_EMIT valueChanged(key);
}

void Settings::sync()
{
    QMutexLocker lock(&m_mutex);
    syncPrivately();
}

void Settings::syncPrivately()
{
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
