#include "Platform/qt/SingleInstance.h"

#include <unistd.h>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace tavrin::qt_ui {
namespace {

constexpr char kReopen[] = "reopen\n";
constexpr int kConnectMilliseconds = 2000;

QString defaultDirectory() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime;
  // No runtime directory: a folder of our own that only this user may enter.
  const QString fallback = QDir::tempPath() + QStringLiteral("/tavrin-%1").arg(getuid());
  QDir().mkpath(fallback);
  QFile::setPermissions(fallback, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return fallback;
}

}  // namespace

SingleInstance::SingleInstance(QString name, QString directory)
    : name_(std::move(name)), directory_(directory.isEmpty() ? defaultDirectory() : directory) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] { acceptConnections(); });
}

SingleInstance::~SingleInstance() {
  server_.close();
}

SingleInstance::Claim SingleInstance::claim() {
  lock_ = std::make_unique<QLockFile>(directory_ + "/" + name_ + ".lock");
  lock_->setStaleLockTime(0);  // held for the life of the process; a dead holder is detected
  if (!lock_->tryLock(0)) {
    if (lock_->error() != QLockFile::LockFailedError) return Claim::failed;
    lock_.reset();
    return sendReopen() ? Claim::reopenSent : Claim::failed;
  }
  QLocalServer::removeServer(socketPath());  // a socket left by a process that died
  return server_.listen(socketPath()) ? Claim::first : Claim::failed;
}

bool SingleInstance::sendReopen() {
  QLocalSocket socket;
  // The running instance may hold the lock a moment before it listens: retry within the limit.
  for (int elapsed = 0; elapsed < kConnectMilliseconds; elapsed += 100) {
    socket.connectToServer(socketPath());
    if (socket.waitForConnected(100)) {
      socket.write(kReopen);
      const bool written = socket.waitForBytesWritten(kConnectMilliseconds);
      socket.disconnectFromServer();
      return written;
    }
    QThread::msleep(100);
  }
  return false;
}

void SingleInstance::acceptConnections() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Only the one request is understood; anything else is dropped with its sender.
      while (socket->canReadLine()) {
        if (socket->readLine() == kReopen && reopen_) reopen_();
      }
      if (socket->bytesAvailable() > static_cast<qint64>(sizeof kReopen)) socket->abort();
    });
  }
}

}  // namespace tavrin::qt_ui
