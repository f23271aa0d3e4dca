/*
 * Turns a pasted server listing into an AIResult through one chat request. analyze_services
 * rejects a missing key or an empty listing, builds the user message with
 * build_service_analysis_prompt, and posts it with SERVICE_ANALYSIS_SYSTEM_PROMPT. It then pulls
 * out the message content and parses it as JSON, and normalize_ai_result reads that object
 * leniently: absent or mistyped members become empty values. A missing deploy_dir is taken from
 * standard_deploy_dir, and ai_result_to_json writes the result back under the same member names.
 */
#include "ai_assistant/service_recognition.h"

#include <boost/json.hpp>

#include "ai_assistant/chat_answer.h"
#include "ai_assistant/deepseek_client.h"
#include "commands/service_config.h"
#include "common/json_text.h"

namespace opsdesk {
namespace {

namespace json = boost::json;

// Trimming makes a member holding only blanks read as empty, and deploy_dir_of counts an empty
// directory as missing.
QString trimmed_member(const json::object& object, std::string_view key) {
  return json_member_text(object, key).trimmed();
}

// Whether a number's text stands for zero: no digit but 0 before its exponent.
bool is_zero(std::string_view number) {
  for (const char c : number) {
    // Exponent digits are ignored, so "0e7" and "-0.00" count as zero while "1e-7" does not.
    if (c == 'e' || c == 'E') break;
    if (c >= '1' && c <= '9') return false;
  }
  return true;
}

// Absent, null, false, zero and empty texts, arrays and objects are false; the rest is true.
bool truth_of(const json::value* value) {
  if (!value) return false;
  switch (value->kind()) {
    case json::kind::null:
      return false;
    case json::kind::bool_:
      return value->get_bool();
    case json::kind::int64:
      return value->get_int64() != 0;
    case json::kind::uint64:
      return value->get_uint64() != 0;
    case json::kind::double_:
      return value->get_double() != 0.0;
    case json::kind::string:
      // When json_number_text yields number text, is_zero decides, so a quoted "0.0" is false; any
      // other non-empty text is true.
      if (const std::optional<std::string_view> number = json_number_text(*value)) return !is_zero(*number);
      return !value->get_string().empty();
    case json::kind::array:
      return !value->get_array().empty();
    case json::kind::object:
      return !value->get_object().empty();
  }
  // The cases above cover every kind boost::json has, so this return is only there to give every
  // path a value.
  return false;
}

// The element's own directory, else the standard one of its service; "/" appended when missing.
QString deploy_dir_of(const json::object& element) {
  // The model's own directory wins, even when it differs from the standard one (for example a ps
  // listing under /data/mdm/).
  QString directory = trimmed_member(element, "deploy_dir");
  if (directory.isEmpty())
    directory =
        standard_deploy_dir(json_member_text(element, "service_name"), json_member_text(element, "jar_name"));
  // A directory that is still empty stays empty rather than becoming "/", so "/data/mdm/portal"
  // becomes "/data/mdm/portal/".
  if (!directory.isEmpty() && !directory.endsWith(QLatin1Char('/'))) directory += QLatin1Char('/');
  return directory;
}

RecognizedService recognized_service(const json::object& element) {
  RecognizedService service;
  service.service_name = trimmed_member(element, "service_name");
  service.jar_name = trimmed_member(element, "jar_name");
  service.jar_version = trimmed_member(element, "jar_version");
  service.deploy_dir = deploy_dir_of(element);
  // The model may answer with a bool, a number or text, so 1 or "yes" count as true, while 0, ""
  // or an absent member count as false.
  service.is_custom = truth_of(element.if_contains("is_custom"));
  service.risk = trimmed_member(element, "risk");
  return service;
}

QStringList member_list(const json::object& object, std::string_view key) {
  const json::value* member = object.if_contains(key);
  // An absent member gives an empty list, and so does a member that is not an array, because
  // string_list returns nothing for it.
  return member ? string_list(*member) : QStringList();
}

json::array json_strings(const QStringList& texts) {
  json::array array;
  array.reserve(std::size_t(texts.size()));
  for (const QString& text : texts) array.emplace_back(to_json_string(text));
  return array;
}

}  // namespace

json::value ai_result_to_json(const AIResult& result) {
  json::array services;
  services.reserve(std::size_t(result.services.size()));
  for (const RecognizedService& service : result.services) {
    json::object object;
    object["service_name"] = to_json_string(service.service_name);
    object["jar_name"] = to_json_string(service.jar_name);
    object["jar_version"] = to_json_string(service.jar_version);
    object["deploy_dir"] = to_json_string(service.deploy_dir);
    // Written as a JSON bool, so reading it back through truth_of gives the same value.
    object["is_custom"] = service.is_custom;
    object["risk"] = to_json_string(service.risk);
    services.emplace_back(std::move(object));
  }
  json::object object;
  object["detected_mdm_version"] = to_json_string(result.detected_mdm_version);
  object["detected_jar_version"] = to_json_string(result.detected_jar_version);
  object["summary"] = to_json_string(result.summary);
  object["services"] = std::move(services);
  object["missing_standard_services"] = json_strings(result.missing_standard_services);
  object["extra_custom_services"] = json_strings(result.extra_custom_services);
  object["version_conflicts"] = json_strings(result.version_conflicts);
  object["risks"] = json_strings(result.risks);
  return object;
}

// The project name, MDM version and listing are inserted verbatim, each framed by line breaks and
// a label.
QString build_service_analysis_prompt(const Project& project, const QString& listing) {
  return QStringLiteral("\n请用 json 分析以下项目服务列表。\n\n项目名称：") + project.project_name +
         QStringLiteral("\n项目 MDM 版本：") + project.mdm_version + QStringLiteral("\n\n原始输入：\n") +
         listing + QLatin1Char('\n');
}

AIResult normalize_ai_result(const json::object& answer) {
  AIResult result;
  result.detected_mdm_version = trimmed_member(answer, "detected_mdm_version");
  result.detected_jar_version = trimmed_member(answer, "detected_jar_version");
  result.summary = trimmed_member(answer, "summary");
  // A services member that is not an array yields no services, and non-object elements are
  // skipped, so ["x", {...}] gives one service.
  if (const json::value* services = answer.if_contains("services"); services && services->is_array()) {
    for (const json::value& element : services->get_array())
      if (const json::object* object = element.if_object())
        result.services.append(recognized_service(*object));
  }
  result.missing_standard_services = member_list(answer, "missing_standard_services");
  result.extra_custom_services = member_list(answer, "extra_custom_services");
  result.version_conflicts = member_list(answer, "version_conflicts");
  result.risks = member_list(answer, "risks");
  return result;
}

// Elements are trimmed and empty ones dropped, so [" a ", " "] gives ["a"].
QStringList string_list(const json::value& value) {
  QStringList texts;
  const json::array* array = value.if_array();
  if (!array) return texts;
  for (const json::value& element : *array) {
    QString text = json_value_text(element).trimmed();
    if (!text.isEmpty()) texts.append(std::move(text));
  }
  return texts;
}

// The service name is trimmed but the jar name is not.
QString standard_deploy_dir(const QString& service_name, const QString& jar_name) {
  const QString name = service_name.trimmed();
  // An exact service name match anywhere in the table is tried before any jar prefix. The result
  // is "/home/mdm/<short dir>/", and no match gives an empty string.
  for (const auto& [service, short_dir] : MDM_CLOUD_SERVICE_DIRS)
    if (name == service) return QStringLiteral("/home/mdm/%1/").arg(short_dir);
  // The "-" after the service name stops it from matching mid-word. Even so, the first entry whose
  // prefix fits wins, so table order decides when one name followed by "-" begins another.
  for (const auto& [service, short_dir] : MDM_CLOUD_SERVICE_DIRS)
    if (jar_name.startsWith(QStringLiteral("kelvor-cloud-%1-").arg(service)))
      return QStringLiteral("/home/mdm/%1/").arg(short_dir);
  return QString();
}

AIResult DeepSeekClient::analyze_services(const Project& project, const QString& listing) {
  // Both checks come before any network traffic, so a missing key or a blank listing costs no
  // request.
  if (api_key.isEmpty()) throw AIError(QStringLiteral("请先配置 DeepSeek API Key。"));
  if (listing.trimmed().isEmpty()) throw AIError(QStringLiteral("请先粘贴服务器 jar 列表或目录列表。"));

  const json::value answer =
      _post_json(QStringLiteral("/chat/completions"),
                 chat::payload(model, SERVICE_ANALYSIS_SYSTEM_PROMPT,
                               build_service_analysis_prompt(project, listing), json::value(0.1), 4096));

  // Each failure has its own message: no message content, content that does not parse (with
  // parse_content's reason), and JSON that is not an object, such as an array.
  const std::optional<QString> content = chat::message_content(answer);
  if (!content) throw AIError(QStringLiteral("AI 返回格式异常，未找到 message.content。"));
  QString reason;
  const std::optional<json::value> parsed = chat::parse_content(*content, reason);
  if (!parsed) throw AIError(QStringLiteral("AI 未返回有效 JSON：%1").arg(reason));
  if (!parsed->is_object()) throw AIError(QStringLiteral("AI 返回 JSON 格式错误，应为对象。"));
  return normalize_ai_result(parsed->get_object());
}

}  // namespace opsdesk
