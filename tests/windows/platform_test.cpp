// The Windows platform layer's smaller services, through the real calls: error texts, the environment,
// the user's folders, threads with a stack size, files, and where the viewer's interpreter is sought.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/path_utf8.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/os_error.h"
#include "platform/shared_library.h"
#include "platform/thread.h"
#include "viewer/engine_python.h"
#include "windows/support/windows_test_support.h"

namespace tallowmere {
namespace {

using test_support::ScopedVariable;
using test_support::TempFolder;

TEST(OsErrorText, IsTheSystemsMessageThenTheCode) {
  // Wine's messages differ from Windows' ("File not found." for 2): what holds on both is the shape.
  for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_FILE_EXISTS, ERROR_BAD_FORMAT}) {
    const std::string text = os_error_text(code);
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    ASSERT_TRUE(text.ends_with(suffix)) << text;
    const std::string message = text.substr(0, text.size() - suffix.size());
    EXPECT_FALSE(message.empty()) << code;
    EXPECT_NE(message, "unknown error") << code;
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;
  }
  // A code with no system message falls back to the text "unknown error"; 0x2AAAAAAA is 715827882
  // in decimal, the number that must appear in the suffix.
  EXPECT_EQ(os_error_text(0x2AAAAAAA), "unknown error (os error 715827882)");
  // last_os_error_text reads the calling thread's last error, so setting it just before must give
  // the same text as formatting that code directly.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(last_os_error_text(), os_error_text(ERROR_ACCESS_DENIED));
}

TEST(SharedLibrary, LoadsALibraryAndFindsItsFunctions) {
  auto kernel = SharedLibrary::open("kernel32.dll", LibraryScope::own);
  ASSERT_TRUE(kernel) << kernel.error();
  // function<T> looks up a named export and casts it to the asked pointer type; calling it must
  // agree with the direct call, which shows the address is the real function.
  const auto current_process_id = kernel->function<DWORD (*)()>("GetCurrentProcessId");
  ASSERT_TRUE(current_process_id) << current_process_id.error();
  EXPECT_EQ(current_process_id.value()(), GetCurrentProcessId());
  // An export that does not exist is an error whose text is the formatted ERROR_PROC_NOT_FOUND, so
  // callers see the system's wording.
  const auto missing = kernel->function<void (*)()>("NoSuchFunction");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), os_error_text(ERROR_PROC_NOT_FOUND));

  const auto absent = SharedLibrary::open("tallowmere-no-such-library.dll", LibraryScope::own);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), os_error_text(ERROR_MOD_NOT_FOUND));
}

TEST(SharedLibrary, TheProgramFolderHoldsTheRunningProgram) {
  const auto folder = program_folder();
  ASSERT_TRUE(folder) << folder.error();
  // GetModuleFileNameW returns the count of characters it copied, so resizing to it trims the
  // unused tail of the large buffer.
  std::wstring program(32768, L'\0');
  program.resize(GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())));
  // Joining program_folder with the executable's file name must rebuild the full module path, so
  // the folder is exactly the running program's.
  EXPECT_EQ(*folder / std::filesystem::path(program).filename(), std::filesystem::path(program));
}

