// Test tool for the Wine run: lets the Windows node.exe run a program of the
// Linux machine underneath (admesh), which the script tests call.
//
// Node cannot start a Unix program under Wine itself: Wine starts it without
// a process handle, and libuv aborts. This Windows program is built under
// the Unix program's name and started in its place. It writes a small shell
// script that runs the program with the arguments (file paths turned into
// Unix paths) and records output and exit status in files, starts it with
// /bin/sh, waits for the status file, and hands output and status on as its
// own. Only for Wine: it needs Wine's wine_get_unix_file_name.
//
// The program to run is the Unix path in QUORVEL_UNIX_TOOL_<name>, <name>
// being this executable's base name (admesh.exe -> QUORVEL_UNIX_TOOL_admesh).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using UnixNameFn = char*(CDECL*)(LPCWSTR);

std::wstring widen(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  return out;
}

std::string narrow(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// The Unix path of a Windows path, or empty.
std::string unixPath(UnixNameFn toUnix, const std::wstring& path) {
  char* name = toUnix(path.c_str());
  if (name == nullptr) return {};
  std::string out(name);
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool readFile(const std::wstring& path, std::string& out) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (f == nullptr) return false;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, got);
  std::fclose(f);
  return true;
}

int fail(const char* what) {
  std::fprintf(stderr, "unix tool shim: %s\n", what);
  return 127;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const auto toUnix = reinterpret_cast<UnixNameFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (toUnix == nullptr) return fail("not running under Wine");

  // The tool's name from this executable's own file name.
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring base(self);
  base = base.substr(base.find_last_of(L"\\/") + 1);
  base = base.substr(0, base.find_last_of(L'.'));
  const std::wstring variable = L"QUORVEL_UNIX_TOOL_" + base;
  const wchar_t* program = _wgetenv(variable.c_str());
  if (program == nullptr || *program == L'\0') return fail("no QUORVEL_UNIX_TOOL_<name> set");

  // A private folder for the script, the output and the status.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + L"unix-tool-" + std::to_wstring(GetCurrentProcessId()) +
                           L"-" + std::to_wstring(GetTickCount64());
  if (!CreateDirectoryW(dir.c_str(), nullptr)) return fail("cannot create its folder");
  const std::string unixDir = unixPath(toUnix, dir);
  if (unixDir.empty()) return fail("no Unix path for its folder");

  // The program is named by its Unix path; arguments naming existing files
  // or folders become Unix paths, the others pass as they are.
  std::string command = shellQuoted(narrow(program));
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg(argv[i]);
    std::string word;
    if (GetFileAttributesW(arg.c_str()) != INVALID_FILE_ATTRIBUTES) word = unixPath(toUnix, arg);
    if (word.empty()) word = narrow(arg.c_str());
    command += " " + shellQuoted(word);
  }
  const std::string script = command + " </dev/null >" + shellQuoted(unixDir + "/out") + " 2>" +
                             shellQuoted(unixDir + "/err") + "\necho $? >" + shellQuoted(unixDir + "/status.tmp") +
                             " && mv " + shellQuoted(unixDir + "/status.tmp") + " " +
                             shellQuoted(unixDir + "/status") + "\n";
  const std::wstring scriptPath = dir + L"\\run.sh";
  if (FILE* f = _wfopen(scriptPath.c_str(), L"wb")) {
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);
  } else {
    return fail("cannot write its script");
  }

  // Wine runs a Unix executable by fork and exec, without a handle to wait
  // on; the status file says when it is done.
  std::wstring line = L"/bin/sh \"" + widen((unixDir + "/run.sh").c_str()) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return fail("cannot start /bin/sh");
  }
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  if (process.hThread != nullptr) CloseHandle(process.hThread);

  std::string status;
  const ULONGLONG deadline = GetTickCount64() + 600000;
  while (!readFile(dir + L"\\status", status)) {
    if (GetTickCount64() > deadline) return fail("the Unix program did not finish in 10 minutes");
    Sleep(20);
  }
  std::string out;
  std::string err;
  readFile(dir + L"\\out", out);
  readFile(dir + L"\\err", err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  for (const wchar_t* name : {L"\\run.sh", L"\\out", L"\\err", L"\\status"}) DeleteFileW((dir + name).c_str());
  RemoveDirectoryW(dir.c_str());
  return std::atoi(status.c_str());
}
