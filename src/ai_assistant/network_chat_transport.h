#pragma once

#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>

#include "ai_assistant/chat_transport.h"

class QEventLoop;

namespace opsdesk {

// Chat-completion requests over HTTP/1.1, plain or TLS, on a socket of their own: one blocking
// POST per request on a fresh connection ("Connection: close"), no cookie or cache, one attempt,
// nothing sent twice. Certificates are checked against the system's trusted roots. Redirects are
// not followed: a 3xx status is returned like any other. Every answer with a status line is an
// HTTP answer, whatever its status; its body is read by Content-Length, in chunks, or up to the
// end of the connection, decoded when it came gzip- or deflate-compressed, and capped at
// MAX_ANSWER_BYTES. User name and password in the address are never sent.
//
// Proxies: the system's (desktop settings or the proxy environment variables), except for
// loopback addresses and the hosts that no_proxy exempts (see exempt_from_proxy). When the
// system names none, all_proxy / ALL_PROXY and "socks5h://" proxies are honoured as well. HTTP
// proxies forward plain requests and tunnel TLS with CONNECT; SOCKS5 proxies carry either.
// Proxy credentials go to the proxy only.
//
// While a request runs the caller's thread waits in a local event loop: timers, posted events
// and sockets keep running. `wait` runs that loop when given (the program passes one that
// discards user input meanwhile), otherwise it is simply exec()'d. It must return once the loop
// is told to quit.
//
// The time-out bounds each wait, not the whole exchange. Until the whole request has been
// written to the connection every step starts the wait again: connecting, the proxy's tunnel,
// the TLS handshake, and each piece of the body that the connection takes (the socket's send
// buffer is kept small, so a server that reads slowly is seen doing so). Striking then is a
// connection failure. After that every piece of the answer that arrives, the response head's
// included, starts it again; striking then is a request time-out.
class NetworkChatTransport : public ChatTransport {
 public:
  static constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{60000};
  // Far above any real chat answer; a longer answer is given up rather than held in memory.
  static constexpr qsizetype MAX_ANSWER_BYTES = 8 * 1024 * 1024;
  using Wait = std::function<void(QEventLoop&)>;
  // Asked before the key would first travel unencrypted (plain http://) to a non-loopback
  // address; given the address without user name and password. True: send it.
  using PlainKeyConsent = std::function<bool(const QUrl&)>;

  explicit NetworkChatTransport(std::chrono::milliseconds timeout = DEFAULT_TIMEOUT, Wait wait = {});

  // Once given, the key goes unencrypted to a (scheme, host, port) only after `ask` agreed, and
  // it is asked once per transport for each: a refusal is asked again next time. Without it the
  // key is sent unasked.
  void set_plain_key_consent(PlainKeyConsent ask);

  ChatReply post(const QUrl& url, const QByteArray& api_key, const QByteArray& body) override;

 private:
  std::chrono::milliseconds timeout_;
  Wait wait_;
  PlainKeyConsent plain_key_consent_;
  QSet<QString> plain_key_allowed_;  // "scheme://host:port"
};

// True when a request to `url` goes direct whatever the proxy settings: its host is a loopback
// address or "localhost", or `no_proxy` (the variable's value: entries separated by commas or
// blanks) names it. An entry is "*" (every host), a host name, a domain suffix ("example.com",
// ".example.com" or "*.example.com" cover the domain and every host in it), an IP address
// (IPv6 with or without brackets) or a subnet ("10.0.0.0/8"); a ":port" after it limits it to
// that port.
bool exempt_from_proxy(const QUrl& url, QByteArrayView no_proxy);

}  // namespace opsdesk
