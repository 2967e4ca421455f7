/*
 * Checks the asset table against the folder it is packed from: the packer program is run on the
 * fixture folder, the blob it writes is opened, and each lookup, digest, decoded body and URL
 * answer is compared with bytes read straight from disk. A second group of tests builds small
 * blobs in memory, where broken streams, duplicate keys and damaged header fields can be placed on
 * purpose. Each blob string is kept in scope for as long as the table opened over its bytes is
 * used. The global allocation operators are replaced for the whole test program, and the counter
 * they raise is read by the one test about lookup cost. Most of the remaining checks are case
 * tables: a struct holds input and expected result, and one parameterized test runs over the list.
 */
#include "framework/assets.h"

#include "phf.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <random>
#include <set>
#include <sstream>

// Counts heap allocations, so that a lookup can be shown to make none. Every replaceable
// form is replaced: a runtime that brings its own allocator (AddressSanitizer) would otherwise
// serve the forms left out, and free memory from one allocator through the other. (GCC takes
// the malloc/free pair of a replaced operator new/delete for a mismatch.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Only ever goes up, since the delete forms do not touch it. A test therefore compares two
// readings and not the value itself. It is atomic because any thread of the program may allocate.
static std::atomic<long> g_allocations{0};

// Returns null on failure and never throws, so the nothrow operators can use it directly. A size
// of 0 becomes 1 because malloc(0) may return null, which would look like a failed allocation. The
// default align of 0 takes the malloc branch. For larger alignments the size is rounded up: n =
// 100 with align = 64 gives (163 / 64) * 64 = 128.
static void* counted_alloc(std::size_t n, std::size_t align = 0) noexcept {
  ++g_allocations;
  if (n == 0) n = 1;
  if (align <= alignof(std::max_align_t)) return std::malloc(n);
  // aligned_alloc wants a size that is a multiple of the alignment.
  return std::aligned_alloc(align, (n + align - 1) / align * align);
}
// The throwing forms of operator new must not return null, so a failed allocation becomes
// bad_alloc here.
static void* counted_alloc_or_throw(std::size_t n, std::size_t align = 0) {
  if (void* p = counted_alloc(n, align)) return p;
  throw std::bad_alloc();
}

