// The socket driver on loopback: a held descriptor outlives the connection's end, and a write
// on the event loop ends when another thread shuts the socket down.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <string>
#include <thread>

#include "larkspan/h2/socket_driver.h"

namespace larkspan::testing {
namespace {

using asio::ip::tcp;

bool is_open(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

// A driver connected to a loopback peer, with the event loop on a thread of its own.
class SocketDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    acceptor_.open(tcp::v4());
    acceptor_.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    acceptor_.listen();
    std::atomic<bool> connected{false};
    {
      const auto held = driver_.lock();
      ASSERT_FALSE(driver_.open(held, tcp::v4()));
      driver_.connect(held, acceptor_.local_endpoint(), [&](const asio::error_code& error) {
        EXPECT_FALSE(error) << error.message();
        connected = true;
      });
    }
    loop_ = std::thread([this] { io_.run(); });
    peer_ = acceptor_.accept();
    while (!connected) std::this_thread::yield();
  }

  void TearDown() override {
    work_.reset();
    io_.stop();
    loop_.join();
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  h2::SocketDriver driver_{asio::make_strand(io_)};
  tcp::acceptor acceptor_{io_};
  tcp::socket peer_{io_};
  std::thread loop_;
};

TEST_F(SocketDriverTest, AHeldDescriptorStaysThisSocketsAfterTheConnectionEnds) {
  std::shared_ptr<const runtime::Descriptor> polled;
  {
    const auto held = driver_.lock();
    polled = driver_.descriptor(held);
    ASSERT_NE(polled, nullptr);
    driver_.shut_down(held);
    EXPECT_EQ(driver_.descriptor(held), nullptr);
    asio::error_code error;
    driver_.receive_now(held, error);
    EXPECT_EQ(error, asio::error::bad_descriptor);
  }
  const int fd = polled->fd();
  // The server sees the end at once, although a poller still holds the number.
  char byte = 0;
  asio::error_code error;
  peer_.read_some(asio::buffer(&byte, 1), error);
  EXPECT_EQ(error, asio::error::eof);
  EXPECT_TRUE(is_open(fd));
  const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_NE(other, fd);
  ::close(other);
  polled.reset();
  EXPECT_FALSE(is_open(fd));
}

TEST_F(SocketDriverTest, AShutdownFromAnotherThreadEndsAWriteOnTheEventLoop) {
  // More than the socket buffers hold while the peer reads nothing: the rest waits on the loop.
  std::string data(32 * 1024 * 1024, 'x');
  std::atomic<bool> ended{false};
  asio::error_code ending;
  {
    const auto held = driver_.lock();
    asio::error_code error;
    const std::size_t now = driver_.send_now(held, data, error);
    ASSERT_LT(now, data.size());
    data.erase(0, now);
    ASSERT_TRUE(driver_.send(
        held, data,
        [&](const asio::error_code& e) {
          ending = e;
          ended = true;
        },
        error));
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(driver_.writing(held));
  }
  {
    const auto held = driver_.lock();
    driver_.shut_down(held);
  }
  while (!ended) std::this_thread::yield();
  EXPECT_TRUE(ending) << "the write cannot have finished";
  const auto held = driver_.lock();
  EXPECT_FALSE(driver_.writing(held));
}

}  // namespace
}  // namespace larkspan::testing
