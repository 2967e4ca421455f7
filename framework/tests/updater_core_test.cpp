// The updater's GTK-free parts: version precedence, the update manifest, minisign
// signatures made by Debian's minisign tool, package installation, and the restart.
#include "latest_json.h"
#include "minisign.h"
#include "relaunch.h"
#include "semver.h"
#include "update_install.h"
#include "updater_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace core = framework::core;
namespace ms = framework::core::minisign;
using namespace updater_test;

namespace {

// --- versions ---

int sign_of(int v) {
  // Reduces a comparison result to -1, 0 or 1, so the table below depends only on its sign. For v
  // = 7 this is 1 - 0 = 1, for v = -3 it is 0 - 1 = -1.
  return (v > 0) - (v < 0);
}

// Each pair is compared in both directions, so a comparison that gets one order right but is not
// antisymmetric still fails.
TEST(Semver, PrecedenceFollowsTheSemverRules) {
  struct Case {
    const char* a;
    const char* b;
    // The sign of a against b: 1 when a is the newer version, 0 when neither precedes the other.
    int expected;
  };
  // The pair of long numeric pre-releases has 20 and 21 digits, more than 64 bits can hold. They
  // must still compare as numbers: by text, the one starting with 1 would come before the one
  // starting with 9.
  const std::vector<Case> cases = {
      {"1.0.4", "1.0.3", 1},
      {"1.0.3", "1.0.3", 0},
      {"1.0.10", "1.0.9", 1}, // numbers, not text
      {"1.10.0", "1.9.99", 1},
      {"2.0.0", "1.99.99", 1},
      {"1.0.3-rc.1", "1.0.3", -1}, // a pre-release is below its release
      {"1.0.4-rc.1", "1.0.3", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1}, // numeric below alphanumeric
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta", "1.0.0-beta.2", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-RC.1", "1.0.0-rc.1", -1}, // ASCII order
      {"1.0.0-1", "1.0.0-1a", -1},      // "1a" is alphanumeric
      {"1.0.0-999", "1.0.0--a", -1},    // numeric below alphanumeric, whatever ASCII says
      {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000", -1},
      {"1.0.3+build.7", "1.0.3+build.8", 0}, // build metadata does not count
      {"v1.0.4", "1.0.4", 0},
  };
  for (const auto& c : cases) {
    auto a = core::parse_version(c.a);
    auto b = core::parse_version(c.b);
    // A failed parse has no value to compare, so the test stops here before value() is called.
    ASSERT_TRUE(a.ok()) << c.a << ": " << a.error();
    ASSERT_TRUE(b.ok()) << c.b << ": " << b.error();
    EXPECT_EQ(sign_of(core::compare_versions(a.value(), b.value())), c.expected)
        << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign; for an expected 0 the negation is 0 again.
    EXPECT_EQ(sign_of(core::compare_versions(b.value(), a.value())), -c.expected)
        << c.b << " vs " << c.a;
  }
}

// The refused forms cover too few or too many numbers, leading zeros, empty identifiers between or
// after separators, characters outside the allowed set, surrounding spaces and a doubled v. The
// 20-digit major number is refused here, although the table above accepts a pre-release identifier
// of that length.
TEST(Semver, RefusesMalformedVersions) {
  for (const char* text : {"", "1", "1.0", "1.0.3.4", "01.0.3", "1.00.3", "1.0.3-", "1.0.3+",
                           "1.0.3-rc..1", "1.0.3-01", "1.0.3-rc_1", "1.0.3+b..1", "a.b.c", "1.0.-3",
                           " 1.0.3", "1.0.3 ", "vv1.0.3", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(core::parse_version(text).ok()) << "'" << text << "'";
  }
}

// text() drops the leading v but keeps the pre-release and the build metadata, while pre holds the
// pre-release split at its dots. Code that compares text() therefore sees a difference in build
// metadata that compare_versions ignores.
TEST(Semver, TextIsCanonical) {
  auto v = core::parse_version("v2.3.4-rc.1+exp.sha");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v.value().text(), "2.3.4-rc.1+exp.sha");
  EXPECT_EQ(v.value().pre, (std::vector<std::string>{"rc", "1"}));
}

// --- latest.json ---

TEST(LatestJson, ReadsTheReleaseAndThePackageOfThisPlatform) {
  // In a raw string the backslash and n stay two characters, so it is the JSON parser that turns
  // them into the line feeds expected in notes below.
  const std::string text =
      R"({"version":"1.0.4","notes":"- A\n- B","pub_date":"2025-05-01T12:00:00Z",
    "platforms":{"linux-x86_64":{"url":"https://example.invalid/a.deb","signature":"c2ln"},
                 "windows-x86_64":{"url":"https://example.invalid/a.msi","signature":"eA=="}}})";
  // The manifest has no entry for the deb form, so the lookup has to settle for the general
  // linux-x86_64 entry.
  auto r = core::parse_latest_json(text, core::platform_keys("x86_64", "deb"));
  ASSERT_TRUE(r.ok()) << r.error();
  const auto& rel = r.value();
  EXPECT_EQ(rel.version.text(), "1.0.4");
  EXPECT_EQ(rel.notes, "- A\n- B");
  EXPECT_EQ(rel.pub_date, std::optional<std::string>("2025-05-01T12:00:00Z"));
  EXPECT_EQ(rel.package.platform, "linux-x86_64");
  EXPECT_EQ(rel.package.url, "https://example.invalid/a.deb");
  EXPECT_EQ(rel.package.signature, "c2ln");
  // raw keeps the whole document, including the entries for other platforms that the parsed fields
  // leave out.
  EXPECT_EQ(rel.raw, framework::Json::parse(text));
}