void* operator new(std::size_t n) { return counted_alloc_or_throw(n); }
void* operator new[](std::size_t n) { return counted_alloc_or_throw(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
// The compiler picks the align_val_t forms for types aligned more strictly than operator new
// guarantees by default. align_val_t is a scoped enum, so it needs the explicit cast to become a
// size.
void* operator new(std::size_t n, std::align_val_t a) {
  return counted_alloc_or_throw(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return counted_alloc_or_throw(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted_alloc(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted_alloc(n, static_cast<std::size_t>(a));
}
// Memory from malloc and from aligned_alloc is both released with free, so every delete form can
// ignore the size and alignment it is given. If counted_alloc ever took memory from another
// source, all of these would have to change with it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}

// POSIX leaves it to the program to declare this variable. It is handed to posix_spawn so that the
// packer runs with the environment of the test.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using framework::AssetTable;

// The path comes from a macro that the build has to define. kSite is derived from it and must stay
// below it, because globals in one source file are initialized in the order they are written.
const fs::path kFixtures = FW_ASSETS_FIXTURES;
const fs::path kSite = kFixtures / "site";
constexpr std::string_view kOrigin = "app://localhost";

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string and no error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compresses in one call. The size variable goes in as the capacity of the buffer and comes back
// as the length written, so the final resize cuts the unused tail; without it the stream would be
// followed by zero bytes. A failed call is recorded as a test failure, but the function still
// returns.
std::string brotli(std::string_view plain, int quality = 5) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 64, '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    plain.size(),
                                    reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Runs the packer and waits for it. The result is its exit code, or -1 if it could not be started,
// could not be waited for, or ended by a signal.
int run_packer(const std::vector<std::string>& args) {
  std::vector<std::string> all{TV_ASSET_PACKER};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings inside all, so that vector must not grow or change from here
  // until the process has been spawned.
  for (auto& a : all) argv.push_back(a.data());
  // An argument vector ends with a null pointer; the spawned program gets its argument count from
  // it.
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the packer's name must be a usable path. It reports
  // failure through a nonzero return value.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every file below the fixture folder, by the key the packer gives it.
std::map<std::string, fs::path> site_files() {
  // A key is the path relative to the site folder with forward slashes and a leading "/", so
  // site/docs/index.html becomes "/docs/index.html". Folders themselves get no key.
  std::map<std::string, fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(kSite))
    if (e.is_regular_file())
      files["/" + e.path().lexically_relative(kSite).generic_string()] = e.path();
  return files;
}

// A table built in memory; entries carry their stored bytes as given.
struct MemoryTable {
  // Declared before the table so that it is destroyed after it: the table is opened over the bytes
  // of this string.
  std::string blob;
  AssetTable table;
  // ASSERT macros return from the function and cannot be used in a constructor, so failures are
  // recorded with EXPECT and followed by an early exit. The table then stays default-constructed.
  explicit MemoryTable(std::vector<framework::phf::BlobEntry> entries) {
    auto built = framework::phf::build_blob(std::move(entries));
    EXPECT_TRUE(built.ok()) << built.error();
    if (!built) return;
    // The bytes are moved to their final home before the table is opened, because open receives a
    // pointer into this very string.
    blob = std::move(built.value());
    auto opened =
        AssetTable::open(reinterpret_cast<const unsigned char*>(blob.data()), blob.size());
    EXPECT_TRUE(opened.ok()) << opened.error();
    if (opened) table = std::move(opened.value());
  }
  // A copy would hold its own blob next to a table that was opened over the bytes of the other
  // object. Declaring this also removes the implicit move constructor.
  MemoryTable(const MemoryTable&) = delete;
};

// Takes a reference and passes on a pointer into it, so the caller's string has to outlive the use
// of the table.
framework::Result<AssetTable> open_bytes(const std::string& blob) {
  return AssetTable::open(reinterpret_cast<const unsigned char*>(blob.data()), blob.size());
}

// The fixture folder packed by the real packer, once for the whole suite.
class PackedSite : public ::testing::Test {
protected:
  // GoogleTest calls this once per test suite. Requests derives from this class and is a suite of
  // its own, so the folder is packed again for it. The process id in the folder name keeps test
  // processes that run at the same time out of each other's files.
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("fw_assets_test." + std::to_string(getpid()));
    fs::create_directories(dir_);
    ASSERT_EQ(run_packer({"--depfile", (dir_ / "site.bin.d").string(), kSite.string(),
                          (dir_ / "site.bin").string()}),
              0);
    // The string lives on the heap and stays unchanged until teardown, so the pointer that the
    // table was opened with remains valid for all tests of the suite.
    blob_ = new std::string(read_file(dir_ / "site.bin"));
    auto t = open_bytes(*blob_);
    ASSERT_TRUE(t.ok()) << t.error();
    table_ = new AssetTable(std::move(t.value()));
  }
  static void TearDownTestSuite() {
    // The table goes first, since it was opened over the bytes of the blob. Removing the folder
    // afterwards also removes what single tests have written into it.
    delete table_;
    delete blob_;
    fs::remove_all(dir_);
  }
  static const AssetTable& table() { return *table_; }

  static inline fs::path dir_;
  static inline std::string* blob_ = nullptr;
  static inline AssetTable* table_ = nullptr;
};

// Compares in both directions. Each stored key must name a file, and the number of distinct keys
// must equal the number of files, so together the two sets are the same. The second loop then
// reaches the same content by lookup instead of by iteration.
TEST_F(PackedSite, EveryFileReadsBackByteForByte) {
  const auto files = site_files();
  std::set<std::string> keys;
  for (const framework::StoredEntry& e : table()) {
    keys.insert(std::string(e.key));
    // Must stop the test here: files.at below would throw for an unknown key.
    ASSERT_TRUE(files.count(std::string(e.key))) << e.key;
    const std::string plain = read_file(files.at(std::string(e.key)));
    // This also holds for the empty fixture file, whose stored stream must still contain
    // something.
    EXPECT_NE(e.stored, plain) << e.key << " is stored plain";
    EXPECT_EQ(framework::decompress_asset(e.stored), plain) << e.key;
  }
  EXPECT_EQ(keys.size(), files.size());
  for (const auto& [key, path] : files) {
    ASSERT_NE(table().find(key), nullptr) << key;
    EXPECT_EQ(table().get(key), read_file(path)) << key;
  }
}

TEST_F(PackedSite, NearMissKeysAreNotFound) {
  // Keys are matched exactly. "/docs" and "/" miss here although a request for them is answered,
  // because trying other names is the work of answer_asset_request and not of the table. A perfect
  // hash sends unknown keys to some slot as well, so only a comparison with the stored key can
  // turn them away. The explicit length of 12 keeps the NUL after the 11 characters of
  // "/index.html"; a plain literal would end before it and be a hit.
  const std::string_view misses[] = {
      "index.html",
      "/index.htm",
      "/index.htmk",
      "/Index.html",
      "/index.html/",
      "//index.html",
      "/index.html.html",
      "/ind",
      "",
      "/",
      "/files/привет",
      "/files/with space",
      "/docs",
      "/docs/",
      "/sounds/message.mp",
      std::string_view("/index.html\0", 12),
      "/assets/index-Bq3xK9aZ.jS",
  };
  for (std::string_view key : misses) {
    EXPECT_EQ(table().find(key), nullptr) << key;
    EXPECT_EQ(table().get(key), std::nullopt) << key;
  }
}

TEST_F(PackedSite, FindMakesNoAllocation) {
  // The strings are built before the first reading of the counter, so their own allocations do not
  // count. The list covers hits and a miss. Only find is measured, because get produces a decoded
  // body.
  const std::string keys[] = {"/index.html", "/fonts/inter-latin-400-normal.woff2", "/nope"};
  const long before = g_allocations.load();
  for (const std::string& k : keys) (void)table().find(k);
  EXPECT_EQ(g_allocations.load(), before);
}

TEST_F(PackedSite, ScriptDigestsCoverEveryScript) {
  // Pins the digest of one known script. Changing that fixture file means changing this value too.
  EXPECT_EQ(table().script_digest("/assets/index-Bq3xK9aZ.js"),
            "'sha256-/1vkTweWgCGtZsS1pj1oAGR7ICGEI73I9aRD+wrZc30='");
  for (const framework::StoredEntry& e : table()) {
    const auto digest = table().script_digest(e.key);
    if (e.key.ends_with(".js")) {
      ASSERT_TRUE(digest) << e.key;
      // A SHA-256 digest has 32 bytes, which are 44 characters in base64. With the 8 characters of
      // the opening quote and "sha256-" and the closing quote that makes 8 + 44 + 1 = 53.
      EXPECT_EQ(digest->size(), 53u);
      EXPECT_TRUE(digest->starts_with("'sha256-") && digest->ends_with("'")) << *digest;
    } else {
      EXPECT_EQ(digest, std::nullopt) << e.key;
    }
  }
  EXPECT_EQ(table().script_digest("/missing.js"), std::nullopt);
  EXPECT_TRUE(table().inline_script_digests("/index.html").empty());
}

TEST_F(PackedSite, OutputDependsOnlyOnContent) {
  // Same files under another root, packed again: the same bytes.
  const fs::path copy = dir_ / "copy";
  // The copy lies in another folder and its files are newly created, so a path, a timestamp or the
  // order of the directory listing leaking into the output could show up as a difference.
  fs::copy(kSite, copy, fs::copy_options::recursive);
  ASSERT_EQ(run_packer({copy.string(), (dir_ / "again.bin").string()}), 0);
  // Compared with == inside EXPECT_TRUE so that a failure does not print two whole binary blobs.
  EXPECT_TRUE(read_file(dir_ / "again.bin") == *blob_);
}

TEST_F(PackedSite, DepfileNamesEveryFileAndFolder) {
  const std::string dep = read_file(dir_ / "site.bin.d");
  // Make syntax separates names by spaces, so a space inside a name must be written as backslash
  // and space.
  EXPECT_NE(dep.find("site/files/with\\ space.txt"), std::string::npos) << dep;
  EXPECT_NE(dep.find("site/files/привет.txt"), std::string::npos);
  // The space and the continuation backslash after the name make sure that the folder itself is
  // listed; a file below it would have "/" at that place. A folder's modification time changes
  // when a file is added, which the list of files alone could not reveal.
  EXPECT_NE(dep.find("site/mediapipe/wasm \\"), std::string::npos);
}

TEST_F(PackedSite, PackerRefusesAMissingFolder) {
  const fs::path out = dir_ / "missing.bin";
  EXPECT_NE(run_packer({(dir_ / "no-such-folder").string(), out.string()}), 0);
  // A refused run must not leave an output file, which a build could take for a finished one.
  EXPECT_FALSE(fs::exists(out));
  // Here the output argument is missing. The next call asks for quality 12, while Brotli's scale
  // ends at 11.
  EXPECT_NE(run_packer({kSite.string()}), 0);
  EXPECT_NE(run_packer({"--quality", "12", kSite.string(), out.string()}), 0);
}

// The expected body is given as a fixture file and not as bytes, so a case shows which file a URL
// must lead to.
struct RequestCase {
  const char* name;
  std::string url;
  std::string file; // below the fixture folder
  std::string type;
};

// GoogleTest finds this overload through the type of its argument and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

// PackedSite already derives from ::testing::Test, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second Test base.
class Requests : public PackedSite, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(Requests, ServeTheRightFileAndType) {
  const RequestCase& c = GetParam();
  const auto response = framework::answer_asset_request(table(), c.url, kOrigin);
  ASSERT_TRUE(response);
  // The status is 200 for fallbacks too: a path without an asset is answered with index.html and
  // not with an error.
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->content_type, c.type);
  EXPECT_TRUE(response->body == read_file(kSite / c.file)) << "expected " << c.file;
}

const std::string kApp = "app://localhost";
// The name "привет" has six letters of two UTF-8 bytes each, hence twelve escapes.
const std::string kUtf8Name = "/files/%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82.txt";

// Several cases end at index.html on purpose: unknown routes, an invalid escape that stays in the
// path, and URLs of another origin, even where their path names an existing file such as
// /about.html. The ".task" file gets its type from its bytes, since its extension alone would give
// text/html. In "#a?b" the "?" belongs to the fragment. Case names become part of the test names,
// so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Requests,
    ::testing::Values(
        RequestCase{"root", kApp + "/", "index.html", "text/html"},
        RequestCase{"bare_origin", kApp, "index.html", "text/html"},
        RequestCase{"app_route", kApp + "/settings/profile", "index.html", "text/html"},
        RequestCase{"main_script_query_fragment", kApp + "/assets/index-Bq3xK9aZ.js?v=3#main",
                    "assets/index-Bq3xK9aZ.js", "text/javascript"},
        RequestCase{"fragment_before_query", kApp + "/assets/index-Dm4pQ7rT.css#a?b",
                    "assets/index-Dm4pQ7rT.css", "text/css"},
        RequestCase{"slash_inside_query", kApp + "/about?next=/docs/", "about.html", "text/html"},
        RequestCase{"percent_dot", kApp + "/sounds/message%2Emp3", "sounds/message.mp3",
                    "audio/mpeg"},
        RequestCase{"mpeg_frame_sync", kApp + "/sounds/voice_join.mp3", "sounds/voice_join.mp3",
                    "audio/mpeg"},
        RequestCase{"wave", kApp + "/sounds/ring_incoming.wav", "sounds/ring_incoming.wav",
                    "audio/x-wav"},
        RequestCase{"favicon", kApp + "/favicon.svg", "favicon.svg", "image/svg+xml"},
        RequestCase{"woff2", kApp + "/fonts/inter-latin-400-normal.woff2",
                    "fonts/inter-latin-400-normal.woff2", "application/font-woff"},
        RequestCase{"woff", kApp + "/fonts/inter-latin-400-normal.woff",
                    "fonts/inter-latin-400-normal.woff", "application/font-woff"},
        RequestCase{"wasm", kApp + "/mediapipe/wasm/vision_wasm_internal.wasm",
                    "mediapipe/wasm/vision_wasm_internal.wasm", "application/wasm"},
        RequestCase{"webp", kApp + "/mascot/hello.webp", "mascot/hello.webp", "image/webp"},
        RequestCase{"task_by_signature", kApp + "/mediapipe/gesture_recognizer.task",
                    "mediapipe/gesture_recognizer.task", "application/zip"},
        RequestCase{"html_fallback", kApp + "/about", "about.html", "text/html"},
        RequestCase{"html_fallback_trailing_slash", kApp + "/about/", "about.html", "text/html"},
        RequestCase{"folder_index", kApp + "/docs", "docs/index.html", "text/html"},
        RequestCase{"folder_index_trailing_slash", kApp + "/docs/", "docs/index.html", "text/html"},
        RequestCase{"encoded_space", kApp + "/files/with%20space.txt", "files/with space.txt",
                    "text/plain"},
        RequestCase{"encoded_utf8", kApp + kUtf8Name, "files/привет.txt", "text/plain"},
        RequestCase{"raw_utf8", kApp + "/files/привет.txt", "files/привет.txt", "text/plain"},
        RequestCase{"invalid_escape_kept", kApp + "/about%zz", "index.html", "text/html"},
        // The trailing "/" is dropped before decoding, so an encoded one stays.
        RequestCase{"encoded_trailing_slash", kApp + "/docs%2F", "index.html", "text/html"},
        RequestCase{"json", kApp + "/data/config.json", "data/config.json", "application/json"},
        RequestCase{"empty_file", kApp + "/empty.txt", "empty.txt", "text/plain"},
        RequestCase{"byte_order_mark_script", kApp + "/assets/bom-Ha5hBom1.js",
                    "assets/bom-Ha5hBom1.js", "text/javascript"},
        RequestCase{"other_origin", "https://example.com/about.html", "index.html", "text/html"},
        RequestCase{"other_scheme", "other://localhost/about.html", "index.html", "text/html"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Assets, EmbeddedTableIsTheFixtureFolder) {
  auto table = framework::embedded_assets();
  ASSERT_TRUE(table.ok()) << table.error();
  const auto files = site_files();
  // Equal size together with a correct hit for every file means the linked table holds the fixture
  // files and no further entry.
  EXPECT_EQ(table.value()->size(), files.size());
  for (const auto& [key, path] : files) EXPECT_EQ(table.value()->get(key), read_file(path)) << key;
}

TEST(Assets, EmbeddedBlobIsNotExecutable) {
  // The blob must sit in a non-executable mapping, and linking it must not make the stack
  // executable (a missing .note.GNU-stack would).
  const auto at = reinterpret_cast<std::uintptr_t>(fw_embedded_assets_start);
  std::ifstream maps("/proc/self/maps");
  bool blob_seen = false, stack_seen = false;
  // Each line starts with an address range and its permissions. "00400000-00401000 r--p" gives lo
  // = 0x400000, hi = 0x401000 and perms = "r--p".
  for (std::string line; std::getline(maps, line);) {
    std::istringstream in(line);
    std::string range, perms;
    in >> range >> perms;
    const auto dash = range.find('-');
    const auto lo = std::stoull(range.substr(0, dash), nullptr, 16);
    const auto hi = std::stoull(range.substr(dash + 1), nullptr, 16);
    // The end address is exclusive; it may be the start of the next mapping, which can have other
    // permissions.
    if (at >= lo && at < hi) {
      blob_seen = true;
      EXPECT_EQ(perms.find('x'), std::string::npos) << line;
    }
    if (line.ends_with("[stack]")) {
      stack_seen = true;
      EXPECT_EQ(perms.find('x'), std::string::npos) << line;
    }
  }
  // Without these two checks the test would pass when neither line was found at all.
  EXPECT_TRUE(blob_seen);
  EXPECT_TRUE(stack_seen);
}

TEST(Assets, CorruptStreamCountsAsMiss) {
  // Opening a table does not decode its streams, so the entries with bad data get in and can be
  // found; only reading them fails. The last stream is a valid one cut to its first 5 bytes.
  MemoryTable m({{"/index.html", brotli("<p>index</p>"), ""},
                 {"/about.html", "not a brotli stream at all", ""},
                 {"/about/index.html", brotli("<p>about index</p>"), ""},
                 {"/x.js", brotli(std::string(10000, 'x')).substr(0, 5), ""}});
  ASSERT_NE(m.table.find("/about.html"), nullptr);
  EXPECT_EQ(m.table.get("/about.html"), std::nullopt);

  // A broken entry is treated as if it were absent and the search goes on. "/about" passes over
  // the unreadable /about.html and ends at /about/index.html. The other two paths have no such
  // alternative and end at /index.html.
  const std::pair<std::string, std::string> cases[] = {
      {"/about", "<p>about index</p>"},
      {"/about.html", "<p>index</p>"},
      {"/x.js", "<p>index</p>"},
  };
  for (const auto& [path, body] : cases) {
    const auto r = framework::answer_asset_request(m.table, kApp + path, kOrigin);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->body, body) << path;
  }
}

TEST(Assets, NothingWhenTheIndexCannotBeServed) {
  // Only the index is unreadable here. A route that needs it gets no answer, while "/a" still
  // leads to /a.html.
  MemoryTable corrupt({{"/index.html", "\xff\xff\xff", ""}, {"/a.html", brotli("a"), ""}});
  EXPECT_EQ(framework::answer_asset_request(corrupt.table, kApp + "/route", kOrigin), std::nullopt);
  EXPECT_EQ(framework::answer_asset_request(corrupt.table, kApp + "/a", kOrigin)->body, "a");
  // A blob without entries is valid and opens. It must behave like the default-constructed table
  // in the last check, which has no blob at all.
  MemoryTable empty({});
  EXPECT_EQ(empty.table.size(), 0u);
  EXPECT_EQ(empty.table.find("/index.html"), nullptr);
  EXPECT_EQ(framework::answer_asset_request(empty.table, kApp, kOrigin), std::nullopt);
  EXPECT_EQ(framework::answer_asset_request(AssetTable{}, kApp, kOrigin), std::nullopt);
}

TEST(Assets, PerfectHashPlacesEveryKeyOfManySizes) {
  // The bucket count is n / 5 rounded up: 1, 2 and 5 entries give 1 bucket, 6 give 2, 130 give 26
  // and 1000 give 200. The sizes 5 and 6 sit on both sides of a step.
  for (std::size_t n : {1u, 2u, 5u, 6u, 130u, 1000u}) {
    std::vector<framework::phf::BlobEntry> entries;
    for (std::size_t i = 0; i < n; ++i)
      entries.push_back(
          {"/assets/chunk-" + std::to_string(i) + ".js", brotli(std::to_string(i)), ""});
    MemoryTable m(entries);
    ASSERT_EQ(m.table.size(), n);
    // Read directly from the header bytes, since it is the stored format that is being checked
    // here.
    EXPECT_EQ(framework::phf::load32(reinterpret_cast<const unsigned char*>(m.blob.data()) +
                                     framework::phf::kBucketsAt),
              (n + 4) / 5);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string key = "/assets/chunk-" + std::to_string(i) + ".js";
      const auto* e = m.table.find(key);
      ASSERT_NE(e, nullptr) << key;
      EXPECT_EQ(e->key, key);
      EXPECT_EQ(m.table.find(key + "x"), nullptr);
      // The numbers i + n run from n to 2n - 1, none of which was packed, so each lookup must be a
      // miss despite the similar key.
      EXPECT_EQ(m.table.find("/assets/chunk-" + std::to_string(i + n) + ".js"), nullptr);
    }
  }
}

TEST(Assets, DuplicateKeysAreRefused) {
  // Equal keys always hash alike, so no choice of seed or displacement could give them separate
  // slots. The build has to report an error even though the contents differ.
  auto built = framework::phf::build_blob({{"/a", brotli("1"), ""}, {"/a", brotli("2"), ""}});
  EXPECT_FALSE(built.ok());
}

// Each damage function edits a valid blob in place, so that a case differs from a good blob in one
// respect only.
struct MalformedCase {
  const char* name;
  std::function<void(std::string&)> damage;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedBlob : public ::testing::TestWithParam<MalformedCase> {};

// Offsets into the reference blob below: three entries, one bucket.
namespace phf = framework::phf;
// Three entries give (3 + 4) / 5 = 1 bucket, so a single pair follows the header and the records
// start right after it. Adding entries to the reference blob beyond five would move this offset.
constexpr std::size_t kRecords = phf::kHeaderSize + phf::kPairSize;
// Overwrites bytes in place without changing the length, so the whole field must lie inside the
// string.
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  phf::store32(reinterpret_cast<unsigned char*>(b.data()) + at, v);
}
void put64(std::string& b, std::size_t at, std::uint64_t v) {
  phf::store64(reinterpret_cast<unsigned char*>(b.data()) + at, v);
}

// A function with a return value cannot use ASSERT, so a failed build is reported as an empty
// string, which the callers notice. One entry carries a digest and the others do not, so both
// forms are present.
std::string reference_blob() {
  auto built = phf::build_blob({{"/index.html", brotli("<p>i</p>"), ""},
                                {"/a.js", brotli("a()"), "'sha256-x'"},
                                {"/b.css", brotli("b{}"), ""}});
  return built.ok() ? built.value() : std::string();
}

// The control for the malformed cases: because the untouched blob opens and reads correctly, a
// refusal there can be put down to the damage.
TEST(Assets, ReferenceBlobIsValid) {
  const std::string blob = reference_blob();
  auto t = open_bytes(blob);
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t.value().size(), 3u);
  EXPECT_EQ(t.value().get("/a.js"), "a()");
  EXPECT_EQ(t.value().script_digest("/a.js"), "'sha256-x'");
}

TEST_P(MalformedBlob, IsRefusedWithAReason) {
  std::string blob = reference_blob();
  // Must come before the damage, which writes at fixed offsets and would go out of bounds on an
  // empty string.
  ASSERT_FALSE(blob.empty());
  GetParam().damage(blob);
  auto t = open_bytes(blob);
  ASSERT_FALSE(t.ok());
  // The fixed prefix shows that the refusal came with a message from the table's own checks.
  EXPECT_TRUE(t.error().starts_with("asset table: ")) << t.error();
}

// Values are chosen close to the limits of a blob with three entries and one bucket: 4 buckets are
// one more than the entries, and a displacement of 3 is the first outside 0 to 2. The length ~0ull
// makes offset plus length wrap around: an offset of 200 would end at 199 and seem to be in range,
// so a plain sum is not enough to detect it.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedBlob,
    ::testing::Values(
        MalformedCase{"empty", [](std::string& b) { b.clear(); }},
        MalformedCase{"short_header", [](std::string& b) { b.resize(phf::kHeaderSize - 1); }},
        MalformedCase{"bad_magic", [](std::string& b) { b[0] = 'X'; }},
        MalformedCase{"version", [](std::string& b) { put32(b, phf::kVersionAt, 2); }},
        MalformedCase{"flags", [](std::string& b) { put32(b, phf::kFlagsAt, 1); }},
        MalformedCase{"huge_count", [](std::string& b) { put32(b, phf::kCountAt, 0xffffffff); }},
        MalformedCase{"count_past_end", [](std::string& b) { put32(b, phf::kCountAt, 1000); }},
        MalformedCase{"no_entries_but_buckets", [](std::string& b) { put32(b, phf::kCountAt, 0); }},
        MalformedCase{"no_buckets", [](std::string& b) { put32(b, phf::kBucketsAt, 0); }},
        MalformedCase{"more_buckets_than_entries",
                      [](std::string& b) { put32(b, phf::kBucketsAt, 4); }},
        MalformedCase{"records_cut", [](std::string& b) { b.resize(kRecords + 40); }},
        MalformedCase{"displacement_out_of_range",
                      [](std::string& b) { put32(b, phf::kHeaderSize, 3); }},
        MalformedCase{"key_past_end",
                      [](std::string& b) { put32(b, kRecords + phf::kKeyOffAt, b.size()); }},
        MalformedCase{"data_length_wraps",
                      [](std::string& b) { put64(b, kRecords + phf::kDataLenAt, ~0ull); }},
        MalformedCase{"data_offset_past_end",
                      [](std::string& b) { put64(b, kRecords + phf::kDataOffAt, 1ull << 40); }},
        MalformedCase{"digest_past_end",
                      [](std::string& b) { put32(b, kRecords + phf::kDigestLenAt, 1u << 30); }},
        MalformedCase{"last_stream_cut", [](std::string& b) { b.pop_back(); }},
        MalformedCase{"records_swapped",
                      [](std::string& b) {
                        // Exchanges the first two 32-byte records. Their offsets and lengths stay
                        // within the blob, so bounds checks cannot notice it; what is wrong is
                        // that the keys no longer sit in the slots they hash to. Changing the seed
                        // in the next case has the same effect from the other side.
                        std::swap_ranges(b.begin() + kRecords, b.begin() + kRecords + 32,
                                         b.begin() + kRecords + 32);
                      }},
        MalformedCase{"seed_changed", [](std::string& b) { b[phf::kSeedAt] ^= 1; }}),
    [](const auto& info) { return std::string(info.param.name); });

