#include <QApplication>

#include "app/project_app.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  opsdesk::ProjectApp window;
  return application.exec();
}
