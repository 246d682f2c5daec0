#include "services/linux/eventlog.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/linux/journal.h"
#include "services/linux/recordline.h"
#include "services/linux/standard_streams.h"

namespace velmor::posix {

namespace {

constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

// syslog's levels, which the journal keeps as PRIORITY.
int priority(SaverEvent event) {
  return event == SaverEvent::StartFailed || event == SaverEvent::WindowFailed ? 3 /* err */
                                                                               : 6 /* info */;
}

bool sendToJournal(const std::string& entry) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kJournalSocket, sizeof address.sun_path - 1);
  // MSG_DONTWAIT: a journal that is behind loses this entry to standard error, never the saver's
  // time.
  const ssize_t sent = sendto(fd, entry.data(), entry.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&address), sizeof address);
  close(fd);
  return sent == static_cast<ssize_t>(entry.size());
}

// Whether standard error is the journal's own stream, as systemd tells a unit in JOURNAL_STREAM
// ("<device>:<inode>" of that stream).
bool standardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat info {};
  if (!stream || fstat(STDERR_FILENO, &info) != 0) return false;
  unsigned long long device = 0, inode = 0;
  return std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && device == info.st_dev &&
         inode == info.st_ino;
}

// One MESSAGE_ID per event, for journalctl's MESSAGE_ID= match.
const char* messageId(SaverEvent event) {
  switch (event) {
    case SaverEvent::Started:
      return "379f72d7926642c6b77246156e65c3d0";
    case SaverEvent::Stopped:
      return "9d6855f22303474c8ac332c6a40e9d22";
    case SaverEvent::StartFailed:
      return "6c41847a48d64e5c9f57e7c8ac6197b9";
    case SaverEvent::WindowFailed:
      return "4044bdb3654a4e26997ea47f7b60ecb0";
  }
  return "";
}

}  // namespace

void reportEvent(SaverEvent event, const std::string& text, const std::string& batchFile) {
  const int id = static_cast<int>(event);
  std::string entry;
  addField(entry, "MESSAGE", text);
  addField(entry, "PRIORITY", std::to_string(priority(event)));
  addField(entry, "SYSLOG_IDENTIFIER", "velmor");
  addField(entry, "MESSAGE_ID", messageId(event));
  addField(entry, "VELMOR_EVENT", std::to_string(id));
  addField(entry, "VELMOR_BATCH_FILE", batchFile);
  if (sendToJournal(entry) && standardErrorIsJournal()) return;
  stdio::writeDiagnostic("velmor: event " + std::to_string(id) + ": " + escapeControls(text) +
                         "\n");
}

}  // namespace velmor::posix