// An entry for the installed form wins over the general entry of the architecture. On x86_64 a deb
// copy gets linux-x86_64-deb, while an appimage copy finds no entry of its own and falls back to
// linux-x86_64. An aarch64 copy falls back to linux-aarch64 and never to another architecture.
TEST(LatestJson, PrefersThePackageOfTheInstalledForm) {
  const std::string text = R"({"version":"1.0.4","platforms":{
    "linux-x86_64":{"url":"https://h/generic","signature":"s"},
    "linux-x86_64-deb":{"url":"https://h/deb","signature":"s"},
    "linux-aarch64":{"url":"https://h/arm","signature":"s"}}})";
  struct Case {
    const char* arch;
    const char* form;
    const char* url;
  };
  for (const Case& c : std::vector<Case>{{"x86_64", "deb", "https://h/deb"},
                                         {"x86_64", "appimage", "https://h/generic"},
                                         {"aarch64", "deb", "https://h/arm"}}) {
    auto r = core::parse_latest_json(text, core::platform_keys(c.arch, c.form));
    ASSERT_TRUE(r.ok()) << c.arch << "/" << c.form << ": " << r.error();
    EXPECT_EQ(r.value().package.url, c.url) << c.arch << "/" << c.form;
  }
}

// A missing field and an explicit null must give the same result: empty notes and no date. The
// inputs also show that the manifest parser itself accepts a plain http package URL, and the first
// one that it accepts a version with a leading v.
TEST(LatestJson, OptionalFieldsMayBeAbsentOrNull) {
  for (const char* text :
       {R"({"version":"v1.0.4","platforms":{"linux-x86_64":{"url":"http://h/p","signature":"s"}}})",
        R"({"version":"1.0.4","notes":null,"pub_date":null,
            "platforms":{"linux-x86_64":{"url":"http://h/p","signature":"s"}}})"}) {
    auto r = core::parse_latest_json(text, core::platform_keys("x86_64", "deb"));
    ASSERT_TRUE(r.ok()) << text << ": " << r.error();
    EXPECT_EQ(r.value().version.text(), "1.0.4");
    EXPECT_EQ(r.value().notes, "");
    EXPECT_FALSE(r.value().pub_date);
  }
}

