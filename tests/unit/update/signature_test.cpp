/*
 * Checks verify_release_signature against real minisign signatures over one release file. The
 * suite fixture creates, once, a temporary folder, two key pairs and the release file. The second
 * key pair goes into an "other" subfolder so its key files do not overwrite the first. Each test
 * signs the file with chosen trusted comments and passes the base64 of the .minisig text together
 * with the base64 public key. The tests cover which key, file bytes and comment are accepted, how
 * a version named in the trusted comment is matched against the announced one, and the error text
 * for keys and signatures that cannot be decoded.
 */
#include <gtest/gtest.h>

#include "unit/update/update_test_support.h"
#include "update/release_verification.h"

namespace tallowmere {
namespace {

using test_support::bytes_of;

// Releases signed by the minisign tool with throw-away keys, made once for the suite.
class ReleaseSignature : public ::testing::Test {
 protected:
  // Runs once before the first test. The "other" folder must exist before the second key pair is
  // generated into it.
  static void SetUpTestSuite() {
    s_folder = new test_support::TempFolder();
    std::filesystem::create_directories(s_folder->path() / "other");
    s_key = new test_support::MinisignKey(s_folder->path());
    s_other_key = new test_support::MinisignKey(s_folder->path() / "other");
    s_release = s_folder->path() / "release.zip";
    test_support::write_file(s_release, "release bytes\n");
  }
  // Deletes in reverse order of creation, so the folder goes last, after the keys made inside it.
  static void TearDownTestSuite() {
    delete s_other_key;
    delete s_key;
    delete s_folder;
  }

