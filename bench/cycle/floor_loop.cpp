/*
 * Runs job files against serial ports on a fixed monotonic schedule, with no window. RunFloorLoop
 * reads the COM-number-to-path map once and stamps the receive log with the date. Then every 3 s
 * it reads TxData.txt and hands any non-empty text to RunJob. RunJob splits the job into per-port
 * lines and opens each mapped port raw. On each due 100 ms tick it reads the answers to the
 * previous step's lines, appends their records in one write and sends each port its next line.
 * SIGTERM sets stop_asked, which both loops and the sleep check.
 */
#include "bench/cycle/floor_loop.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tamarind::bench {
namespace {

constexpr long kTickNs = 100'000'000;
constexpr long kPollNs = 3'000'000'000;
constexpr std::size_t kReadAtMost = 4096;

// Set only by the SIGTERM handler; sig_atomic_t keeps that write from a handler well-defined.
volatile std::sig_atomic_t stop_asked = 0;

std::string ReadWhole(const char* name) {
  std::ifstream file(name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Splits on CR LF only, and a trailing piece without CR LF still counts: "a\r\nb" gives "a" and
// "b", "a\r\n" gives just "a", and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Turns the job's <hh> notation into bytes, so "AT<0d>" becomes "AT" followed by byte 0x0d; a '<'
// without a '>' three places later is copied as it stands.
std::string Decoded(const std::string& notation) {
  std::string bytes;
  for (std::size_t i = 0; i < notation.size(); ++i) {
    if (notation[i] == '<' && i + 3 < notation.size() && notation[i + 3] == '>') {
      bytes += static_cast<char>(std::stoi(notation.substr(i + 1, 2), nullptr, 16));
      i += 3;
    } else {
      bytes += notation[i];
    }
  }
  return bytes;
}

// Opens and closes on every call, so each write lands at the current end of the file; a failed
// open is skipped silently.
void Append(const char* name, const std::string& bytes) {
  const int file = ::open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (file < 0) return;
  if (::write(file, bytes.data(), bytes.size()) < 0) std::perror(name);
  ::close(file);
}

// Advances the absolute deadline rather than sleeping a relative span, so ticks do not drift with
// the work between them; 0.95 s plus 100 ms carries to 1 s and 50 ms. An interrupted sleep resumes
// unless stop was asked.
void SleepUntil(timespec& moment, long step_ns) {
  moment.tv_nsec += step_ns;
  moment.tv_sec += moment.tv_nsec / 1'000'000'000;
  moment.tv_nsec %= 1'000'000'000;
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &moment, nullptr) == EINTR) {
    if (stop_asked) return;
  }
}

long long Nanoseconds(const timespec& moment) {
  return moment.tv_sec * 1'000'000'000LL + moment.tv_nsec;
}

// lines and wire run in step: wire[i] is lines[i] with its text after the first comma decoded, and
// lines[i] is what the log records.
struct Port {
  int number = 0;
  int handle = -1;
  std::vector<std::string> lines;  // as written in the job
  std::vector<std::string> wire;   // as sent
};

void RunJob(const std::string& text, const std::map<int, std::string>& paths) {
  const std::vector<std::string> settings = Lines(ReadWhole("Tamarindinf.txt"));
  const long long interval_ns = std::max(std::stoll(settings.at(30)), 200LL) * 1'000'000;
  const int repeat = std::stoi(settings.at(31));
  std::map<int, Port> ports;
  // Keeps only lines that start with "COM", contain a comma and name a mapped port; the port
  // number is read right after "COM".
  for (const std::string& line : Lines(text)) {
    const std::size_t comma = line.find(',');
    if (line.rfind("COM", 0) != 0 || comma == std::string::npos) continue;
    const int number = std::atoi(line.c_str() + 3);
    if (!paths.contains(number)) continue;
    Port& port = ports[number];
    port.number = number;
    port.lines.push_back(line);
    port.wire.push_back(Decoded(line.substr(comma + 1)));
  }
  std::size_t steps = 0;
  for (auto& [number, port] : ports) {
    port.handle = ::open(paths.at(number).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios raw{};
    ::tcgetattr(port.handle, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(port.handle, TCSANOW, &raw);
    // steps is the longest port's line count; a port with fewer lines gets nothing written once
    // its lines run out.
    steps = std::max(steps, port.lines.size());
  }

  // Log form of each byte: printable ASCII as itself and anything else as <hh>, so CR shows as
  // "<0d>", the reverse of Decoded.
  std::array<std::string, 256> notation;
  for (int code = 0; code < 256; ++code) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "<%02x>", code);
    notation[static_cast<std::size_t>(code)] =
        code >= 0x20 && code < 0x7f ? std::string(1, static_cast<char>(code)) : escaped;
  }
  // sent[slot] points at the line written to that slot's port in the last step, or is null. Both
  // loops walk the map in ascending port order, so a slot always means the same port.
  std::vector<const std::string*> sent(ports.size(), nullptr);  // by slot, in port order
  std::string records;
  std::array<char, kReadAtMost> answer;
  std::size_t index = 0;
  int step = 0;
  int passes = 1;
  timespec tick{};
  ::clock_gettime(CLOCK_MONOTONIC, &tick);
  long long last_step = -1;
  while (!stop_asked) {
    SleepUntil(tick, kTickNs);
    // A step runs on the first tick more than interval_ns after the last one. With 200 ms and 100
    // ms ticks, steps come every 300 ms.
    if (last_step >= 0 && Nanoseconds(tick) - last_step <= interval_ns) continue;
    last_step = Nanoseconds(tick);
    records.clear();
    char stamp[16];
    const std::time_t now = std::time(nullptr);
    tm local{};
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", ::localtime_r(&now, &local));
    const std::string counters = "," + std::to_string(step) + "," + std::to_string(passes) + "\r\n";
    std::size_t slot = 0;
    for (auto& [number, port] : ports) {
      // The read is nonblocking, so with nothing waiting got is -1 and the record carries no
      // answer bytes.
      if (const std::string* line = sent[slot++]) {
        const ssize_t got = ::read(port.handle, answer.data(), answer.size());
        records += stamp;
        records += ',';
        records += *line;
        records += ',';
        for (ssize_t i = 0; i < got; ++i)
          records += notation[static_cast<unsigned char>(answer[i])];
        records += counters;
      }
    }
    if (!records.empty()) Append("RxDataLog.txt", records);
    // Runs after the reads, so the final step's answers are logged before stopping. A job runs
    // repeat + 1 passes: repeat 2 gives three.
    if (index == steps) {
      if (++passes > repeat + 1) break;
      index = 0;
      step = 0;
    }
    slot = 0;
    for (auto& [number, port] : ports) {
      sent[slot] = nullptr;
      if (index < port.lines.size()) {
        if (::write(port.handle, port.wire[index].data(), port.wire[index].size()) < 0) {
          std::perror("write");
        }
        sent[slot] = &port.lines[index];
      }
      ++slot;
    }
    ++index;
    ++step;
  }
  // Emptying TxData.txt keeps the next poll from running the same job again.
  for (auto& [number, port] : ports) ::close(port.handle);
  Append("RxDataLog.txt", "\r\n");
  ::close(::open("TxData.txt", O_WRONLY | O_TRUNC | O_CLOEXEC));
}

}  // namespace

