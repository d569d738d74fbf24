/*
 * Answers HTTP requests on a local port from canned data and keeps a log of what was asked. The
 * constructor fills the answer table, starts a thread and blocks until the worker there has a
 * port. For each request the worker parses the head, calls record(), then answerFor(), and writes
 * the reply. The answers and the log are shared between the test's thread and the server's, so
 * both are reached under m_mutex. The destructor joins the thread before the members go.
 */
#include "support/FakeTmdbServer.h"

#include "settings/Settings.h"
#include "support/TestMedia.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <condition_variable>

class FakeTmdbServerWorker : public QObject {
public:
    explicit FakeTmdbServerWorker(FakeTmdbServer *owner)
        : m_owner(owner)
        , m_server(new QTcpServer(this))
    {
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // drained.
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                serve(socket);
        });
    }
    quint16 listen()
    {
        // Port 0 lets the system pick a free port, so servers in parallel test runs don't collide.
        m_server->listen(QHostAddress::LocalHost, 0);
        return m_server->serverPort();
    }

private:
    void serve(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // TCP may deliver the head in pieces, so bytes gather per socket until the blank line
            // that ends it. Nothing after that line is read as a body.
            QByteArray &buffer = m_buffers[socket];
            buffer += socket->readAll();
            const int end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Splitting at LF leaves a CR on each line, which the trimmed() calls below remove.
            // The lines are copies, needed because the next statement drops the buffer that
            // `buffer` refers to.
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            m_buffers.remove(socket);
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            // For "GET /3/search/movie?query=x HTTP/1.1" the target is the middle word. Its path
            // becomes "/3/search/movie" and "query=x" goes to the query, so answers are chosen
            // without regard to the query.
            const QUrl target(QString::fromLatin1(requestLine.value(1)));
            FakeTmdbServer::Request request;
            request.path = target.path();
            request.query = QUrlQuery(target);
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines.at(i).indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                           lines.at(i).mid(colon + 1).trimmed());
            }
            // Recorded before answering, so a test that has its reply, or waits on a hanging one,
            // finds the request in requests().
            m_owner->record(request);
            const FakeTmdbServer::Answer answer = m_owner->answerFor(request);
            if (answer.hang)
                return;
            QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " Canned\r\n";
            reply += "Content-Type: " + answer.contentType + "\r\n";
            reply += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
            for (const auto &[name, value] : answer.headers)
                reply += name + ": " + value + "\r\n";
            reply += "Connection: close\r\n\r\n" + answer.body;
            socket->write(reply);
            // Qt closes the socket only after the pending reply is written.
            socket->disconnectFromHost();
        });
    }

    FakeTmdbServer *m_owner;
    QTcpServer *m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