TEST(Environment, TextAndPathOfAVariable) {
  const wchar_t* name = L"TALLOWMERE_TEST_VARIABLE";
  struct Case {
    const wchar_t* value;  // nullptr: not set
    std::optional<std::string> text;
  };
  // Unset gives no text, while an empty value is set and gives an empty text; non-ASCII letters,
  // one outside the basic plane included, come back as UTF-8.
  const Case cases[] = {
      {nullptr, std::nullopt},
      {L"", ""},
      {L"caf\u00e9 \U0001F600", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      // An unpaired surrogate is not valid Unicode: no text, but the path keeps it.
      {L"a\xD800z", std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedVariable variable(name, c.value);
    EXPECT_EQ(environment_text("TALLOWMERE_TEST_VARIABLE"), c.text);
    const std::optional<std::filesystem::path> path = environment_path("TALLOWMERE_TEST_VARIABLE");
    // A path exists exactly when the variable is set, even when its value cannot become UTF-8
    // text, and its native wide form must equal the value unchanged.
    ASSERT_EQ(path.has_value(), c.value != nullptr);
    if (path) {
      EXPECT_EQ(path->native(), c.value);
    }
  }
}

TEST(Environment, UserProfileFolderIsUserprofile) {
  // Wine sets USERPROFILE itself, whatever the Unix environment says: set it on the Windows side.
  TempFolder profile(" pr\u00f6file");
  ScopedVariable variable(L"USERPROFILE", profile.path().c_str());
  EXPECT_EQ(user_profile_folder(), profile.path());
  // With USERPROFILE removed the result is nullopt, not some other folder.
  ScopedVariable unset(L"USERPROFILE", nullptr);
  EXPECT_EQ(user_profile_folder(), std::nullopt);
}

TEST(Environment, TemporaryFolderIsTheSystems) {
  const Result<std::filesystem::path> folder = temporary_folder();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_TRUE(std::filesystem::is_directory(*folder)) << folder->string();
  // The system takes it from TMP first.
  TempFolder other(" t\u00e9mp");
  // Pointing TMP at another folder must change the result to exactly that folder, spaces and
  // non-ASCII letters included.
  ScopedVariable variable(L"TMP", other.path().c_str());
  const Result<std::filesystem::path> changed = temporary_folder();
  ASSERT_TRUE(changed.ok()) << changed.error();
  EXPECT_EQ(*changed, other.path());
}

// Uses about this many bytes of stack, so that a smaller stack overflows.
int use_stack(int kilobytes) {
  // Each frame holds a 1 KiB volatile array that cannot be optimised away, and the addition after
  // the recursive call keeps it from being a tail call; so use_stack(6 * 1024) needs a little over
  // 6 MiB.
  volatile char block[1024];
  block[0] = static_cast<char>(kilobytes);
  return kilobytes == 0 ? block[0] : use_stack(kilobytes - 1) + block[0];
}

TEST(Thread, RunsTheBodyOnAThreadOfTheGivenStackSizeAndName) {
  // The body uses about 6 MiB of this 8 MiB, which only fits if the requested stack size took
  // effect.
  constexpr std::size_t STACK = 8 * 1024 * 1024;
  DWORD body_thread = 0;
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  std::wstring name;
  // run_on_thread_and_wait blocks until the body returns, so the captured locals are written
  // before the checks below read them, and the references stay valid throughout.
  run_on_thread_and_wait(STACK, "context thread", [&] {
    body_thread = GetCurrentThreadId();
    GetCurrentThreadStackLimits(&low, &high);
    // Far more than the 2 MiB that threads get by default.
    use_stack(6 * 1024);
    using GetThreadDescriptionCall = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // GetThreadDescription is looked up at run time rather than linked, so where it is absent the
    // name stays empty and only the last check fails.
    const auto address = reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription"));
    PWSTR description = nullptr;
    if (address != nullptr &&
        SUCCEEDED(reinterpret_cast<GetThreadDescriptionCall>(address)(GetCurrentThread(), &description))) {
      name = description;
      // The description is allocated by the system and is released with LocalFree once copied.
      LocalFree(description);
    }
  });
  EXPECT_NE(body_thread, 0u);
  EXPECT_NE(body_thread, GetCurrentThreadId());
  EXPECT_GE(high - low, STACK);
  EXPECT_EQ(name, L"context thread");
}

TEST(File, OpensForWritingAsAsked) {
  TempFolder folder(" f\u00eeles");
  const std::filesystem::path existing = folder.path() / path_from_utf8("d\u00e9j\u00e0.bin");
  std::ofstream(existing, std::ios::binary) << "old contents";
  struct Case {
    std::filesystem::path path;
    WriteMode mode;
    std::optional<int> error;  // the Win32 code of the failure
  };
  // create_new must refuse an existing file with ERROR_FILE_EXISTS, replace must overwrite one,
  // and a missing parent folder is an error, not created.
  const Case cases[] = {
      {folder.path() / path_from_utf8("n\u00e9w.exe"), WriteMode::create_new, std::nullopt},
      {existing, WriteMode::create_new, ERROR_FILE_EXISTS},
      {existing, WriteMode::replace, std::nullopt},
      {folder.path() / "missing" / "x.exe", WriteMode::replace, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    Result<UniqueFile> file = open_for_writing(c.path, c.mode);
    if (c.error) {
      ASSERT_FALSE(file.ok()) << c.path.string();
      EXPECT_EQ(file.error(), os_error_text(*c.error));
      continue;
    }
    ASSERT_TRUE(file.ok()) << file.error();
    // The bytes include a carriage return, a line feed and 0x1A, so reading them back unchanged
    // shows the stream writes without any text-mode translation.
    ASSERT_EQ(std::fwrite("MZ\r\n\x1A", 1, 5, file->get()), 5u);
    // close_file takes the file by value and its result is checked, since buffered bytes may only
    // fail to reach the disk at close.
    EXPECT_TRUE(close_file(std::move(file).value()).ok());
    std::ifstream in(c.path, std::ios::binary);
    // In the replace case only the five new bytes may remain, so the old contents must have been
    // truncated.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("MZ\r\n\x1A", 5));
  }
}

TEST(EnginePython, SoughtUnderUserprofileScriptsFirst) {
  TempFolder profile(" \u00fcser");
  ScopedVariable home(L"USERPROFILE", profile.path().c_str());
  ScopedVariable no_override(L"TALLOWMERE_VIEW_PYTHON", nullptr);
  const std::filesystem::path engine = profile.path() / ".tallowmere" / "engine";
  const std::filesystem::path scripts = engine / "Scripts" / "python.exe";
  const std::filesystem::path bin = engine / "bin" / "python";

  EXPECT_EQ(find_engine_python(user_profile_folder()), std::nullopt);
  std::filesystem::create_directories(bin.parent_path());
  std::ofstream(bin).put('\n');
  // With only bin/python present it is found; once Scripts/python.exe also exists, that one is
  // preferred.
  EXPECT_EQ(find_engine_python(user_profile_folder()), path_to_utf8(bin));
  std::filesystem::create_directories(scripts.parent_path());
  std::ofstream(scripts).put('\n');
  EXPECT_EQ(find_engine_python(user_profile_folder()), path_to_utf8(scripts));
  EXPECT_NE(path_to_utf8(scripts).find("\\.tallowmere\\engine\\Scripts\\python.exe"), std::string::npos);

  ScopedVariable override_python(L"TALLOWMERE_VIEW_PYTHON", L"C:\\Python312\\python.exe");
  // TALLOWMERE_VIEW_PYTHON takes precedence over both files and is returned as given.
  EXPECT_EQ(find_engine_python(user_profile_folder()), "C:\\Python312\\python.exe");
}

}  // namespace
}  // namespace tallowmere
