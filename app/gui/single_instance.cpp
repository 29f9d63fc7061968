#include "app/gui/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace zifran {

namespace {
constexpr int kAnswerMs = 2000;
}

SingleInstance::SingleInstance(QString directory, QObject* parent)
    : QObject(parent), m_directory(std::move(directory))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    return QDir::tempPath();
}

SingleInstance::Result SingleInstance::acquire()
{
    const QString base = QStringLiteral("%1/zifran-%2").arg(m_directory).arg(::getuid());
    m_lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0);
    const QString socketName = base + QStringLiteral(".socket");
    if (!m_lock->tryLock(0)) {
        QLocalSocket socket;
        socket.connectToServer(socketName);
        if (socket.waitForConnected(kAnswerMs)) {
            socket.write("raise\n");
            socket.flush();
            if (socket.waitForReadyRead(kAnswerMs) && socket.readAll().startsWith("ok"))
                return Result::RaisedEarlier;
        }
        return Result::EarlierNotAnswering;
    }
    QLocalServer::removeServer(socketName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::readyRead, client, [this, client] {
                if (client->readAll().startsWith("raise")) {
                    emit raiseRequested();
                    client->write("ok\n");
                    client->flush();
                }
                client->disconnectFromServer();
            });
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        }
    });
    m_server->listen(socketName);
    return Result::First;
}

} // namespace zifran
