// Two network namespaces of a test's own, a client's and a server's, joined
// by one virtual Ethernet link: the client's end is 10.0.0.1, the server's
// 10.0.0.2. The client sends at most kClientRate, as over a home line, so a
// body of some megabytes takes a while to go out. Once the link is cut, each
// end drops whatever arrives from the other (an nftables input hook): both
// still send, and what they send vanishes without a word, no reset, no
// "unreachable", as on a path whose middle is gone; what the client sent is
// never acknowledged. The rest of the machine's network sees none of it.
//
// Code runs in a namespace on a thread of its own (a thread's network
// namespace is its own; a socket stays in the one it was made in).
// Making them takes the right to administer the network (root); the `ip` and
// `tc` tools of iproute2 and `nft` of nftables do the rest.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace tessarindle::test_support {

class IsolatedLink {
 public:
  static constexpr const char* kServerAddress = "10.0.0.2";
  // As tc writes it: 5 MB/s.
  static constexpr const char* kClientRate = "40mbit";

  // Why this machine does not let the test make a network namespace, if it does not.
  static std::optional<std::string> unavailable() {
    int failure = 0;
    std::thread([&failure] { failure = ::unshare(CLONE_NEWNET) == 0 ? 0 : errno; }).join();
    if (failure == 0) return std::nullopt;
    return std::string("a network namespace cannot be made here (") + std::strerror(failure) + ")";
  }

  // Throws std::runtime_error when a step fails, having removed what it made.
  IsolatedLink() : name_("tessarindle-test-" + std::to_string(::getpid()) + "-" + std::to_string(next_number())) {
    try {
      ip("netns add " + client());
      ip("netns add " + server());
      ip("-n " + client() + " link add client address " + kClientMac + " type veth peer name server address " +
         kServerMac + " netns " + server());
      ip("-n " + client() + " address add 10.0.0.1/24 dev client");
      ip("-n " + server() + " address add " + kServerAddress + "/24 dev server");
      ip("-n " + client() + " link set client up");
      ip("-n " + server() + " link set server up");
      ip("-n " + client() + " neighbour replace " + kServerAddress + " lladdr " + kServerMac + " dev client nud permanent");
      ip("-n " + server() + " neighbour replace 10.0.0.1 lladdr " + kClientMac + " dev server nud permanent");
      run("tc -n " + client() + " qdisc add dev client root tbf rate " + kClientRate + " burst 64kb latency 1s");
    } catch (...) {
      remove();
      throw;
    }
  }
  ~IsolatedLink() { remove(); }
  IsolatedLink(const IsolatedLink&) = delete;
  IsolatedLink& operator=(const IsolatedLink&) = delete;

  // Runs `work` on a thread inside the client's (or the server's) namespace.
  template <class Work>
  auto in_client(Work work) const {
    return in_namespace(client(), std::move(work));
  }
  template <class Work>
  auto in_server(Work work) const {
    return in_namespace(server(), std::move(work));
  }

  // From now on each end drops what arrives from the other.
  void cut() const {
    for (const std::string& name : {client(), server()}) {
      run("ip netns exec " + name + " nft 'add table inet cut; " +
          "add chain inet cut input { type filter hook input priority filter; policy drop; }'");
    }
  }

  // Lets what arrives in again after cut().
  void restore() const {
    for (const std::string& name : {client(), server()}) run("ip netns exec " + name + " nft delete table inet cut");
  }

  // Removes both namespaces; the destructor does, and so may a test that
  // has to end the process at once.
  void remove() const {
    // Removing a namespace that was never made fails quietly.
    for (const std::string& name : {client(), server()}) {
      (void)std::system(("ip netns delete " + name + " 2>/dev/null").c_str());
    }
  }

 private:
  static constexpr const char* kClientMac = "02:00:00:00:00:01";
  static constexpr const char* kServerMac = "02:00:00:00:00:02";

  static int next_number() {
    static std::atomic<int> made{0};
    return made++;
  }

  static void run(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status != 0) throw std::runtime_error("failed (" + std::to_string(status) + "): " + command);
  }
  static void ip(const std::string& arguments) { run("ip " + arguments); }

  static void enter(const std::string& name) {
    const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
      const int failure = errno;
      if (fd >= 0) ::close(fd);
      throw std::runtime_error("cannot enter the network namespace " + name + ": " + std::strerror(failure));
    }
    ::close(fd);
  }

  template <class Work>
  static auto in_namespace(std::string name, Work work) {
    return std::async(std::launch::async, [name = std::move(name), work = std::move(work)]() mutable {
      enter(name);
      return work();
    });
  }

  std::string client() const { return name_ + "-client"; }
  std::string server() const { return name_ + "-server"; }

  std::string name_;
};

}  // namespace tessarindle::test_support
