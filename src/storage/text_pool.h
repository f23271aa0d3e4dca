#pragma once

#include <QString>
#include <string_view>

namespace opsdesk {

// Makes many short texts from UTF-8 in a few shared blocks of memory instead of one allocation
// each, for a list of thousands of records: making and freeing the texts then costs one
// allocation per block. A text holds a reference to its block like any shared QString (changing
// it makes it a copy of its own first), so a block lives while one of its texts does; blocks
// are small (32 KiB), so that a text kept for long keeps little memory with it.
class TextPool {
 public:
  // The text of `utf8`; each ill-formed sequence becomes U+FFFD, as in utf8_text.
  QString text(std::string_view utf8);

 private:
  QString::DataPointer block_;  // the block being filled, and the pool's reference to it
  qsizetype used_ = 0;          // UTF-16 units of it given out
};

}  // namespace opsdesk
