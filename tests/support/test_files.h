/*
 * Reads and writes whole files for tests; a read that cannot open gives an empty array, while a
 * failed write stops the program.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace opsdesk::testing {

inline QByteArray read_bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void write_bytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // Truncate drops longer old contents, and a short write is fatal too, so no test runs on a
  // partly written file.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    qFatal("cannot write test file %s", qPrintable(path));
}

}  // namespace opsdesk::testing
