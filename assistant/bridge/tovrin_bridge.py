#!/usr/bin/env python3
"""Tovrin Vyre assistant bridge.

Puts the Ostrel agent installed in --agent-dir behind a small HTTP service on 127.0.0.1, so that
the Tovrin Vyre host can ask it questions. The host writes this file out, starts it with the
agent's own interpreter and finds it again later by its health answer; the bridge ends by itself
after --idle-min minutes without a question. Python 3.10 or later, standard library only: the
agent folder provides the agent's modules or, for the direct mode, the llama.cpp binding.

Protocol, version 3 (every answer closes its connection):
  GET  /health               no token   {"service", "version", "status", "mode", "model",
                                         "error", "agent_dir", "pid"}
  GET  /v1/models            token      {"object": "list", "data": [{"id", "object"}]}
  POST /v1/chat/completions  token      a chat answer, or with "stream" an NDJSON body of
                                        {"d": piece} lines ended by one {"final", "mode",
                                        "model"} or {"error"} line
  anything else              token      404; methods other than GET and POST get 501
The token is the TOVRIN_BRIDGE_TOKEN environment value, sent in the X-Tovrin-Token header.
A connection that sends or takes nothing for CONNECTION_IDLE_SECONDS, or whose request has not
arrived whole within REQUEST_READ_SECONDS, is closed; at most MAX_CONNECTIONS are served at once.

What the bridge calls in the agent folder, by role (module.name(arguments) -> result):

  core module                 import morvane
  model name (optional)       morvane_config.MODEL_NAME -> str
  load check                  morvane.ensure_loaded() -> (ok: bool, message: str)
  small-talk test             morvane.is_small_talk(question) -> bool
  phrase-completion test      morvane.is_phrase_completion(question) -> bool
  phrase stem                 morvane.phrase_stem(question) -> str
  small-talk prompt (opt.)    morvane_presence.small_talk_prompt() -> str
  identity block              morvane.with_identity(system, question) -> str
  personal blocks (optional)  morvane.with_personal(system) -> str
  chat with context           morvane.chat_with_context(messages, context, on_text,
                                                        should_stop) -> (answer, meta)
  footer (optional)           morvane_footer.add_footer(answer, meta) -> str
  leak filter (optional)      morvane_guard.strip_leaks(text) -> str
  text pipeline               morvane.answer_text(question, log, on_text, context,
                                                  should_stop) -> str
  model path (optional)       morvane_models.model_path("tovrin") -> str or None

on_text(text) accepts either a new piece or the whole text so far; should_stop() turns true once
the streaming client has gone; log(line) collects lines for the bridge's log.

Direct mode, when the agent cannot be used: llama_cpp.Llama(model_path=..., n_ctx=4096,
n_gpu_layers=-1, verbose=False) and its create_chat_completion(messages=..., stream=...).
"""

import argparse
import errno
import hmac
import importlib
import json
import os
import re
import socket
import sys
import threading
import time
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SERVICE = "tovrin-vyre-bridge"
VERSION = 3
MODEL_KEY = "tovrin"
MODEL_FILE = "Tovrin-Neural-Q4_K_M.gguf"
MAX_QUESTION = 4000
MAX_CONTEXT = 6000
TRACE_TAIL = 2000
PIPELINE_LOG_TAIL = 1500
IDLE_CHECK_SECONDS = 30.0
# Bounds on what a peer can hold: a connection that sends or takes nothing for this long is
# closed, the whole request (head and body) must arrive within its own time, the body has a
# ceiling, and only so many connections are served at once.
CONNECTION_IDLE_SECONDS = 10.0
REQUEST_READ_SECONDS = 15.0
MAX_BODY_BYTES = 8 << 20
MAX_CONNECTIONS = 32

COMPLETION_SYSTEM = (
    "Ты Tovrin. Задача только одна: продолжить незаконченную фразу пользователя.",
    "Верни ОДНУ естественную законченную фразу на языке пользователя. Только сама фраза.",
)
SMALL_TALK_SYSTEM = "Ты Tovrin — дружелюбный локальный помощник на Windows. Отвечай кратко."
RAW_SYSTEM = "Ты — Tovrin Neural, локальный помощник. Отвечай кратко и по делу, на языке вопроса."
LOADING_TEXT = "модель загружается"

