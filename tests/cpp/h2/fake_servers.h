// Test support: the fake servers of tests/fakes run as child processes, and the test
// certificates they use, made once per test run.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// POSIX requires this declaration; posix_spawn receives it so the child inherits the test's
// environment.
extern char** environ;

namespace larkspan::testing {

inline constexpr const char kPython[] = "/usr/bin/python3";
// The same limit covers making the certificates and waiting for a fake's port line.
inline constexpr auto kStartLimit = std::chrono::seconds(30);

inline std::string fakes_path(const std::string& name) {
  // LARKSPAN_SOURCE_DIR must be defined when this header is compiled.
  return std::string(LARKSPAN_SOURCE_DIR) + "/tests/fakes/" + name;
}

inline std::string temp_dir() {
  // mkdtemp replaces the XXXXXX in place and creates the directory, so the string must be
  // writable.
  std::string pattern = (std::filesystem::temp_directory_path() / "larkspan-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// A child process with pipes on its standard input and output; ended when destroyed.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    int in[2];
    int out[2];
    // O_CLOEXEC keeps the pipe ends out of the child; only the two descriptors duplicated onto 0
    // and 1 stay open there.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // posix_spawn does no PATH search, so argv[0] must be a full path, as kPython is.
    const int spawned = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends, so reading stdout_ sees end of file once the child
    // exits. Closing stdin_ later gives the child end of file too.
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    if (spawned != 0) {
      // Setting pid_ to -1 keeps kill_now from signalling a process that was never started.
      pid_ = -1;
      throw std::runtime_error("cannot start " + argv[0]);
    }
  }

  ~Child() {
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
    // wait_for_exit first closes the input, which asks a fake to stop. A child still running after
    // 5 seconds is killed and reaped.
    if (pid_ > 0 && !wait_for_exit(std::chrono::seconds(5))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // One line of the child's output, waiting at most `limit`.
  std::string read_line(std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // The remaining time is recomputed on each pass, so the whole line is bounded by `limit`,
      // not each byte.
      if (left.count() <= 0) throw std::runtime_error("no output from the child in time");
      pollfd fd{stdout_, POLLIN, 0};
      // A timeout or interrupted poll loops back, and the deadline check then decides.
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char c;
      // Reading one byte at a time takes nothing past the newline from the pipe.
      const ssize_t n = read(stdout_, &c, 1);
      if (n <= 0) throw std::runtime_error("the child ended before it was ready");
      if (c == '\n') return line;
      line.push_back(c);
    }
  }

  // Ends the child at once, as a crash would.
  void kill_now() {
    // Makes a second call, or a call after the child was reaped, do nothing.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Closing its input tells a fake to stop; returns whether it ended within `limit`.
  bool wait_for_exit(std::chrono::milliseconds limit, int* status = nullptr) {
    if (stdin_ >= 0) {
      close(stdin_);
      stdin_ = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int code = 0;
      // WNOHANG polling every 10 ms; `status` is written only when the child was reaped.
      if (waitpid(pid_, &code, WNOHANG) == pid_) {
        pid_ = -1;
        if (status != nullptr) *status = code;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

// Certificates from tests/fakes/make_certs.py, made on first use, removed at exit.
struct TestCerts {
  std::string dir;
  std::string path(const std::string& name) const { return dir + "/" + name; }
  // The certificates live in a function-local static, so this destructor runs at program exit.
  ~TestCerts() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

inline const TestCerts& test_certs() {
  // A function-local static is initialized once, even under concurrent first calls.
  static const TestCerts certs = [] {
    // If the maker fails, `made` is destroyed during the throw and its destructor removes the
    // partly filled directory.
    TestCerts made{temp_dir()};
    Child maker({kPython, fakes_path("make_certs.py"), made.dir});
    int status = 0;
    if (!maker.wait_for_exit(kStartLimit, &status) || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      throw std::runtime_error("make_certs.py failed");
    }
    // The name is taken out of `made`, so that only the returned object owns the directory and
    // removes it at exit.
    return TestCerts{std::exchange(made.dir, std::string())};
  }();
  return certs;
}

// A fake server (grpc_fake.py or h2_fake.py) on loopback, recording into a file of its own.
class FakeServer {
 public:
  FakeServer(const std::string& script, const std::string& cert_stem,
             std::vector<std::string> extra = {})
      : dir_(temp_dir()), record_(dir_ + "/records.jsonl") {
    const auto& certs = test_certs();
    std::vector<std::string> argv = {kPython,        fakes_path(script),
                                     "--cert",       certs.path(cert_stem + ".pem"),
                                     "--key",        certs.path(cert_stem + ".key"),
                                     "--record",     record_,
                                     "--stop-on-eof"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    child_ = std::make_unique<Child>(argv);
    // The fake's first line of output is its port; stoi throws if that line is not a number.
    port_ = std::stoi(child_->read_line(kStartLimit));
  }

  ~FakeServer() {
    child_.reset();  // ends the server before its files go
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const { return port_; }

  // The server process dies at once; its connections break without a goodbye.
  void kill() { child_->kill_now(); }
  std::string url(const std::string& host = "localhost") const {
    return "https://" + host + ":" + std::to_string(port_);
  }

  // The file is reread on every call, one JSON object per non-empty line, so records written since
  // the last call appear.
  std::vector<nlohmann::json> records() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(record_);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    }
    return out;
  }

  std::vector<nlohmann::json> records_of(const std::string& event) const {
    std::vector<nlohmann::json> out;
    for (auto& record : records()) {
      if (record.value("event", std::string()) == event) out.push_back(record);
    }
    return out;
  }

  // Polls the records until `ready` holds of them, at most `limit`.
  bool wait_for(const std::function<bool(const std::vector<nlohmann::json>&)>& ready,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ready(records())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the deadline lets a record that was written during the final sleep
    // still count.
    return ready(records());
  }

 private:
  std::string dir_;
  std::string record_;
  std::unique_ptr<Child> child_;
  int port_ = 0;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  // Only the pointer is kept, so `name` must outlive the object; a string literal does.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The previous value, if any, is restored on destruction; otherwise the variable is removed.
    if (const char* old = getenv(name)) previous_ = std::string(old);
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// [[name, value], ...] as the fakes' plans take it (a braced list would become an object).
inline nlohmann::json pairs(std::initializer_list<std::pair<std::string, std::string>> entries) {
  // Starting from an explicit array makes an empty list serialize as [] too.
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [name, value] : entries) out.push_back(nlohmann::json::array({name, value}));
  return out;
}

inline std::string hex_decode(const std::string& hex) {
  std::string out;
  // Each pair of hex digits becomes one byte; a trailing odd digit is skipped, and stoi throws on
  // a pair that is not hex.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::string hex_encode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    // Taken as unsigned char, c >> 4 and c & 15 both fall in 0 to 15, giving two lowercase digits
    // per byte.
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

}  // namespace larkspan::testing
