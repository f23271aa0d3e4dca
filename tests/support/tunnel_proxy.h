#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <memory>

namespace opsdesk::testing {

// A proxy on 127.0.0.1 (any free port) that opens tunnels: an HTTP proxy answering CONNECT, or a
// SOCKS5 proxy (no authentication, or user name and password when `socks_user` is set). Whatever
// host the client names, the tunnel leads to `forward_port` on 127.0.0.1, so a test can use a
// made-up host name. It records what each client asked for. It runs in the thread that created it.
class TunnelProxy {
 public:
  enum class Kind { Connect, Socks5 };

  TunnelProxy(Kind kind, quint16 forward_port) : kind_(kind), forward_port_(forward_port) {
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] { accept_pending(); });
    if (!server_.listen(QHostAddress::LocalHost, 0)) qFatal("test proxy cannot listen");
  }
  TunnelProxy(const TunnelProxy&) = delete;
  TunnelProxy& operator=(const TunnelProxy&) = delete;

  quint16 port() const { return server_.serverPort(); }

  struct Tunnel {
    QByteArray target;       // "host:port" as the client named it
    QByteArray credentials;  // "user:password": CONNECT's Basic credentials, or SOCKS5's
  };
  QList<Tunnel> tunnels;  // in order of arrival, once the client has named its target

  QByteArray socks_user, socks_password;  // SOCKS5: required when the user is set

 private:
  struct Client {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    int stage = 0;  // SOCKS5: 0 greeting, 1 credentials, 2 request; then piping
  };

  void accept_pending() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      socket->setParent(&server_);
      auto client = std::make_shared<Client>();
      client->socket = socket;
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, client] {
        client->buffer += client->socket->readAll();
        if (kind_ == Kind::Connect)
          take_connect(*client);
        else
          take_socks(*client);
      });
    }
  }

  void take_connect(Client& client) {
    const qsizetype end = client.buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> lines = client.buffer.left(end).split('\n');
    Tunnel tunnel;
    tunnel.target = lines.front().split(' ').value(1);
    for (const QByteArray& line : lines)
      if (line.startsWith("Proxy-Authorization: Basic "))
        tunnel.credentials = QByteArray::fromBase64(line.mid(27).trimmed());
    tunnels.append(tunnel);
    const QByteArray rest = client.buffer.mid(end + 4);
    QObject::disconnect(client.socket, &QTcpSocket::readyRead, nullptr, nullptr);
    open_tunnel(client.socket, "HTTP/1.1 200 Connection established\r\n\r\n", rest);
  }

  void take_socks(Client& client) {
    QByteArray& in = client.buffer;
    if (client.stage == 0) {  // version, method count, methods
      if (in.size() < 2 || in.size() < 2 + in[1]) return;
      const QByteArray methods = in.mid(2, in[1]);
      in.remove(0, 2 + in[1]);
      const char wanted = socks_user.isEmpty() ? 0x00 : 0x02;
      if (!methods.contains(wanted)) {
        client.socket->write(QByteArray("\x05\xFF", 2));
        client.socket->disconnectFromHost();
        return;
      }
      client.socket->write(QByteArray("\x05", 1) + wanted);
      client.stage = wanted == 0x02 ? 1 : 2;
    }
    if (client.stage == 1) {  // version 1, user, password
      if (in.size() < 2) return;
      const int user_length = static_cast<unsigned char>(in[1]);
      if (in.size() < 3 + user_length) return;
      const int password_length = static_cast<unsigned char>(in[2 + user_length]);
      if (in.size() < 3 + user_length + password_length) return;
      const QByteArray user = in.mid(2, user_length), password = in.mid(3 + user_length, password_length);
      in.remove(0, 3 + user_length + password_length);
      credentials_ = user + ':' + password;
      const bool accepted = user == socks_user && password == socks_password;
      client.socket->write(QByteArray("\x01", 1) + (accepted ? '\x00' : '\x01'));
      if (!accepted) {
        client.socket->disconnectFromHost();
        return;
      }
      client.stage = 2;
    }
    if (client.stage == 2) {  // version, CONNECT, reserved, address type, address, port
      if (in.size() < 5) return;
      QByteArray host;
      qsizetype at = 4;
      switch (in[3]) {
        case 0x01:
          if (in.size() < 10) return;
          host = QHostAddress(qFromBigEndian<quint32>(in.constData() + 4)).toString().toLatin1();
          at = 8;
          break;
        case 0x03:
          if (in.size() < 5 + in[4] + 2) return;
          host = in.mid(5, in[4]);
          at = 5 + in[4];
          break;
        default:
          client.socket->disconnectFromHost();
          return;
      }
      const quint16 port = qFromBigEndian<quint16>(in.constData() + at);
      tunnels.append({host + ':' + QByteArray::number(port), credentials_});
      const QByteArray rest = in.mid(at + 2);
      QObject::disconnect(client.socket, &QTcpSocket::readyRead, nullptr, nullptr);
      open_tunnel(client.socket, QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10), rest);
    }
  }

  // Connects to the forward port, then answers `reply` and copies bytes both ways until either
  // side closes; `early` had already come from the client.
  void open_tunnel(QTcpSocket* client, const QByteArray& reply, const QByteArray& early) {
    auto* upstream = new QTcpSocket(client);
    const QPointer<QTcpSocket> in(client), out(upstream);
    QObject::connect(upstream, &QTcpSocket::connected, client, [in, out, reply, early] {
      in->write(reply);
      if (!early.isEmpty()) out->write(early);
      QObject::connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
      QObject::connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
      if (in->bytesAvailable()) out->write(in->readAll());
    });
    QObject::connect(upstream, &QTcpSocket::disconnected, client, [in] {
      if (in) in->disconnectFromHost();
    });
    QObject::connect(client, &QTcpSocket::disconnected, upstream, [out] {
      if (out) out->disconnectFromHost();
    });
    upstream->connectToHost(QHostAddress::LocalHost, forward_port_);
  }

  QTcpServer server_;
  Kind kind_;
  quint16 forward_port_;
  QByteArray credentials_;
};

}  // namespace opsdesk::testing
