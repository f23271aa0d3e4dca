/*
 * Loads and saves the AI settings, keeping the base address and model in a JSON file in the data
 * directory and the API key in a secret-store entry. Both load paths go through _load_file, which
 * applies the defaults and hands back, through an out-parameter, any key an older file still
 * holds; load asks the secret store only when the file had none. Saving writes or removes the
 * secret first and only then rewrites the file, without a key, so a secret-store failure leaves
 * the file untouched. Secret-store and file failures all surface as AIError with a message to
 * show.
 */
#include "ai_assistant/ai_config.h"

#include <QDir>
#include <QFileInfo>
#include <boost/json.hpp>

#include "storage/json_file.h"
#include "common/json_text.h"

namespace opsdesk {
namespace {

namespace json = boost::json;

const QString kConfigFile = QStringLiteral("ai_config.json");

// Locked and NoService get fixed advice; Unavailable falls out of the switch to the generic
// message that carries the store's own detail text.
AIError secret_error(const SecretStoreError& error) {
  switch (error.kind()) {
    case SecretStoreError::Kind::Locked:
      return AIError(QStringLiteral("系统密钥环已锁定，无法读取或保存 API Key。请先解锁系统密钥环后重试。"));
    case SecretStoreError::Kind::NoService:
      return AIError(QStringLiteral("系统密钥环服务不可用，无法读取或保存 API Key。请安装并启动 "
                                    "gnome-keyring（或其他 Secret Service 服务）后重试。"));
    case SecretStoreError::Kind::Unavailable:
      break;
  }
  return AIError(QStringLiteral("无法使用系统密钥环保存或读取 API Key：%1").arg(error.detail()));
}

// A member as trimmed text, or `fallback` when it is absent or blank.
QString text_or_default(const json::object& object, std::string_view key, const QString& fallback) {
  const QString text = json_member_text(object, key).trimmed();
  return text.isEmpty() ? fallback : text;
}

}  // namespace

// No trailing "/" is removed here. For example, a typed base address of "  " and a model of " m "
// give the default base address and "m"; the key is trimmed but may stay empty.
AIConfig request_settings(const AIConfig& typed) {
  const QString base_url = typed.base_url.trimmed();
  const QString model = typed.model.trimmed();
  return {base_url.isEmpty() ? DEFAULT_AI_BASE_URL : base_url, model.isEmpty() ? DEFAULT_AI_MODEL : model,
          typed.api_key.trimmed()};
}

// path is built from this->data_dir, so data_dir must be initialised first; the member order in
// the class (data_dir, line_break, path, secrets_) ensures that.
AIConfigStore::AIConfigStore(SecretStore& secrets, const std::optional<QString>& directory,
                             std::string_view newline)
    : data_dir(directory.value_or(get_app_dir())),
      line_break(newline),
      path(QDir(this->data_dir).filePath(kConfigFile)),
      secrets_(secrets) {}

AIConfig AIConfigStore::load() const {
  std::optional<QString> file_key;
  AIConfig config = _load_file(file_key);
  // A file key wins even when it is empty (an "api_key" member that is present but blank), and
  // then the secret store is not read at all.
  if (file_key) {
    config.api_key = *file_key;
  } else {
    try {
      // A missing entry reads as an empty key, not as an error.
      config.api_key = secrets_.read(SECRET_SERVICE, SECRET_ACCOUNT).value_or(QString());
    } catch (const SecretStoreError& error) {
      throw secret_error(error);
    }
  }
  return config;
}

AIConfig AIConfigStore::load_file_settings() const {
  std::optional<QString> file_key;
  AIConfig config = _load_file(file_key);
  // The secret store is never touched here, so this still works while it is locked or unavailable.
  config.api_key = file_key.value_or(QString());
  return config;
}

AIConfig AIConfigStore::_load_file(std::optional<QString>& file_key) const {
  AIConfig config{DEFAULT_AI_BASE_URL, DEFAULT_AI_MODEL, QString()};
  // A missing file is not an error: the defaults stand and file_key stays unset.
  if (QFileInfo::exists(path)) {
    json::value value;
    try {
      value = _load_json(path, json::object());
    } catch (const JsonFileError& error) {
      throw AIError(QStringLiteral("读取 ai_config.json 失败：%1").arg(error.detail()));
    }
    // A file that parses as any other JSON type, such as an array, is refused rather than read as
    // defaults.
    if (!value.is_object()) throw AIError(QStringLiteral("ai_config.json 格式错误，应为对象。"));
    const json::object& object = value.get_object();
    config.base_url = text_or_default(object, "base_url", DEFAULT_AI_BASE_URL);
    config.model = text_or_default(object, "model", DEFAULT_AI_MODEL);
    // Only the presence of the member decides whether the file holds a key; its text is trimmed.
    if (const json::value* key = object.if_contains("api_key")) file_key = json_value_text(*key).trimmed();
  }
  return config;
}

void AIConfigStore::save(const AIConfig& config) { _save(config, true); }

void AIConfigStore::save_keeping_key(const AIConfig& config) { _save(config, false); }

void AIConfigStore::_save(const AIConfig& config, bool with_key) {
  // The default is taken before the slashes go: a base address of "/" only is written empty.
  QString base_url = config.base_url.trimmed();
  if (base_url.isEmpty()) base_url = DEFAULT_AI_BASE_URL;
  while (base_url.endsWith(QLatin1Char('/'))) base_url.chop(1);
  QString model = config.model.trimmed();
  if (model.isEmpty()) model = DEFAULT_AI_MODEL;
  const QString api_key = config.api_key.trimmed();

  // The key first: a key still standing in an older file leaves the file only once it is safe.
  if (with_key) {
    if (api_key.contains(QChar(0)))
      throw AIError(QStringLiteral("API Key 中不能含有空字符（U+0000），系统密钥环无法保存这样的 Key。"));
    try {
      // An empty key removes the entry, so the entry exists only while a key is configured.
      if (api_key.isEmpty())
        secrets_.remove(SECRET_SERVICE, SECRET_ACCOUNT);
      else
        secrets_.write(SECRET_SERVICE, SECRET_ACCOUNT, api_key);
    } catch (const SecretStoreError& error) {
      throw secret_error(error);
    }
  }

  // The object is built afresh with only these two members, so a rewritten file never carries a
  // key.
  json::object object;
  object["base_url"] = to_json_string(base_url);
  object["model"] = to_json_string(model);
  try {
    _write_json(path, object, line_break);
  } catch (const JsonFileError& error) {
    throw AIError(QStringLiteral("写入 ai_config.json 失败：%1").arg(error.detail()));
  }
}

}  // namespace opsdesk
