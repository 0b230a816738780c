// Measuring one call in a forked child of its own, for the picture bombs'
// memory tests and their benchmark: the call's outcome in words, how far the
// child's peak resident memory rose during it, and its time. Linux only
// (/proc). Also the base64 text that generateSTL's path takes.
#pragma once

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {
namespace measure {

inline long peakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// The child starts with its parent's memory: the free heap it inherits goes
// back to the system, and the peak is started afresh from what is left, so
// that the rise measured is the call's own.
inline long freshPeakKb() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return peakKb();
}

struct Measured {
  std::string outcome;  // what `call` returned, or the message it threw
  long grownKb = -1;
  double seconds = 0;
};

// `call` in a forked child; a child that dies gives "(child died: status)".
inline Measured inChild(const std::function<std::string()>& call) {
  int ends[2];
  if (pipe(ends) != 0) return {"(no pipe)"};
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    const long before = freshPeakKb();
    const auto start = std::chrono::steady_clock::now();
    std::string outcome;
    try {
      outcome = call();
    } catch (const std::exception& error) {
      outcome = error.what();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string report = std::to_string(peakKb() - before) + " " + std::to_string(seconds) + "\n" + outcome;
    const ssize_t written = write(ends[1], report.data(), report.size());
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  close(ends[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(n));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const size_t newline = report.find('\n');
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || newline == std::string::npos) {
    return {"(child died: " + std::to_string(status) + ")"};
  }
  Measured m;
  std::sscanf(report.c_str(), "%ld %lf", &m.grownKb, &m.seconds);
  m.outcome = report.substr(newline + 1);
  return m;
}

inline std::string base64(const std::vector<uint8_t>& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t v = uint32_t{bytes[i]} << 16 | (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0) |
                       (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    text += kAlphabet[v >> 18];
    text += kAlphabet[(v >> 12) & 63];
    text += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return text;
}

}  // namespace measure
}  // namespace quorvel
