// The prompter side of gnome-keyring's prompting: the daemon opens a prompt on the bus name
// org.gnome.keyring.SystemPrompter and a GcrSystemPrompter there drives a GcrPrompt, which is
// normally a window. Here the GcrPrompt is a plain object that answers from the script.
#define GCR_API_SUBJECT_TO_CHANGE
#include "support/scripted_prompter.h"

#include <gcr/gcr-base.h>
#include <gio/gio.h>

#include <QByteArray>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace opsdesk::testing {

// Shared by the test's thread and the prompter's thread: the script, the prompt count and the
// start-up outcome are read and written only under `mutex`, while `context` and `thread` are set
// by the owner before or after the thread runs.
struct ScriptedPrompter::State {
  // The script, shared with the prompter's thread.
  mutable std::mutex mutex;
  // The constructor replaces this through answer_with before the thread starts, so no prompt ever
  // sees this default.
  Answer answer = Answer::Cancel;
  QByteArray password;
  int prompts = 0;

  // Start-up: set by the prompter's thread once the bus name is ours or cannot be.
  std::condition_variable started;
  // Moves from Waiting only once, to Owned or Failed; the constructor reads it after being woken
  // or after its timeout.
  enum class Start { Waiting, Owned, Failed } start = Start::Waiting;
  std::string failure;

  GMainContext* context = nullptr;
  // Atomic rather than under the mutex because serve's loop reads it between blocking iterations
  // while stop sets it from the owner's thread.
  std::atomic<bool> stopping = false;
  std::thread thread;

  // Counts a prompt and tells how to answer it: the password, or none to cancel.
  std::optional<QByteArray> next_answer() {
    const std::lock_guard lock(mutex);
    // Every prompt is counted, cancelled ones included.
    ++prompts;
    if (answer == Answer::Cancel) return std::nullopt;
    return password;
  }

  void started_as(Start outcome, std::string why = {}) {
    const std::lock_guard lock(mutex);
    // The first outcome wins, so a later name callback cannot overwrite what the constructor
    // already read.
    if (start != Start::Waiting) return;
    start = outcome;
    failure = std::move(why);
    started.notify_all();
  }
};

namespace {

using State = ScriptedPrompter::State;

// ------------------------------------------------------------ a GcrPrompt without a window

enum Property {
  // GObject property ids start at 1, so the zero id is a placeholder and each real id below is its
  // position in this enum.
  kNoProperty,
  kTitle,
  kMessage,
  kDescription,
  kWarning,
  kChoiceLabel,
  kCallerWindow,
  kContinueLabel,
  kCancelLabel,
  kChoiceChosen,
  kPasswordNew,
  kPasswordStrength,
  kPropertyCount
};
// One entry fewer than kPropertyCount because the placeholder has no name; each name is bound to
// its id in prompt_class_init.
constexpr std::array<std::pair<Property, const char*>, kPropertyCount - 1> kProperties = {{
    {kTitle, "title"},
    {kMessage, "message"},
    {kDescription, "description"},
    {kWarning, "warning"},
    {kChoiceLabel, "choice-label"},
    {kCallerWindow, "caller-window"},
    {kContinueLabel, "continue-label"},
    {kCancelLabel, "cancel-label"},
    {kChoiceChosen, "choice-chosen"},
    {kPasswordNew, "password-new"},
    {kPasswordStrength, "password-strength"},
}};
// Relies on the string properties being consecutive, from kTitle through kCancelLabel,
// caller-window included.
bool is_text(guint property) { return property >= kTitle && property <= kCancelLabel; }

struct ScriptedPrompt {
  GObject parent;
  State* state;
  // Indexed directly by property id, so the placeholder and non-text slots stay null; GObject
  // zero-fills a new instance, so every slot starts null.
  std::array<gchar*, kPropertyCount> texts;  // by Property, for the text properties
  gboolean choice_chosen;
  gboolean password_new;
  gint password_strength;
  // Owned by the prompt: it is freed when the next answer replaces it and in prompt_finalize.
  gchar* password;  // the last answer, which the caller reads after the reply
};
struct ScriptedPromptClass {
  GObjectClass parent_class;
};

GObjectClass* prompt_parent_class = nullptr;

void prompt_finalize(GObject* object) {
  auto* self = reinterpret_cast<ScriptedPrompt*>(object);
  // Freeing a null slot is a no-op, so unset and non-text slots need no check.
  for (gchar* text : self->texts) g_free(text);
  g_free(self->password);
  // Chains up so GObject releases the rest of the instance.
  prompt_parent_class->finalize(object);
}

void prompt_set_property(GObject* object, guint property, const GValue* value, GParamSpec* param) {
  auto* self = reinterpret_cast<ScriptedPrompt*>(object);
  if (is_text(property)) {
    // The previous string is freed before the copy replaces it, so repeated sets do not leak.
    g_free(self->texts[property]);
    self->texts[property] = g_value_dup_string(value);
  } else if (property == kChoiceChosen) {
    self->choice_chosen = g_value_get_boolean(value);
  } else if (property == kPasswordNew) {
    self->password_new = g_value_get_boolean(value);
  } else {
    // Unknown ids warn and return before the notification below.
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, property, param);
    return;
  }
  g_object_notify_by_pspec(object, param);
}

