#pragma once

#include <QString>

#include "ai_assistant/service_recognition.h"

namespace opsdesk {

// Recognises the Java services in a pasted server listing by the rules the model is given, without
// any network: at once, and the same every time. The result has the shape of the model's,
// normalised, so the AI page shows, copies and applies it alike.
//
// Lines it understands (LF or CR LF; blank and unrelated lines are passed over):
// - process listings (ps -ef, ps aux): the jar after "-jar"; without one, the service jars on a
//   "-cp" / "-classpath" / "--class-path" class path (the only jar there if none is named like
//   a service);
// - file listings: ls -l (a link's target ignored), ls with several names on a line, ls -R and
//   "ls -l dir1 dir2" (a "/dir:" line names the directory of the names under it until the next
//   blank line), find (paths), bare jar names.
// Jar names: kelvor-cloud-{service}-{12|13.x.y[.z…]}[-suffix].jar (cloud), {name}-6.1.jar (MDM9),
// anything else ending in ".jar" (custom). A directory from an absolute path is the real one;
// bare names get the standard directory of their service (the cloud table, or /u02/jars/ for
// MDM9), custom ones none. Scripts such as startAll.sh are not services.
//
// Findings: missing standard services of the generation found, custom services, jar versions
// that differ from each other or from `project_mdm_version` (may be empty), services present
// twice, jars without a known directory and listings that mix generations.
AIResult recognize_services_locally(const QString& listing, const QString& project_mdm_version);

}  // namespace opsdesk