TEST(LatestJson, RefusesManifestsItCannotUse) {
  // A valid platforms member, spliced into the cases about other fields so that the field under
  // test is the only thing wrong with the manifest.
  const std::string pkg = R"("platforms":{"linux-x86_64":{"url":"https://h/p","signature":"s"}})";
  // The manifest text, then a part that its error message must contain.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{", "not JSON"},
      {"[]", "expected an object"},
      {"{" + pkg + "}", "`version` must be a string"},
      {R"({"version":104,)" + pkg + "}", "`version` must be a string"},
      {R"({"version":"1.0",)" + pkg + "}", "invalid version `1.0`"},
      {R"({"version":"1.0.4","notes":7,)" + pkg + "}", "`notes` must be a string"},
      {R"({"version":"1.0.4","pub_date":1,)" + pkg + "}", "`pub_date` must be a string"},
      {R"({"version":"1.0.4"})", "`platforms` must be an object"},
      {R"({"version":"1.0.4","platforms":[]})", "`platforms` must be an object"},
      {R"({"version":"1.0.4","platforms":{"darwin-x86_64":{"url":"https://h/p","signature":"s"}}})",
       "no package for the platform `linux-x86_64`"},
      {R"({"version":"1.0.4","platforms":{"linux-x86_64":"https://h/p"}})", "must be an object"},
      {R"({"version":"1.0.4","platforms":{"linux-x86_64":{"signature":"s"}}})", "http(s) `url`"},
      {R"({"version":"1.0.4","platforms":{"linux-x86_64":{"url":"file:///p","signature":"s"}}})",
       "http(s) `url`"},
      {R"({"version":"1.0.4","platforms":{"linux-x86_64":{"url":"https://h/p","signature":""}}})",
       "needs a `signature`"},
  };
  for (const auto& [text, part] : cases) {
    auto r = core::parse_latest_json(text, core::platform_keys("x86_64", "deb"));
    ASSERT_FALSE(r.ok()) << text;
    // Only a part of the message is compared, so the text around it may change without breaking
    // the test.
    EXPECT_NE(r.error().find(part), std::string::npos) << text << " -> " << r.error();
  }
}

// --- minisign ---

enum class Key { Signer, Other, SignersIdOthersKey };
// What a case alters after signing: the message, or one part of the parsed signature.
enum class Tamper { None, Message, TrustedComment, GlobalSignature, Signature };

// The keys and signatures come from an external tool, so they are made once for the suite and
// shared. The tests alter copies and leave the shared data as it is, since a change would carry
// over to the next test.
class Minisign : public ::testing::Test {
protected:
  // The order matters: the keys need the folder, and the message has to be on disk before it can
  // be signed.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    signer_ = new KeyPair(make_key(*dir_, "signer"));
    other_ = new KeyPair(make_key(*dir_, "other"));
    // The explicit length carries the string past its embedded zero byte, where a plain C string
    // would end after 14 characters. The 22 bytes are the 21 written ones and the literal's
    // closing zero.
    message_ = std::string("package bytes \x00\x01\xff end", 22);
    // The tool signs this file while the tests verify message_, so both must hold the same bytes.
    write_file(*dir_ / "package", message_);
    prehashed_ = new std::string(sign(*signer_, *dir_ / "package"));
    // The third argument asks for the legacy form; the test below checks that such a signature
    // parses with prehashed false.
    legacy_ = new std::string(sign(*signer_, *dir_ / "package", true));
  }
  static void TearDownTestSuite() {
    delete prehashed_;
    delete legacy_;
    delete signer_;
    delete other_;
    // The folder goes last, after the key pairs that were made in it.
    delete dir_;
  }

  // Uses EXPECT because a function that returns a value cannot contain gtest's ASSERT macros.
  static ms::PublicKey key(Key which) {
    auto signer = ms::parse_public_key(signer_->pub_file());
    auto other = ms::parse_public_key(other_->pub_file());
    EXPECT_TRUE(signer.ok() && other.ok());
    if (which == Key::Signer) return signer.value();
    if (which == Key::Other) return other.value();
    // The other key under the signer's id: it passes the comparison of ids, so only the signature
    // check itself can refuse it. That is why its cases expect kVerificationFailed and not
    // kWrongKey.
    ms::PublicKey forged = other.value();
    forged.key_id = signer.value().key_id;
    return forged;
  }

  // gtest builds a new fixture object for each test, so what the suite shares has to be static.
  // The pointers stay null until SetUpTestSuite has run.
  static inline TempDir* dir_ = nullptr;
  static inline KeyPair* signer_ = nullptr;
  static inline KeyPair* other_ = nullptr;
  static inline std::string message_;
  static inline std::string* prehashed_ = nullptr;
  static inline std::string* legacy_ = nullptr;
};