void prompt_get_property(GObject* object, guint property, GValue* value, GParamSpec* param) {
  auto* self = reinterpret_cast<ScriptedPrompt*>(object);
  if (is_text(property))
    g_value_set_string(value, self->texts[property] ? self->texts[property] : "");
  else if (property == kChoiceChosen)
    g_value_set_boolean(value, self->choice_chosen);
  else if (property == kPasswordNew)
    g_value_set_boolean(value, self->password_new);
  else if (property == kPasswordStrength)
    g_value_set_int(value, self->password_strength);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, property, param);
}

void prompt_class_init(gpointer klass, gpointer) {
  // Kept for prompt_finalize, which must chain up to the parent class.
  prompt_parent_class = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->finalize = prompt_finalize;
  object_class->set_property = prompt_set_property;
  object_class->get_property = prompt_get_property;
  // An implementation of GcrPrompt has every property of the interface.
  for (const auto& [id, name] : kProperties) g_object_class_override_property(object_class, id, name);
}

// A password: "Continue" with the scripted password, or "Cancel" (no password, no error).
void prompt_password_async(GcrPrompt* prompt, GCancellable* cancellable, GAsyncReadyCallback callback,
                           gpointer user_data) {
  auto* self = reinterpret_cast<ScriptedPrompt*>(prompt);
  GTask* task = g_task_new(prompt, cancellable, callback, user_data);
  // Asks the shared script exactly once per prompt, which also counts it.
  if (const std::optional<QByteArray> password = self->state->next_answer()) {
    g_free(self->password);
    self->password = g_strdup(password->constData());
    // An empty password reports strength 0, any other 1.
    self->password_strength = password->isEmpty() ? 0 : 1;
    // The task borrows the string (no destroy function), so it must outlive the caller's read; it
    // stays until the next answer or finalize.
    g_task_return_pointer(task, self->password, nullptr);
  } else {
    // A null password with no error is how a cancelled prompt is reported.
    g_task_return_pointer(task, nullptr, nullptr);
  }
  // Drops the reference from g_task_new; the task keeps itself alive until its callback has run.
  g_object_unref(task);
}

const gchar* prompt_password_finish(GcrPrompt*, GAsyncResult* result, GError** error) {
  return static_cast<const gchar*>(g_task_propagate_pointer(G_TASK(result), error));
}

void prompt_confirm_async(GcrPrompt* prompt, GCancellable* cancellable, GAsyncReadyCallback callback,
                          gpointer user_data) {
  auto* self = reinterpret_cast<ScriptedPrompt*>(prompt);
  GTask* task = g_task_new(prompt, cancellable, callback, user_data);
  // Accept continues and Cancel cancels.
  g_task_return_int(task, self->state->next_answer() ? GCR_PROMPT_REPLY_CONTINUE : GCR_PROMPT_REPLY_CANCEL);
  g_object_unref(task);
}

GcrPromptReply prompt_confirm_finish(GcrPrompt*, GAsyncResult* result, GError** error) {
  // An error makes g_task_propagate_int return -1, which is reported as a cancel like any other
  // value but CONTINUE.
  return g_task_propagate_int(G_TASK(result), error) == GCR_PROMPT_REPLY_CONTINUE ? GCR_PROMPT_REPLY_CONTINUE
                                                                                  : GCR_PROMPT_REPLY_CANCEL;
}

void prompt_interface_init(gpointer interface, gpointer) {
  auto* prompt = static_cast<GcrPromptIface*>(interface);
  prompt->prompt_password_async = prompt_password_async;
  prompt->prompt_password_finish = prompt_password_finish;
  prompt->prompt_confirm_async = prompt_confirm_async;
  prompt->prompt_confirm_finish = prompt_confirm_finish;
}

GType scripted_prompt_type() {
  // The static initialiser registers the type once per process; registering the same name twice
  // would fail.
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(ScriptedPromptClass);
    info.class_init = prompt_class_init;
    info.instance_size = sizeof(ScriptedPrompt);
    const GType registered =
        g_type_register_static(G_TYPE_OBJECT, "OpsdeskScriptedPrompt", &info, GTypeFlags(0));
    const GInterfaceInfo prompt{prompt_interface_init, nullptr, nullptr};
    g_type_add_interface_static(registered, GCR_TYPE_PROMPT, &prompt);
    return registered;
  }();
  return type;
}

