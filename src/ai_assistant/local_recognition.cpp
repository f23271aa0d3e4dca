/*
 * Recognises services in pasted server text by local rules, without asking the AI service.
 * ListingReader splits the text into lines and collects every jar it finds, with its directory
 * when one is known. read_jar_name classifies each jar by its file name as cloud, MDM9 or other,
 * and found_service turns each sighting into a RecognizedService with its own risks.
 * recognize_services_locally drops bare names that were also seen in a directory, picks the
 * generation and the main cloud version by counting, and lists missing standard services, version
 * conflicts, duplicates and custom services, ending with a summary. ListingReader keeps the
 * current listed directory from line to line, so lines must be read in order.
 */
#include "ai_assistant/local_recognition.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "commands/mdm_version.h"
#include "commands/service_config.h"

namespace opsdesk {
namespace {

enum class Generation { Cloud, Mdm9, Other };

// What a jar's file name says about its service.
struct JarName {
  Generation generation = Generation::Other;
  QString service;  // the name the service tables use
  QString version;  // empty when the name holds none
  QString suffix;   // a cloud jar's customisation after its version, without the hyphen
  bool standard = false;
};

JarName read_jar_name(const QString& jar) {
  // The service part is lazy, so the version is the first "-12." or "-13." followed by two to five
  // dot-separated numbers, and whatever follows a further hyphen is the suffix. For example, a
  // name ending "-portal-13.2.0-fix.jar" after the prefix gives service "portal", version "13.2.0"
  // and suffix "fix".
  static const QRegularExpression cloud(
      QStringLiteral(R"(^kelvor-cloud-(.+?)-((?:12|13)\.[0-9]+(?:\.[0-9]+){1,4})(?:-(.+))?\.jar$)"));
  // The same prefix without a recognisable version: the rest of the name is the service and the
  // version stays empty.
  static const QRegularExpression cloud_without_version(QStringLiteral(R"(^kelvor-cloud-(.+)\.jar$)"));
  // Any name ending in "-6.1.jar" counts as MDM9.
  static const QRegularExpression mdm9(QStringLiteral(R"(^.+-6\.1\.jar$)"));
  // For other jars a trailing dotted number is the version: "app-2.5.1.jar" gives "2.5.1", while
  // "app.jar" gives none.
  static const QRegularExpression versioned(QStringLiteral(R"(-([0-9]+(?:\.[0-9]+)+)\.jar$)"));
  JarName name;
  if (const QRegularExpressionMatch match = cloud.match(jar); match.hasMatch()) {
    name.generation = Generation::Cloud;
    name.service = match.captured(1);
    name.version = match.captured(2);
    name.suffix = match.captured(3);
    // A cloud jar is standard only without a suffix and with a service name listed in the table.
    name.standard = name.suffix.isEmpty() && MDM_CLOUD_SERVICE_NAMES.contains(name.service);
  } else if (const QRegularExpressionMatch bare = cloud_without_version.match(jar); bare.hasMatch()) {
    name.generation = Generation::Cloud;
    name.service = bare.captured(1);
    name.standard = MDM_CLOUD_SERVICE_NAMES.contains(name.service);
  } else if (mdm9.match(jar).hasMatch()) {
    name.generation = Generation::Mdm9;
    name.service = jar.chopped(4);
    name.version = QStringLiteral("6.1");
    // Here the whole file name must be in MDM9_JARS, not just the service part.
    name.standard = MDM9_JARS.contains(jar);
  } else {
    name.service = jar.chopped(4);
    if (const QRegularExpressionMatch number = versioned.match(jar); number.hasMatch())
      name.version = number.captured(1);
  }
  return name;
}

// Glob patterns are not file names. "x.jar" passes, while ".jar" alone does not.
bool is_jar_name(QStringView name) {
  return name.size() > 4 && name.endsWith(u".jar") && !name.contains(u'*') && !name.contains(u'?');
}

// A jar seen in the listing: its file name and directory (ending in "/"; empty when unknown).
struct Sighting {
  QString jar;
  QString dir;
};

// Reads the pasted text line by line and collects every jar it names.
class ListingReader {
 public:
  QList<Sighting> read(const QString& listing) {
    static const QRegularExpression line_break(QStringLiteral("\r\n|\r|\n"));
    for (const QString& line : listing.split(line_break)) read_line(line);
    return std::move(sightings_);
  }

