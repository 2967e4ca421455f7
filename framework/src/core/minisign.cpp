/*
 * Parses minisign keys and signatures and checks data against them with libsodium. Both text forms
 * are split into lines, decoded from base64 and cut into fixed fields; the verify functions then
 * compare key ids and check the signatures, the one over the trusted comment last. Failures come
 * back as a Result, and each verify function makes sure the library is initialised before using
 * it. comment_field reads single values from a trusted comment and checks no signature, so
 * verification has to come before its result is relied on.
 */
#include "minisign.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace framework::core::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space belongs to the prefix, so the comment text that gets signed starts right
// after it.
constexpr std::string_view kTrusted = "trusted comment: ";

bool ready() {
  // The static runs sodium_init once, even with several threads. It returns 1 when already
  // initialised, which counts as success, and a failure is remembered.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Lines without their "\n" or "\r\n"; a last empty line (final line break) is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool starts_with(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}

Error bad_key(const std::string& why) {
  return error("invalid updater public key: " + why);
}
Error bad_sig(const std::string& why) {
  return error("invalid update signature: " + why);
}

} // namespace

Result<std::string> base64_decode(std::string_view text) {
  if (!ready()) return error("libsodium could not be initialised");
  // Four characters carry three bytes; the extra three cover an incomplete last group. A
  // 56-character key line gets 45 bytes and is then cut to the 42 decoded.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Decoding stops at the first character it can't use, so end has to reach the end of the text,
  // or trailing rubbish would pass.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \t\r\n", &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return error("not base64");
  out.resize(len);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  std::string_view key_line;
  if (lines.size() == 1)
    key_line = lines[0];
  else if (lines.size() == 2 && starts_with(lines[0], kUntrusted))
    key_line = lines[1];
  else
    return bad_key("expected a comment line and a key line");
  auto raw = base64_decode(key_line);
  if (!raw) return bad_key("the key line is not base64");
  const std::string& b = raw.value();
  // 2 bytes of algorithm, 8 of key id and 32 of key make 42.
  if (b.size() != 42) return bad_key("the key line has the wrong length");
  if (b.compare(0, 2, "Ed") != 0) return bad_key("unsupported signature algorithm");
  PublicKey k;
  std::memcpy(k.key_id.data(), b.data() + 2, 8);
  std::memcpy(k.key.data(), b.data() + 10, 32);
  return k;
}

Result<PublicKey> decode_public_key_setting(std::string_view base64_text) {
  if (base64_text.empty()) return bad_key("none is configured");
  auto file = base64_decode(base64_text);
  if (!file) return bad_key("the setting is not base64");
  return parse_public_key(file.value());
}

Result<Signature> parse_signature(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 4) return bad_sig("expected four lines");
  if (!starts_with(lines[0], kUntrusted)) return bad_sig("missing untrusted comment");
  if (!starts_with(lines[2], kTrusted)) return bad_sig("missing trusted comment");
  auto sig = base64_decode(lines[1]);
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
  if (!sig || sig.value().size() != 74) return bad_sig("malformed signature line");
  auto global = base64_decode(lines[3]);
  if (!global || global.value().size() != 64) return bad_sig("malformed trusted comment signature");
  const std::string& s = sig.value();
  Signature out;
  // Only the case of the second letter tells the prehashed form from the legacy one.
  if (s.compare(0, 2, "ED") == 0)
    out.prehashed = true;
  else if (s.compare(0, 2, "Ed") != 0)
    return bad_sig("unsupported signature algorithm");
  std::memcpy(out.key_id.data(), s.data() + 2, 8);
  std::memcpy(out.signature.data(), s.data() + 10, 64);
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(out.global_signature.data(), global.value().data(), 64);
  return out;
}

Result<Signature> decode_signature_field(std::string_view text) {
  // The prefix contains a colon, which is not in the base64 alphabet, so the two forms can't be
  // confused.
  if (starts_with(text, kUntrusted)) return parse_signature(text);
  auto file = base64_decode(text);
  if (!file) return bad_sig("neither a signature file nor its base64");
  return parse_signature(file.value());
}

