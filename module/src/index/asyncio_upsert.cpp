// The asyncio upsert: the future, its cancelling done-callback, the task on the bridge runtime
// and the completion handed to the loop's thread.
#include "index/asyncio_upsert.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <variant>

#include "larkspan/binding/new_objects.h"
#include "larkspan/client_sdk/index/call_cancel.h"
#include "larkspan/module/data_types/upsert_response.h"
#include "larkspan/runtime/bridge.h"
#include "larkspan/runtime/fork.h"
#include "larkspan/runtime/oneshot.h"
#include "utils/foreign_thread_gil.h"

namespace larkspan::py {
namespace {

constexpr char kTaskFailedText[] = "the upsert task failed unexpectedly";

// Looked up once at module initialisation, never released, like the classes.
PyObject* g_get_running_loop = nullptr;
PyObject* g_task_failed_type = nullptr;

struct Cancelled {};
struct TaskFailed {};
using Event = std::variant<Cancelled, SdkResult<larkspan::UpsertResponse>, TaskFailed>;

// The first of the body's end and the future's cancellation wins; the other is ignored.
struct Race {
  std::mutex mutex;
  std::optional<runtime::OneshotSender<Event>> sender;
  // The body's call, which the future's cancellation gives up.
  const std::shared_ptr<index::CallCancel> call = std::make_shared<index::CallCancel>();
  const std::uint64_t generation = runtime::fork_generation();

  void fire(Event event) {
    std::optional<runtime::OneshotSender<Event>> taken;
    {
      std::lock_guard lock(mutex);
      taken.swap(sender);
    }
    if (taken) taken->send(std::move(event));
  }
};

// Owned references handed to the task: released only with the interpreter lock held, so a
// frame dropped without completing leaks them rather than touching Python unlocked.
struct FutureTarget {
  PyObject* loop;
  PyObject* future;
};

PyObject* call_method(PyObject* object, const char* name) {
  return PyObject_CallMethod(object, name, nullptr);
}

// 1 cancelled, 0 not, -1 error pending.
int is_cancelled(PyObject* future) {
  PyRef result = PyRef::steal(call_method(future, "cancelled"));
  if (!result) return -1;
  return PyObject_IsTrue(result.get());
}

PyObject* completer(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 3) {
    PyErr_SetString(PyExc_TypeError, "completer takes 3 arguments");
    return nullptr;
  }
  const int cancelled = is_cancelled(args[0]);
  if (cancelled < 0) return nullptr;
  if (cancelled) Py_RETURN_NONE;
  return PyObject_CallOneArg(args[1], args[2]);
}

PyMethodDef kCompleter = {"upsert_completer",
                          reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&completer)),
                          METH_FASTCALL, nullptr};

constexpr char kRaceCapsule[] = "larkspan.upsert_race";

PyObject* done_callback(PyObject* self, PyObject* future) {
  auto* race = static_cast<std::shared_ptr<Race>*>(PyCapsule_GetPointer(self, kRaceCapsule));
  if (race == nullptr) return nullptr;
  // A future that a forked child inherited: its race, call and runtime are the parent's, their
  // locks as the fork found them. (Dropped there, the sender and the call do nothing either.)
  if (runtime::inherited((*race)->generation)) Py_RETURN_NONE;
  const int cancelled = is_cancelled(future);
  if (cancelled < 0) {
    PyErr_WriteUnraisable(future);
  } else if (cancelled) {
    (*race)->fire(Cancelled{});
    // On the loop's thread, with the interpreter lock: takes only locks that no thread waiting
    // for the interpreter lock holds (call_cancel.h).
    (*race)->call->cancel();
  }
  Py_RETURN_NONE;
}

PyMethodDef kDoneCallback = {"upsert_done_callback", &done_callback, METH_O, nullptr};

// Also in a forked child: a race freed there takes no lock and tells nobody (its sender and call
// do nothing in the child, call_cancel.h, oneshot.h).
void free_race(PyObject* capsule) {
  delete static_cast<std::shared_ptr<Race>*>(PyCapsule_GetPointer(capsule, kRaceCapsule));
}

PyResult<PyRef> make_done_callback(std::shared_ptr<Race> race) {
  auto* held = new std::shared_ptr<Race>(std::move(race));
  PyRef capsule = PyRef::steal(PyCapsule_New(held, kRaceCapsule, &free_race));
  if (!capsule) {
    delete held;
    return binding::fetched();
  }
  PyRef callback = PyRef::steal(PyCFunction_New(&kDoneCallback, capsule.get()));
  if (!callback) return binding::fetched();
  return callback;
}

// The value for the future and the name of the method that takes it; null on a Python error.
PyRef outcome_value(Event& event, const char*& method) {
  if (auto* result = std::get_if<SdkResult<larkspan::UpsertResponse>>(&event)) {
    if (result->ok()) {
      method = "set_result";
      return UpsertResponse::into_py(std::move(*result).value());
    }
    method = "set_exception";
    return errors::to_py_err(std::move(*result).error()).value();
  }
  method = "set_exception";
  return PyRef::steal(PyObject_CallFunction(task_failed_type(), "s", kTaskFailedText));
}

