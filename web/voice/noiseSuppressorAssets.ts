// Where the noise suppressor's files are served from. The audio graph fetches them at run
// time (AudioWorklet.addModule, WebAssembly.compileStreaming), so they stay separate files.
import noiseGateWorkletUrl from "@sapphi-red/web-noise-suppressor/noiseGateWorklet.js?url";
import rnnoiseWasmUrl from "@sapphi-red/web-noise-suppressor/rnnoise.wasm?url";
import rnnoiseSimdWasmUrl from "@sapphi-red/web-noise-suppressor/rnnoise_simd.wasm?url";
import rnnoiseWorkletUrl from "@sapphi-red/web-noise-suppressor/rnnoiseWorklet.js?url";

export const noiseSuppressorAssets = {
  rnnoiseWorklet: rnnoiseWorkletUrl,
  noiseGateWorklet: noiseGateWorkletUrl,
  rnnoiseWasm: rnnoiseWasmUrl,
  rnnoiseSimdWasm: rnnoiseSimdWasmUrl,
} as const;
