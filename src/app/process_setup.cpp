#include "app/process_setup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace opsdesk {

void keep_secrets_out_of_core_dumps() {
#ifdef __linux__
  // Unlike a zero core limit, this also holds for a core_pattern that pipes cores to a program.
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0) return;
#endif
#ifdef Q_OS_UNIX
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
#endif
  // Windows keeps a crash dump only where Windows Error Reporting is set up to; that stays the
  // machine owner's choice.
}

void keep_large_buffers_for_reuse() {
#ifdef __GLIBC__
  constexpr int kLimit = 64 << 20;
  mallopt(M_MMAP_THRESHOLD, kLimit);
  mallopt(M_TRIM_THRESHOLD, 2 * kLimit);
#endif
}

void return_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void install_chinese_translations() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
}

}  // namespace opsdesk