TOKEN = ""
AGENT_DIR = ""
LOG_PATH = ""
IDLE_SECONDS = 45.0 * 60

# Written by the loader thread, read by request threads; single assignments need no lock.
STATE = {"status": "loading", "mode": None, "model": None, "error": None}
INFERENCE = threading.Lock()
LAST_USE = time.monotonic()
AGENT = None
LLM = None

_log_lock = threading.Lock()


def log(message):
    if not LOG_PATH:
        return
    entry = time.strftime("%Y-%m-%d %H:%M:%S ") + str(message).rstrip() + "\n"
    with _log_lock:
        try:
            with open(LOG_PATH, "a", encoding="utf-8", errors="replace") as f:
                f.write(entry)
        except Exception:
            pass


def _trace():
    return traceback.format_exc()[-TRACE_TAIL:]


def _text_of(exc):
    return str(exc) or type(exc).__name__


_QUESTION_START = re.compile(
    r"(?:кто|что|где|когда|куда|откуда|зачем|почему|сколько|какой|какая|какое|какие|каков\w*"
    r"|чей|чья|чьё|чьи|как|ли|who|what|where|when|why|how|which)\b",
    re.IGNORECASE,
)


def normalize_question(question):
    question = question.strip()
    if question and question[-1] not in "?!." and _QUESTION_START.match(question):
        question += "?"
    return question


class Deltas:
    """Turns what a stream callback receives, pieces or the growing whole text, into pieces."""

    def __init__(self, send):
        self.text = ""
        self.send = send

    def __call__(self, received):
        if not received:
            return
        received = str(received)
        if self.text and received.startswith(self.text):
            new = received[len(self.text):]
            self.text = received
        else:
            new = received
            self.text += received
        if new:
            self.send(new)


def answer(question, context, on_text=None, should_stop=None):
    global LAST_USE
    question = normalize_question(question)
    context = context[:MAX_CONTEXT]
    if should_stop is None:
        should_stop = lambda: False  # noqa: E731
    with INFERENCE:
        LAST_USE = time.monotonic()
        try:
            if STATE["mode"] == "raw":
                text = _raw_answer(question, context, on_text, should_stop)
            else:
                text = _agent_answer(question, context, on_text, should_stop)
        finally:
            LAST_USE = time.monotonic()
    text = "" if text is None else str(text).strip()
    if text.startswith("[OK]"):
        text = text[4:].strip()
    return text


def _optional_module(name):
    try:
        return importlib.import_module(name)
    except Exception:
        return None


def _agent_answer(question, context, on_text, should_stop):
    agent = AGENT
    if agent.is_small_talk(question):
        if agent.is_phrase_completion(question):
            stem = agent.phrase_stem(question) or ""
            system = "\n".join(COMPLETION_SYSTEM + (f"Начало фразы: {stem}",))
            user = f"Продолжи: {stem}" if stem else question
        else:
            try:
                system = importlib.import_module("morvane_presence").small_talk_prompt()
                if not isinstance(system, str) or not system:
                    raise ValueError("no small-talk prompt")
            except Exception:
                system = SMALL_TALK_SYSTEM
            system = agent.with_identity(system, question)
            try:
                system = agent.with_personal(system)
            except Exception:
                pass
            user = question
        messages = [{"role": "system", "content": system}, {"role": "user", "content": user}]
        result = agent.chat_with_context(messages, context, on_text, should_stop)
        reply, meta = result if isinstance(result, tuple) else (result, None)
        footer = _optional_module("morvane_footer")
        guard = _optional_module("morvane_guard")
        if footer is None or guard is None:
            return reply
        try:
            footed = footer.add_footer(reply, meta)
            return guard.strip_leaks(footed) or footed
        except Exception:
            return reply
    lines = []
    text = agent.answer_text(question, lines.append, on_text, context, should_stop)
    if lines:
        log(" | ".join(str(line) for line in lines)[-PIPELINE_LOG_TAIL:])
    return text


