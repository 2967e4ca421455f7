// Serving the largest asset of a table against brotli-decoding its stream alone (one-shot
// into a reused buffer of the known plain size: the least the decode can cost).
//
//   fw_assets_bench [BLOB] [benchmark flags]
//
// BLOB is a packed table (such as the program's, from fw_embed_assets()); without it, a
// synthetic table with an 8 MB model-like asset is built in memory.
#include "framework/assets.h"

#include "phf.h"

#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

std::string g_blob;
framework::AssetTable g_table;
const framework::StoredEntry* g_largest = nullptr;
std::size_t g_plain_size = 0;
std::string g_url;

std::string brotli(const std::string& plain, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 64, '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// Float weights and tables: partly regular, partly noise, like a model or a wasm build.
std::string synthetic_model(std::size_t n) {
  std::mt19937 rng(7);
  std::string s;
  s.reserve(n);
  s += "PK\3\4";
  while (s.size() < n) {
    if (rng() % 4 == 0) {
      for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(rng()));
    } else {
      const std::string word = "layer_" + std::to_string(rng() % 97) + "/weights:";
      for (int i = 0; i < 8; ++i) s += word;
    }
  }
  s.resize(n);
  return s;
}

bool load(int& argc, char** argv) {
  if (argc > 1 && argv[1][0] != '-') {
    std::ifstream in(argv[1], std::ios::binary);
    g_blob.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    --argc;
  } else {
    // Quality 9 keeps start-up short; the decode cost differs little from quality 11.
    auto built = framework::phf::build_blob({
        {"/index.html", brotli("<!doctype html><div id=root></div>", 11), ""},
        {"/mediapipe/gesture_recognizer.task", brotli(synthetic_model(8 << 20), 9), ""},
    });
    if (!built) return false;
    g_blob = std::move(built.value());
  }
  auto table = framework::AssetTable::open(reinterpret_cast<const unsigned char*>(g_blob.data()),
                                           g_blob.size());
  if (!table) {
    std::fprintf(stderr, "fw_assets_bench: %s\n", table.error().c_str());
    return false;
  }
  g_table = std::move(table.value());
  // The largest by plain size: the most the request handler ever decodes at once.
  for (const framework::StoredEntry& e : g_table) {
    auto plain = framework::decompress_asset(e.stored);
    if (plain && (g_largest == nullptr || plain->size() > g_plain_size)) {
      g_largest = &e;
      g_plain_size = plain->size();
    }
  }
  if (g_largest == nullptr) return false;
  g_url = "app://localhost" + std::string(g_largest->key);
  std::printf("largest asset %.*s: %zu bytes stored, %zu plain\n",
              static_cast<int>(g_largest->key.size()), g_largest->key.data(),
              g_largest->stored.size(), g_plain_size);
  return true;
}

void BM_DecodeAlone(benchmark::State& state) {
  std::string out(g_plain_size, '\0');
  for (auto _ : state) {
    std::size_t size = out.size();
    const auto r = BrotliDecoderDecompress(
        g_largest->stored.size(), reinterpret_cast<const std::uint8_t*>(g_largest->stored.data()),
        &size, reinterpret_cast<std::uint8_t*>(out.data()));
    if (r != BROTLI_DECODER_RESULT_SUCCESS) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_plain_size));
}

// The same, into a new buffer each time, as a response body must be: the share of the cost
// that is the memory itself.
void BM_DecodeAloneFreshBuffer(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[g_plain_size]);
    std::size_t size = g_plain_size;
    const auto r = BrotliDecoderDecompress(
        g_largest->stored.size(), reinterpret_cast<const std::uint8_t*>(g_largest->stored.data()),
        &size, out.get());
    if (r != BROTLI_DECODER_RESULT_SUCCESS) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_plain_size));
}

void BM_ServeLargest(benchmark::State& state) {
  for (auto _ : state) {
    auto response = framework::answer_asset_request(g_table, g_url, "app://localhost");
    if (!response || response->body.size() != g_plain_size) state.SkipWithError("serve failed");
    benchmark::DoNotOptimize(response->body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_plain_size));
}

BENCHMARK(BM_DecodeAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAloneFreshBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServeLargest)->Unit(benchmark::kMillisecond);

// Prints the runs as usual and keeps every repetition's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  // No colour codes unless the output is a terminal.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        times_[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::vector<double>> times_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// "median (min–max)" of the per-repetition ratios a[i] / b[i].
void print_ratio(const char* what, const std::vector<double>& a, const std::vector<double>& b, const char* goal) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
  if (r.empty()) return;
  std::printf("%-44s %.3f (%.3f–%.3f) over %zu interleaved repetitions%s\n", what, median(r),
              *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end()), r.size(), goal);
}

} // namespace

int main(int argc, char** argv) {
  if (!load(argc, argv)) return 1;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times_;
  const auto& serve = t["BM_ServeLargest"];
  const auto& decode = t["BM_DecodeAlone"];
  if (!serve.empty() && !decode.empty()) {
    std::printf("largest asset: serve %.3f ms (%.3f–%.3f), decode alone %.3f ms (%.3f–%.3f)\n", median(serve),
                *std::min_element(serve.begin(), serve.end()), *std::max_element(serve.begin(), serve.end()),
                median(decode), *std::min_element(decode.begin(), decode.end()),
                *std::max_element(decode.begin(), decode.end()));
    print_ratio("serve / decode alone", serve, decode, "  target ≤ 1.5×");
    print_ratio("serve / decode alone into a new buffer", serve, t["BM_DecodeAloneFreshBuffer"], "");
  }
  benchmark::Shutdown();
  return 0;
}
