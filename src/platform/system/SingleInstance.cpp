/*
 * Passes the command line of a later process to the first one over a local socket, whose name both
 * sides derive from the same user and settings folder. The sender writes one length-prefixed list
 * of strings and blocks for a single answer byte. The listening side gathers that frame as its
 * pieces arrive, answers, then emits argumentsReceived(). listen() probes the socket again before
 * taking it over, so an instance that started after a failed send keeps its place.
 */
#include "platform/system/SingleInstance.h"

#include "platform/system/Logging.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kAcknowledgement = '1';
// More arguments than anyone passes; a larger claim is not from our client.
constexpr quint32 kMaximumArguments = 4096;

// Twelve hex digits of a hash stand for the folder, which keeps the socket name free of slashes
// and short enough for the length limit of socket paths. Links are not resolved, so one folder
// reached by two paths gives two keys.
QString settingsFolderKey()
{
    QString folder = qEnvironmentVariable("LUMIVANE_CONFIG_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QString::fromLatin1(
        QCryptographicHash::hash(QDir(folder).absolutePath().toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}

} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        // The temporary folder is everyone's: the socket goes into a folder of this user's own
        // there, so that no one else can put a socket where ours is looked for.
        folder = QDir::tempPath() + QStringLiteral("/lumivane-%1").arg(geteuid());
        const QByteArray native = QFile::encodeName(folder);
        struct stat st { };
        // EEXIST is fine: an earlier run made the folder. lstat() looks at the entry itself, so a
        // link is refused, and a mode such as 0755 fails because 0755 & 0077 leaves 0055.
        if ((mkdir(native.constData(), 0700) != 0 && errno != EEXIST) || lstat(native.constData(), &st) != 0
            || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 0077) != 0) {
            qCWarning(lcSystem, "Single instance: %s is not a private folder of this user", native.constData());
            return {};
        }
    }
    return QDir(folder).filePath(QStringLiteral("lumivane-%1.sock").arg(settingsFolderKey()));
}

bool SingleInstance::sendToRunningInstance(const QStringList &arguments, int timeoutMs)
{
    const QString name = serverName();
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << arguments;
    }
    // Wrapping the list as a byte array puts its length in front, which tells the receiver when
    // all of it has arrived. For the single argument "a" the list takes 4 + 4 + 2 = 10 bytes and
    // the frame 14.
    QByteArray framed;
    {
        QDataStream out(&framed, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << message;
    }
    socket.write(framed);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // A server that drops the message closes the connection without an answer; the wait then fails
    // and the arguments count as not delivered.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    char answer = 0;
    socket.getChar(&answer);
    socket.disconnectFromServer();
    return answer == kAcknowledgement;
}

bool SingleInstance::listen()
{
    if (m_server && m_server->isListening())
        return true;
    const QString name = serverName();
    if (name.isEmpty())
        return false;
    // Processes starting at the same time take turns: between one's probe and its listen, no
    // other removes its socket or starts listening as well.
    QLockFile starting(name + QStringLiteral(".lock"));
    // The lock is held until the function returns, so it covers the probe, the removal and the
    // listen together.
    if (!starting.tryLock(5000))
        qCWarning(lcSystem, "Single instance: %s stays locked; going on without it", qPrintable(starting.fileName()));
    // Another instance answers: it stays the one that is reached.
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(1000)) {
            probe.abort();
            return false;
        }
    }
    // Nobody answers: a socket file left is from a process that died.
    QLocalServer::removeServer(name);
    delete m_server;
    m_server = new QLocalServer(this);
    // Has to come before listen(), which creates the socket with these access rights.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        qCWarning(lcSystem, "Single instance: cannot listen on %s: %s", qPrintable(name),
                  qPrintable(m_server->errorString()));
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return true;
}

bool SingleInstance::isListening() const { return m_server && m_server->isListening(); }

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The socket deletes itself on disconnection; the guarded pointer turns null then, so a
        // late call of the lambda returns at once.
        QPointer<QLocalSocket> guarded(socket);
        auto readMessage = [this, guarded] {
            if (!guarded)
                return;
            QDataStream in(guarded.data());
            in.setVersion(QDataStream::Qt_6_0);
            // An incomplete frame is rolled back: its bytes stay in the socket and the next
            // readyRead reads from the start again.
            in.startTransaction();
            QByteArray message;
            in >> message;
            if (!in.commitTransaction())
                return; // wait for the rest
            QDataStream body(message);
            body.setVersion(QDataStream::Qt_6_0);
            quint32 count = 0;
            {
                // The count is read through a second stream, so `body` still stands at the start
                // of the list. With a claim of 5000 the list is never read and `body` stays Ok,
                // which is why the count is tested again below.
                QDataStream peek(message);
                peek.setVersion(QDataStream::Qt_6_0);
                peek >> count;
            }
            QStringList arguments;
            if (count <= kMaximumArguments)
                body >> arguments;
            if (body.status() != QDataStream::Ok || count > kMaximumArguments) {
                qCWarning(lcSystem, "Single instance: a message that does not read was dropped");
                guarded->abort();
                return;
            }
            // Answered before the signal, so the sender does not wait for the work of the
            // connected slots.
            guarded->putChar(kAcknowledgement);
            guarded->flush();
            Q_EMIT argumentsReceived(arguments);
        };
        connect(socket, &QLocalSocket::readyRead, this, readMessage);
        // Bytes may have come in before readyRead was connected, and no further signal would
        // announce them.
        readMessage();
    }
}

QStringList SingleInstance::absoluteArguments(const QStringList &arguments)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    QStringList result;
    for (const QString &argument : arguments) {
        // A file in the current folder whose name has a colon ("Movie: Part 2.mkv") is a path.
        if (scheme.match(argument).hasMatch() && !QFileInfo::exists(argument))
            result.append(argument);
        else
            result.append(QFileInfo(argument).absoluteFilePath());
    }
    return result;
}
