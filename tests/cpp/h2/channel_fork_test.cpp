// A forked child does not keep its parent's connections open: the child closes the sockets it
// inherited, so that a connection the parent ends ends at the server while the child lives, and
// it closes nothing else.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "h2/channel_fixture.h"

namespace larkspan::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A child that waits until its parent closes the pipe (at most a minute), then exits with 0 if
// `probe` is still open in it.
class WaitingChild {
 public:
  explicit WaitingChild(int probe) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      close(ends[1]);
      alarm(60);
      char byte;
      while (read(ends[0], &byte, 1) > 0) {
      }
      _exit(probe < 0 || fcntl(probe, F_GETFD) != -1 ? 0 : 1);
    }
    close(ends[0]);
    release_ = ends[1];
  }
  ~WaitingChild() { exit_status(); }

  // Lets the child end and gives its exit status.
  int exit_status() {
    if (release_ >= 0) close(std::exchange(release_, -1));
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(std::exchange(pid_, -1), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

bool connection_closed(const std::vector<json>& records) {
  return has_event(records, "closed");
}

TEST_F(ChannelTest, AConnectionThatTheParentEndsEndsAtTheServerWhileAForkedChildLives) {
  FakeServer server("h2_fake.py", "server");
  std::optional<grpc::InterceptedChannel> channel = open(server.url());
  ASSERT_TRUE(call(*channel, "/Fake/Plan", "{}").ok());

  WaitingChild child(-1);
  channel.reset();  // the last user: the connection ends
  EXPECT_TRUE(server.wait_for(connection_closed));
  EXPECT_EQ(child.exit_status(), 0);
}

TEST_F(ChannelTest, AForkedChildClosesOnlyTheSocketsOfConnectionsStillOpen) {
  FakeServer server("h2_fake.py", "server");
  {
    auto channel = open(server.url());
    ASSERT_TRUE(call(channel, "/Fake/Plan", "{}").ok());
  }
  ASSERT_TRUE(server.wait_for(connection_closed));
  // The lowest free number: most likely the closed socket's.
  const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  WaitingChild child(probe);
  EXPECT_EQ(child.exit_status(), 0);
  close(probe);
}

}  // namespace
}  // namespace larkspan::testing