def _raw_answer(question, context, on_text, should_stop):
    system = RAW_SYSTEM + ("\n\n" + context if context else "")
    messages = [{"role": "system", "content": system}, {"role": "user", "content": question}]
    if on_text is None:
        out = LLM.create_chat_completion(messages=messages)
        try:
            return out["choices"][0]["message"]["content"] or ""
        except (KeyError, IndexError, TypeError):
            return ""
    text = ""
    for chunk in LLM.create_chat_completion(messages=messages, stream=True):
        if should_stop():
            break
        try:
            piece = chunk["choices"][0]["delta"].get("content") or ""
        except (KeyError, IndexError, TypeError, AttributeError):
            piece = ""
        if piece:
            text += piece
            # The whole text so far, not the piece: a piece that repeats everything before it
            # would otherwise read as no news.
            on_text(text)
    return text


def _fail_loading(exc):
    STATE["error"] = _text_of(exc)
    STATE["status"] = "error"


def _load():
    global AGENT, LLM
    try:
        os.chdir(AGENT_DIR)
        if AGENT_DIR not in sys.path:
            sys.path.insert(0, AGENT_DIR)
    except BaseException as exc:
        log("agent folder unusable: " + _trace())
        _fail_loading(exc)
        return
    try:
        agent = importlib.import_module("morvane")
        AGENT = agent
        STATE["mode"] = "agent"
        try:
            name = importlib.import_module("morvane_config").MODEL_NAME
            if isinstance(name, str) and name:
                STATE["model"] = name
        except BaseException:
            pass
        ok, message = agent.ensure_loaded()
        log(f"agent pipeline: {bool(ok)} {message}")
        if not ok:
            raise RuntimeError(str(message))
        STATE["status"] = "ready"
        return
    except BaseException:
        log("agent pipeline unavailable: " + _trace())
        AGENT = None
    try:
        llama_cpp = importlib.import_module("llama_cpp")
        path = None
        try:
            path = importlib.import_module("morvane_models").model_path(MODEL_KEY) or None
        except BaseException:
            path = None
        if not path:
            path = os.path.join(os.environ.get("LOCALAPPDATA", ""), "Ostrel", "models", MODEL_FILE)
        if not os.path.exists(path):
            raise FileNotFoundError(f"модель не найдена: {path}")
        LLM = llama_cpp.Llama(model_path=path, n_ctx=4096, n_gpu_layers=-1, verbose=False)
        STATE["mode"] = "raw"
        STATE["model"] = os.path.basename(path)
        STATE["status"] = "ready"
        log(f"raw model loaded: {path}")
    except BaseException as exc:
        _fail_loading(exc)
        log("raw model failed: " + _trace())


def _load_guarded():
    # Whatever happens, the host must see a final status rather than "loading" forever.
    try:
        _load()
    except BaseException as exc:
        if STATE["status"] == "loading":
            _fail_loading(exc)
    if STATE["status"] == "loading":
        _fail_loading(RuntimeError("loader ended without a result"))


def _idle_watch():
    while True:
        time.sleep(IDLE_CHECK_SECONDS)
        # Holding the lock keeps a question from starting while we decide to exit.
        if not INFERENCE.acquire(blocking=False):
            continue
        try:
            if time.monotonic() - LAST_USE > IDLE_SECONDS:
                log("idle timeout, exiting")
                os._exit(0)
        finally:
            INFERENCE.release()


def health():
    return {
        "service": SERVICE,
        "version": VERSION,
        "status": STATE["status"],
        "mode": STATE["mode"],
        "model": STATE["model"],
        "error": STATE["error"],
        "agent_dir": AGENT_DIR,
        "pid": os.getpid(),
    }


