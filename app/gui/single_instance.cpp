#include "app/gui/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace zifran {

namespace {

// Applies to the connection and to each wait for a piece of the answer, not to the exchange as a
// whole.
constexpr int kAnswerMs = 2000;

// "raise\n", or "open LENGTH\n" and that many bytes: a file name may hold
// any byte, line ends included.
QByteArray request(const std::string& commandLine)
{
    if (commandLine.empty())
        return QByteArrayLiteral("raise\n");
    // The length counts bytes and leaves out the line end: "-/a b" is sent as "open 5\n-/a b".
    return "open " + QByteArray::number(static_cast<qulonglong>(commandLine.size())) + '\n' +
           QByteArray(commandLine.data(), static_cast<qsizetype>(commandLine.size()));
}

} // namespace

SingleInstance::SingleInstance(QString directory, QObject* parent) : QObject(parent), m_directory(std::move(directory))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::isPrivateDirectory(const QString& directory)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(directory).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString SingleInstance::defaultDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateDirectory(runtime))
        return runtime;
    // In the shared temporary directory anyone could lay a lock or a socket
    // under our name: a directory of our own, or, if another user holds that
    // name, one made just for this run (which then runs on its own).
    const QString own = QStringLiteral("%1/zifran-%2").arg(QDir::tempPath()).arg(::getuid());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    if (isPrivateDirectory(own))
        return own;
    QByteArray unique = QFile::encodeName(own + QStringLiteral("-XXXXXX"));
    return ::mkdtemp(unique.data()) ? QFile::decodeName(unique) : own;
}

SingleInstance::Result SingleInstance::acquire(const std::string& commandLine)
{
    // Neither trusted nor served where another user could reach the files.
    if (!isPrivateDirectory(m_directory))
        return Result::First;
    const QString base = QStringLiteral("%1/zifran-%2").arg(m_directory).arg(::getuid());
    m_lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0);
    const QString socketName = base + QStringLiteral(".socket");
    if (!m_lock->tryLock(0)) {
        if (commandLine.size() > kMaxCommandLine)
            return Result::EarlierNotAnswering;
        QLocalSocket socket;
        socket.connectToServer(socketName);
        if (socket.waitForConnected(kAnswerMs)) {
            socket.write(request(commandLine));
            socket.flush();
            QByteArray answer;
            while (!answer.contains('\n') && socket.waitForReadyRead(kAnswerMs))
                answer += socket.readAll();
            if (answer.startsWith("ok\n"))
                return Result::RaisedEarlier;
        }
        return Result::EarlierNotAnswering;
    }
    QLocalServer::removeServer(socketName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serve);
    m_server->listen(socketName);
    return Result::First;
}

void SingleInstance::serve()
{
    while (QLocalSocket* client = m_server->nextPendingConnection()) {
        // A request may come in pieces: it is answered once it is whole.
        auto buffer = std::make_shared<QByteArray>();
        // The buffer is shared with the lambda so that each connection keeps its own bytes from
        // one readyRead to the next.
        connect(client, &QLocalSocket::readyRead, client, [this, client, buffer] {
            *buffer += client->readAll();
            const qsizetype lineEnd = buffer->indexOf('\n');
            if (lineEnd < 0) {
                // The longest valid first line, "open 65536", has 10 bytes, so more than 64
                // without a line end cannot be a request.
                if (buffer->size() > 64)
                    client->disconnectFromServer();
                return;
            }
            const QByteArray head = buffer->left(lineEnd);
            std::optional<std::string> open;
            if (head.startsWith("open ")) {
                bool number = false;
                const qulonglong size = head.mid(5).toULongLong(&number);
                if (!number || size == 0 || size > kMaxCommandLine) {
                    client->disconnectFromServer();
                    return;
                }
                // For "open 5\n" lineEnd is 6: at 10 bytes in the buffer 3 of the file name are
                // there and it waits, at 12 all 5 are.
                if (static_cast<qulonglong>(buffer->size() - lineEnd - 1) < size)
                    return;
                open = buffer->mid(lineEnd + 1, static_cast<qsizetype>(size)).toStdString();
            } else if (head != "raise") {
                client->disconnectFromServer();
                return;
            }
            // Answered first: the second start ends while the windows come up.
            QObject::disconnect(client, &QLocalSocket::readyRead, nullptr, nullptr);
            client->write("ok\n");
            client->flush();
            client->disconnectFromServer();
            if (open)
                emit openRequested(*open);
            else
                emit raiseRequested();
        });
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    }
}

} // namespace zifran
