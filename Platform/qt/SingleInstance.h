#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace tavrin::qt_ui {

// One running instance per user and name. The first start holds a lock file and listens on a
// local socket, both in the user's runtime directory ($XDG_RUNTIME_DIR, private to the user); a
// later start finds the lock held, tells the running instance to handle a reopen and is told to
// exit. A lock left by a process that died is taken over.
class SingleInstance : public QObject {
 public:
  // `directory` empty: the runtime directory, else a private folder in the temporary directory.
  SingleInstance(QString name, QString directory = {});
  ~SingleInstance() override;

  enum class Claim { first, reopenSent, failed };
  // Becomes the running instance, or asks the running one to reopen.
  Claim claim();

  // Called on the GUI thread each time a later start asks for a reopen.
  void setReopenHandler(std::function<void()> handler) { reopen_ = std::move(handler); }

  QString socketPath() const { return directory_ + "/" + name_ + ".socket"; }

 private:
  bool sendReopen();
  void acceptConnections();

  QString name_;
  QString directory_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer server_;
  std::function<void()> reopen_;
};

}  // namespace tavrin::qt_ui
