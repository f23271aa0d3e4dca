#include "storage/text_pool.h"

#include "common/utf8.h"

namespace opsdesk {

namespace {
constexpr qsizetype kBlockUnits = 16 * 1024;
}

QString TextPool::text(std::string_view utf8) {
  // At most one unit for each byte, and the terminating zero that QString keeps after its text.
  const qsizetype room = qsizetype(utf8.size()) + 1;
  if (utf8.empty() || room > kBlockUnits / 8) return utf8_text(utf8);  // no text, or a long one of its own
  if (!block_.d_ptr() || block_.constAllocatedCapacity() - used_ < room) {
    block_ = QString::DataPointer(QTypedArrayData<char16_t>::allocate(kBlockUnits));
    Q_CHECK_PTR(block_.data());
    used_ = 0;
  }
  char16_t* const begin = block_.data() + used_;
  char16_t* const end = decode_utf8(utf8, begin);
  *end = u'\0';
  used_ += (end - begin) + 1;
  block_.d_ptr()->ref();
  return QString(QString::DataPointer(block_.d_ptr(), begin, end - begin));
}

}  // namespace opsdesk
