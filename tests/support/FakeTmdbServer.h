#pragma once
#include "platform/lorebank/Lorebank.h"
// A small HTTP/1.1 server on 127.0.0.1 for the movie database client's tests. It runs on its
// own thread (so a test may block, e.g. waiting for a child process) and answers GET requests
// from a table of canned answers keyed by path; by default the answers of tests/fixtures/tmdb.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrlQuery>

#include <memory>
#include <mutex>

class QThread;
class QTcpServer;

class FakeTmdbServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json;charset=utf-8";
        QList<QPair<QByteArray, QByteArray>> headers;
        bool hang = false; // read the request, never answer
        int timesBeforeNext = -1; // > 0: answer this many times, then the next answer in line
    };
    struct Request {
        QString path;
        QUrlQuery query;
        QMap<QByteArray, QByteArray> headers; // lower-case names
    };

    FakeTmdbServer();
    ~FakeTmdbServer();

    quint16 port() const { return m_port; }
    QString apiBase() const; // http://127.0.0.1:PORT/3
    QString imageBase() const; // http://127.0.0.1:PORT/t/p/
    // Points the process-wide settings at this server (and sets `key` unless empty).
    void configureSettings(const QString &key = QStringLiteral("0123456789abcdef0123456789abcdef")) const;
    // A client configuration that points at this server.
    LorebankConfiguration configuration(const QString &key = QStringLiteral("0123456789abcdef0123456789abcdef")) const;

    // Replaces the answers for `path` (e.g. "/3/search/movie") with one answer, or a sequence.
    void setAnswer(const QString &path, const Answer &answer);
    void setAnswers(const QString &path, const QList<Answer> &answers);
    static Answer json(const QByteArray &body, int status = 200);
    static Answer fixture(const QString &name); // tests/fixtures/tmdb/<name>

    QList<Request> requests() const;
    QList<Request> requestsFor(const QString &path) const;
    void clearRequests();

private:
    friend class FakeTmdbServerWorker;
    Answer answerFor(const Request &request);
    void record(const Request &request);

    mutable std::mutex m_mutex; // guards the answers and the requests (the sanitizer sees it)
    QMap<QString, QList<Answer>> m_answers;
    QList<Request> m_requests;
    QThread *m_thread = nullptr;
    quint16 m_port = 0;
};
