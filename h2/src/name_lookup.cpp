// Name lookups on detached threads.
#include "name_lookup.h"

#include <asio/io_context.hpp>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "larkspan/runtime/defer_forks.h"

namespace larkspan::h2::detail {
namespace {

struct Lookup {
  std::string host;
  std::string port;
  runtime::OneshotSender<LookupOutcome> sender;
};

LookupOutcome resolve(const std::string& host, const std::string& port) {
  // The synchronous lookup calls getaddrinfo on this thread, with the hints, the filtering of the
  // results and the error codes of the asynchronous one. The io_context only carries the
  // resolver's service: nothing runs it, and no thread of its own is started.
  asio::io_context unused;
  asio::ip::tcp::resolver resolver(unused);
  asio::error_code error;
  Addresses addresses;
  {
    // The C library's resolver takes process-wide locks that a forked child never gets back:
    // a fork waits for the lookup.
    const runtime::DeferForks no_fork;
    addresses = resolver.resolve(host, port, error);
  }
  if (error) return err(error);
  return addresses;
}

void run(std::unique_ptr<Lookup> lookup) {
  try {
    lookup->sender.send(resolve(lookup->host, lookup->port));
  } catch (const std::system_error& e) {
    lookup->sender.send(err(asio::error_code(e.code())));
  } catch (const std::bad_alloc&) {
    lookup->sender.send(err(asio::error_code(asio::error::no_memory)));
  }
}

}  // namespace

runtime::OneshotReceiver<LookupOutcome> look_up(std::string host, std::string port) {
  auto [sender, receiver] = runtime::make_oneshot<LookupOutcome>();
  auto lookup =
      std::make_unique<Lookup>(Lookup{std::move(host), std::move(port), std::move(sender)});
  try {
    // Nothing joins the thread: it owns the lookup, and what it shares is the oneshot's slot.
    std::thread([raw = lookup.get()] { run(std::unique_ptr<Lookup>(raw)); }).detach();
    lookup.release();
  } catch (const std::system_error& e) {
    lookup->sender.send(err(asio::error_code(e.code())));
  }
  return std::move(receiver);
}

}  // namespace larkspan::h2::detail