void deliver(const FutureTarget& target, Event event) {
  const int cancelled = is_cancelled(target.future);
  if (cancelled < 0) PyErr_WriteUnraisable(target.future);
  if (cancelled > 0) return;
  const char* method = nullptr;
  PyRef value;
  try {
    value = outcome_value(event, method);
  } catch (const std::exception&) {
    PyErr_NoMemory();
  }
  if (!value) {
    PyErr_WriteUnraisable(target.future);
    return;
  }
  PyRef bound = PyRef::steal(PyObject_GetAttrString(target.future, method));
  PyRef complete_fn = PyRef::steal(PyCFunction_New(&kCompleter, nullptr));
  PyRef schedule = PyRef::steal(PyObject_GetAttrString(target.loop, "call_soon_threadsafe"));
  PyRef args, kwargs, queued;
  if (bound && complete_fn && schedule) {
    args =
        PyRef::steal(PyTuple_Pack(4, complete_fn.get(), target.future, bound.get(), value.get()));
    kwargs = PyRef::steal(Py_BuildValue("{s:O}", "context", Py_None));
    if (args && kwargs)
      queued = PyRef::steal(PyObject_Call(schedule.get(), args.get(), kwargs.get()));
  }
  if (!queued) PyErr_WriteUnraisable(target.future);
}

// The completion step, on a worker of the bridge runtime: the only place the task takes the
// interpreter lock. It runs as a plain handler, outside any coroutine frame: should CPython end
// this thread while it waits for the lock (the interpreter is finalising), the thread unwinds
// through nothing that would swallow that. Once finalisation has begun the outcome is dropped
// and the references are left to the exiting process.
void complete(FutureTarget target, Event event) {
  if (!Py_IsInitialized() || _Py_IsFinalizing()) return;
  const PyGILState_STATE gil = ensure_gil_on_foreign_thread();
  {
    // Python objects made here are gone before the lock is released.
    deliver(target, std::move(event));
  }
  Py_DECREF(target.future);
  Py_DECREF(target.loop);
  PyGILState_Release(gil);
}

asio::awaitable<void> upsert_body(index::Index index, proto::EncodedUpsert request,
                                  std::shared_ptr<Race> race) {
  auto result = co_await index.upsert_encoded(std::move(request), race->call);
  race->fire(std::move(result));
}

asio::awaitable<void> supervise(index::Index index, proto::EncodedUpsert request,
                                FutureTarget target, std::shared_ptr<Race> race,
                                runtime::OneshotReceiver<Event> receiver) {
  const auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor, upsert_body(std::move(index), std::move(request), race),
                 [race](std::exception_ptr failure) {
                   if (failure) race->fire(TaskFailed{});
                 });
  race.reset();
  std::optional<Event> event = co_await receiver.receive();
  // A body that is dropped unfinished without firing ended as a failed task.
  asio::post(executor, [target, event = event ? std::move(*event) : Event(TaskFailed{})]() mutable {
    complete(target, std::move(event));
  });
}

}  // namespace

PyResult<void> init_asyncio_upsert() {
  if (g_get_running_loop == nullptr) {
    PyRef asyncio = PyRef::steal(PyImport_ImportModule("asyncio"));
    if (!asyncio) return binding::fetched();
    g_get_running_loop = PyObject_GetAttrString(asyncio.get(), "get_running_loop");
    if (g_get_running_loop == nullptr) return binding::fetched();
  }
  if (g_task_failed_type == nullptr) {
    g_task_failed_type = PyErr_NewExceptionWithDoc(
        "builtins.UpsertTaskFailed", "An asyncio upsert task that failed unexpectedly.",
        PyExc_Exception, nullptr);
    if (g_task_failed_type == nullptr) return binding::fetched();
  }
  return Ok{};
}

PyObject* task_failed_type() {
  return g_task_failed_type;
}

PyResult<PyRef> asyncio_upsert(index::Index index, proto::EncodedUpsert request) {
  PyRef loop = PyRef::steal(PyObject_CallNoArgs(g_get_running_loop));
  if (!loop) return binding::fetched();

  auto [sender, receiver] = runtime::make_oneshot<Event>();
  auto race = std::make_shared<Race>();
  race->sender.emplace(std::move(sender));

  PyRef future = PyRef::steal(call_method(loop.get(), "create_future"));
  if (!future) return binding::fetched();
  LARKSPAN_TRY_ASSIGN(PyRef callback, make_done_callback(race));
  PyRef added =
      PyRef::steal(PyObject_CallMethod(future.get(), "add_done_callback", "O", callback.get()));
  if (!added) return binding::fetched();

  auto bridge = runtime::bridge_runtime();
  if (!bridge.ok())
    throw std::runtime_error("cannot build the bridge runtime: " + bridge.error().message);

  Py_INCREF(loop.get());
  Py_INCREF(future.get());
  const FutureTarget target{loop.get(), future.get()};
  const bool spawned = bridge.value().spawn(supervise(std::move(index), std::move(request), target,
                                                      std::move(race), std::move(receiver)));
  if (!spawned) {
    Py_DECREF(loop.get());
    Py_DECREF(future.get());
    throw std::runtime_error("the bridge runtime has shut down");
  }
  return future;
}

}  // namespace larkspan::py
