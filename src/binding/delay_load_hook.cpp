// Windows only. The module's Node-API imports name "node.exe" and are
// delay-loaded; the loader would look for a file of that name. This hook
// answers that request with the executable that hosts the module, so the
// module works under a host of any file name that exports Node-API.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <delayimp.h>

namespace {

// ASCII case folding only: module names are compared as the loader spells
// them, independent of the thread's locale.
bool equalsIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a;
    char y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

FARPROC WINAPI notifyHook(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) {
    return nullptr;
  }
  if (!equalsIgnoringCase(info->szDll, "node.exe")) return nullptr;
  return reinterpret_cast<FARPROC>(GetModuleHandleA(nullptr));
}

}  // namespace

// Replaces the runtime's default (null) hook; delayimp.h gives it C linkage.
PfnDliHook __pfnDliNotifyHook2 = notifyHook;
