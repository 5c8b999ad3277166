// Forks while a connection is being set up: the set-up holds back forks while OpenSSL runs its
// steps, never while it waits for the server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "h2/channel_fixture.h"

namespace larkspan::testing {
namespace {

using namespace std::chrono_literals;

bool readable_within(int fd, std::chrono::milliseconds limit) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, static_cast<int>(limit.count())) == 1;
}

// Forks from a thread of its own; the child exits at once. `forked` tells whether the child ended
// normally.
std::thread fork_from_a_thread(std::promise<bool> forked) {
  return std::thread([forked = std::move(forked)]() mutable {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    forked.set_value(pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                     WEXITSTATUS(status) == 0);
  });
}

struct OwnedFd {
  explicit OwnedFd(int owned) : fd(owned) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }
  void reset() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fd;
};

using ConnectForkTest = ChannelTest;

TEST_F(ConnectForkTest, AHandshakeWaitingForItsServerHoldsBackNoFork) {
  // Declared first, ended last: closing the sockets below ends the connection attempt.
  std::future<Result<Result<grpc::InterceptedChannel, grpc::ConnectError>, runtime::Error>>
      connecting;
  // A server that takes the connection and the client's first flight, and never answers.
  OwnedFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener.fd, 1), 0);
  ASSERT_EQ(getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  connecting = std::async(std::launch::async, [this, url] {
    return handle().block_on(grpc::connect_channel(handle(), url, "key"));
  });
  ASSERT_TRUE(readable_within(listener.fd, 20s));
  OwnedFd accepted(accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_GE(accepted.fd, 0);
  ASSERT_TRUE(readable_within(accepted.fd, 20s));  // the client hello

  std::promise<bool> forked;
  auto child_ended = forked.get_future();
  std::thread forker = fork_from_a_thread(std::move(forked));
  const bool in_time = child_ended.wait_for(20s) == std::future_status::ready;
  accepted.reset();  // the handshake fails, and whatever it held with it
  EXPECT_TRUE(in_time) << "the fork waited for a handshake that waits for its server";
  if (child_ended.wait_for(20s) != std::future_status::ready) {
    forker.detach();  // waiting for ever: report it rather than hang the run
    FAIL() << "the fork still waits after the handshake failed";
  }
  forker.join();
  EXPECT_TRUE(child_ended.get());
  auto outcome = connecting.get();
  ASSERT_TRUE(outcome.ok());
  EXPECT_FALSE(outcome->ok());
}

}  // namespace
}  // namespace larkspan::testing