// The prompter asks for a prompt each time a caller starts prompting.
GcrPrompt* new_prompt(GcrSystemPrompter*, gpointer state) {
  // A fresh prompt for every request, borrowing the state, which outlives the thread that creates
  // prompts.
  auto* prompt = static_cast<ScriptedPrompt*>(g_object_new(scripted_prompt_type(), nullptr));
  prompt->state = static_cast<State*>(state);
  return GCR_PROMPT(prompt);
}

// ------------------------------------------------------------------ the prompter's thread

constexpr const char* kBusName = "org.gnome.keyring.SystemPrompter";

void serve(State* state) {
  // Makes this context the default so the connection, name ownership and prompter attach their
  // sources here and are dispatched only by this thread's loop.
  g_main_context_push_thread_default(state->context);
  // A connection of our own: the process's shared one is dispatched on the main thread, which
  // is blocked in the keyring call that is waiting for this prompt.
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // A private connection must authenticate and register with the message bus itself, without which
  // it could not own a bus name.
  GDBusConnection* bus = address ? g_dbus_connection_new_for_address_sync(
                                       address,
                                       GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                       nullptr, nullptr, &error)
                                 : nullptr;
  g_free(address);
  if (!bus) {
    // Whichever call failed set `error`, so it is non-null here.
    state->started_as(State::Start::Failed, error->message);
    g_error_free(error);
    // Pops the context pushed above before leaving, as the normal path also does.
    g_main_context_pop_thread_default(state->context);
    return;
  }

  // Single mode lets only one prompt be active at a time.
  GcrSystemPrompter* prompter = gcr_system_prompter_new(GCR_SYSTEM_PROMPTER_SINGLE, 0);
  g_signal_connect(prompter, "new-prompt", G_CALLBACK(new_prompt), state);
  gcr_system_prompter_register(prompter, bus);
  // Without queueing, a name held by another process fails at once through the lost-name callback
  // instead of waiting.
  const guint owner = g_bus_own_name_on_connection(
      bus, kBusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const gchar*, gpointer data) {
        static_cast<State*>(data)->started_as(State::Start::Owned);
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        static_cast<State*>(data)->started_as(State::Start::Failed, "the name is owned by another process");
      },
      state, nullptr);

  while (!state->stopping) g_main_context_iteration(state->context, TRUE);

  // Releases the name first so no new prompt arrives, then the prompter, then the connection,
  // flushing pending replies before closing.
  g_bus_unown_name(owner);
  gcr_system_prompter_unregister(prompter, TRUE);
  g_object_unref(prompter);
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  // Drains sources still pending on the context so none is left dispatching after the thread ends.
  while (g_main_context_iteration(state->context, FALSE)) {
  }
  g_main_context_pop_thread_default(state->context);
}

}  // namespace

ScriptedPrompter::ScriptedPrompter(Answer answer, const QString& password)
    : state_(std::make_unique<State>()) {
  // The script is set before the thread starts, so even a prompt arriving immediately sees it.
  answer_with(answer, password);
  state_->context = g_main_context_new();
  state_->thread = std::thread(serve, state_.get());

  // Waits at most 5 s; on timeout `start` is still Waiting and `failure` empty, which yields the
  // "no bus name in 5 s" message.
  std::unique_lock lock(state_->mutex);
  state_->started.wait_for(lock, std::chrono::seconds(5),
                           [this] { return state_->start != State::Start::Waiting; });
  // Copied under the lock because the thread may still write them until it is joined.
  const State::Start outcome = state_->start;
  const std::string failure = state_->failure;
  lock.unlock();
  if (outcome != State::Start::Owned) {
    // A throwing constructor never runs the destructor, so the thread is stopped and joined here
    // before throwing.
    stop();
    throw std::runtime_error("scripted prompter: " +
                             (failure.empty() ? std::string("no bus name in 5 s") : failure));
  }
}

ScriptedPrompter::~ScriptedPrompter() { stop(); }

void ScriptedPrompter::stop() {
  // Makes stop safe to call twice, as after a failed start when the destructor would otherwise
  // repeat it.
  if (!state_) return;
  state_->stopping = true;
  // Wakes the blocking iteration in serve so its loop re-checks `stopping`.
  g_main_context_wakeup(state_->context);
  state_->thread.join();
  // Released only after the join, once the thread no longer uses the context.
  g_main_context_unref(state_->context);
  state_.reset();
}

void ScriptedPrompter::answer_with(Answer answer, const QString& password) {
  // Taken under the mutex because the prompter's thread reads the script in next_answer; it
  // applies from the next prompt.
  const std::lock_guard lock(state_->mutex);
  state_->answer = answer;
  state_->password = password.toUtf8();
}

int ScriptedPrompter::prompts() const {
  // Counts password and confirmation prompts alike, whether accepted or cancelled.
  const std::lock_guard lock(state_->mutex);
  return state_->prompts;
}

}  // namespace opsdesk::testing
