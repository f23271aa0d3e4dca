// Walks the accessibility tree that a running program shows on the AT-SPI bus and lists every
// object that can take the keyboard focus, with its role and name. Exit status 0 when every
// such object has a name, 1 when one has none, 2 when the program did not appear in time.
// Tables are listed themselves; their cells are not walked.
//
//   atspi_names <application name> <timeout in milliseconds>
#include <atspi/atspi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string take(gchar* text) {
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

AtspiAccessible* find_application(const std::string& name) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  AtspiAccessible* found = nullptr;
  const gint count = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < count && !found; ++i) {
    AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!application) continue;
    if (take(atspi_accessible_get_name(application, nullptr)) == name && atspi_accessible_get_child_count(application, nullptr) > 0)
      found = application;
    else
      g_object_unref(application);
  }
  g_object_unref(desktop);
  return found;
}

bool is_table(AtspiRole role) {
  return role == ATSPI_ROLE_TABLE || role == ATSPI_ROLE_TREE_TABLE || role == ATSPI_ROLE_TREE ||
         role == ATSPI_ROLE_LIST;
}

// Prints the focusable objects under `object`; returns how many of them have no name.
int walk(AtspiAccessible* object, int depth) {
  int unnamed = 0;
  const AtspiRole role = atspi_accessible_get_role(object, nullptr);
  AtspiStateSet* states = atspi_accessible_get_state_set(object);
  const bool focusable = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSABLE);
  if (states) g_object_unref(states);
  if (focusable && role != ATSPI_ROLE_SCROLL_BAR) {
    const std::string name = take(atspi_accessible_get_name(object, nullptr));
    const std::string role_name = take(atspi_accessible_get_role_name(object, nullptr));
    std::printf("%-14s %s%s\n", role_name.c_str(), name.empty() ? "(no name) " : "", name.c_str());
    if (name.empty()) ++unnamed;
  }
  if (is_table(role) || depth > 40) return unnamed;
  const gint count = atspi_accessible_get_child_count(object, nullptr);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
    if (!child) continue;
    unnamed += walk(child, depth + 1);
    g_object_unref(child);
  }
  return unnamed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <application name> <timeout in milliseconds>\n", argv[0]);
    return 2;
  }
  if (atspi_init() > 1) {
    std::fprintf(stderr, "no accessibility bus\n");
    return 2;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[2]));
  AtspiAccessible* application = nullptr;
  while (!(application = find_application(argv[1]))) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "%s did not appear on the accessibility bus\n", argv[1]);
      return 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // The program answers while it still builds its hidden pages: give it a moment to finish.
  g_object_unref(application);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  application = find_application(argv[1]);
  if (!application) return 2;
  const int unnamed = walk(application, 0);
  g_object_unref(application);
  if (unnamed > 0) std::printf("%d focusable objects without a name\n", unnamed);
  return unnamed > 0 ? 1 : 0;
}
