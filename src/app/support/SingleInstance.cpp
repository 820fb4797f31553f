#include "support/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace kalvort::app {

namespace {

// A request is one line: "show" or "open <absolute path>", the path UTF-8 and percent-encoded so
// that any name (a line feed in it too) arrives exactly.
constexpr qint64 kMaxRequest = 64 * 1024;

// Set on a client's notifier once its descriptor is closed (the notifier itself goes later).
constexpr char kClosedProperty[] = "kalvortClosed";

// The socket's address; false when the path does not fit one.
bool SocketAddress(const QString &path, sockaddr_un &address) {
  const QByteArray name = QFile::encodeName(path);
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return false;
  std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
  return true;
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool WaitFor(int fd, short events, const QDeadlineTimer &deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int n = ::poll(&entry, 1, static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, 60000)));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// Sends all of `bytes`; false on an error or when the deadline passes.
bool SendAll(int fd, QByteArray bytes, const QDeadlineTimer &deadline) {
  while (!bytes.isEmpty()) {
    const ssize_t n = ::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove(0, n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsPrivateDirectory(const QString &dir) {
  struct stat st {};
  if (::lstat(QFile::encodeName(dir).constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString InstanceDirectory() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) {
    dir = QDir::tempPath() + QStringLiteral("/kalvort-%1").arg(::getuid());
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
  }
  return dir;
}

SingleInstance::SingleInstance(const QString &dir, QObject *parent)
    : QObject(parent), dir_(dir.isEmpty() ? InstanceDirectory() : dir) {}

SingleInstance::~SingleInstance() {
  // The notifiers (children) go with this object; the descriptors they watched are closed here.
  for (QSocketNotifier *client : findChildren<QSocketNotifier *>())
    if (client != server_notifier_ && !client->property(kClosedProperty).toBool())
      ::close(static_cast<int>(client->socket()));
  if (server_fd_ >= 0) {
    ::close(server_fd_);
    ::unlink(QFile::encodeName(ServerName()).constData());
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

QString SingleInstance::LockPath() const { return dir_ + QStringLiteral("/kalvort.lock"); }
QString SingleInstance::ServerName() const { return dir_ + QStringLiteral("/kalvort.socket"); }

bool SingleInstance::Acquire() {
  // Another user could have made the folder first and listen in it: then this instance runs alone,
  // neither forwarding nor taking requests.
  if (!IsPrivateDirectory(dir_)) {
    qWarning("kalvort: %s is not a private folder of this user; running without the single-instance check",
             qPrintable(dir_));
    return true;
  }
  const int fd = ::open(QFile::encodeName(LockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    qWarning("kalvort: cannot open %s; running without the single-instance check", qPrintable(LockPath()));
    return true;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  lock_fd_ = fd;
  sockaddr_un address{};
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // A socket file left by a crashed instance would refuse the bind; the lock says none runs now.
  ::unlink(QFile::encodeName(ServerName()).constData());
  // Made with no access for others from the start: only this user's later starts may connect.
  const mode_t mask = ::umask(077);
  const bool listening = server >= 0 && SocketAddress(ServerName(), address) &&
                         ::bind(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
                         ::listen(server, 8) == 0;
  const int error = errno;
  ::umask(mask);
  if (!listening) {
    qWarning("kalvort: cannot listen for later starts: %s", std::strerror(error));
    if (server >= 0) ::close(server);
    return true;
  }
  server_fd_ = server;
  server_notifier_ = new QSocketNotifier(server_fd_, QSocketNotifier::Read, this);
  connect(server_notifier_, &QSocketNotifier::activated, this, &SingleInstance::Accept);
  return true;
}

bool SingleInstance::Forward(const QString &file, int timeoutMs) {
  const QByteArray request =
      file.isEmpty() ? QByteArrayLiteral("show\n")
                     : QByteArrayLiteral("open ") + QFileInfo(file).absoluteFilePath().toUtf8().toPercentEncoding() + '\n';
  sockaddr_un address{};
  if (!SocketAddress(ServerName(), address)) return false;
  // The running instance may still be starting: try again for a while.
  const QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      // The running instance answers once it has taken the request.
      QByteArray answer;
      bool sent = SendAll(fd, request, deadline);
      while (sent && !answer.contains('\n') && WaitFor(fd, POLLIN, deadline)) {
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, n);
      }
      ::close(fd);
      return answer.startsWith("ok");
    }
    ::close(fd);
    QThread::msleep(50);
  }
  return false;
}

void SingleInstance::Accept() {
  for (;;) {
    const int fd = ::accept4(server_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // none waiting (or a client gone before it was taken)
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    auto buffer = std::make_shared<QByteArray>();
    connect(notifier, &QSocketNotifier::activated, this,
            [this, fd, notifier, buffer] { ReadRequest(fd, notifier, *buffer); });
  }
}

// Reads what a later start sent; a whole line is one request, answered "ok" and then acted on.
void SingleInstance::ReadRequest(int fd, QSocketNotifier *notifier, QByteArray &buffer) {
  auto drop = [fd, notifier] {
    notifier->setEnabled(false);
    notifier->setProperty(kClosedProperty, true);
    notifier->deleteLater();
    ::close(fd);
  };
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return drop();  // gone before a whole request came
    buffer.append(chunk, n);
    if (buffer.size() > kMaxRequest) return drop();
  }
  const qsizetype end = buffer.indexOf('\n');
  if (end < 0) return;
  const QByteArray line = buffer.left(end).trimmed();
  QString file;
  if (line.startsWith("open ")) file = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(5)));
  else if (line != "show") return drop();
  ::send(fd, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
  drop();
  // Acted on from a queued call: what it does may ask the user, and a question's event loop inside
  // this handler would run this notifier again.
  QMetaObject::invokeMethod(this, [this, file] { emit activationRequested(file); }, Qt::QueuedConnection);
}

}  // namespace kalvort::app