// Each case is judged three times: from memory, from a file, and for the trusted comment alone. A
// foreign key id must give kWrongKey, any later mismatch kVerificationFailed.
TEST_F(Minisign, VerifiesBothFormsAndRefusesEveryAlteration) {
  struct Case {
    const char* name;
    bool legacy;
    Key key;
    Tamper tamper;
    const char* error; // nullptr: verifies
  };
  const std::vector<Case> cases = {
      {"prehashed", false, Key::Signer, Tamper::None, nullptr},
      {"legacy", true, Key::Signer, Tamper::None, nullptr},
      {"prehashed, other key", false, Key::Other, Tamper::None, ms::kWrongKey},
      {"legacy, other key", true, Key::Other, Tamper::None, ms::kWrongKey},
      {"prehashed, key id matches, key differs", false, Key::SignersIdOthersKey, Tamper::None,
       ms::kVerificationFailed},
      {"legacy, key id matches, key differs", true, Key::SignersIdOthersKey, Tamper::None,
       ms::kVerificationFailed},
      {"prehashed, tampered byte", false, Key::Signer, Tamper::Message, ms::kVerificationFailed},
      {"legacy, tampered byte", true, Key::Signer, Tamper::Message, ms::kVerificationFailed},
      {"trusted comment changed", false, Key::Signer, Tamper::TrustedComment,
       ms::kVerificationFailed},
      {"comment signature changed", true, Key::Signer, Tamper::GlobalSignature,
       ms::kVerificationFailed},
      {"signature changed", false, Key::Signer, Tamper::Signature, ms::kVerificationFailed},
  };
  for (const auto& c : cases) {
    // Parsed afresh for each case, so an altered signature does not reach the next one.
    auto sig = ms::parse_signature(c.legacy ? *legacy_ : *prehashed_);
    ASSERT_TRUE(sig.ok()) << c.name << ": " << sig.error();
    EXPECT_EQ(sig.value().prehashed, !c.legacy) << c.name;
    std::string message = message_;
    switch (c.tamper) {
    case Tamper::None:
      break;
    case Tamper::Message:
      // Flips the lowest bit of one byte, here g to f; the length stays the same, so only the
      // signature can reveal the change.
      message[5] ^= 0x01;
      break;
    case Tamper::TrustedComment:
      // The package and its own signature still match here. Verification has to fail all the same,
      // because the trusted comment is covered by the global signature.
      sig.value().trusted_comment += "x";
      break;
    case Tamper::GlobalSignature:
      sig.value().global_signature[3] ^= 0x80;
      break;
    case Tamper::Signature:
      // This also breaks the check of the trusted comment, since the global signature covers the
      // first signature together with the comment.
      sig.value().signature[40] ^= 0x02;
      break;
    }
    // Turns success and failure into one string, so a single comparison covers both and prints the
    // actual error when it fails.
    auto outcome = [](const framework::Result<void>& r) {
      return r.ok() ? std::string("verified") : r.error();
    };
    const std::string expected = c.error ? c.error : "verified";
    EXPECT_EQ(outcome(ms::verify(key(c.key), sig.value(), message)), expected) << c.name;

    // The same judgement from the file, read through its descriptor.
    write_file(*dir_ / "candidate", message);
    // Opened after the write and anew for each case, so the descriptor starts at the beginning of
    // the current contents.
    const int fd = open((*dir_ / "candidate").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(outcome(ms::verify_file(key(c.key), sig.value(), fd)), expected) << c.name;
    close(fd);

    // The trusted comment alone holds unless the key, the comment or a signature changed.
    const std::string comment_expected = c.tamper == Tamper::Message ? "verified" : expected;
    EXPECT_EQ(outcome(ms::verify_trusted_comment(key(c.key), sig.value())), comment_expected)
        << c.name;
  }
}

// A field runs from a tab to the next tab, and its name ends at the colon. A name that occurs
// twice gives no value at all, so neither of two versions can be picked. An empty value is
// returned as an empty string, which differs from an absent field.
TEST(MinisignComment, FieldsAreTabSeparatedAndNamedOnce) {
  struct Case {
    const char* name;
    std::string comment;
    std::optional<std::string> version;
  };
  const std::vector<Case> cases = {
      {"publisher's form", "timestamp:1\tfile:tv_1.0.5.AppImage\tversion:1.0.5", "1.0.5"},
      {"version first", "version:1.0.5\tfile:x", "1.0.5"},
      {"minisign's default", "timestamp:1797887594\tfile:f\thashed", std::nullopt},
      {"free text", "tovrin-vyre 1.0.4", std::nullopt},
      {"named twice", "version:1.0.5\tversion:1.0.2", std::nullopt},
      {"space-separated stays one field", "version:1.0.5 file:x", "1.0.5 file:x"},
      {"a longer name is another field", "versions:1.0.5", std::nullopt},
      {"empty value", "version:", ""},
      {"empty comment", "", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ms::comment_field(c.comment, "version"), c.version) << c.name;
}

TEST_F(Minisign, ReadsTheSettingAndTheManifestForms) {
  const std::string setting = signer_->setting();
  // 152 characters are 38 groups of four, so the encoded key file has 112 to 114 bytes.
  EXPECT_EQ(setting.size(), 152u); // base64 of the two-line key file
  auto from_setting = ms::decode_public_key_setting(setting);
  ASSERT_TRUE(from_setting.ok()) << from_setting.error();
  EXPECT_EQ(from_setting.value().key, key(Key::Signer).key);

  // The manifest field may hold the signature file as plain text or wrapped in base64; both must
  // lead to a signature that verifies.
  for (const std::string& field : {*prehashed_, base64(*prehashed_)}) {
    auto sig = ms::decode_signature_field(field);
    ASSERT_TRUE(sig.ok()) << sig.error();
    EXPECT_TRUE(ms::verify(from_setting.value(), sig.value(), message_).ok());
  }
}

// Each refused input is a small change to a key or signature that is first shown to parse, so the
// refusal comes from the change.
TEST(MinisignParse, RefusesMalformedKeysAndSignatures) {
  const std::string key_line = "RWTLG6aUV+hh+6AHfift6q8iWo0MX8w7pQly8HU1rZF69T5C9zwZV8Sw";
  ASSERT_TRUE(ms::parse_public_key("untrusted comment: k\n" + key_line + "\n").ok());
  // In order: nothing at all, text that is not base64, a file without its key line, a key cut by
  // four characters, three lines where two belong, and a key line that differs from key_line in
  // one character.
  for (const std::string& setting :
       {std::string(), std::string("not base64!"), base64("untrusted comment: k\n"),
        base64("untrusted comment: k\n" + key_line.substr(4) + "\n"), base64("a\nb\nc\n"),
        base64(
            "untrusted comment: k\nRUTLG6aUV+hh+6AHfift6q8iWo0MX8w7pQly8HU1rZF69T5C9zwZV8Sw\n")}) {
    auto r = ms::decode_public_key_setting(setting);
    ASSERT_FALSE(r.ok()) << setting;
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
    // detail after it free.
    EXPECT_EQ(r.error().rfind("invalid updater public key", 0), 0u) << r.error();
  }
  const std::string good =
      "untrusted comment: signature from minisign secret key\n"
      "RUTLG6aUV+hh+yt1L3ofObVBlb4u/JC1/"
      "3Gt7lFaz621QSoh+38SqId9FVGj2g7j2KFbHPEZwaHIH8vcCCpN6H3YpbBfwQ1VEQY=\n"
      "trusted comment: timestamp:1797887594\tfile:f\thashed\n"
      "yg3MDhyfWdNvNnomezh5P2Sami1KOwG9rOf3xYvi2kO8wdSPtBLfCsfl9DDWvVZ7Vlmi+ZRfh8632KA7tbkYDg==\n";
  ASSERT_TRUE(ms::parse_signature(good).ok());
  // Returns the signature without the line numbered drop, counted from 0: 0 is the untrusted
  // comment, 2 the trusted comment and 3 the signature over it.
  auto lines = [&](int drop) {
    std::string out;
    std::istringstream in(good);
    std::string l;
    for (int i = 0; std::getline(in, l); ++i)
      if (i != drop) out += l + "\n";
    return out;
  };
  // Changes the first occurrence only. The text to replace must be present in good, otherwise
  // std::string::replace throws.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  for (const std::string& sig :
       {lines(0), lines(2), lines(3), replace("untrusted", "trusted"),
        replace("trusted comment: t", "comment: t"), replace("RUTLG", "RVTLG"), // "Ed"/"ED" only
        replace("RUTLG6aUV", "RUTLG6a"), replace("yg3MDhyf", "yg3MDh=="), std::string("AAAA")}) {
    // Goes through the manifest's decoder rather than parse_signature, so a malformed text must
    // not slip through as base64 either.
    EXPECT_FALSE(ms::decode_signature_field(sig).ok()) << sig;
  }
}

// --- installation ---

// The package as the updater holds it: a file, read through its descriptor.
struct OpenFile {
  // A failed open leaves fd at -1, which the destructor then skips. The object owns the
  // descriptor: functions that are handed fd must not close it.
  explicit OpenFile(const std::string& path) : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
  int fd;
};

// Builds a 16-byte header, the ELF magic with the AI mark at offset 8 and five zeros as padding,
// followed by the payload. The length 11 is needed because of the embedded zero, and the literals
// are split because E and A would otherwise be read as further hex digits.
std::string fake_appimage(const std::string& payload) {
  return std::string("\x7f"
                     "ELF\x02\x01\x01\x00"
                     "AI\x02",
                     11) +
         std::string(5, '\0') + payload;
}

// The kind comes from the contents, not from a file name. An ar archive counts as Deb only if its
// first member is debian-binary, and an ELF file counts as AppImage only with the AI mark.
TEST(PackageKind, IsReadFromTheBytes) {
  struct Case {
    std::string bytes;
    core::PackageKind kind;
  };
  const std::vector<Case> cases = {
      {"!<arch>\ndebian-binary   1797888", core::PackageKind::Deb},
      {"!<arch>\nother-member", core::PackageKind::Unknown},
      {fake_appimage("x"), core::PackageKind::AppImage},
      {std::string("\x7f"
                   "ELF\x02\x01\x01\x00\x00\x00\x00\x00",
                   12),
       core::PackageKind::Unknown},
      {"PK\x03\x04zip", core::PackageKind::Unknown},
      {"", core::PackageKind::Unknown},
  };
  TempDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(core::package_kind(c.bytes), c.kind) << c.bytes;
    // The downloaded file's head says the same.
    write_file(dir / "package", c.bytes);
    // Closed at the end of each round, before the next case rewrites the file.
    OpenFile file(dir / "package");
    EXPECT_EQ(core::package_kind(file.fd), c.kind) << "from the file: " << c.bytes;
  }
}

