#pragma once

#include <QString>
#include <memory>

namespace opsdesk::testing {

// Answers gnome-keyring-daemon's password prompts on a private session bus, with no display:
// it owns the bus name the daemon asks ("org.gnome.keyring.SystemPrompter") and answers every
// prompt as told. The bus is served on a thread of its own, so the thread that waits in a
// keyring call may block. One at a time per bus.
class ScriptedPrompter {
 public:
  enum class Answer { Accept, Cancel };

  // Returns once the bus name is ours; throws std::runtime_error when it cannot be had.
  explicit ScriptedPrompter(Answer answer, const QString& password = {});
  // Releases the bus name: later prompts go to the system's own prompter again.
  ~ScriptedPrompter();
  ScriptedPrompter(const ScriptedPrompter&) = delete;
  ScriptedPrompter& operator=(const ScriptedPrompter&) = delete;

  // How the following prompts are answered; `password` goes with Accept.
  void answer_with(Answer answer, const QString& password = {});
  // The prompts (for a password or a confirmation) answered so far.
  int prompts() const;

  struct State;

 private:
  void stop();

  std::unique_ptr<State> state_;
};

}  // namespace opsdesk::testing
