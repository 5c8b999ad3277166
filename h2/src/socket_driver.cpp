// The socket's own calls, and handing it between the event loop and blocked callers.
#include "larkspan/h2/socket_driver.h"

#include <sys/socket.h>

#include <asio/error.hpp>

namespace larkspan::h2 {
namespace {

// Turns a recv or send return into a byte count. A negative return reads errno into `error` and
// yields 0, so it must run right after the call, before anything else can change errno.
std::size_t io_result(ssize_t size, asio::error_code& error) {
  if (size >= 0) return static_cast<std::size_t>(size);
  error = asio::error_code(errno, asio::error::get_system_category());
  return 0;
}

}  // namespace

// Under the lock, makes asio give up the descriptor before the members go. Asio's pending reads
// and writes then end with operation_aborted instead of acting on a descriptor that is about to
// close.
SocketDriver::~SocketDriver() {
  const Held held = lock();
  let_go(held);
}

asio::error_code SocketDriver::open(const Held& held, const asio::ip::tcp& protocol) {
  // Asio is made to release the old descriptor before that descriptor is dropped, so `socket_`
  // never holds a descriptor that has been closed.
  let_go(held);
  descriptor_.reset();
  protocol_ = protocol;
  asio::error_code error;
  descriptor_ = runtime::Descriptor::open([&] {
    const int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) error = asio::error_code(errno, asio::error::get_system_category());
    return fd;
  });
  // If the socket cannot be made, the errno error is returned and `descriptor_` stays null; later
  // calls then report bad_descriptor.
  if (descriptor_ == nullptr) return error;
  watch(held, error);
  return error;
}

void SocketDriver::set_no_delay(const Held&) {
  asio::error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
}

std::size_t SocketDriver::receive_now(const Held&, asio::error_code& error) {
  if (descriptor_ == nullptr) {
    error = asio::error::bad_descriptor;
    return 0;
  }
  const ssize_t size = ::recv(descriptor_->fd(), read_buffer_.data(), read_buffer_.size(), 0);
  // recv returns 0 only when the peer has closed, given a non-empty buffer, so a 0 here comes back
  // with eof set.
  if (size == 0) error = asio::error::eof;
  return io_result(size, error);
}

std::size_t SocketDriver::send_now(const Held&, std::string_view data, asio::error_code& error) {
  if (descriptor_ == nullptr) {
    error = asio::error::bad_descriptor;
    return 0;
  }
  // MSG_NOSIGNAL makes a write to a closed peer fail with an error rather than raise SIGPIPE.
  return io_result(::send(descriptor_->fd(), data.data(), data.size(), MSG_NOSIGNAL), error);
}

void SocketDriver::send_rest(const Held&, Sent sent) {
  socket_.async_write_some(
      asio::buffer(sending_.data() + sent_, sending_.size() - sent_),
      [this, sent = std::move(sent)](asio::error_code error, std::size_t size) mutable {
        // `sent` holds the driver's owner, so the driver is alive here.
        Held held = lock();
        // The partial count is added even on error, so `sent_` records what reached the socket.
        sent_ += size;
        if (!error && sent_ < sending_.size()) {
          if (watched_) {
            send_rest(held, std::move(sent));
            return;
          }
          // If the driver was unwatched between two writes, the rest is not sent and the caller
          // learns it was cut short.
          error = asio::error::operation_aborted;  // shut down meanwhile
        }
        writing_ = false;
        sending_.clear();
        // `sent` runs after the lock is released, so it may take the lock again.
        held.unlock();
        sent(error);
      });
}

bool SocketDriver::watch(const Held&, asio::error_code& error) {
  if (watched_) return true;
  if (descriptor_ == nullptr) {
    error = asio::error::bad_descriptor;
    return false;
  }
  socket_.assign(protocol_, descriptor_->fd(), error);
  if (error) return false;
  // `watched_` is set before the non-blocking step, so if that step fails, let_go still releases
  // the assigned descriptor.
  watched_ = true;
  socket_.non_blocking(true, error);
  return !error;
}

void SocketDriver::unwatch(const Held& held) {
  // While asio has a read or write in flight, releasing is left to whoever ends it.
  if (reading_ || writing_) return;
  let_go(held);
}

void SocketDriver::let_go(const Held&) {
  if (!watched_) return;
  // Never closes: the descriptor is ours. Asio's reads and writes end first, with
  // operation_aborted.
  asio::error_code ignored;
  socket_.release(ignored);
  watched_ = false;
}

void SocketDriver::shut_down(const Held& held) {
  if (descriptor_ == nullptr) return;
  ::shutdown(descriptor_->fd(), SHUT_RDWR);
  let_go(held);
  descriptor_.reset();
}

}  // namespace larkspan::h2