static QByteArray posterPng()
{
    QImage image(60, 90, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

FakeTmdbServer::FakeTmdbServer()
{
    // The table is filled before the thread starts, so the first request already finds its answer.
    setAnswer(QStringLiteral("/3/search/movie"), fixture(QStringLiteral("search_movie.json")));
    setAnswer(QStringLiteral("/3/search/tv"), fixture(QStringLiteral("search_tv.json")));
    setAnswer(QStringLiteral("/3/movie/550011"), fixture(QStringLiteral("movie_550011.json")));
    setAnswer(QStringLiteral("/3/movie/550012"), fixture(QStringLiteral("movie_550012.json")));
    setAnswer(QStringLiteral("/3/tv/77001"), fixture(QStringLiteral("tv_77001.json")));
    setAnswer(QStringLiteral("/3/tv/77001/season/1/episode/2"), fixture(QStringLiteral("tv_77001_s01e02.json")));
    setAnswer(QStringLiteral("/3/tv/77001/content_ratings"), fixture(QStringLiteral("tv_77001_content_ratings.json")));
    Answer image;
    image.body = posterPng();
    image.contentType = "image/png";
    setAnswer(QStringLiteral("/t/p/w500/poster.png"), image);
    setAnswer(QStringLiteral("/t/p/w500/tvposter.png"), image);

    // The worker is made, listens and is deleted on the server's thread; the port comes back
    // through a standard mutex, which the thread sanitizer sees (it can't see Qt's own locks).
    std::mutex started;
    std::condition_variable portKnown;
    bool listening = false;
    m_thread = QThread::create([&, this] {
        FakeTmdbServerWorker worker(this);
        {
            std::lock_guard lock(started);
            m_port = worker.listen();
            listening = true;
        }
        portKnown.notify_all();
        QEventLoop loop; // ended by m_thread->quit()
        loop.exec();
    });
    m_thread->start();
    std::unique_lock lock(started);
    // The predicate covers a worker that was listening before this wait began, whose notification
    // would otherwise be missed. From here on m_port no longer changes, so it is read without a
    // lock.
    portKnown.wait(lock, [&] { return listening; });
}

FakeTmdbServer::~FakeTmdbServer()
{
    m_thread->quit();
    // The worker calls back into this object, so its thread must have ended before the members are
    // destroyed.
    m_thread->wait();
    delete m_thread;
}

QString FakeTmdbServer::apiBase() const { return QStringLiteral("http://127.0.0.1:%1/3").arg(m_port); }

QString FakeTmdbServer::imageBase() const { return QStringLiteral("http://127.0.0.1:%1/t/p/").arg(m_port); }

void FakeTmdbServer::configureSettings(const QString &key) const
{
    Settings &s = Settings::instance();
    s.setValue(SettingsKeys::tmdbApiBaseURL, apiBase());
    s.setValue(SettingsKeys::tmdbImageBaseURL, imageBase());
    // An empty key leaves the stored one alone, whereas configuration() passes an empty key on.
    if (!key.isEmpty())
        s.setValue(SettingsKeys::tmdbApiKey, key);
}

LorebankConfiguration FakeTmdbServer::configuration(const QString &key) const
{
    LorebankConfiguration config;
    config.apiBaseURL = apiBase();
    config.imageBaseURL = imageBase();
    config.apiKey = key;
    return config;
}

void FakeTmdbServer::setAnswer(const QString &path, const Answer &answer) { setAnswers(path, {answer}); }

void FakeTmdbServer::setAnswers(const QString &path, const QList<Answer> &answers)
{
    std::lock_guard lock(m_mutex);
    m_answers.insert(path, answers);
}

FakeTmdbServer::Answer FakeTmdbServer::json(const QByteArray &body, int status)
{
    Answer a;
    a.status = status;
    a.body = body;
    return a;
}

FakeTmdbServer::Answer FakeTmdbServer::fixture(const QString &name)
{
    QFile f(TestMedia::fixturePath(QStringLiteral("tmdb/") + name));
    // A missing fixture ends the whole test process rather than serving an empty body.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return json(f.readAll());
}

FakeTmdbServer::Answer FakeTmdbServer::answerFor(const Request &request)
{
    std::lock_guard lock(m_mutex);
    // Paths must match exactly. An unknown path, or one set to an empty list, gets the 404.
    auto it = m_answers.find(request.path);
    if (it == m_answers.end() || it->isEmpty())
        return json(
            R"({"success":false,"status_code":34,"status_message":"The resource you requested could not be found."})",
            404);
    Answer &first = it->first();
    // Copied first, because removeFirst() below would invalidate the reference.
    const Answer answer = first;
    // With {A, timesBeforeNext 2} followed by B, the first request counts 2 to 1, the second
    // counts 1 to 0 and drops A, and the third gets B. The last answer in line is never dropped
    // and repeats; the default of -1 never advances.
    if (first.timesBeforeNext > 0 && --first.timesBeforeNext == 0 && it->size() > 1)
        it->removeFirst();
    return answer;
}

void FakeTmdbServer::record(const Request &request)
{
    std::lock_guard lock(m_mutex);
    m_requests.append(request);
}

QList<FakeTmdbServer::Request> FakeTmdbServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

QList<FakeTmdbServer::Request> FakeTmdbServer::requestsFor(const QString &path) const
{
    QList<Request> result;
    // Works on the copy from requests(); holding m_mutex here as well would deadlock, since
    // std::mutex is not recursive.
    for (const Request &r : requests()) {
        if (r.path == path)
            result.append(r);
    }
    return result;
}

void FakeTmdbServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}
