// The one owner of a connection's socket.
#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "larkspan/runtime/descriptor.h"

namespace larkspan::h2 {

using Strand = asio::strand<asio::io_context::executor_type>;

// Every use of the socket's descriptor goes through here, under the driver's lock, which each
// call takes as proof (`Held`): reads and writes done at once, those the workers' event loop
// finishes, a blocked caller's poll (through a held runtime::Descriptor), the shutdown and the
// close. So no two threads ever use the socket object at once, and the number is never closed
// while anyone may still poll or write it.
//
// The event loop watches the socket only while it reads or writes for us: a reply that a blocked
// caller reads itself must not also wake a worker. Taking the socket off the loop and putting it
// back are one system call each, made only when the reader changes between a caller and a worker.
class SocketDriver {
 public:
  using Held = std::unique_lock<std::mutex>;
  static constexpr std::size_t kReadChunkBytes = 16 * 1024;

  explicit SocketDriver(const Strand& strand) : socket_(strand) {}
  // Off the event loop first: the descriptor is closed by its last holder, never by Asio.
  ~SocketDriver();
  SocketDriver(const SocketDriver&) = delete;
  SocketDriver& operator=(const SocketDriver&) = delete;

  Held lock() { return Held(mutex_); }

  // A new socket for `protocol` on the event loop, in place of any before.
  asio::error_code open(const Held& held, const asio::ip::tcp& protocol);
  template <class Handler>
  void connect(const Held&, const asio::ip::tcp::endpoint& endpoint, Handler&& handler) {
    socket_.async_connect(endpoint, std::forward<Handler>(handler));
  }
  void set_no_delay(const Held& held);

  // Reads what the socket holds now into `received()`, without waiting.
  std::size_t receive_now(const Held& held, asio::error_code& error);
  // Reads on the event loop; `(owner->*done)(error, size)` then runs on the strand, without the
  // lock (`owner` kept meanwhile), and gives the buffer back with `received(held)` before it
  // looks at it.
  template <class Owner>
  bool receive(const Held& held, std::shared_ptr<Owner> owner,
               void (Owner::*done)(const asio::error_code&, std::size_t), asio::error_code& error) {
    if (!watch(held, error)) return false;
    reading_ = true;
    socket_.async_read_some(
        asio::buffer(read_buffer_),
        [owner = std::move(owner), done](const asio::error_code& e, std::size_t n) {
          ((*owner).*done)(e, n);
        });
    return true;
  }
  void received(const Held&) { reading_ = false; }
  const std::uint8_t* data(const Held&) const { return read_buffer_.data(); }
  bool reading(const Held&) const { return reading_; }

  // Writes as much of `data` as the socket takes now.
  std::size_t send_now(const Held& held, std::string_view data, asio::error_code& error);
  // Writes all of `data` on the event loop (taking it: `data` is left empty); `handler(error)`
  // then runs on the strand, without the lock. Until then the socket is not let go.
  template <class Handler>
  bool send(const Held& held, std::string& data, Handler&& handler, asio::error_code& error) {
    if (!watch(held, error)) return false;
    writing_ = true;
    sending_.swap(data);
    data.clear();
    sent_ = 0;
    send_rest(held, std::forward<Handler>(handler));
    return true;
  }
  bool writing(const Held&) const { return writing_; }

  // A blocked caller reads from here on: the event loop lets the socket go, unless it still
  // reads or writes it.
  void unwatch(const Held& held);
  // For a blocked caller to poll: held, it stays this socket's. Null once shut down.
  std::shared_ptr<const runtime::Descriptor> descriptor(const Held&) const { return descriptor_; }

  // The connection ends: the server sees it end, the event loop's reads and writes finish (with
  // operation_aborted), and the descriptor is closed once no caller holds it.
  void shut_down(const Held& held);

 private:
  using Sent = std::function<void(const asio::error_code&)>;
  void send_rest(const Held& held, Sent sent);
  bool watch(const Held& held, asio::error_code& error);
  void let_go(const Held& held);

  std::mutex mutex_;
  asio::ip::tcp::socket socket_;  // has the descriptor while it is on the event loop
  asio::ip::tcp protocol_ = asio::ip::tcp::v4();
  std::shared_ptr<const runtime::Descriptor> descriptor_;
  bool watched_ = false;
  bool reading_ = false;  // the event loop owns `read_buffer_`
  bool writing_ = false;  // the event loop owns `sending_`
  std::string sending_;
  std::size_t sent_ = 0;
  std::array<std::uint8_t, kReadChunkBytes> read_buffer_{};
};

}  // namespace larkspan::h2