// A folder that is a link, that its group can write to or that is given by a relative path is
// refused, in each case with kNoTempDir. A missing folder is created along with its missing
// parent.
TEST(PackageFile, LivesInAPrivateFolderAndGoesWithItsOwner) {
  TempDir dir;
  fs::create_directory(dir / "real");
  ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  fs::create_directory(dir / "shared");
  // Set with chmod because the mode of a newly created folder depends on the umask, which could
  // remove the group's write permission that this case needs.
  chmod((dir / "shared").c_str(), 0770);
  struct Case {
    const char* name;
    std::string folder;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"missing: created", dir / "new/updates", true},
      {"a link to a folder", dir / "link", false},
      {"writable by the group", dir / "shared", false},
      {"relative", "updates", false},
  };
  for (const auto& c : cases) {
    auto f = core::PackageFile::create(c.folder);
    ASSERT_EQ(f.ok(), c.accepted) << c.name << ": " << (f.ok() ? "" : f.error());
    if (!f.ok()) {
      EXPECT_EQ(f.error(), core::kNoTempDir) << c.name;
      continue;
    }
    struct stat st {};
    ASSERT_EQ(lstat(c.folder.c_str(), &st), 0);
    // The created folder must be open to its owner alone; lstat makes sure the folder itself is
    // examined and not the target of a link.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
    // Copied now because the object that knows the path is gone when the path is checked for
    // removal.
    const std::string path = f.value()->path();
    ASSERT_TRUE(f.value()->append("abc", 3).ok());
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
    EXPECT_EQ(f.value()->size(), 3u);
    EXPECT_EQ(read_file(path), "abc");
    // Destroying the PackageFile must delete the file, so a caller that stops half-way leaves
    // nothing behind.
    f.value().reset();
    EXPECT_FALSE(fs::exists(path)) << c.name;
  }
  // Shows that the refused link was not followed: nothing was created in the folder behind it.
  EXPECT_TRUE(fs::is_empty(dir / "real"));
}

