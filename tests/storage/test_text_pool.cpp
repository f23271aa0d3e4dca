// Texts made in shared blocks behave like texts of their own.
#include <QtTest>
#include <optional>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "storage/text_pool.h"

using namespace opsdesk;

class TextPoolTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Enough texts for several blocks, of every length up to a long one that gets its own
  // allocation: each reads as utf8_text does, ends with the zero that utf16() promises, and
  // outlives the pool.
  void texts_read_as_decoded_and_outlive_the_pool() {
    const std::string pieces[] = {"a",  "客户项目", "\xEF\xBB\xBF", "\xF0\x9F\x98\x80", "\xFF",
                                  "9-", "Straße "};
    std::vector<std::string> sources;
    for (std::size_t i = 0; sources.size() < 3000; ++i) {
      std::string source;
      for (std::size_t k = 0; k < i % 40; ++k) source += pieces[(i + k) % std::size(pieces)];
      sources.push_back(source);
    }
    sources.push_back(std::string(20000, 'x'));
    QList<QString> texts;
    {
      TextPool pool;
      for (const std::string& source : sources) texts.append(pool.text(source));
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
      QCOMPARE(texts[qsizetype(i)], utf8_text(sources[i]));
      QCOMPARE(texts[qsizetype(i)].utf16()[texts[qsizetype(i)].size()], u'\0');
    }
  }

  // Changing a text, in place or by growing it at either end, leaves its neighbours in the
  // block as they were; so does growing the last one left of a block.
  void changing_a_text_leaves_the_others() {
    TextPool pool;
    QList<QString> texts;
    for (int i = 0; i < 5; ++i) texts.append(pool.text("项目-" + std::to_string(i)));
    texts[1][0] = u'X';
    texts[2].append(QString(100, u'y'));
    texts[3].prepend(QStringLiteral("前"));
    QCOMPARE(texts, (QList<QString>{QStringLiteral("项目-0"), QStringLiteral("X目-1"),
                                    QStringLiteral("项目-2") + QString(100, u'y'), QStringLiteral("前项目-3"),
                                    QStringLiteral("项目-4")}));


    // The middle one of three is left alone with a block and grows over the others' room.
    pool = TextPool();
    std::optional<QString> first = pool.text("first"), middle = pool.text("middle"), last = pool.text("last");
    pool = TextPool();
    first.reset();
    last.reset();
    middle->append(QStringLiteral("-and-more"));
    middle->prepend(QStringLiteral("the-"));
    QCOMPARE(*middle, QStringLiteral("the-middle-and-more"));
  }
};

QTEST_GUILESS_MAIN(TextPoolTest)
#include "test_text_pool.moc"
