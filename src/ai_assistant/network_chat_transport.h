#pragma once

#include <chrono>
#include <functional>

#include "ai_assistant/chat_transport.h"

class QEventLoop;

namespace opsdesk {

// Chat-completion requests over HTTP(S) through Qt's network stack: one blocking POST per
// request, no connection, cookie or cache kept between requests. Certificates are checked
// against the system's trusted roots; the system's proxy is used. Redirects are not followed:
// a 3xx status is returned like any other.
//
// While a request runs the caller's thread waits in a local event loop: timers, posted events
// and sockets keep running. `wait` runs that loop when given (the program passes one that
// discards user input meanwhile), otherwise it is simply exec()'d. It must return once the loop
// is told to quit.
//
// The time-out bounds each wait, not the whole exchange. The first wait lasts until the request
// has been handed to the connection in full: looking up the proxy and the host, connecting, the
// TLS handshake and writing the request (each piece of the body written starts it again). Then
// one wait until the complete response head (status line and headers) has arrived, and one for
// each further piece of the body. Striking in the first wait is a connection failure, later a
// request time-out.
//
// There is one attempt: a request that Qt would send again on a fresh connection (after the
// server closed the connection without answering) fails as a broken connection instead.
class NetworkChatTransport : public ChatTransport {
 public:
  static constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{60000};
  using Wait = std::function<void(QEventLoop&)>;

  explicit NetworkChatTransport(std::chrono::milliseconds timeout = DEFAULT_TIMEOUT, Wait wait = {});

  ChatReply post(const QUrl& url, const QByteArray& api_key, const QByteArray& body) override;

 private:
  std::chrono::milliseconds timeout_;
  Wait wait_;
};

}  // namespace opsdesk