int RunFloorLoop() {
  std::signal(SIGTERM, [](int) { stop_asked = 1; });
  std::map<int, std::string> paths;
  std::ifstream map("Tamarindports.txt");
  for (std::string line; std::getline(map, line);) {
    // Drops the CR of CR LF files. Only "COMn=path" lines with a non-empty path are kept, and a
    // later line for the same number replaces an earlier one.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equals = line.find('=');
    if (line.rfind("COM", 0) == 0 && equals != std::string::npos && equals + 1 < line.size()) {
      paths[std::atoi(line.c_str() + 3)] = line.substr(equals + 1);
    }
  }
  char date[16];
  const std::time_t now = std::time(nullptr);
  tm local{};
  std::strftime(date, sizeof date, "%y/%m/%d", ::localtime_r(&now, &local));
  Append("RxDataLog.txt", std::string("\r\n") + date + "\r\n");
  timespec poll{};
  ::clock_gettime(CLOCK_MONOTONIC, &poll);
  while (!stop_asked) {
    SleepUntil(poll, kPollNs);
    const std::string job = ReadWhole("TxData.txt");
    if (!job.empty()) {
      // Restarts the poll deadline after the job, so the next look is 3 s later rather than a run
      // of immediate catch-up polls.
      RunJob(job, paths);
      ::clock_gettime(CLOCK_MONOTONIC, &poll);
    }
  }
  return 0;
}

}  // namespace tamarind::bench
