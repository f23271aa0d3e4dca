#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "commands/service_config.h"
#include "common/user_error.h"

namespace opsdesk {

// A value that no command can be built from; the message is the finished text.
class CommandArgumentError : public UserError {
 public:
  using UserError::UserError;
};

// The first character of `text` that must never reach a terminal inside a command: a control
// character (Unicode category Cc, the line feed and the tab included), a format character (Cf:
// zero-width characters, bidirectional controls, U+FEFF), a line or a paragraph separator. A
// pasted command holding one can do something else than it shows. None when there is none.
std::optional<char32_t> forbidden_command_character(QStringView text);

// "U+001B": how a message names a character.
QString code_point_name(char32_t c);

// Throws CommandArgumentError naming `field` and the character when `value` holds a character
// that must never reach a terminal.
void check_command_value(const QString& field, const QString& value);

// Characters that look like ASCII in a path but are not, as paths copied from chat programs
// carry them: the full-width forms U+FF01–U+FF5E, the ideographic space U+3000, the no-break
// space U+00A0 and the spaces U+2000–U+200A. Chinese letters are no look-alikes.
bool is_look_alike(char32_t c);
bool has_look_alike(QStringView text);
// The text with every look-alike put in 【】, to show where they are.
QString mark_look_alikes(QStringView text);
// The text with every look-alike replaced by the ASCII character it looks like (a space for the
// spaces).
QString ascii_form(QStringView text);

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

// One "mv {jar} {jar}{date_suffix}" line per record, in order, joined by "\n". Throws
// CommandArgumentError for a jar or directory that holds a forbidden character.
QString build_backup_commands(const QList<ServiceConfig>& records, const QString& date_suffix);

// One "mv {source_directory}/{jar} {deploy_dir}/" line per record, in order, joined by "\n".
// Throws CommandArgumentError for a value that holds a forbidden character.
QString build_migration_commands(const QList<ServiceConfig>& records, const QString& source_directory);

}  // namespace opsdesk
