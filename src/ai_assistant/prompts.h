#pragma once

#include <QString>

namespace opsdesk {

// The system prompt of the service recognition request: the JSON object the model must answer
// with and the layout rules of MDM installations.
extern const QString SERVICE_ANALYSIS_SYSTEM_PROMPT;

// The system prompt of the log time request: the JSON object with the log date, start and end
// time, and how everyday descriptions map to them.
extern const QString LOG_TIME_SYSTEM_PROMPT;

}  // namespace opsdesk
