#pragma once

#include <QByteArray>
#include <QUrl>

namespace opsdesk {

// The HTTP answer to a request: its status and its (decoded) body, whatever the status.
struct ChatReply {
  int status = 0;
  QByteArray body;
};

// How a chat-completion request reaches the service. The program speaks HTTP(S) on sockets of
// its own; tests put a scripted stand-in in its place.
class ChatTransport {
 public:
  virtual ~ChatTransport();

  // POSTs `body` (compact JSON, "Content-Type: application/json") to `url` with
  // "Authorization: Bearer {api_key}" and waits for the answer. `api_key` holds printable ASCII
  // only. Any answer with a status line is returned, whatever the status. Throws AIError when no
  // complete HTTP answer arrives (the connection fails or breaks, or a wait runs out), when the
  // answer is too large or cannot be decoded, or when the user declines to send the key.
  virtual ChatReply post(const QUrl& url, const QByteArray& api_key, const QByteArray& body) = 0;
};

}  // namespace opsdesk
