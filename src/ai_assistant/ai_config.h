#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <optional>

#include "common/user_error.h"
#include "storage/json_file.h"
#include "storage/secret_store.h"

namespace opsdesk {

// Where the chat-completion service is when nothing else is configured, and the model it runs.
inline const QString DEFAULT_AI_BASE_URL = QStringLiteral("https://api.deepseek.com");
inline const QString DEFAULT_AI_MODEL = QStringLiteral("deepseek-v4-flash");

// The AI settings: base address of the chat-completion service, model, and the API key (empty
// when none is configured).
struct AIConfig {
  QString base_url;
  QString model;
  QString api_key;

  bool operator==(const AIConfig&) const = default;
};

// The settings a request is made with, from settings as typed and not necessarily saved: the
// base address and the model trimmed, each falling back to its default when blank; the key
// trimmed, possibly empty.
AIConfig request_settings(const AIConfig& typed);

// Every failure of the AI assistant (settings and requests), with the message to show.
class AIError : public UserError {
 public:
  using UserError::UserError;
};

// The AI settings: "ai_config.json" in the data directory holds the base address and the model,
// the secret store holds the API key. Nothing is kept in memory: every load reads the file and
// the secret store again.
class AIConfigStore {
 public:
  // The one secret-store entry that holds the trimmed API key; absent while the key is empty.
  static inline const QString SECRET_SERVICE = QStringLiteral("ai-api-key");
  static inline const QString SECRET_ACCOUNT = QStringLiteral("deepseek");

  // Without a data directory the store uses get_app_dir(). Creating a store touches no file. The
  // file it writes ends its lines with `newline`.
  explicit AIConfigStore(SecretStore& secrets, const std::optional<QString>& data_dir = std::nullopt,
                         std::string_view newline = PLATFORM_LINE_BREAK);

  const QString data_dir;
  const std::string line_break;
  const QString path;  // "ai_config.json" in data_dir

  // The settings, with the defaults where the file says nothing. A key still standing in a file
  // written by an older version wins over the secret store. Throws AIError.
  AIConfig load() const;

  // The file's base address and model (with the defaults) without asking the secret store: what
  // can still be shown when the key cannot be read. The key is empty unless an older file holds
  // one. Throws AIError for a faulty file.
  AIConfig load_file_settings() const;

  // Trims the values, falls back to the defaults for an empty base address or model, drops
  // trailing "/" from the base address; stores the key in the secret store (or removes the entry
  // for an empty key), then rewrites the file without any key. A secret-store failure changes
  // nothing. A key with U+0000 in it cannot be stored and is refused. Throws AIError.
  void save(const AIConfig& config);
  // The same for the base address and model only: the stored key stays as it is, whatever it is
  // (for settings whose key could not be read).
  void save_keeping_key(const AIConfig& config);

 private:
  AIConfig _load_file(std::optional<QString>& file_key) const;
  void _save(const AIConfig& config, bool with_key);

  SecretStore& secrets_;
};

}  // namespace opsdesk
