#pragma once
// Verification of minisign signatures (Ed25519 over the file, or over its BLAKE2b-512 hash
// in the prehashed form), as Debian's minisign tool writes them.
#include "framework/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace framework::core::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false; // "ED": the signed message is BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{}; // over signature || trusted_comment
};

// The texts the updater reports; the page shows them to the user.
inline constexpr const char* kVerificationFailed = "The signature verification failed";
inline constexpr const char* kWrongKey =
    "The signature was created with a different key than the one provided";

// The public-key file ("untrusted comment: ..." then the key line), or its key line alone.
Result<PublicKey> parse_public_key(std::string_view file_text);
// The updater's setting form: standard base64 of the public-key file.
Result<PublicKey> decode_public_key_setting(std::string_view base64_text);

// A ".minisig" file: untrusted comment, signature line, trusted comment, global signature.
Result<Signature> parse_signature(std::string_view file_text);
// The form update manifests carry: base64 of the ".minisig" file, or the file text itself.
Result<Signature> decode_signature_field(std::string_view text);

// Key id first (kWrongKey), then the file's signature and the trusted comment's
// (kVerificationFailed).
Result<void> verify(const PublicKey& key, const Signature& sig, std::string_view message);

// Key id (kWrongKey) and the trusted comment's signature (kVerificationFailed) only: what the
// comment says can be relied on before the file itself has been fetched.
Result<void> verify_trusted_comment(const PublicKey& key, const Signature& sig);

// As verify(), with the file read from fd (from its start): the prehashed form streams it,
// the legacy form maps it, as Ed25519 over the whole file needs it at once.
Result<void> verify_file(const PublicKey& key, const Signature& sig, int fd);

// The value of the field "name:value" of a trusted comment whose fields are separated by
// tabs, as minisign writes them ("timestamp:...\tfile:..."); nullopt when the field is
// absent or given more than once.
std::optional<std::string> comment_field(std::string_view comment, std::string_view name);

// Standard base64 (with padding) to bytes; ASCII blanks and line breaks are skipped.
Result<std::string> base64_decode(std::string_view text);

} // namespace framework::core::minisign
