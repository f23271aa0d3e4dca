#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <boost/json.hpp>
#include <cstdlib>
#include <string>

#include "common/json_text.h"
#include "support/memory_secret_store.h"
#include "storage/project_store.h"

namespace opsdesk::bench {

// The two data files of `count` VPN projects with accounts, as the program writes them, with
// each project's password in `secrets`. Names are shuffled so that listing has sorting to do.
struct ProjectFiles {
  QByteArray projects, credentials;

  ProjectFiles(int count, MemorySecretStore& secrets) {
    namespace json = boost::json;
    json::array project_list;
    json::object accounts;
    for (int i = 0; i < count; ++i) {
      const std::string id =
          QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')).toStdString();
      project_list.push_back(json::object{{"id", id},
                                          {"project_name", "客户项目 " + std::to_string((i * 7919) % count)},
                                          {"vpn_type", "aTrust"},
                                          {"mdm_version", "rir13.2.0.0"}});
      accounts[id] = json::object{{"vpn_user", "ops" + std::to_string(i)}};
      secrets.write(ProjectStore::SECRET_SERVICE, QString::fromStdString(id), QStringLiteral("password"));
    }
    projects = QByteArray::fromStdString(json_written_form(project_list) + "\n");
    credentials = QByteArray::fromStdString(json_written_form(accounts) + "\n");
  }

  // Writes both files into the data directory, replacing what is there.
  void write_to(const QString& data_dir) const {
    for (const auto& [name, bytes] :
         {std::pair{"projects.json", &projects}, std::pair{"vpn_credentials.json", &credentials}}) {
      QFile file(data_dir + QLatin1Char('/') + QLatin1String(name));
      if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(*bytes) != bytes->size())
        std::abort();
    }
  }
};

}  // namespace opsdesk::bench
