#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QTest>

namespace opsdesk::testing {

// Every entry below a root: relative path -> file content; directories end with "/" and map to
// nothing.
using Snapshot = QMap<QString, QByteArray>;

inline Snapshot snapshot(const QString& root) {
  Snapshot entries;
  const QDir base(root);
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = base.relativeFilePath(path);
    if (it.fileInfo().isDir()) {
      entries.insert(relative + u'/', {});
    } else {
      QFile file(path);
      entries.insert(relative, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
  }
  return entries;
}

// Writes a file, creating its directories.
inline void write_file(const QString& path, const QByteArray& content) {
  QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
  QFile file(path);
  QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
  QCOMPARE(file.write(content), content.size());
}

// Moves one entry of a snapshot, as the intended mv does.
inline void move_entry(Snapshot& entries, const QString& from, const QString& to) {
  QVERIFY2(entries.contains(from), qPrintable(from));
  QVERIFY2(!entries.contains(to), qPrintable(to));
  entries.insert(to, entries.take(from));
}

}  // namespace opsdesk::testing
