#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <boost/json.hpp>
#include <cstdio>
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
      const std::string id = uuid_of(i);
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

  // A version-4 UUID as random as the program's own, but the same in every run.
  static std::string uuid_of(int i) {
    const auto mix = [](quint64 x) {  // splitmix64
      x += 0x9E3779B97F4A7C15ull;
      x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
      x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
      return x ^ (x >> 31);
    };
    const quint64 high = (mix(2 * quint64(i)) & ~0xF000ull) | 0x4000ull;
    const quint64 low = (mix(2 * quint64(i) + 1) & ~(3ull << 62)) | (2ull << 62);
    char text[37];
    std::snprintf(text, sizeof text, "%08llx-%04llx-%04llx-%04llx-%012llx", (unsigned long long)(high >> 32),
                  (unsigned long long)((high >> 16) & 0xFFFF), (unsigned long long)(high & 0xFFFF),
                  (unsigned long long)(low >> 48), (unsigned long long)(low & 0xFFFFFFFFFFFFull));
    return text;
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
