// What the Windows test tools share: a JSON line for each case, and each case
// on a thread of its own in the COM apartment it asks for, so that the line
// can say in which state the code under test found and left the thread.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace quorvel {
namespace probe {

inline std::string hex(HRESULT status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(status)));
  return text;
}

// The thread's apartment as CoGetApartmentType tells it.
inline std::string apartmentOfThread() {
  APTTYPE type = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  const HRESULT status = CoGetApartmentType(&type, &qualifier);
  if (status == CO_E_NOTINITIALIZED) return "none";
  if (FAILED(status)) return "error " + hex(status);
  switch (type) {
    case APTTYPE_STA:
    case APTTYPE_MAINSTA:
      return "single-threaded";
    case APTTYPE_MTA:
      return "multithreaded";
    default:
      return "other " + std::to_string(static_cast<int>(type));
  }
}

// A JSON string of the text.
inline std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// The apartment a case sets up before the code under test runs: "none",
// "multithreaded" or "single-threaded". Entered when made; left by leave(),
// after the thread has been looked at.
class ApartmentSetup {
 public:
  explicit ApartmentSetup(const std::string& setup) {
    if (setup == "none") return;
    const HRESULT entered = CoInitializeEx(nullptr, setup == "multithreaded" ? COINIT_MULTITHREADED
                                                                            : COINIT_APARTMENTTHREADED);
    entered_ = SUCCEEDED(entered);
    status = hex(entered);
  }
  ApartmentSetup(const ApartmentSetup&) = delete;
  ApartmentSetup& operator=(const ApartmentSetup&) = delete;

  // Leaves the apartment if it was entered here, and gives the report's
  // key for the thread's state then; nothing otherwise.
  std::string leave() {
    if (!entered_) return "";
    CoUninitialize();
    entered_ = false;
    return ",\"afterOwnUninitialize\":" + quoted(apartmentOfThread());
  }

  // What CoInitializeEx returned, empty for "none".
  std::string status;

 private:
  bool entered_ = false;
};

// Prints the line a case gives, the case run on a new thread so that no COM
// state carries over from one case to the next.
template <typename Case>
void printFromOwnThread(Case&& run) {
  std::string line;
  std::thread worker([&] { line = run(); });
  worker.join();
  std::printf("%s\n", line.c_str());
}

}  // namespace probe
}  // namespace quorvel
