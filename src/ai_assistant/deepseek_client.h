#pragma once

#include <QString>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <chrono>

#include "ai_assistant/ai_config.h"
#include "ai_assistant/log_time.h"
#include "ai_assistant/prompts.h"
#include "ai_assistant/service_recognition.h"
#include "storage/project.h"

namespace opsdesk {

// The client of the chat-completion service: one blocking POST per request, no connection,
// cache or history kept between requests. Every failure is an AIError.
//
// While a request runs the caller's thread waits in a local event loop: the window keeps
// repainting, timers and posted events run, but user input (mouse, keys, touch, shortcuts,
// closing a window) is discarded, not deferred, so nothing the user does meanwhile takes effect
// afterwards.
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
class DeepSeekClient {
 public:
  static constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{60000};

  DeepSeekClient(const QString& base_url, const QString& model, const QString& api_key,
                 std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);

  const QString base_url;  // as given, with every trailing "/" removed
  const QString model;
  const QString api_key;

  // Asks the model to recognise the services in `listing` (pasted from a server) of `project`.
  AIResult analyze_services(const Project& project, const QString& listing);

  // Asks the model for the log date and window that `description` means on `current_date`
  // ("YYYY-MM-DD").
  LogTimeResult parse_log_time(const QString& description, const QString& current_date);

  // POSTs `payload` as compact JSON to base_url + path and returns the parsed answer of a 2xx
  // status, whatever its JSON type. Redirects are not followed: a 3xx status is an error status.
  // Certificates are checked against the system's trusted roots; the system's proxy is used.
  boost::json::value _post_json(const QString& path, const boost::json::object& payload);

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace opsdesk