TEST(ReplaceAppImage, SwapsTheFileInPlaceAndKeepsItsMode) {
  TempDir dir;
  const std::string target = dir / "Tovrin.AppImage";
  write_file(target, "old");
  // A mode other than the usual ones, so a replacement that merely got default permissions would
  // be noticed.
  chmod(target.c_str(), 0750);
  // Reached through a link, the real file is replaced and the link stays.
  const std::string link = dir / "link.AppImage";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  const std::string bytes = fake_appimage("new contents");
  write_file(dir / "package", bytes);
  OpenFile package(dir / "package");
  ASSERT_TRUE(core::replace_appimage(link, package.fd).ok());
  EXPECT_EQ(read_file(target), bytes);
  struct stat st {};
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  // lstat looks at the link itself; had the new file been put in the link's place, S_ISLNK would
  // be false.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // Exactly these three names may remain, so a temporary file left next to the target fails the
  // test. The list is sorted because directory iteration has no defined order.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path()))
    left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Tovrin.AppImage", "link.AppImage", "package"}));
}

TEST(ReplaceAppImage, FailsWithoutTouchingAnythingWhenTheTargetIsMissing) {
  TempDir dir;
  // The package gets its own folder, so the target's folder must be completely empty afterwards:
  // no new target and no temporary file.
  TempDir packages;
  write_file(packages / "package", fake_appimage("x"));
  OpenFile package(packages / "package");
  auto r = core::replace_appimage(dir / "absent.AppImage", package.fd);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), core::kInstallFailed);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(InstallDeb, RunsTheInstallerOnTheWrittenPackageAndMapsItsStatus) {
  TempDir dir;
  const std::string bytes = "!<arch>\ndebian-binary   payload";
  write_file(dir / "expected", bytes);
  OpenFile package(dir / "expected");
  // A stand-in pkexec: its exit status is what a real one gives for that outcome.
  auto fake = [&](const std::string& name, int status) {
    const std::string path = dir / name;
    // The package path is added after the command, which makes it the script's third argument
    // behind dpkg and -i. The script compares that file with the expected bytes and exits with 3
    // on a difference, so the wanted status appears only when the package was written out
    // completely.
    write_file(path, "#!/bin/sh\ncmp -s \"$3\" '" + (dir / "expected") + "' || exit 3\nexit " +
                         std::to_string(status) + "\n");
    chmod(path.c_str(), 0700);
    return std::vector<std::string>{path, "/usr/bin/dpkg", "-i"};
  };
  // Separate folders allow several scripts to bear the name pkexec. Statuses 126 and 127 mean
  // failed authentication only for a program of that name; the sudo case with 126 is an ordinary
  // installation failure.
  fs::create_directory(dir / "pkexec-0");
  fs::create_directory(dir / "pkexec-126");
  fs::create_directory(dir / "pkexec-127");
  fs::create_directory(dir / "tmp");
  struct Case {
    const char* name;
    std::vector<std::string> command;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"installed", fake("pkexec-0/pkexec", 0), nullptr},
      {"authentication dismissed", fake("pkexec-126/pkexec", 126), core::kAuthFailed},
      {"authentication failed", fake("pkexec-127/pkexec", 127), core::kAuthFailed},
      {"dpkg failed", fake("pkexec-0/dpkg-fails", 1), core::kDebFailed},
      {"not pkexec, status 126", fake("pkexec-126/sudo", 126), core::kDebFailed},
      {"installer missing", {dir / "nothing-here", "-i"}, core::kDebFailed},
  };
  for (const auto& c : cases) {
    // The same descriptor serves all cases, so each installation has to read the package from its
    // beginning, wherever the previous one stopped.
    auto r = core::install_deb(c.command, dir / "tmp", package.fd);
    if (!c.error)
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.error();
    else
      EXPECT_EQ(r.ok() ? std::string("installed") : r.error(), c.error) << c.name;
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << c.name << ": the package is removed afterwards";
  }
  // The command would succeed, so the error can come only from the missing folder.
  auto r = core::install_deb({"/bin/true"}, dir / "no-such-folder", package.fd);
  EXPECT_EQ(r.ok() ? std::string("installed") : r.error(), core::kNoTempDir);
}