def _dumps(value):
    return json.dumps(value, ensure_ascii=False).encode("utf-8", "replace")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TovrinBridge/3"

    def setup(self):
        # Every receive and send of the connection waits at most this long.
        self.timeout = CONNECTION_IDLE_SECONDS
        super().setup()

    def _request_read(self):
        self.server.request_read(self.connection)

    def log_message(self, format, *args):
        pass

    def _route(self):
        return self.path.split("?", 1)[0]

    def _send_json(self, status, value):
        body = _dumps(value)
        self.close_connection = True
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def _send_error(self, status, message):
        self._send_json(status, {"error": {"message": message}})

    def _authorized(self):
        got = self.headers.get("X-Tovrin-Token")
        if not TOKEN or got is None:
            return False
        # Header text is Latin-1 as parsed; compare the bytes in constant time.
        return hmac.compare_digest(
            got.encode("latin-1", "replace"), TOKEN.encode("utf-8", "surrogateescape")
        )

    def do_GET(self):
        self._request_read()
        route = self._route()
        if route == "/health":
            return self._send_json(200, health())
        if not self._authorized():
            return self._send_error(401, "unauthorized")
        if route == "/v1/models":
            model = STATE["model"] or MODEL_KEY
            return self._send_json(200, {"object": "list", "data": [{"id": model, "object": "model"}]})
        return self._send_error(404, "not found")

    def _read_chat(self):
        length = (self.headers.get("Content-Length") or "").strip()
        size = int(length) if length else 0
        if size < 0:
            raise ValueError("negative Content-Length")
        if size > MAX_BODY_BYTES:
            raise ValueError(f"body larger than {MAX_BODY_BYTES} bytes")
        data = self.rfile.read(size) if size else b""
        if len(data) < size:
            raise ValueError("body shorter than its Content-Length")
        self._request_read()
        text = data.decode("utf-8")
        body = json.loads(text) if text else {}
        if not isinstance(body, dict):
            raise ValueError("the body is not a JSON object")
        messages = body.get("messages")
        if not isinstance(messages, list):
            messages = []
        messages = [m for m in messages if isinstance(m, dict)]
        question = ""
        for message in reversed(messages):
            if message.get("role") == "user":
                content = message.get("content")
                question = "" if content is None else str(content)
                break
        context = body.get("context")
        if context:
            context = str(context)
        else:
            context = "\n".join(
                "" if m.get("content") is None else str(m.get("content"))
                for m in messages
                if m.get("role") == "system"
            )
        return question.strip(), context.strip(), bool(body.get("stream"))

    def _discard_body(self):
        # An unread body would make the close reset the connection before the client has read
        # the answer; take what arrives promptly, within a small bound.
        try:
            size = min(int(self.headers.get("Content-Length") or 0), 65536)
            if size > 0:
                self.connection.settimeout(1.0)
                self.rfile.read(size)
        except Exception:
            pass
        finally:
            self.connection.settimeout(CONNECTION_IDLE_SECONDS)
            self._request_read()

    def do_POST(self):
        if not self._authorized():
            self._discard_body()
            return self._send_error(401, "unauthorized")
        if self._route() != "/v1/chat/completions":
            self._discard_body()
            return self._send_error(404, "not found")
        try:
            question, context, stream = self._read_chat()
        except Exception as exc:
            self._request_read()
            return self._send_error(400, f"bad request: {exc}")
        if not question:
            return self._send_error(400, "empty question")
        status = STATE["status"]
        if status != "ready":
            return self._send_error(503, f"Tovrin {status}: {STATE['error'] or LOADING_TEXT}")
        question = question[:MAX_QUESTION]
        started = time.monotonic()
        if stream:
            return self._stream(question, context, started)
        try:
            text = answer(question, context)
        except Exception as exc:
            log("answer failed: " + _trace())
            return self._send_error(500, _text_of(exc))
        log(f"answered in {time.monotonic() - started:.1f}s ({len(text)} chars)")
        self._send_json(
            200,
            {
                "object": "chat.completion",
                "model": STATE["model"] or MODEL_KEY,
                "mode": STATE["mode"],
                "choices": [
                    {
                        "index": 0,
                        "message": {"role": "assistant", "content": text},
                        "finish_reason": "stop",
                    }
                ],
            },
        )

    def _stream(self, question, context, started):
        self.close_connection = True
        lock = threading.Lock()
        gone = [False]

        def send(value):
            data = _dumps(value) + b"\n"
            with lock:
                if gone[0]:
                    return
                try:
                    self.wfile.write(data)
                    self.wfile.flush()
                except Exception:
                    gone[0] = True

        with lock:
            try:
                self.send_response(200)
                self.send_header("Content-Type", "application/x-ndjson; charset=utf-8")
                self.send_header("Cache-Control", "no-cache")
                self.send_header("Connection", "close")
                self.end_headers()
            except Exception:
                gone[0] = True
        deltas = Deltas(lambda piece: send({"d": piece}))
        try:
            text = answer(question, context, deltas, lambda: gone[0])
        except Exception as exc:
            log("stream failed: " + _trace())
            send({"error": _text_of(exc)})
            return
        send({"final": text, "mode": STATE["mode"], "model": STATE["model"]})
        log(f"streamed in {time.monotonic() - started:.1f}s ({len(text)} chars)")


