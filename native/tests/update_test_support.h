#pragma once
// Helpers for the update tests: a loopback HTTP server they start and stop, minisign keys
// and signatures made with the minisign tool, and stand-in openers that record their arguments.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/json.h"
#include "platform/process.h"
#include "test_support.h"

namespace lomira::test {

class UpdateTestServer {
 public:
  // Port 0 picks a free port. With a certificate (test_certificate below) it speaks HTTPS.
  explicit UpdateTestServer(int port = 0, const std::optional<fs::path>& certificate_dir = std::nullopt) {
    write_file(dir_.path() / "routes.json", "{}");
    std::vector<std::string> argv{"python3", std::string(LOMIRA_TEST_SOURCE_DIR) + "/update_test_server.py",
                                  dir_.path().string(), std::to_string(port)};
    if (certificate_dir) {
      argv.push_back((*certificate_dir / "cert.pem").string());
      argv.push_back((*certificate_dir / "key.pem").string());
    }
    auto child = platform::spawn(argv, {platform::Stream::null, platform::Stream::pipe, platform::Stream::inherit});
    if (!child) throw std::runtime_error("cannot start the test server: " + child.error());
    child_.emplace(std::move(child).value());
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos) {
      pollfd pfd{child_->outputs().out.get(), POLLIN, 0};
      if (::poll(&pfd, 1, 60000) <= 0 || ::read(child_->outputs().out.get(), &c, 1) != 1)
        throw std::runtime_error("the test server did not start");
      line += c;
    }
    port_ = std::stoi(line.substr(line.find(' ') + 1));
    https_ = certificate_dir.has_value();
  }
  ~UpdateTestServer() {
    ::kill(child_->pid(), SIGTERM);
    (void)child_->wait();
  }
  UpdateTestServer(const UpdateTestServer&) = delete;
  UpdateTestServer& operator=(const UpdateTestServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return (https_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_) + path;
  }

  void route(const std::string& path, Json answer) {
    routes_[path] = std::move(answer);
    write_file(dir_.path() / "routes.json.new", routes_.dump());
    fs::rename(dir_.path() / "routes.json.new", dir_.path() / "routes.json");
  }
  void route(const std::string& path, int status, const std::string& body,
             const std::string& content_type = "application/json") {
    route(path, Json{{"status", status}, {"body", body}, {"content_type", content_type}});
  }
  void route_file(const std::string& path, int status, const fs::path& file) {
    route(path, Json{{"status", status}, {"body_file", file.string()}});
  }

  std::vector<Json> requests() const {
    std::vector<Json> out;
    std::istringstream in(read_file(dir_.path() / "requests.jsonl"));
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
  }

 private:
  TempDir dir_;
  std::optional<platform::Child> child_;
  int port_ = 0;
  bool https_ = false;
  Json routes_ = Json::object();
};

// A loopback port nothing listens on: bound once to find a free one, then closed.
inline int closed_loopback_port() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot find a free port");
  return ntohs(addr.sin_port);
}

// Runs a program and throws when it fails.
inline std::string run_ok(const std::vector<std::string>& argv) {
  auto run = platform::run_captured(argv);
  if (!run || run->status.code != 0)
    throw std::runtime_error("failed: " + argv[0] + (run ? " " + run->err : " " + run.error()));
  return run->out;
}

// A self-signed certificate for 127.0.0.1 in dir/cert.pem, its key in dir/key.pem.
inline void make_test_certificate(const fs::path& dir) {
  run_ok({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
          "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string(), "-days", "2", "-subj",
          "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
}

inline std::string base64_of_file(const fs::path& file) {
  std::string out = run_ok({"base64", "-w0", file.string()});
  return out;
}

// A fresh password-less key pair in `dir`: dir/name.pub and dir/name.key.
inline void make_minisign_keys(const fs::path& dir, const std::string& name) {
  run_ok({"minisign", "-G", "-W", "-f", "-p", (dir / (name + ".pub")).string(), "-s",
          (dir / (name + ".key")).string()});
}

// Signs `file` and returns the signature file's text. `legacy` makes an "Ed" signature.
inline std::string minisign_sign(const fs::path& file, const fs::path& secret_key, bool legacy = false,
                                 const std::string& trusted_comment = "lomira test update") {
  const fs::path sig = file.string() + ".minisig";
  std::vector<std::string> argv{"minisign", "-S", "-s", secret_key.string(), "-m", file.string(), "-x",
                                sig.string(), "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  run_ok(argv);
  std::string text = read_file(sig);
  fs::remove(sig);
  return text;
}

inline std::string base64_of(const std::string& text, const fs::path& scratch) {
  write_file(scratch, text);
  std::string out = base64_of_file(scratch);
  fs::remove(scratch);
  return out;
}

// Waits until `file` exists (a detached child renames it into place when done), up to a minute.
inline bool wait_for_file(const fs::path& file) {
  for (int i = 0; i < 600; ++i) {
    std::error_code ec;
    if (fs::exists(file, ec)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Writes stand-in `open` and `xdg-open` scripts into `bin` that append their arguments,
// one per line after a "program" line, to bin/calls.
inline void write_stand_in_openers(const fs::path& bin) {
  for (const char* name : {"open", "xdg-open"}) {
    const fs::path script = bin / name;
    write_file(script, std::string("#!/bin/sh\n{ echo ") + name +
                           "; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> \"$(dirname \"$0\")/calls.tmp\"\n"
                           "mv \"$(dirname \"$0\")/calls.tmp\" \"$(dirname \"$0\")/calls\"\n");
    fs::permissions(script, fs::perms::owner_all);
  }
}

}  // namespace lomira::test