// --- restart ---

TEST(Relaunch, StartsTheInstalledFile) {
  struct Case {
    const char* link;
    const char* appimage;
    const char* path;
  };
  // Linux adds " (deleted)" to the link of a running program whose file was replaced. That ending
  // is removed, but the same text in the middle of a name stays. A known AppImage path takes
  // precedence, because the link then points into a temporary mount.
  for (const Case& c : std::vector<Case>{
           {"/usr/bin/tovrin-vyre", "", "/usr/bin/tovrin-vyre"},
           {"/usr/bin/tovrin-vyre (deleted)", "", "/usr/bin/tovrin-vyre"},
           {"/tmp/.mount_Tovrin/usr/bin/tovrin-vyre", "/home/u/Tovrin.AppImage",
            "/home/u/Tovrin.AppImage"},
           {"/opt/a (deleted) b", "", "/opt/a (deleted) b"},
       })
    EXPECT_EQ(core::relaunch_path(c.link, c.appimage), c.path) << c.link;
}

TEST(Relaunch, TheNewCopyStartsOnlyAfterTheOldOneHasEnded) {
  TempDir dir;
  const std::string ended = dir / "ended", seen = dir / "seen";
  // The "old copy": asks for its restart, works on a little, marks its end and exits.
  pid_t old_copy = fork();
  ASSERT_GE(old_copy, 0);
  if (old_copy == 0) {
    // The command reports whether the file marking the end already exists when it starts. The word
    // sh fills $0, so ended becomes $1 and seen becomes $2.
    auto r = core::spawn_after_exit(
        {"/bin/sh", "-c",
         "if [ -e \"$1\" ]; then echo after > \"$2\"; else echo before > \"$2\"; fi", "sh", ended,
         seen});
    // Leaves 300 ms in which a copy started too early would write "before".
    usleep(300 * 1000);
    write_file(ended, "1");
    // _exit ends the child without running the exit handlers it inherited from the test process.
    // The exit status carries the result of the spawn back to the parent.
    _exit(r.ok() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(old_copy, &status, 0), old_copy);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The new copy is not a child of this process, so it cannot be waited for; the file is polled
  // for up to 100 times 50 ms, or 5 s.
  for (int i = 0; i < 100 && read_file(seen).empty(); ++i)
    usleep(50 * 1000);
  EXPECT_EQ(read_file(seen), "after\n");
}

// A bare name and an empty command are both refused at the call, while the old copy is still
// running and can report it.
TEST(Relaunch, RefusesARelativeProgram) {
  EXPECT_FALSE(core::spawn_after_exit({"tovrin-vyre"}).ok());
  EXPECT_FALSE(core::spawn_after_exit({}).ok());
}

} // namespace