namespace {

Result<void> check_global(const PublicKey& key, const Signature& sig) {
  // The trusted comment is signed together with the signature, so neither can be swapped.
  std::string global(sig.signature.begin(), sig.signature.end());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0)
    return error(kVerificationFailed);
  return {};
}

Result<void> check_file_signature(const PublicKey& key, const Signature& sig,
                                  const unsigned char* msg, std::size_t msg_len) {
  if (crypto_sign_verify_detached(sig.signature.data(), msg, msg_len, key.key.data()) != 0)
    return error(kVerificationFailed);
  return {};
}

} // namespace

Result<void> verify(const PublicKey& key, const Signature& sig, std::string_view message) {
  if (!ready()) return error("libsodium could not be initialised");
  // The id is only a label and proves nothing; comparing it first gives a clearer message than a
  // failed check would.
  if (key.key_id != sig.key_id) return error(kWrongKey);

  const auto* msg = reinterpret_cast<const unsigned char*>(message.data());
  std::size_t msg_len = message.size();
  unsigned char hash[crypto_generichash_BYTES_MAX];
  // For the prehashed form the signed message is the unkeyed 64-byte hash, so msg and msg_len are
  // switched to it.
  if (sig.prehashed) {
    crypto_generichash(hash, sizeof hash, msg, msg_len, nullptr, 0);
    msg = hash;
    msg_len = sizeof hash;
  }
  if (auto ok = check_file_signature(key, sig, msg, msg_len); !ok) return ok;
  return check_global(key, sig);
}

Result<void> verify_trusted_comment(const PublicKey& key, const Signature& sig) {
  if (!ready()) return error("libsodium could not be initialised");
  if (key.key_id != sig.key_id) return error(kWrongKey);
  return check_global(key, sig);
}

Result<void> verify_file(const PublicKey& key, const Signature& sig, int fd) {
  if (!ready()) return error("libsodium could not be initialised");
  if (key.key_id != sig.key_id) return error(kWrongKey);
  struct stat st {};
  // Only a regular file has an st_size that can serve as its length below.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return error(kVerificationFailed);
  const auto size = static_cast<std::size_t>(st.st_size);

  if (sig.prehashed) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<unsigned char> buf(64 * 1024);
    off_t at = 0;
    for (;;) {
      // pread takes its own offset, so the descriptor's position neither matters nor moves.
      ssize_t n = pread(fd, buf.data(), buf.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return error(kVerificationFailed);
      if (n == 0) break;
      crypto_generichash_update(&state, buf.data(), static_cast<unsigned long long>(n));
      at += n;
    }
    // A file whose length no longer matches what fstat reported is refused.
    if (static_cast<std::size_t>(at) != size) return error(kVerificationFailed);
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, hash, sizeof hash);
    if (auto ok = check_file_signature(key, sig, hash, sizeof hash); !ok) return ok;
    return check_global(key, sig);
  }

  // The mapping is file-backed: its pages are the page cache's, not the process's own.
  const unsigned char* msg = reinterpret_cast<const unsigned char*>("");
  void* map = MAP_FAILED;
  // mmap refuses a length of zero, so an empty file keeps the non-null empty message.
  if (size > 0) {
    map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return error(kVerificationFailed);
    msg = static_cast<const unsigned char*>(map);
  }
  auto ok = check_file_signature(key, sig, msg, size);
  // Unmapped before the result is looked at, so both outcomes release the mapping.
  if (map != MAP_FAILED) munmap(map, size);
  if (!ok) return ok;
  return check_global(key, sig);
}

std::optional<std::string> comment_field(std::string_view comment, std::string_view name) {
  std::optional<std::string> found;
  while (true) {
    const auto tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    // The colon must follow the name at once, so "file" doesn't match "filename:a". From
    // "file:a:b" the value is "a:b", and "file:" gives an empty one.
    if (field.size() > name.size() && starts_with(field, name) && field[name.size()] == ':') {
      if (found) return std::nullopt;
      found = std::string(field.substr(name.size() + 1));
    }
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  return found;
}

} // namespace framework::core::minisign
