#pragma once

#include <QString>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "ai_assistant/ai_config.h"
#include "ai_assistant/chat_transport.h"
#include "ai_assistant/log_time.h"
#include "ai_assistant/prompts.h"
#include "ai_assistant/service_recognition.h"
#include "storage/project.h"

namespace opsdesk {

// The client of the chat-completion service: builds each request, hands it to the transport and
// judges the answer. No cache or history is kept between requests. Every failure is an AIError.
// The transport decides how a request travels and how long the caller waits for it; it must
// outlive the client.
class DeepSeekClient {
 public:
  DeepSeekClient(const QString& base_url, const QString& model, const QString& api_key,
                 ChatTransport& transport);

  const QString base_url;  // as given, with every trailing "/" removed
  const QString model;
  const QString api_key;

  // Asks the model to recognise the services in `listing` (pasted from a server) of `project`.
  AIResult analyze_services(const Project& project, const QString& listing);

  // Asks the model for the log date and window that `description` means on `current_date`
  // ("YYYY-MM-DD").
  LogTimeResult parse_log_time(const QString& description, const QString& current_date);

  // POSTs `payload` as compact JSON to base_url + path and returns the parsed answer of a 2xx
  // status, whatever its JSON type. Any other status (a redirect's too) is an error. The key
  // and the address's password never appear in a message: they are masked wherever they would.
  boost::json::value _post_json(const QString& path, const boost::json::object& payload);

 private:
  boost::json::value post_json_to(const QUrl& url, const boost::json::object& payload);

  ChatTransport& transport_;
};

}  // namespace opsdesk