// An absent plain value means that the stream must be refused. That differs from an empty string,
// which is the correct result for an empty file.
struct DecodeCase {
  const char* name;
  std::string stored;
  std::optional<std::string> plain;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, FeedsInStepsAndRefusesBrokenStreams) {
  const DecodeCase& c = GetParam();
  const auto out = framework::decompress_asset(c.stored);
  // Both must be present or both absent. This has to stop the test, because the comparison below
  // dereferences the expected value.
  ASSERT_EQ(out.has_value(), c.plain.has_value());
  if (out) {
    EXPECT_TRUE(*out == *c.plain);
  }
}

// The fixed seed gives the same bytes in every run. Such bytes hardly compress, so the stored
// stream stays about as long as the input.
std::string noise(std::size_t n) {
  std::mt19937 rng(42);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::string text(std::size_t n) {
  std::string s;
  // The numbers run 0, 919, 838, 757 and so on, repeating after 1000 lines. The text therefore
  // compresses well without being one single repeated line. The resize below cuts the last line to
  // reach exactly n bytes.
  for (std::size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919 % 1000) + ";\n";
  s.resize(n);
  return s;
}

std::vector<DecodeCase> decode_cases() {
  // The three inputs strain the decoder differently: 8 MiB of zeros give a tiny stream with huge
  // output, 300000 random bytes give a long stream that spans many 4096-byte steps, and 2 MiB of
  // text make the output grow gradually.
  const std::string zeros(8 << 20, '\0');
  const std::string random = noise(300000);
  const std::string lines = text(2 << 20);
  const std::string random_stored = brotli(random);
  // Cut exactly after a whole number of input steps: the decoder must still ask for more.
  const std::string cut_at_step = random_stored.substr(0, 4096 * 3);
  // The refused streams are broken in different ways: one lacks just its last byte, one stops
  // after 3 * 4096 = 12288 bytes, and one is complete but followed by an extra byte. The last one
  // shows that reaching the end of the stream is not enough; the input must be used up as well.
  return {
      {"output_far_larger_than_input", brotli(zeros), zeros},
      {"text_grows_buffer_many_times", brotli(lines, 9), lines},
      {"input_spans_many_steps", random_stored, random},
      {"empty_file", brotli(""), std::string()},
      {"nothing_stored", "", std::nullopt},
      {"truncated", random_stored.substr(0, random_stored.size() - 1), std::nullopt},
      {"truncated_on_step_boundary", cut_at_step, std::nullopt},
      {"trailing_bytes", brotli("abc") + "x", std::nullopt},
      {"garbage", "\x1b\x2a\xff\xff\xff\xff", std::nullopt},
  };
}

INSTANTIATE_TEST_SUITE_P(Table, Decode, ::testing::ValuesIn(decode_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Assets, StoredStreamIsMuchSmallerThanLargeOutput) {
  const std::string zeros(8 << 20, '\0');
  // Confirms what the decode case with zeros relies on. 8 MiB are 8388608 bytes, so the stream may
  // have at most 8388 bytes.
  EXPECT_LT(brotli(zeros).size() * 1000, zeros.size());
}

struct TypeCase {
  std::string path;
  std::string bytes;
  std::string type;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.path << " -> " << c.type; }

class ContentType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ContentType, BySignatureThenExtension) {
  const TypeCase& c = GetParam();
  // PrintToString shows the bytes with escapes, since many of the cases contain NULs and other
  // unprintable characters.
  EXPECT_EQ(framework::content_type_for(c.path, c.bytes), c.type)
      << c.path << " " << ::testing::PrintToString(c.bytes);
}

using namespace std::string_literals;

// The s suffix keeps the full length of a literal; without it, one that begins with \0 would
// become an empty string. Some letters are written as hex escapes because an escape swallows all
// hex digits that follow: "\x18f" would be one number, while "\x18\x66" is a byte and then "f".
// The last dot decides the extension, as in archive.tar.js, but a dot in a folder name, as in
// "a.b/c", does not count. Unknown or absent extensions give text/html.
const std::vector<TypeCase> kTypeCases{
    // Signatures win over the extension.
    TypeCase{"m.wasm", "\0asm\1\0\0\0"s, "application/wasm"},
    TypeCase{"f.woff", "wOFF\0\1\0\0"s, "application/font-woff"},
    TypeCase{"f.woff2", "wOF2\0\1\0\0"s, "application/font-woff"},
    TypeCase{"p.webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
    TypeCase{"s.wav", "RIFF\x10\0\0\0WAVEfmt "s, "audio/x-wav"},
    TypeCase{"v.avi", "RIFF\x10\0\0\0AVI LIST"s, "video/x-msvideo"},
    TypeCase{"riff.bin", "RIFF\x10\0\0\0XXXX"s, "application/octet-stream"},
    TypeCase{"s.mp3", "ID3\4\0"s, "audio/mpeg"},
    TypeCase{"s1.mp3", "\xFF\xFB\x90"s, "audio/mpeg"},
    TypeCase{"s2.mp3", "\xFF\xF3\x90"s, "audio/mpeg"},
    TypeCase{"s3.mp3", "\xFF\xF2\x90"s, "audio/mpeg"},
    TypeCase{"i.png", "\x89PNG\r\n\x1A\n\0\0"s, "image/png"},
    TypeCase{"i.jpg", "\xFF\xD8\xFF\xE0"s, "image/jpeg"},
    TypeCase{"i.gif", "GIF87a.."s, "image/gif"},
    TypeCase{"j.gif", "GIF89a.."s, "image/gif"},
    TypeCase{"d.pdf", "%PDF-1.7"s, "application/pdf"},
    TypeCase{"a.zip", "PK\3\4\x14\0"s, "application/zip"},
    TypeCase{"a.gz", "\x1F\x8B\x08\0"s, "application/gzip"},
    TypeCase{"i.ico", "\0\0\1\0\1\0"s, "image/vnd.microsoft.icon"},
    TypeCase{"v.mp4", "\0\0\0\x18\x66typmp42"s, "video/mp4"},
    TypeCase{"i.bmp", "BM\x36\0\0\0\0\0\0\0"s, "image/bmp"},
    TypeCase{"wasm.css", "\0asm\1\0\0\0"s, "application/wasm"},
    TypeCase{"index.html", "\x89PNG\r\n\x1A\n"s, "image/png"},
    // An ".svg" path never looks at the bytes.
    TypeCase{"favicon.svg", "\x89PNG\r\n\x1A\n"s, "image/svg+xml"},
    TypeCase{"favicon.svg", "<svg/>", "image/svg+xml"},
    TypeCase{"favicon.svg", "", "image/svg+xml"},
    // A text/plain signature falls through to the extension.
    TypeCase{"a.js", "\xEF\xBB\xBFlet a"s, "text/javascript"},
    TypeCase{"a.txt", "\xEF\xBB\xBFtext"s, "text/plain"},
    TypeCase{"a.css", "\xFF\xFE\x61\0"s, "text/css"},
    TypeCase{"page", "\xFE\xFF\0a"s, "text/html"},
    // Too short for a signature, or only a prefix of one.
    TypeCase{"x.json", "RIFF", "application/json"},
    TypeCase{"x.json", "BM{}", "application/json"},
    TypeCase{"x.json", "", "application/json"},
    // The extension map.
    TypeCase{"a.css", "body{}", "text/css"},
    TypeCase{"a.less", "@a: 1;", "text/css"},
    TypeCase{"a.sass", "a", "text/css"},
    TypeCase{"a.styl", "a", "text/css"},
    TypeCase{"a.csv", "a,b", "text/csv"},
    TypeCase{"a.html", "<p>", "text/html"},
    TypeCase{"a.ico", "none", "image/vnd.microsoft.icon"},
    TypeCase{"assets/index-Bq3xK9aZ.js", "let a", "text/javascript"},
    TypeCase{"a.mjs", "export {}", "text/javascript"},
    TypeCase{"a.json", "{}", "application/json"},
    TypeCase{"a.jsonld", "{}", "application/ld+json"},
    TypeCase{"a.mp4", "none", "video/mp4"},
    TypeCase{"a.bin", "none", "application/octet-stream"},
    TypeCase{"a.rtf", "{\\rtf1", "application/rtf"},
    TypeCase{"a.txt", "text", "text/plain"},
    TypeCase{"model.task", "TFL3", "text/html"},
    TypeCase{"settings", "", "text/html"},
    TypeCase{"a.b/c", "", "text/html"},
    TypeCase{"archive.tar.js", "x", "text/javascript"},
};

// Test names: the case's index and its path in identifier characters.
template <class Info> std::string indexed_name(const Info& info, std::string_view text) {
  // The index comes first because paths repeat in the table and test names must be unique. The
  // case m.wasm at index 0 is named "0_m_wasm".
  std::string name = std::to_string(info.index) + "_";
  // isalnum is undefined for negative values, and char may be signed, hence the cast.
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, ContentType, ::testing::ValuesIn(kTypeCases),
                         [](const auto& info) { return indexed_name(info, info.param.path); });

struct DecodePercentCase {
  std::string in, out;
};

void PrintTo(const DecodePercentCase& c, std::ostream* os) { *os << c.in; }

class PercentDecode : public ::testing::TestWithParam<DecodePercentCase> {};

TEST_P(PercentDecode, DecodesValidEscapesOnly) {
  EXPECT_EQ(framework::percent_decode(GetParam().in), GetParam().out) << GetParam().in;
}

// Decoding is a single pass from left to right. "%2541" becomes "%41" and not "A", because the "%"
// produced by "%25" is not read again. In "%%41" the first "%" is not followed by two hex digits
// and stays, then "%41" gives "A". Both cases of hex digits are accepted, escapes cut short are
// kept as they are, and "+" does not turn into a space. "%00" must yield one NUL byte, which is
// why its expected value carries the s suffix.
const std::vector<DecodePercentCase> kPercentCases{
    DecodePercentCase{"", ""},         DecodePercentCase{"/plain/path", "/plain/path"},
    DecodePercentCase{"%41", "A"},     DecodePercentCase{"message%2Emp3", "message.mp3"},
    DecodePercentCase{"%2e%2E", ".."}, DecodePercentCase{"%D0%BF%d1%80", "пр"},
    DecodePercentCase{"%00", "\0"s},   DecodePercentCase{"%FF%fe", "\xFF\xFE"},
    DecodePercentCase{"%zz", "%zz"},   DecodePercentCase{"%G1%1G", "%G1%1G"},
    DecodePercentCase{"%4", "%4"},     DecodePercentCase{"a%", "a%"},
    DecodePercentCase{"%", "%"},       DecodePercentCase{"%%41", "%A"},
    DecodePercentCase{"%2541", "%41"}, DecodePercentCase{"a+b", "a+b"},
};

INSTANTIATE_TEST_SUITE_P(Table, PercentDecode, ::testing::ValuesIn(kPercentCases),
                         [](const auto& info) { return indexed_name(info, info.param.in); });

} // namespace
