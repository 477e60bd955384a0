/*
 * Provides the helpers shared by the updater tests. There is a base64 encoder, a conversion to
 * bytes, and shell commands that drive the minisign tool to make keys and signatures. A zip
 * builder writes through libarchive into a string, and a fixture HTTPS server runs as a python3
 * child process. MinisignKey generates its key pair in the constructor, and each sign call
 * replaces the file's .minisig before returning its base64. FixtureServer forks the script, reads
 * the two ports it prints on its first line, then points SSL_CERT_FILE at ca.pem in the server's
 * folder.
 */
#include "unit/update/update_test_support.h"

#include "update/semantic_version.h"

#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tallowmere::test_support {

// Standard base64 with "=" padding: every three bytes become four symbols. Five bytes, for
// example, give one full group plus two left over, which become three symbols and one "=". Empty
// input gives an empty string.
std::string base64_encode(const std::string& bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Writing i + 2 < size instead of size - 2 avoids unsigned underflow when the input has fewer
  // than three bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v =
        (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += {ALPHABET[v >> 18], ALPHABET[(v >> 12) & 63], ALPHABET[(v >> 6) & 63], ALPHABET[v & 63]};
  }
  if (bytes.size() - i == 1) {
    const unsigned v = (unsigned char)bytes[i] << 16;
    out += {ALPHABET[v >> 18], ALPHABET[(v >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {ALPHABET[v >> 18], ALPHABET[(v >> 12) & 63], ALPHABET[(v >> 6) & 63], '='};
  }
  return out;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

// True only when the shell reports a zero status.
bool run_command(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

// Wraps the text in single quotes. Each embedded quote becomes '\'' (close the quote, an escaped
// quote, reopen), so it's turns into 'it'\''s'.
static std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

MinisignKey::MinisignKey(const std::filesystem::path& folder)
    : m_public(folder / "key.pub"), m_secret(folder / "key.sec") {
  // -G generates a key pair, -W leaves the secret key without a password and -f overwrites
  // existing files. Output is discarded, and only the exit status counts.
  if (!run_command("minisign -G -W -f -p " + shell_quote(m_public.string()) + " -s " +
                   shell_quote(m_secret.string()) + " >/dev/null 2>&1")) {
    throw std::runtime_error("minisign -G failed");
  }
}

std::string MinisignKey::pubkey_setting() const {
  return base64_encode(read_file(m_public));
}

std::string MinisignKey::sign(const std::filesystem::path& file, const std::string& trusted_comment,
                              bool legacy) const {
  const std::filesystem::path signature = file.string() + ".minisig";
  // Removing the old signature first means the file read after signing can only be the one this
  // call wrote.
  std::filesystem::remove(signature);
  // -l asks for a legacy signature and -t sets the trusted comment. Standard input comes from
  // /dev/null so the command cannot wait on terminal input.
  if (!run_command("minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                   shell_quote(m_secret.string()) + " -m " + shell_quote(file.string()) + " -t " +
                   shell_quote(trusted_comment) + " </dev/null >/dev/null 2>&1")) {
    throw std::runtime_error("minisign -S failed");
  }
  return base64_encode(read_file(signature));
}

namespace {
// libarchive write callback: appends each block to the string given as client data, and returns
// the full size to report a complete write.
la_ssize_t append_to_string(archive*, void* user, const void* data, std::size_t size) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}
}  // namespace

// A path with "->" makes a symlink from the part before it to the part after it, for example
// "run->bin/run". A trailing "/" makes a directory. Anything else is a regular file with mode 0755
// holding its contents.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string bytes;
  archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  // &bytes becomes the client data passed to append_to_string. No open or close callbacks are
  // needed for a string.
  archive_write_open(writer, &bytes, nullptr, append_to_string, nullptr);
  for (const auto& [path, contents] : entries) {
    archive_entry* entry = archive_entry_new();
    const std::size_t arrow = path.find("->");
    if (arrow != std::string::npos) {
      archive_entry_set_pathname(entry, path.substr(0, arrow).c_str());
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, path.substr(arrow + 2).c_str());
      archive_entry_set_perm(entry, 0777);
      archive_write_header(writer, entry);
    } else if (!path.empty() && path.back() == '/') {
      archive_entry_set_pathname(entry, path.c_str());
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
      archive_write_header(writer, entry);
    } else {
      archive_entry_set_pathname(entry, path.c_str());
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0755);
      // The size must be set before the header, since the entry's data length is fixed by it.
      archive_entry_set_size(entry, static_cast<la_int64_t>(contents.size()));
      archive_write_header(writer, entry);
      archive_write_data(writer, contents.data(), contents.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return bytes;
}

FixtureServer::FixtureServer() {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  const std::string script = std::string(TALLOWMERE_SOURCE_DIR) + "/tests/fixtures/update/update_server.py";
  const std::string folder = m_folder.path().string();
  m_pid = fork();
  if (m_pid == 0) {
    // The child's stdout goes to the pipe, so the parent can read the ports the script prints.
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execlp("python3", "python3", script.c_str(), folder.c_str(), static_cast<char*>(nullptr));
    // Reached only if exec fails. _exit skips the exit handlers the forked child shares with the
    // test process.
    _exit(127);
  }
  // The parent closes its copy of the write end, so read sees end of file if the child dies before
  // printing.
  close(pipe_fds[1]);
  std::string line;
  char c = 0;
  // Reads one byte at a time up to the first newline, so nothing past the port line is consumed.
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n')
    line += c;
  close(pipe_fds[0]);
  std::istringstream ports(line);
  ports >> m_port >> m_proxy_port;
  // Extraction that fails on an empty or non-numeric line stores 0, so the zero check turns a
  // server that never printed its ports into an exception.
  if (m_port == 0 || m_proxy_port == 0) throw std::runtime_error("the fixture update server did not start");
  // The variable is set for the whole process, so every later HTTPS request in the test run uses
  // this CA file.
  setenv("SSL_CERT_FILE", (m_folder.path() / "ca.pem").c_str(), 1);
  // GLib takes proxies from the environment except in a GNOME session, whose own settings then rule.
  unsetenv("XDG_CURRENT_DESKTOP");
}

FixtureServer::~FixtureServer() {
  // A pid of 0 or -1 means no child was started. Otherwise waitpid reaps the killed child so it
  // does not linger.
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
}

// Always uses the first port. Given "/latest.json" it returns the server's base URL followed by
// that path.
std::string FixtureServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

// The script writes this log into the server's folder; it is read fresh on each call.
std::string FixtureServer::request_log() const {
  return read_file(m_folder.path() / "requests.log");
}

std::string FixtureServer::proxy_log() const {
  return read_file(m_folder.path() / "proxy.log");
}

// Fixed values for a Windows x86_64 NSIS install at version 0.1.6. They match the "windows-x86_64"
// platform keys and the 0.1.6 baseline used in the manifest and version tests.
UpdaterFixedValues windows_fixed_values(std::vector<std::string> arguments) {
  UpdaterFixedValues fixed;
  fixed.current_version = *parse_semantic_version("0.1.6");
  fixed.app_name = "tallowmere";
  fixed.os_word = "windows";
  fixed.arch_word = "x86_64";
  fixed.installer_kind = "nsis";
  fixed.program_arguments = std::move(arguments);
  return fixed;
}

}  // namespace tallowmere::test_support