 private:
  void read_line(const QString& line) {
    static const QRegularExpression blanks(QStringLiteral("[ \t\f\v]+"));
    const QString trimmed = line.trimmed();
    // A blank line ends the block of names that belongs to a "/dir:" heading.
    if (trimmed.isEmpty()) {
      listed_dir_.clear();
      return;
    }
    // "/home/mdm/portal:" heads the names ls lists for that directory.
    if (trimmed.startsWith(QLatin1Char('/')) && trimmed.endsWith(QLatin1Char(':'))) {
      listed_dir_ = trimmed.chopped(1);
      // The trailing "/" lets the directory and a jar name be joined directly.
      if (!listed_dir_.endsWith(QLatin1Char('/'))) listed_dir_ += QLatin1Char('/');
      return;
    }
    QStringList tokens = trimmed.split(blanks, Qt::SkipEmptyParts);
    // Any number of quote characters are stripped from both ends.
    for (QString& token : tokens) token = unquoted(token);
    // ls -l shows a link as "name -> target": the name is what lies in the directory.
    if (const qsizetype arrow = tokens.indexOf(QStringLiteral("->")); arrow >= 0) tokens.resize(arrow);

    // After "-jar" only the next token counts, and nothing else on the line is considered.
    if (const qsizetype jar = tokens.indexOf(QStringLiteral("-jar")); jar >= 0) {
      if (jar + 1 < tokens.size()) add(tokens[jar + 1]);
      return;
    }
    // The first class-path option found decides the line; the line ends there.
    for (qsizetype i = 0; i < tokens.size(); ++i) {
      const QString& token = tokens[i];
      if (token == QLatin1String("-cp") || token == QLatin1String("-classpath") ||
          token == QLatin1String("--class-path")) {
        if (i + 1 < tokens.size()) add_class_path(tokens[i + 1]);
        return;
      }
      if (token.startsWith(QLatin1String("--class-path="))) {
        // 13 is the length of "--class-path=".
        add_class_path(token.sliced(13));
        return;
      }
    }
    // A file listing, find output or bare names: every token that is a jar. Options ("-x…",
    // "-javaagent:…"), assignments and class paths are not names of files in a directory.
    for (const QString& token : tokens)
      if (!token.startsWith(QLatin1Char('-')) && !token.contains(QLatin1Char('=')) &&
          !token.contains(QLatin1Char(':')))
        add(token);
  }

  // The service jars on a class path; the only jar there when none is named like a service.
  void add_class_path(const QString& class_path) {
    QStringList jars;
    for (const QString& entry : class_path.split(QLatin1Char(':')))
      if (is_jar_name(QStringView(entry).sliced(entry.lastIndexOf(QLatin1Char('/')) + 1))) jars.append(entry);
    bool any_service = false;
    for (const QString& entry : jars)
      if (read_jar_name(entry.sliced(entry.lastIndexOf(QLatin1Char('/')) + 1)).generation != Generation::Other) {
        add(entry);
        any_service = true;
      }
    // For example, "-cp lib/a.jar:lib/b.jar" where neither is a service gives nothing, while "-cp
    // app.jar" alone gives app.jar.
    if (!any_service && jars.size() == 1) add(jars.front());
  }

  void add(const QString& path) {
    // With no "/", slash is -1: the jar is the whole path and the directory is empty.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    QString jar = path.sliced(slash + 1);
    if (!is_jar_name(jar)) return;
    QString dir = path.left(slash + 1);
    // An empty or relative directory is joined to the listed directory. For example, under
    // "/home/x/" the path "./lib/a.jar" gives the directory "/home/x/lib/".
    if (!dir.startsWith(QLatin1Char('/'))) {
      // Relative to the directory being listed, if one was named; otherwise unknown.
      while (dir.startsWith(QLatin1String("./"))) dir.remove(0, 2);
      dir = listed_dir_.isEmpty() ? QString() : listed_dir_ + dir;
    }
    // The line break works as a separator because lines were split on every kind of break.
    if (seen_.contains(dir + u'\n' + jar)) return;  // neither holds a line break
    seen_.insert(dir + u'\n' + jar);
    sightings_.append({std::move(jar), std::move(dir)});
  }

  static QString unquoted(QString token) {
    while (!token.isEmpty() && (token.front() == QLatin1Char('"') || token.front() == QLatin1Char('\'')))
      token.remove(0, 1);
    while (!token.isEmpty() && (token.back() == QLatin1Char('"') || token.back() == QLatin1Char('\'')))
      token.chop(1);
    return token;
  }

