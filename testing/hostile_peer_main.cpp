// One hostile peer as a program of its own, for the benchmark that runs the real program against
// it: `tamarind-hostile-peer BEHAVIOUR [TIMES_FILE]` (a HostileBehaviour's name, "pty-flood", or
// "pty-quiet" for a device that says nothing). It prints the address to map a port to (or the
// pty's path) on a line of its own, serves until SIGTERM or SIGINT, then writes to TIMES_FILE the
// time each line came, on the steady clock (CLOCK_MONOTONIC) in ms, one a line.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "testing/hostile_peer.h"

int main(int argc, char** argv) {
  using tamarind::testing::FloodingPty;
  using tamarind::testing::HostileBehaviour;
  using tamarind::testing::HostileServer;
  if (argc < 2) {
    std::cerr << "usage: tamarind-hostile-peer BEHAVIOUR|pty-flood|pty-quiet [TIMES_FILE]\n";
    return 2;
  }
  // The signals wait for sigwait, on the main thread; the peer's own threads inherit the mask.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  const std::string name = argv[1];
  std::unique_ptr<HostileServer> server;
  std::unique_ptr<FloodingPty> pty;
  HostileBehaviour behaviour{};
  if (name == "pty-flood" || name == "pty-quiet") {
    pty = std::make_unique<FloodingPty>(name == "pty-flood");
    std::cout << pty->path() << std::endl;
  } else if (tamarind::testing::BehaviourNamed(name, behaviour)) {
    server = std::make_unique<HostileServer>(behaviour);
    std::cout << server->Address() << std::endl;
  } else {
    std::cerr << "tamarind-hostile-peer: no behaviour \"" << name << "\"\n";
    return 2;
  }
  int signal = 0;
  sigwait(&stops, &signal);
  const auto times = server ? server->LineTimes() : pty->LineTimes();
  const auto sent = server ? server->BytesSent() : pty->BytesSent();
  server.reset();
  pty.reset();
  if (argc > 2) {
    std::ofstream file(argv[2]);
    for (const auto time : times) {
      file << std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count()
           << '\n';
    }
  }
  std::cerr << "tamarind-hostile-peer: " << times.size() << " lines received, " << sent
            << " bytes sent\n";
  return 0;
}
