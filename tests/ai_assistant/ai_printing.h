#pragma once

#include <QTest>

#include "ai_assistant/deepseek_client.h"
#include "common/json_text.h"

// Readable failure output of QCOMPARE for the AI assistant's records.
namespace opsdesk {

inline char* toString(const AIConfig& config) {
  return QTest::toString(
      QStringLiteral("AIConfig(%1, %2, %3)").arg(config.base_url, config.model, config.api_key));
}

inline char* toString(const AIResult& result) {
  return QTest::toString(QString::fromStdString(json_written_form(ai_result_to_json(result))));
}

inline char* toString(const LogTimeResult& result) {
  return QTest::toString(QStringLiteral("LogTimeResult(%1, %2, %3, %4)")
                             .arg(result.log_date, result.start_time, result.end_time, result.explanation));
}

}  // namespace opsdesk
