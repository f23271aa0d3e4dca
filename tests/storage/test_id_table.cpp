// The id table against a plain map, over enough ids that slots collide and probes wrap round.
#include <QtTest>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "storage/id_table.h"

using namespace opsdesk;

class IdTableTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void agrees_with_a_map() {
    for (const std::size_t count : {0u, 1u, 7u, 3000u}) {
      // Ids of every length up to 60, some Chinese, some empty, some prefixes of others, and
      // one in ten repeating an earlier one.
      std::mt19937 random{unsigned(count)};
      std::vector<std::string> texts;
      for (std::size_t k = 0; k < count; ++k) {
        if (k > 0 && random() % 10 == 0) {
          texts.push_back(texts[random() % k]);
          continue;
        }
        std::string id(random() % 61, 'a');
        for (char& c : id) c = char('0' + random() % 40);
        if (k % 5 == 0) id += "项目";
        texts.push_back(id);
      }
      const std::vector<std::string_view> ids(texts.begin(), texts.end());
      std::map<std::string_view, std::size_t> expected;  // the first place of each id
      for (std::size_t k = 0; k < ids.size(); ++k) expected.emplace(ids[k], k);

      const IdTable table(ids);
      QCOMPARE(table.repeated(), expected.size() < ids.size());
      std::vector<std::string> absent = {"", "项目", "zz"};
      for (const std::string& text : texts) absent.push_back(text + "x"), absent.push_back(text.substr(std::min<std::size_t>(1, text.size())));
      std::vector<std::string_view> looked_for(ids);
      looked_for.insert(looked_for.end(), absent.begin(), absent.end());
      std::vector<std::optional<std::size_t>> each(looked_for.size());
      table.find_each(looked_for, [&each](std::size_t i, std::optional<std::size_t> position) { each[i] = position; });
      for (std::size_t i = 0; i < looked_for.size(); ++i) {
        const auto known = expected.find(looked_for[i]);
        const std::optional<std::size_t> place =
            known == expected.end() ? std::nullopt : std::optional<std::size_t>(known->second);
        QCOMPARE(table.find(looked_for[i]), place);
        QCOMPARE(each[i], place);
      }
    }
  }
};

QTEST_GUILESS_MAIN(IdTableTest)
#include "test_id_table.moc"