class Server(ThreadingHTTPServer):
    """One thread per connection, with the connections a peer can hold bounded: at most
    MAX_CONNECTIONS at once (a new one pushes out the oldest that has not finished sending its
    request), each request read within REQUEST_READ_SECONDS, and an accept that fails for want
    of descriptors backs off instead of spinning."""

    daemon_threads = True
    # Several questions and readiness probes arrive at once; with the default backlog of 5 a
    # burst loses connections, and the host's 500 ms connect wait takes that for no bridge.
    request_queue_size = 64

    def __init__(self, *args, **kwargs):
        self._lock = threading.Lock()
        self._open = set()
        self._reading = {}  # connection -> when its request must have arrived
        super().__init__(*args, **kwargs)

    def handle_error(self, request, client_address):
        pass

    def _drop_oldest_reading(self):
        # Called with the lock held. Shutting the socket down wakes its thread, which then ends.
        if not self._reading:
            return False
        victim = min(self._reading, key=self._reading.get)
        del self._reading[victim]
        self._shut(victim)
        return True

    @staticmethod
    def _shut(sock):
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def get_request(self):
        try:
            return super().get_request()
        except OSError as exc:
            if exc.errno in (errno.EMFILE, errno.ENFILE, errno.ENOBUFS, errno.ENOMEM):
                # The listener stays readable while accept fails: free a descriptor and pause.
                with self._lock:
                    self._drop_oldest_reading()
                time.sleep(0.05)
            raise

    def verify_request(self, request, client_address):
        with self._lock:
            # Connections being pushed out still count until their threads end, so the number
            # of threads stays bounded even under a flood.
            if len(self._open) >= MAX_CONNECTIONS and not self._drop_oldest_reading():
                return False
            if len(self._open) >= 2 * MAX_CONNECTIONS:
                return False
            self._open.add(request)
            self._reading[request] = time.monotonic() + REQUEST_READ_SECONDS
        return True

    def request_read(self, request):
        with self._lock:
            self._reading.pop(request, None)

    def service_actions(self):
        now = time.monotonic()
        with self._lock:
            for sock in [s for s, due in self._reading.items() if due <= now]:
                del self._reading[sock]
                self._shut(sock)

    def shutdown_request(self, request):
        with self._lock:
            self._open.discard(request)
            self._reading.pop(request, None)
        super().shutdown_request(request)


def _port(text):
    value = int(text)
    if not 0 <= value <= 65535:
        raise ValueError(text)
    return value


def main(argv=None):
    global TOKEN, AGENT_DIR, LOG_PATH, IDLE_SECONDS, LAST_USE
    parser = argparse.ArgumentParser(description="Tovrin Vyre assistant bridge")
    parser.add_argument("--agent-dir", required=True)
    parser.add_argument("--port", type=_port, default=18790)
    parser.add_argument("--log", default="")
    parser.add_argument("--idle-min", type=float, default=45.0)
    args = parser.parse_args(argv)

    TOKEN = os.environ.get("TOVRIN_BRIDGE_TOKEN", "")
    AGENT_DIR = os.path.abspath(args.agent_dir)
    LOG_PATH = args.log
    IDLE_SECONDS = args.idle_min * 60
    LAST_USE = time.monotonic()
    STATE.update(status="loading", mode=None, model=None, error=None)

    try:
        server = Server(("127.0.0.1", args.port), Handler)
    except (OSError, OverflowError) as exc:
        sys.stderr.write(f"cannot listen on 127.0.0.1:{args.port}: {exc}\n")
        return 1
    log(f"bridge listening on 127.0.0.1:{args.port}, agent {AGENT_DIR}, python {sys.executable}")
    threading.Thread(target=_load_guarded, name="loader", daemon=True).start()
    threading.Thread(target=_idle_watch, name="idle-watch", daemon=True).start()
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
