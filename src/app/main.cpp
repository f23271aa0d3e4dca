/*
 * Sets up the process, then builds the single window on a secret store, message boxes, a clock and
 * a chat transport, and runs the event loop until the application quits.
 */
#include <QApplication>

#include "ai_assistant/network_chat_transport.h"
#include "app/message_boxes.h"
#include "app/process_setup.h"
#include "app/project_app.h"
#include "app/user_input_blocker.h"
#include "common/clock.h"
#ifdef Q_OS_WIN
#include "storage/windows_secret_store.h"
#else
#include "storage/libsecret_store.h"
#endif

int main(int argc, char* argv[]) {
  using namespace opsdesk;
  keep_secrets_out_of_core_dumps();
  keep_large_buffers_for_reuse();
  QApplication application(argc, argv);
  install_chinese_translations();

#ifdef Q_OS_WIN
  WindowsSecretStore secrets;
#else
  LibSecretStore secrets;
#endif
  QtMessageBoxes message_boxes;
  SystemClock clock;
  // The window waits for the chat service without taking input meanwhile.
  NetworkChatTransport chat_transport(NetworkChatTransport::DEFAULT_TIMEOUT, wait_discarding_user_input);
  ProjectApp window({secrets, message_boxes, clock, chat_transport, std::nullopt});
  // Set after the window exists, as the question belongs to it; the lambda holds the window by
  // reference, which lives until exec returns.
  chat_transport.set_plain_key_consent(
      [&](const QUrl& url) { return ask_plain_key_consent(message_boxes, &window, url); });
  return application.exec();
}