  QList<Sighting> sightings_;
  QSet<QString> seen_;  // directory and jar of every sighting
  QString listed_dir_;  // the directory a "/dir:" line named, until the next blank line
};

// A recognised service with what its jar's name says.
struct Found {
  RecognizedService service;
  JarName name;
  QString path;  // directory and jar, for the findings
  QStringList risks;
};

// Only cloud and MDM9 jars have a standard directory; other jars get an empty one.
QString standard_dir_of(const JarName& name, const QString& jar) {
  switch (name.generation) {
    case Generation::Cloud:
      return standard_deploy_dir(name.service, jar);
    case Generation::Mdm9:
      return MDM9_DEPLOY_DIR;
    case Generation::Other:
      break;
  }
  return QString();
}

Found found_service(const Sighting& sighting) {
  Found found;
  found.name = read_jar_name(sighting.jar);
  const QString standard_dir = standard_dir_of(found.name, sighting.jar);
  RecognizedService& service = found.service;
  service.service_name = found.name.service;
  service.jar_name = sighting.jar;
  service.jar_version = found.name.version;
  // The directory the jar was seen in wins; the standard directory is the fallback, and it stays
  // empty for an other jar with no directory.
  service.deploy_dir = sighting.dir.isEmpty() ? standard_dir : sighting.dir;
  service.is_custom = !found.name.standard;
  found.path = sighting.dir + sighting.jar;
  if (!found.name.suffix.isEmpty())
    found.risks.append(QStringLiteral("jar 名带有定制后缀「%1」").arg(found.name.suffix));
  if (found.name.generation == Generation::Cloud && found.name.version.isEmpty())
    found.risks.append(QStringLiteral("jar 名中没有完整的版本号"));
  // Reported only when both directories are known and they differ.
  if (!sighting.dir.isEmpty() && !standard_dir.isEmpty() && sighting.dir != standard_dir)
    found.risks.append(QStringLiteral("不在标准目录 %1 下").arg(standard_dir));
  if (service.deploy_dir.isEmpty()) found.risks.append(QStringLiteral("未能确定部署目录"));
  return found;
}

// The distinct values in order of first appearance, each with the positions where it occurs.
QList<std::pair<QString, QList<qsizetype>>> positions(const QStringList& values) {
  QList<std::pair<QString, QList<qsizetype>>> found;
  QHash<QString, qsizetype> index;
  // For example, ["a", "b", "a"] gives [("a", [0, 2]), ("b", [1])].
  for (qsizetype i = 0; i < values.size(); ++i) {
    const auto known = index.constFind(values[i]);
    if (known != index.cend()) {
      found[*known].second.append(i);
    } else {
      index.insert(values[i], found.size());
      found.append({values[i], {i}});
    }
  }
  return found;
}

QString joined(const QStringList& texts) { return texts.join(QStringLiteral("、")); }

}  // namespace

AIResult recognize_services_locally(const QString& listing, const QString& project_mdm_version) {
  QList<Sighting> sightings = ListingReader().read(listing);
  // A bare name adds nothing when the same jar was also seen in a directory.
  QSet<QString> placed;
  for (const Sighting& sighting : sightings)
    if (!sighting.dir.isEmpty()) placed.insert(sighting.jar);
  // For example, "a.jar" seen both bare and under "/opt/" keeps only the "/opt/" sighting, while a
  // jar seen only bare is kept.
  sightings.removeIf([&](const Sighting& bare) { return bare.dir.isEmpty() && placed.contains(bare.jar); });

  QList<Found> found;
  for (const Sighting& sighting : sightings) found.append(found_service(sighting));

  AIResult result;
  qsizetype cloud = 0, mdm9 = 0;
  QStringList cloud_versions, names, versioned_services;
  QSet<QString> cloud_services, jars;
  for (const Found& f : found) {
    names.append(f.service.service_name);
    jars.insert(f.service.jar_name);
    if (f.name.generation == Generation::Cloud) {
      ++cloud;
      cloud_services.insert(f.name.service);
      // versioned_services is kept parallel to cloud_versions, so the indexes that positions()
      // gives map back to service names.
      if (!f.name.version.isEmpty()) {
        cloud_versions.append(f.name.version);
        versioned_services.append(f.service.service_name);
      }
    }
    if (f.name.generation == Generation::Mdm9) ++mdm9;
  }
  // Each cloud version with the services that have it.
  QList<std::pair<QString, QStringList>> versions;
  for (const auto& [version, at] : positions(cloud_versions)) {
    QStringList services;
    for (const qsizetype i : at) services.append(versioned_services[i]);
    versions.append({version, services});
  }
  QString main_version;  // the cloud version most services share; the first seen on a tie
  qsizetype main_count = 0;
  // The strict ">" keeps the first version seen when counts tie.
  for (const auto& [version, services] : versions)
    if (services.size() > main_count) std::tie(main_version, main_count) = std::tuple(version, services.size());
  // Cloud wins a tie: two cloud and two MDM9 jars give Cloud, and neither kind gives Other.
  const Generation generation = cloud > 0 && cloud >= mdm9 ? Generation::Cloud
                                : mdm9 > 0                ? Generation::Mdm9
                                                          : Generation::Other;

  if (generation == Generation::Cloud) {
    // With no versioned cloud jar, main_version is empty and the version is "unknown".
    result.detected_mdm_version = main_version.startsWith(QLatin1String("13"))   ? QStringLiteral("RIR13")
                                  : main_version.startsWith(QLatin1String("12")) ? QStringLiteral("MDM12")
                                                                                 : QStringLiteral("unknown");
    result.detected_jar_version = main_version;
    // Compared by service name, so a suffixed jar still counts as its service being present.
    for (const QString& service : MDM_CLOUD_SERVICE_NAMES)
      if (!cloud_services.contains(service)) result.missing_standard_services.append(service);
  } else if (generation == Generation::Mdm9) {
    result.detected_mdm_version = QStringLiteral("MDM9");
    result.detected_jar_version = QStringLiteral("6.1");
    for (const QString& jar : MDM9_JARS)
      if (!jars.contains(jar)) result.missing_standard_services.append(jar.chopped(4));
  } else {
    result.detected_mdm_version = QStringLiteral("unknown");
  }

  // Versions: against the project's when it names one, otherwise against each other.
  const QString project_version = project_mdm_version.trimmed();
  const QString project_generation = normalize_mdm_version(project_version);
  const std::optional<QString> project_jar_version = cloud_jar_version(project_version);
  // Generation mismatches with the project are checked first. Jar versions are compared only when
  // no mismatch was found.
  if (generation == Generation::Cloud && project_generation == QLatin1String("MDM9")) {
    result.version_conflicts.append(QStringLiteral("项目 MDM 版本「%1」为 MDM9，列表中却是 %2 的 jar")
                                        .arg(project_version, result.detected_mdm_version));
  } else if (generation == Generation::Mdm9 && (project_jar_version || project_generation == QLatin1String("MDM12") ||
                                                project_generation == QLatin1String("RIR13"))) {
    result.version_conflicts.append(
        QStringLiteral("项目 MDM 版本「%1」为 %2，列表中却是 MDM9 的 jar").arg(project_version, project_generation));
  } else if (generation == Generation::Cloud && project_jar_version) {
    // Each cloud version that differs from the project's jar version is reported once, with every
    // service that has it.
    for (const auto& [version, services] : versions)
      if (version != *project_jar_version)
        result.version_conflicts.append(QStringLiteral("%1 的 jar 版本 %2 与项目 MDM 版本「%3」的 %4 不一致")
                                            .arg(joined(services), version, project_version, *project_jar_version));
  } else {
    // Without a project jar version, versions are compared with the main one; with no versioned
    // jar there is nothing to report.
    for (const auto& [version, services] : versions)
      if (version != main_version)
        result.version_conflicts.append(
            QStringLiteral("%1 的 jar 版本为 %2，其余服务为 %3").arg(joined(services), version, main_version));
  }

  // Indexes in `at` point into `found`, because `names` was built in the same order.
  for (const auto& [name, at] : positions(names)) {
    if (at.size() < 2) continue;
    QStringList paths;
    for (const qsizetype i : at) {
      paths.append(found[i].path);
      // Each copy also gets the duplicate risk in its own risk text.
      found[i].risks.append(QStringLiteral("同一服务出现 %1 份").arg(at.size()));
    }
    result.risks.append(QStringLiteral("服务 %1 出现 %2 份：%3").arg(name).arg(at.size()).arg(joined(paths)));
  }
  if (cloud > 0 && mdm9 > 0)
    result.risks.append(QStringLiteral("列表中同时有 MDM9 与 MDM12/RIR13 的 jar，请确认是否来自同一台服务器"));
  QStringList without_dir;
  for (const Found& f : found)
    if (f.service.deploy_dir.isEmpty()) without_dir.append(f.service.jar_name);
  if (!without_dir.isEmpty())
    result.risks.append(QStringLiteral("无法确定部署目录，应用识别目录时将跳过：%1").arg(joined(without_dir)));

  qsizetype custom = 0;
  QSet<QString> custom_entries;
  // Risks are joined here, after the duplicate risks were added above; each service is then moved
  // out of `found`.
  for (Found& f : found) {
    if (f.service.is_custom) {
      ++custom;
      const QString entry = f.name.suffix.isEmpty()
                                ? f.service.service_name
                                : QStringLiteral("%1（定制后缀 %2）").arg(f.service.service_name, f.name.suffix);
      // `custom` counts every custom jar, but each entry is listed only once.
      if (!custom_entries.contains(entry)) {
        custom_entries.insert(entry);
        result.extra_custom_services.append(entry);
      }
    }
    f.service.risk = f.risks.join(QStringLiteral("；"));
    result.services.append(std::move(f.service));
  }
  result.summary = result.services.isEmpty()
                       ? QStringLiteral("本地规则没有在输入中找到 jar 服务。")
                       : QStringLiteral("本地识别到 %1 个服务，其中定制 %2 个，缺失标准服务 %3 个。")
                             .arg(result.services.size())
                             .arg(custom)
                             .arg(result.missing_standard_services.size());
  return result;
}

}  // namespace opsdesk
