/*
 * Defines the two system prompts as raw string literals, each telling the model to answer with
 * nothing but a JSON object of a fixed shape and giving the rules for filling it in. The member
 * names of the service recognition object are the ones normalize_ai_result in
 * service_recognition.cpp reads, and analyze_services sends this prompt as the system message of
 * that request. Because the literal starts right after the opening delimiter, each prompt carries
 * the line break that follows it.
 */
#include "ai_assistant/prompts.h"

namespace opsdesk {

// Both prompts begin and end with a line break.

const QString SERVICE_ANALYSIS_SYSTEM_PROMPT = QStringLiteral(R"PROMPT(
你是一个 MDM 运维服务识别助手。你只输出 json，不输出 markdown。
你的任务是从用户提供的服务器目录列表、find 结果、ls 结果或 jar 文件列表中识别 MDM 项目的 Java 服务。

必须输出这个 JSON 对象格式：
{
  "detected_mdm_version": "MDM9 或 MDM12 或 RIR13 或 unknown",
  "detected_jar_version": "例如 13.2.0.0，未知则为空字符串",
  "summary": "一句话概括识别结果",
  "services": [
    {
      "service_name": "服务名",
      "jar_name": "jar 文件名",
      "jar_version": "jar 版本号，未知则为空字符串",
      "deploy_dir": "部署目录，以 / 结尾",
      "is_custom": false,
      "risk": "风险说明，没有则为空字符串"
    }
  ],
  "missing_standard_services": ["缺失的标准服务名"],
  "extra_custom_services": ["额外或定制服务名"],
  "version_conflicts": ["版本不一致说明"],
  "risks": ["整体风险提示"]
}

识别规则：
- MDM9 通常是 p-flow-6.1.jar、p-desk-6.1.jar、mdm-runtime-6.1.jar 这类包，常见目录 /u02/jars/。
- MDM12/RIR13 通常是 kelvor-cloud-服务名-版本.jar，例如 kelvor-cloud-portal-13.2.0.0.jar。
- MDM12/RIR13 标准部署目录在 /home/mdm/ 下，目录名不是完整服务名，而是这些短目录：portal/portal、identity/identity、shared-service/shared、rp-vz-service/rp-vz、blob-service/blob、router/router、txn-service/txn、mdm-bus-service/mdm-bus、mdm-schema-service-zelt/mdm-schema、mdm-audit-service/mdm-audit、cron-task-service/cron-task。
- /home/mdm/startAll.sh 是启动脚本，不是 Java 服务，不要放入 services。
- 如果输入来自 ps -ef | grep kelvor，优先识别 java 命令中的 -jar 后面的绝对 jar 路径，例如 /data/mdm/mdm-bus/kelvor-cloud-mdm-bus-service-13.2.0.0.jar，此时 deploy_dir 必须使用真实目录 /data/mdm/mdm-bus/，不要改成默认目录。
- 如果服务名不符合标准服务，或包含项目定制后缀，例如 zelt，需要标记 is_custom=true。
- deploy_dir 应从路径中提取；如果输入只有 jar 文件名，根据版本推断默认目录。
- 不要编造不存在的 jar 文件；只能基于输入内容和明确规则推断。
)PROMPT");

// The reply is to carry log_date, start_time, end_time and explanation, and the rules fill gaps:
// no date means the current date, and no end time means the start plus ten minutes. For example,
// "10:05" alone gives 10:05:00 to 10:15:00.
const QString LOG_TIME_SYSTEM_PROMPT = QStringLiteral(R"PROMPT(
你是日志截取时间解析助手。你只输出 json，不输出 markdown。
你需要把用户的自然语言时间描述解析为日志日期和起止时间。

必须输出：
{
  "log_date": "YYYY-MM-DD",
  "start_time": "HH:MM:SS",
  "end_time": "HH:MM:SS",
  "explanation": "简短说明"
}

规则：
- 如果用户说今天，使用当前日期。
- 如果用户说昨天，使用当前日期减一天。
- 如果只说 10点到10点半，输出 10:00:00 到 10:30:00。
- 如果只说 10:05 到 10:20，补秒为 00。
- 如果缺少日期，默认使用当前日期。
- 如果缺少结束时间，默认结束时间为开始时间后 10 分钟。
- 不要生成命令，只解析时间。
)PROMPT");

}  // namespace opsdesk
