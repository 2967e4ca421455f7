#!/usr/bin/env bash
# Synthesises the page's own short sounds with sox into assets/sounds/ (committed; the web
# build copies them to /sounds/). Needs sox with its MP3 format (libsox-fmt-mp3).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$here/assets/sounds}"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rate=44100
# tone NAME SECONDS FREQ [WAVE] [VOLUME]: one short note with soft edges.
tone() {
  local name="$1" len="$2" freq="$3" wave="${4:-sine}" vol="${5:-0.5}"
  sox -n -r "$rate" -c 1 -b 16 "$work/$name.wav" synth "$len" "$wave" "$freq" \
    fade q 0.006 "$len" 0.04 vol "$vol"
}
# pair NAME SECONDS F1 F2 [VOLUME]: two frequencies at once (a ring's dual tone).
pair() {
  local name="$1" len="$2" f1="$3" f2="$4" vol="${5:-0.45}"
  sox -n -r "$rate" -c 1 -b 16 "$work/$name.wav" synth "$len" sine "$f1" sine "$f2" \
    remix - fade q 0.01 "$len" 0.03 vol "$vol"
}
gap() {
  sox -n -r "$rate" -c 1 -b 16 "$work/$1.wav" trim 0 "$2"
}
# join OUT PARTS...: the parts one after the other.
join() {
  local name="$1"
  shift
  local files=()
  for p in "$@"; do files+=("$work/$p.wav"); done
  sox "${files[@]}" "$work/$name.wav"
}
mp3() {
  sox "$work/$1.wav" -r 44100 -c 1 -C 64 "$out/$1.mp3"
}
# The long rings also ship as WAV; a lower rate keeps them small.
wav() {
  sox "$work/$1.wav" -r 16000 -c 1 -b 16 "$out/$1.wav"
}

tone m1 0.09 660
tone m2 0.14 880
join message m1 m2
mp3 message

tone n1 0.08 880 triangle 0.4
tone n2 0.08 1175 triangle 0.4
tone n3 0.16 1568 triangle 0.4
join mention n1 n2 n3
mp3 mention

tone e1 0.12 660
tone e2 0.12 494
tone e3 0.22 392
join call_end e1 e2 e3
mp3 call_end

tone mute 0.12 392 sine 0.45
mp3 mute
tone u1 0.06 523
tone u2 0.1 784
join unmute u1 u2
mp3 unmute

pair r1 0.4 784 988
gap r2 0.15
pair r3 0.4 784 988
gap r4 0.85
join ring_incoming r1 r2 r3 r4
mp3 ring_incoming
wav ring_incoming

pair o1 1.0 440 480 0.35
gap o2 1.0
join ring_outgoing o1 o2
mp3 ring_outgoing
wav ring_outgoing

tone s1 0.08 523
tone s2 0.08 659
tone s3 0.08 784
tone s4 0.2 1047
join stream_start s1 s2 s3 s4
mp3 stream_start

tone j1 0.08 523
tone j2 0.14 784
join voice_join j1 j2
mp3 voice_join
tone l1 0.08 784
tone l2 0.14 523
join voice_leave l1 l2
mp3 voice_leave

ls -l "$out"
