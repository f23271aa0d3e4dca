// A stand-in for the chat-completion service on 127.0.0.1, for looking at the program by hand:
// it answers every recognition request with the services of a small cloud installation and
// every log time request with today 10:05 to 10:20. It prints its base address, then serves
// until it is killed.
//
//   fake_chat_server [port]
#include <QCoreApplication>
#include <QDate>
#include <QTextStream>

#include "support/chat_server.h"

using opsdesk::testing::ChatServer;
using opsdesk::testing::ReceivedRequest;
using opsdesk::testing::ScriptedAnswer;

namespace {

QString recognition() {
  return QStringLiteral(
      R"({"detected_mdm_version": "RIR13", "detected_jar_version": "13.2.0.0",
          "summary": "识别到 3 个 Java 服务，其中 1 个为定制服务",
          "services": [
            {"service_name": "portal", "jar_name": "kelvor-cloud-portal-13.2.0.0.jar", "jar_version": "13.2.0.0",
             "deploy_dir": "/data/mdm/portal/", "is_custom": false, "risk": ""},
            {"service_name": "mdm-bus-service", "jar_name": "kelvor-cloud-mdm-bus-service-13.2.0.0.jar",
             "jar_version": "13.2.0.0", "deploy_dir": "/data/mdm/mdm-bus/", "is_custom": false, "risk": ""},
            {"service_name": "mdm-schema-service-zelt", "jar_name": "kelvor-cloud-mdm-schema-service-zelt-13.2.0.0.jar",
             "jar_version": "13.2.0.0", "deploy_dir": "/data/mdm/mdm-schema/", "is_custom": true,
             "risk": "项目定制服务，升级前需确认定制包"}
          ],
          "missing_standard_services": ["identity", "router"],
          "extra_custom_services": ["mdm-schema-service-zelt"],
          "version_conflicts": [],
          "risks": ["部署目录不在 /home/mdm 下，已使用真实目录"]})");
}

QString log_time() {
  return QStringLiteral(R"({"log_date": "%1", "start_time": "10:05:00", "end_time": "10:20:00",
                            "explanation": "今天 10:05 到 10:20"})")
      .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  const quint16 port = argc > 1 ? quint16(QString::fromLocal8Bit(argv[1]).toUShort()) : 0;
  ChatServer server(std::nullopt, port);
  server.on_request = [&server](const ReceivedRequest& request) {
    const bool log_request = request.body.contains("日志截取时间解析助手");
    server.answer(ScriptedAnswer::chat(log_request ? log_time() : recognition()));
  };
  QTextStream(stdout) << server.base_url() << Qt::endl;
  return application.exec();
}
