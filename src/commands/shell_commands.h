#pragma once

#include <QList>
#include <QString>

#include "commands/service_config.h"

namespace opsdesk {

// The directory (trimmed, trailing "/" removed) and the file name joined by exactly one "/"; the
// file name alone when the directory is blank. The file name is kept as given.
QString join_remote_path(const QString& directory, const QString& file_name);

// The trimmed directory made to end with "/"; empty stays empty.
QString ensure_remote_directory(const QString& directory);

// One shell word for any text. Text made only of Unicode letters and numbers and "/", ".", "_",
// "-", ":" stays bare; anything else, and the empty text, is single-quoted with each inner "'"
// written as '\''.
QString shell_quote(const QString& value);

// A path argument that cannot be taken for an option: a path beginning with "-" gets "./" in
// front (the same file). Every builder passes its paths through this before shell_quote.
QString option_safe_path(const QString& path);

// One "mv {jar} {jar}{date_suffix}" line per record, in order, joined by "\n".
QString build_backup_commands(const QList<ServiceConfig>& records, const QString& date_suffix);

// One "mv {source_directory}/{jar} {deploy_dir}/" line per record, in order, joined by "\n".
QString build_migration_commands(const QList<ServiceConfig>& records, const QString& source_directory);

}  // namespace opsdesk
