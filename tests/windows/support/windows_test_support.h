#pragma once

// Helpers of the Windows tests: the folder of the test programs and their fixtures, throw-away folders,
// variables set for one test, and fixture children.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/path_utf8.h"
#include "platform/child_process.h"
#include "platform/shared_library.h"
#include "support/child_output.h"

namespace tallowmere::test_support {

// A fixture program, which the build puts beside the running test program.
inline std::filesystem::path fixture_program(const std::string& name) {
  return tallowmere::program_folder().value() / (name + ".exe");
}

// A fresh folder under the system's temporary folder, removed with everything in it when dropped. The
// name may carry a suffix (spaces, non-ASCII letters) to test paths with them.
class TempFolder {
 public:
  explicit TempFolder(const std::string& suffix = "") {
    static std::atomic<unsigned> serial{0};
    const std::string name = "tallowmere-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(serial.fetch_add(1)) + suffix;
    m_path = std::filesystem::temp_directory_path() / path_from_utf8(name);
    std::filesystem::create_directories(m_path);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Sets a variable of this process (a null value unsets it) and puts back what it was when dropped.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : m_name(name) {
    std::wstring old(32768, L'\0');
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size()));
    if (length > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) m_old = old.substr(0, length);
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { SetEnvironmentVariableW(m_name.c_str(), m_old ? m_old->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::wstring m_name;
  std::optional<std::wstring> m_old;
};

// Ends a fixture child when the test is over, whatever happened: under Wine every process a test starts
// holds the test's Unix output open, and CTest waits until they have all let go of it.
struct ChildEnder {
  void operator()(ChildProcess* child) const {
    (void)child->terminate();
    (void)child->wait();
    delete child;
  }
};
using FixtureChild = std::unique_ptr<ChildProcess, ChildEnder>;

// Starts a fixture program of the test folder with these arguments; null (and a failed test) when it
// cannot be started.
inline FixtureChild start_fixture(const std::string& name, std::vector<std::string> arguments,
                                  std::optional<EnvironmentVariable> added = std::nullopt) {
  const ChildCommand command{path_to_utf8(fixture_program(name)), std::move(arguments), std::move(added)};
  Result<ChildProcess> child = ChildProcess::start(command);
  // Wine now and then fails to start a process on a busy machine with an internal error (1359), which
  // Windows does not give for a program that exists: the start is tried once more then.
  if (!child && child.error().ends_with("(os error 1359)")) child = ChildProcess::start(command);
  if (!child) {
    ADD_FAILURE() << name << ": " << child.error();
    return nullptr;
  }
  return FixtureChild(new ChildProcess(std::move(child).value()));
}

// The lines of a text, each without its line feed.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace tallowmere::test_support
