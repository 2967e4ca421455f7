// tv-asset-packer: packs a web build's output folder into one asset blob.
//
//   tv-asset-packer [--quality N] [--depfile FILE] INPUT_DIR OUTPUT
//
// Every file becomes an entry "/" + its path below INPUT_DIR, stored as a brotli stream (also
// where that is larger than the file); ".js" entries carry their CSP script digest. The
// output depends only on the folder's content, so builds are reproducible.
#include "framework/assets.h"
#include "phf.h"

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
  int quality = BROTLI_MAX_QUALITY;
  std::string depfile;
  std::string input;
  std::string output;
};

// key is the path below the input folder and starts with "/"; file is where the bytes are read
// from.
struct Source {
  std::string key;
  fs::path file;
};

framework::Result<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return framework::error("cannot open " + file.string());
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The iterators stop in the same way at the end of the file and at a read error; only bad()
  // tells the two apart.
  if (in.bad()) return framework::error("cannot read " + file.string());
  return bytes;
}

framework::Result<std::string> compress(const std::string& plain, int quality) {
  // The floor of 64 bytes keeps the buffer usable when the bound is tiny or zero. size goes in as
  // the buffer's capacity and comes back as the length of the stream, to which out is then cut.
  std::string out(std::max<std::size_t>(BrotliEncoderMaxCompressedSize(plain.size()), 64), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    return framework::error("brotli failed");
  out.resize(size);
  return out;
}

// The form in which a content security policy names an allowed script.
std::string script_digest(const std::string& plain) {
  unsigned char sum[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(sum, reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
  // The length macro counts the closing NUL: 32 hash bytes give 44 characters, so the array has
  // 45, and std::string stops at the NUL.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, sum, sizeof sum, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// Make-style escaping for a depfile path; a name with a line break cannot be written at all.
bool append_dep(std::string& out, const std::string& path) {
  if (path.find_first_of("\n\r") != std::string::npos) return false;
  out += " \\\n  ";
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return true;
}

// The temporary file lies next to the target, so the rename stays within one file system and
// replaces the target in a single step. A reader finds the old content or the new, not a
// half-written file.
framework::Result<void> write_atomically(const fs::path& target, const std::string& bytes) {
  const fs::path tmp = target.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return framework::error("cannot create " + tmp.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk shows up in the check that follows and not after
    // the rename.
    out.close();
    if (!out) return framework::error("cannot write " + tmp.string());
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) return framework::error("cannot rename into " + target.string() + ": " + ec.message());
  return {};
}

// Options and the two paths may come in any order. An option that needs a value but stands last
// falls through to the "unknown option" error.
framework::Result<Options> parse_args(int argc, char** argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--quality" || a == "--depfile") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--depfile") {
        o.depfile = v;
        continue;
      }
      try {
        o.quality = std::stoi(v);
      } catch (const std::exception&) {
        // Text that is no number, or one too large for int, becomes -1 and so fails the range
        // check below with the same message.
        o.quality = -1;
      }
      if (o.quality < BROTLI_MIN_QUALITY || o.quality > BROTLI_MAX_QUALITY)
        return framework::error("--quality wants 0..11");
    } else if (a.starts_with("--")) {
      return framework::error("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return framework::error("want INPUT_DIR and OUTPUT");
  o.input = positional[0];
  o.output = positional[1];
  return o;
}

// Lists the folder, packs the files in parallel, builds the blob, checks it in memory, and only
// then writes it and the depfile. The steps up to the check leave an existing output untouched.
int run(const Options& o) {
  std::error_code ec;
  // "dist" and "dist/" must give the same root, without a slash at the end, because keys are cut
  // off by its length. ec is looked at only after the trimming, together with the folder check.
  std::string root = fs::absolute(o.input, ec).lexically_normal().native();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (ec || !fs::is_directory(root)) {
    std::cerr << "tv-asset-packer: " << o.input << " is not a folder\n";
    return 1;
  }

  std::vector<Source> sources;
  std::vector<std::string> folders{root};
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string& p = it->path().native();
    std::error_code stat_ec;
    // status() follows links, so a linked file is packed with its target's content. The separate
    // error code keeps a failure here apart from that of the iterator, which the loop condition
    // tests.
    const fs::file_status st = it->status(stat_ec);
    if (stat_ec) {
      std::cerr << "tv-asset-packer: cannot read " << p << ": " << stat_ec.message() << "\n";
      return 1;
    }
    if (fs::is_directory(st)) {
      // A linked folder is not descended into; packing it silently short would be worse.
      if (it->is_symlink()) {
        std::cerr << "tv-asset-packer: " << p << " links to a folder\n";
        return 1;
      }
      folders.push_back(p);
    } else if (fs::is_regular_file(st)) {
      // With root "/w/dist" the file "/w/dist/js/a.js" gets the key "/js/a.js". If root is "/"
      // itself, the path already is the key, and cutting would take its leading slash.
      sources.push_back({root == "/" ? p : p.substr(root.size()), it->path()});
    }
  }
  if (ec) {
    std::cerr << "tv-asset-packer: cannot list " << root << ": " << ec.message() << "\n";
    return 1;
  }
  // Directory order is unspecified. Sorting by key makes the blob, the depfile and the choice of
  // the reported failure independent of it.
  std::sort(sources.begin(), sources.end(),
            [](const Source& a, const Source& b) { return a.key < b.key; });

  // Quality 11 is slow; the files are independent, so they are packed side by side.
  std::vector<framework::phf::BlobEntry> entries(sources.size());
  // The plain bytes are kept for the self-check and the totals.
  std::vector<std::string> plains(sources.size());
  // One slot per file: a worker writes only to the index it has drawn, and the vectors keep their
  // size, so no lock is needed. An empty text means success.
  std::vector<std::string> failures(sources.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The atomic increment hands each index to exactly one worker. A failed file does not stop the
    // others.
    for (std::size_t i; (i = next++) < sources.size();) {
      auto plain = read_file(sources[i].file);
      if (!plain) {
        failures[i] = plain.error();
        continue;
      }
      auto stored = compress(plain.value(), o.quality);
      if (!stored) {
        failures[i] = sources[i].file.string() + ": " + stored.error();
        continue;
      }
      entries[i].key = sources[i].key;
      entries[i].stored = std::move(stored.value());
      // The digest is taken over the plain script, as a browser hashes the script after undoing
      // the transfer compression.
      if (entries[i].key.ends_with(".js")) entries[i].digest = script_digest(plain.value());
      plains[i] = std::move(plain.value());
    }
  };
  {
    // hardware_concurrency() may return 0, which becomes 1. n includes the calling thread: 8 means
    // seven extra threads, and 1 means that this thread does all the work.
    const unsigned n = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 16);
    // The destructor of a jthread joins, so the end of this block waits for every worker. Past it
    // the results can be read without synchronization.
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < n; ++t) pool.emplace_back(work);
    work();
  }
  for (const std::string& f : failures) {
    if (!f.empty()) {
      std::cerr << "tv-asset-packer: " << f << "\n";
      return 1;
    }
  }

  std::size_t plain_total = 0, stored_total = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    plain_total += plains[i].size();
    stored_total += entries[i].stored.size();
  }
  auto blob = framework::phf::build_blob(entries);
  if (!blob) {
    std::cerr << "tv-asset-packer: " << blob.error() << "\n";
    return 1;
  }

  // Read the blob back the way the program will, before anything depends on it.
  const auto* bytes = reinterpret_cast<const unsigned char*>(blob.value().data());
  auto table = framework::AssetTable::open(bytes, blob.value().size());
  if (!table) {
    std::cerr << "tv-asset-packer: self-check: " << table.error() << "\n";
    return 1;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Compares what the table returns for the key with the bytes first read from disk, so an error
    // in compressing, laying out or looking up an entry stops the build here.
    if (table.value().get(entries[i].key) != plains[i]) {
      std::cerr << "tv-asset-packer: self-check: " << entries[i].key << " does not read back\n";
      return 1;
    }
  }

  if (auto w = write_atomically(o.output, blob.value()); !w) {
    std::cerr << "tv-asset-packer: " << w.error() << "\n";
    return 1;
  }
  // Comes after the blob, so a depfile is not written for an output that failed.
  if (!o.depfile.empty()) {
    std::string dep;
    const std::string target = fs::absolute(o.output).lexically_normal().native();
    // The same escaping as in append_dep(), but the target starts the rule and must not get a line
    // continuation before it.
    for (char c : target) {
      if (c == ' ' || c == '#' || c == '\\') dep += '\\';
      if (c == '$') dep += '$';
      dep += c;
    }
    dep += ':';
    // Folders are listed too: adding or removing a file changes its folder's time.
    for (const std::string& f : folders) append_dep(dep, f);
    for (const Source& s : sources) append_dep(dep, s.file.native());
    dep += '\n';
    if (auto w = write_atomically(o.depfile, dep); !w) {
      std::cerr << "tv-asset-packer: " << w.error() << "\n";
      return 1;
    }
  }
  std::cout << "tv-asset-packer: " << entries.size() << " files, " << plain_total << " bytes, "
            << stored_total << " stored\n";
  return 0;
}

} // namespace

// Exit codes: 2 for wrong arguments, together with the usage text, 1 for a failure after that, 0
// for success.
int main(int argc, char** argv) {
  auto options = parse_args(argc, argv);
  if (!options) {
    std::cerr << "tv-asset-packer: " << options.error()
              << "\nusage: tv-asset-packer [--quality N] [--depfile FILE] INPUT_DIR OUTPUT\n";
    return 2;
  }
  // Has to run before the workers start hashing. It returns 1 if the library was already
  // initialized, so only a negative value is a failure.
  if (sodium_init() < 0) {
    std::cerr << "tv-asset-packer: libsodium failed to start\n";
    return 1;
  }
  return run(options.value());
}