  // Suite-wide state lives in static pointers because it must outlive each test object; they stay
  // null until SetUpTestSuite runs.
  static inline test_support::TempFolder* s_folder = nullptr;
  static inline test_support::MinisignKey* s_key = nullptr;
  static inline test_support::MinisignKey* s_other_key = nullptr;
  static inline std::filesystem::path s_release;
};

TEST_F(ReleaseSignature, AcceptsOnlyTheRightKeyFileAndComment) {
  const std::string file = test_support::read_file(s_release);
  // Every sign call rewrites the same release.zip.minisig, so each result must be kept as a string
  // before the next call.
  const std::string prehashed = s_key->sign(s_release, "timestamp:1\tfile:release.zip");
  // The legacy flag makes minisign sign the file bytes directly rather than their hash; both forms
  // must verify.
  const std::string legacy = s_key->sign(s_release, "timestamp:1\tfile:release.zip", /*legacy=*/true);
  const std::string other = s_other_key->sign(s_release, "timestamp:1");
  const std::string decoded = test_support::read_file(s_release.string() + ".minisig");

  // The trusted comment changed after signing: the global signature no longer covers it.
  std::string tampered_comment = s_key->sign(s_release, "timestamp:1");
  {
    std::string sig = test_support::read_file(s_release.string() + ".minisig");
    // 11 is the length of "timestamp:1", so only that text is swapped for text of the same length,
    // and the layout of the file stays valid.
    sig.replace(sig.find("timestamp:1"), 11, "timestamp:2");
    tampered_comment = test_support::base64_encode(sig);
  }
  const struct {
    const char* name;
    std::string signature;
    std::string file;
    const char* error;  // nullptr: verifies
  } cases[] = {
      {"prehashed", prehashed, file, nullptr},
      {"legacy", legacy, file, nullptr},
      {"other key", other, file, "The signature was created with a different key than the one provided"},
      {"tampered file", prehashed, file + "x", "The signature verification failed"},
      {"tampered legacy file", legacy, "Release bytes\n", "The signature verification failed"},
      {"tampered comment", tampered_comment, file, "The signature verification failed"},
      {"not base64", "c2ln\n", file, "Invalid symbol 10, offset 4."},
      {"two lines only", test_support::base64_encode("untrusted comment: x\nRWQ=\n"), file,
       "Invalid encoding in minisign data"},
  };
  // Every case uses s_key's public key, announced version "0.2.0" and no version requirement.
  // Comments that name no version therefore pass, and only the key, the bytes and the comment
  // decide. The "not base64" case fails at the newline after four symbols.
  for (const auto& c : cases) {
    const Status status =
        verify_release_signature(s_key->pubkey_setting(), c.signature, bytes_of(c.file), "0.2.0", false);
    if (c.error == nullptr) {
      EXPECT_TRUE(status.ok()) << c.name << ": " << status.error();
    } else {
      ASSERT_FALSE(status.ok()) << c.name;
      EXPECT_EQ(status.error(), c.error) << c.name;
    }
  }
}

// The signed version comes from the "version:" field of the trusted comment. A leading "v" is
// accepted there. Build metadata must match, so "0.2.0+b1" against "0.2.0" is refused. A
// non-semantic "nightly" passes when it equals the announced text. A comment without a version
// passes unless the caller requires one.
TEST_F(ReleaseSignature, ChecksTheSignedVersion) {
  const std::string file = test_support::read_file(s_release);
  const struct {
    const char* comment;
    const char* release_version;
    bool require_signed_version;
    const char* error;  // nullptr: verifies
  } cases[] = {
      {"timestamp:1\tversion:0.2.0", "0.2.0", false, nullptr},
      {"timestamp:1\tversion:v0.2.0", "0.2.0", false, nullptr},
      {"timestamp:1\tversion:0.2.0", "0.2.1", false,
       "The update was signed for version 0.2.0 but the update endpoint announced version 0.2.1. The "
       "endpoint "
       "response may have been tampered with to force installing a different release."},
      {"timestamp:1\tversion:0.2.0+b1", "0.2.0", false,
       "The update was signed for version 0.2.0+b1 but the update endpoint announced version 0.2.0. The "
       "endpoint "
       "response may have been tampered with to force installing a different release."},
      {"timestamp:1\tversion:nightly", "nightly", false, nullptr},
      {"timestamp:1", "0.2.0", false, nullptr},
      {"timestamp:1", "0.2.0", true,
       "The signature does not name the version it was made for, and the update requires it"},
  };
  for (const auto& c : cases) {
    // Each case signs again because the trusted comment is part of what the signature covers.
    const std::string signature = s_key->sign(s_release, c.comment);
    const Status status = verify_release_signature(s_key->pubkey_setting(), signature, bytes_of(file),
                                                   c.release_version, c.require_signed_version);
    if (c.error == nullptr) {
      EXPECT_TRUE(status.ok()) << c.comment << ": " << status.error();
    } else {
      ASSERT_FALSE(status.ok()) << c.comment;
      EXPECT_EQ(status.error(), c.error) << c.comment;
    }
  }
}

TEST_F(ReleaseSignature, RefusesUndecodableKeysAndSignatures) {
  const std::string file = test_support::read_file(s_release);
  const std::string good = s_key->sign(s_release, "timestamp:1");
  const std::string signature_file = test_support::read_file(s_release.string() + ".minisig");
  const std::string key_file = test_support::read_file(s_folder->path() / "key.pub");
  // The bytes \xff\xfe cannot occur in UTF-8, so the decoded signature text is not valid UTF-8.
  std::string not_utf8 = test_support::base64_encode("untrusted comment: \xff\xfe\n");
  std::string unknown_algorithm = signature_file;
  {
    // Index just past the first newline, that is, the start of the base64 signature line.
    const std::size_t line = unknown_algorithm.find('\n') + 1;
    // The second symbol carries the low bits of "E" and the high bits of "D": "X" keeps the "E" only.
    unknown_algorithm[line + 1] = 'X';
  }
  const struct {
    const char* name;
    std::string key;
    std::string signature;
    const char* error;
  } cases[] = {
      {"key not base64", "!", good, "Invalid symbol 33, offset 0."},
      {"key one line", test_support::base64_encode(key_file.substr(0, key_file.find('\n') + 1)), good,
       "Invalid encoding in minisign data"},
      {"signature not UTF-8", test_support::base64_encode(key_file), not_utf8, nullptr},
      {"unknown algorithm", test_support::base64_encode(key_file),
       test_support::base64_encode(unknown_algorithm),
       "This signature algorithm is not supported by this implementation"},
  };
  for (const auto& c : cases) {
    const Status status = verify_release_signature(c.key, c.signature, bytes_of(file), "0.2.0", false);
    ASSERT_FALSE(status.ok()) << c.name;
    // A null error means only the refusal is checked in the loop; the full message for the
    // non-UTF-8 case is compared after it.
    if (c.error != nullptr) {
      EXPECT_EQ(status.error(), c.error) << c.name;
    }
  }
  // The message quotes the signature string exactly as it was given, so the expected text is built
  // from not_utf8 itself.
  const Status not_text = verify_release_signature(test_support::base64_encode(key_file), not_utf8,
                                                   bytes_of(file), "0.2.0", false);
  EXPECT_EQ(not_text.error(),
            "The signature " + not_utf8 +
                " could not be decoded, please check if it is a valid base64 string. The signature "
                "must be the contents of the `.sig` file made by the packaging tool, as a string.");
}

}  // namespace
}  // namespace tallowmere
