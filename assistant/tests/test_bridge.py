"""Tests of the bridge script: the real script on a free loopback port, against the fake agent
folder (fixtures/agent) or the fake llama.cpp binding (fixtures/llama)."""

import http.client
import importlib.util
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
SCRIPT = Path(os.environ.get("TOVRIN_BRIDGE_SCRIPT", HERE.parent / "bridge" / "tovrin_bridge.py"))
AGENT = HERE / "fixtures" / "agent"
LLAMA = HERE / "fixtures" / "llama"
TOKEN = "0123456789abcdef0123456789abcdef"
MODEL_FILE = "Tovrin-Neural-Q4_K_M.gguf"
RAW_SYSTEM = "Ты — Tovrin Neural, локальный помощник. Отвечай кратко и по делу, на языке вопроса."
HEALTH_KEYS = ["service", "version", "status", "mode", "model", "error", "agent_dir", "pid"]
STAMP = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d "

# Runs the real script with some of its constants changed (a shorter idle check, shorter
# connection bounds), so those tests take seconds, not minutes.
BOOT = (
    "import importlib.util, json, sys\n"
    "spec = importlib.util.spec_from_file_location('tovrin_bridge', sys.argv[1])\n"
    "bridge = importlib.util.module_from_spec(spec)\n"
    "spec.loader.exec_module(bridge)\n"
    "for name, value in json.loads(sys.argv[2]).items():\n"
    "    setattr(bridge, name, value)\n"
    "sys.exit(bridge.main(sys.argv[3:]))\n"
)


def load_module():
    spec = importlib.util.spec_from_file_location("tovrin_bridge_under_test", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_lines(path):
    try:
        return Path(path).read_text(encoding="utf-8").splitlines()
    except FileNotFoundError:
        return []


def read_trace(path):
    return [json.loads(line) for line in read_lines(path)]


def wait_for(predicate, timeout=10.0, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


class Bridge:
    """One bridge process with its own temporary HOME, data folders and log; stopped by pid."""

    def __init__(self, agent_dir=AGENT, env=None, token=TOKEN, idle_min=45.0,
                 idle_check=None, llama=False, local_app_data=True, argv=None, settings=None,
                 max_files=None):
        self.tmp = tempfile.TemporaryDirectory(prefix="tovrin-bridge-test-")
        root = Path(self.tmp.name)
        self.root = root
        self.port = free_port()
        self.log = root / "bridge.log"
        self.trace = root / "trace.jsonl"
        self.local_app_data = root / "local"
        self.agent_dir = str(agent_dir)
        for sub in ("home", "local", "data", "config", "cache", "tmp"):
            (root / sub).mkdir()
        path = [self.agent_dir] + ([str(LLAMA)] if llama else [])
        e = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(root / "home"),
            "XDG_DATA_HOME": str(root / "data"),
            "XDG_CONFIG_HOME": str(root / "config"),
            "XDG_CACHE_HOME": str(root / "cache"),
            "TMPDIR": str(root / "tmp"),
            "PYTHONPATH": os.pathsep.join(path),
            "PYTHONIOENCODING": "utf-8",
            "PYTHONUTF8": "1",
            "PYTHONDONTWRITEBYTECODE": "1",
            "FAKE_MORVANE_TRACE": str(self.trace),
            "FAKE_LLAMA_TRACE": str(self.trace),
        }
        if local_app_data:
            e["LOCALAPPDATA"] = str(self.local_app_data)
        if token is not None:
            e["TOVRIN_BRIDGE_TOKEN"] = token
        e.update(env or {})
        args = argv if argv is not None else [
            "--agent-dir", self.agent_dir, "--port", str(self.port),
            "--idle-min", str(idle_min), "--log", str(self.log)]
        settings = dict(settings or {})
        if idle_check is not None:
            settings["IDLE_CHECK_SECONDS"] = float(idle_check)
        if not settings:
            cmd = [sys.executable, str(SCRIPT), *args]
        else:
            cmd = [sys.executable, "-c", BOOT, str(SCRIPT), json.dumps(settings), *args]

        def limit_files():
            import resource
            resource.setrlimit(resource.RLIMIT_NOFILE, (max_files, max_files))
        cwd = self.agent_dir if os.path.isdir(self.agent_dir) else str(root)
        self.stderr = open(root / "stderr.txt", "wb")
        self.proc = subprocess.Popen(cmd, cwd=cwd, env=e, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self.stderr,
                                     preexec_fn=limit_files if max_files else None)

    def stop(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, 9)
        self.proc.wait(timeout=10)
        self.stderr.close()
        self.tmp.cleanup()

    def request(self, method, path, body=None, token=None, headers=None, timeout=15):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            h = dict(headers or {})
            if token is not None:
                h["X-Tovrin-Token"] = token
            if isinstance(body, (dict, list)):
                body = json.dumps(body, ensure_ascii=False).encode("utf-8")
            elif isinstance(body, str):
                body = body.encode("utf-8")
            conn.request(method, path, body=body, headers=h)
            resp = conn.getresponse()
            return resp.status, {k.lower(): v for k, v in resp.getheaders()}, resp.read()
        finally:
            conn.close()

    def health(self):
        try:
            status, _, body = self.request("GET", "/health", timeout=3)
        except OSError:
            return None
        return json.loads(body) if status == 200 else None

    def wait_up(self):
        return wait_for(lambda: self.health() or self._dead(), what="the bridge to listen")

    def wait_final(self):
        """Waits for the loader's result and gives the health answer."""
        return wait_for(lambda: (h := self.health()) and h["status"] != "loading" and h,
                        what="the loader to finish")

    def _dead(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"bridge exited with {self.proc.returncode}: "
                                 + (self.root / "stderr.txt").read_text(errors="replace"))
        return None

    def chat(self, body, token=TOKEN):
        status, headers, raw = self.request("POST", "/v1/chat/completions", body, token=token)
        return status, headers, json.loads(raw) if raw else None

    def ask(self, question, **extra):
        return self.chat({"model": "tovrin", "messages": [{"role": "user", "content": question}],
                          **extra})

    def stream(self, body):
        """Gives the status, the headers and every decoded line of a streamed answer."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=15)
        try:
            conn.request("POST", "/v1/chat/completions",
                         body=json.dumps(body, ensure_ascii=False).encode("utf-8"),
                         headers={"X-Tovrin-Token": TOKEN})
            resp = conn.getresponse()
            raw = resp.read()
            return resp.status, {k.lower(): v for k, v in resp.getheaders()}, raw
        finally:
            conn.close()

    def log_lines(self):
        return read_lines(self.log)


def question_body(question, stream=False, **extra):
    return {"model": "tovrin", "messages": [{"role": "user", "content": question}],
            "stream": stream, **extra}


class PureFunctions(unittest.TestCase):
    """normalize_question and Deltas, imported from the script."""

    @classmethod
    def setUpClass(cls):
        cls.bridge = load_module()

    def test_normalize_question(self):
        cases = [
            ("Какая столица Австралии", "Какая столица Австралии?"),
            ("Какая столица Австралии.", "Какая столица Австралии."),
            ("Что это!", "Что это!"),
            ("Привет", "Привет"),
            ("  как дела  ", "как дела?"),
            ("КТО здесь", "КТО здесь?"),
            ("Каковы шансы", "Каковы шансы?"),
            ("Каково", "Каково?"),
            ("чьё это", "чьё это?"),
            ("ли", "ли?"),
            ("Кактус растёт", "Кактус растёт"),
            ("Кто-нибудь дома", "Кто-нибудь дома?"),
            ("who is there", "who is there?"),
            ("WHY", "WHY?"),
            ("whoever wins", "whoever wins"),
            ("Скажи, как дела", "Скажи, как дела"),
            ("", ""),
            ("   ", ""),
        ]
        for question, expected in cases:
            with self.subTest(question=question):
                self.assertEqual(self.bridge.normalize_question(question), expected)

    def test_deltas(self):
        cases = [
            ("growing whole text", ["При", "Привет", "Привет, мир"], ["При", "вет", ", мир"]),
            ("separate pieces", ["Ответ: ", "вопрос"], ["Ответ: ", "вопрос"]),
            ("empty texts ignored", ["", "а", "", "б"], ["а", "б"]),
            ("same text twice", ["abc", "abc"], ["abc"]),
            ("text that does not extend", ["abc", "xyz"], ["abc", "xyz"]),
        ]
        for name, received, expected in cases:
            with self.subTest(name):
                sent = []
                deltas = self.bridge.Deltas(sent.append)
                for text in received:
                    deltas(text)
                self.assertEqual(sent, expected)


class AgentBridge(unittest.TestCase):
    """One bridge over the fake agent, shared by the protocol tests."""

    @classmethod
    def setUpClass(cls):
        cls.b = Bridge()
        cls.b.wait_up()
        cls.ready = cls.b.wait_final()

    @classmethod
    def tearDownClass(cls):
        cls.b.stop()

    def last_trace(self, call):
        return [t for t in read_trace(self.b.trace) if t.get("call") == call][-1]

    def test_health_record(self):
        status, headers, raw = self.b.request("GET", "/health")
        self.assertEqual(status, 200)
        health = json.loads(raw)
        self.assertEqual(list(health), HEALTH_KEYS)
        self.assertEqual(health, {
            "service": "tovrin-vyre-bridge", "version": 3, "status": "ready", "mode": "agent",
            "model": "morvane-fake-3b", "error": None, "agent_dir": str(AGENT),
            "pid": self.b.proc.pid})
        self.assertEqual(headers["content-type"], "application/json; charset=utf-8")
        self.assertEqual(headers["content-length"], str(len(raw)))
        self.assertEqual(headers["connection"], "close")

    def test_routes_and_token(self):
        cases = [
            # name, method, path, token, status, error message (None: success)
            ("health needs no token", "GET", "/health", None, 200, None),
            ("health with a query", "GET", "/health?probe=1", None, 200, None),
            ("health with a trailing slash has no route", "GET", "/health/", None, 401,
             "unauthorized"),
            ("models without token", "GET", "/v1/models", None, 401, "unauthorized"),
            ("models with a wrong token", "GET", "/v1/models", TOKEN[:-1] + "0", 401,
             "unauthorized"),
            ("models with a token prefix", "GET", "/v1/models", TOKEN[:16], 401, "unauthorized"),
            ("models", "GET", "/v1/models?x", TOKEN, 200, None),
            ("unknown GET path", "GET", "/v2/models", TOKEN, 404, "not found"),
            ("token before path", "POST", "/nowhere", None, 401, "unauthorized"),
            ("unknown POST path", "POST", "/nowhere", TOKEN, 404, "not found"),
            ("POST to health without token", "POST", "/health", None, 401, "unauthorized"),
            ("POST to health", "POST", "/health", TOKEN, 404, "not found"),
            ("chat without token", "POST", "/v1/chat/completions", None, 401, "unauthorized"),
        ]
        for name, method, path, token, status, message in cases:
            with self.subTest(name):
                body = b'{"messages": []}' if method == "POST" else None
                got, _, raw = self.b.request(method, path, body, token=token)
                self.assertEqual(got, status)
                if message is not None:
                    self.assertEqual(json.loads(raw), {"error": {"message": message}})

    def test_other_methods_not_implemented(self):
        for method in ("PUT", "DELETE", "PATCH"):
            with self.subTest(method):
                status, _, _ = self.b.request(method, "/health", token=TOKEN)
                self.assertEqual(status, 501)

    def test_model_list(self):
        status, _, raw = self.b.request("GET", "/v1/models", token=TOKEN)
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(raw),
                         {"object": "list", "data": [{"id": "morvane-fake-3b", "object": "model"}]})

    def test_chat_answer(self):
        status, headers, reply = self.b.ask("Какая столица Австралии")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "application/json; charset=utf-8")
        self.assertEqual(reply, {
            "object": "chat.completion", "model": "morvane-fake-3b", "mode": "agent",
            "choices": [{"index": 0,
                         "message": {"role": "assistant",
                                     "content": "Ответ: Какая столица Австралии?"},
                         "finish_reason": "stop"}]})

    def test_question_reaches_agent(self):
        cases = [
            ("question word gets a mark", "Какая столица Австралии", "Какая столица Австралии?"),
            ("full stop kept", "Какая столица Австралии.", "Какая столица Австралии."),
            ("statement unchanged", "Расскажи анекдот", "Расскажи анекдот"),
            ("blanks trimmed", "  \t где ключи \n", "где ключи?"),
            ("cut to 4000 characters", "я" * 5000, "я" * 4000),
        ]
        for name, question, expected in cases:
            with self.subTest(name):
                status, _, _ = self.b.ask(question)
                self.assertEqual(status, 200)
                self.assertEqual(self.last_trace("answer_text")["question"], expected)

    def test_context_choice(self):
        system = [{"role": "system", "content": "Канал #общий"},
                  {"role": "system", "content": "Автор: Ира"}]
        cases = [
            ("context member", {"context": "  Обсуждаем игру  "}, [], "Обсуждаем игру"),
            ("empty context falls back to system messages", {"context": ""}, system,
             "Канал #общий\nАвтор: Ира"),
            ("no context member", {}, system, "Канал #общий\nАвтор: Ира"),
            ("nothing at all", {}, [], ""),
            ("cut to 6000 characters", {"context": "к" * 7000}, [], "к" * 6000),
        ]
        for name, extra, messages, expected in cases:
            with self.subTest(name):
                body = {"messages": messages + [{"role": "user", "content": "Расскажи"}], **extra}
                status, _, _ = self.b.chat(body)
                self.assertEqual(status, 200)
                self.assertEqual(self.last_trace("answer_text")["context"], expected)

    def test_question_is_last_user_message(self):
        body = {"messages": [{"role": "user", "content": "первый"}, "не объект", 7,
                             {"role": "assistant", "content": "ответ"},
                             {"role": "user", "content": " второй "}]}
        status, _, reply = self.b.chat(body)
        self.assertEqual(status, 200)
        self.assertEqual(reply["choices"][0]["message"]["content"], "Ответ: второй")

    def test_bad_requests(self):
        cases = [
            ("blank user content", question_body("   "), 400, "empty question"),
            ("null user content", {"messages": [{"role": "user", "content": None}]}, 400,
             "empty question"),
            ("no messages", {}, 400, "empty question"),
            ("empty body", b"", 400, "empty question"),
            ("only a system message", {"messages": [{"role": "system", "content": "x"}]}, 400,
             "empty question"),
        ]
        for name, body, status, message in cases:
            with self.subTest(name):
                got, _, reply = self.b.chat(body)
                self.assertEqual((got, reply), (status, {"error": {"message": message}}))
        for name, body in [("not JSON", b"{oops"), ("array body", b"[1, 2]"),
                           ("bad UTF-8", b'{"messages": "\xff"}'), ("string body", b'"text"')]:
            with self.subTest(name):
                got, _, reply = self.b.chat(body)
                self.assertEqual(got, 400)
                self.assertTrue(reply["error"]["message"].startswith("bad request: "), reply)
        with self.subTest("unreadable Content-Length"):
            got, _, raw = self.b.request("POST", "/v1/chat/completions", None, token=TOKEN,
                                         headers={"Content-Length": "many"})
            self.assertEqual(got, 400)
            self.assertTrue(json.loads(raw)["error"]["message"].startswith("bad request: "))

    def test_answer_cleanup(self):
        cases = [
            ("[OK] and its blank removed", "[ok] проверка", "готово"),
            ("an answer of nothing", "молчи", ""),
        ]
        for name, question, expected in cases:
            with self.subTest(name):
                status, _, reply = self.b.ask(question)
                self.assertEqual(status, 200)
                self.assertEqual(reply["choices"][0]["message"]["content"], expected)

    def test_small_talk_through_chat_with_context(self):
        status, _, reply = self.b.ask("Привет, Tovrin", context="Канал #флуд")
        self.assertEqual(status, 200)
        # Footer added, internal remark removed by the leak filter.
        self.assertEqual(reply["choices"][0]["message"]["content"],
                         "Привет! Чем помочь?\n— Tovrin (fake)")
        call = self.last_trace("chat_with_context")
        self.assertEqual(call["messages"], [
            {"role": "system", "content": "Ты весёлый собеседник.\n[identity]\n[personal]"},
            {"role": "user", "content": "Привет, Tovrin"}])
        self.assertEqual(call["context"], "Канал #флуд")

    def test_phrase_completion(self):
        status, _, _ = self.b.ask("Я хотел сказать...")
        self.assertEqual(status, 200)
        self.assertEqual(self.last_trace("chat_with_context")["messages"], [
            {"role": "system", "content":
                "Ты Tovrin. Задача только одна: продолжить незаконченную фразу пользователя.\n"
                "Верни ОДНУ естественную законченную фразу на языке пользователя. "
                "Только сама фраза.\n"
                "Начало фразы: Я хотел сказать"},
            {"role": "user", "content": "Продолжи: Я хотел сказать"}])

    def test_agent_failure(self):
        status, _, reply = self.b.ask("сломайся")
        self.assertEqual((status, reply), (500, {"error": {"message": "агент сломался"}}))
        self.assertTrue(any(line.startswith("answer failed: ") or "answer failed: " in line
                            for line in self.b.log_lines()))

    def test_stream_flag_values(self):
        for value in (False, None, 0, ""):
            with self.subTest(stream=value):
                status, headers, reply = self.b.ask("вопрос", stream=value)
                self.assertEqual(status, 200)
                self.assertEqual(reply["object"], "chat.completion")
        for value in (True, 1, "yes"):
            with self.subTest(stream=value):
                status, headers, _ = self.b.stream(question_body("вопрос", stream=value))
                self.assertEqual(headers["content-type"], "application/x-ndjson; charset=utf-8")

    def test_stream_lines(self):
        cases = [
            ("separate pieces", "Какая столица Австралии",
             [{"d": "Ответ: "}, {"d": "Какая столица Австралии?"},
              {"final": "Ответ: Какая столица Австралии?", "mode": "agent",
               "model": "morvane-fake-3b"}]),
            ("growing whole text", "растущий текст",
             [{"d": "При"}, {"d": "вет"}, {"d": ", мир"},
              {"final": "Привет, мир", "mode": "agent", "model": "morvane-fake-3b"}]),
            ("failure as the last line", "сломайся", [{"error": "агент сломался"}]),
        ]
        for name, question, expected in cases:
            with self.subTest(name):
                status, headers, raw = self.b.stream(question_body(question, stream=True))
                self.assertEqual(status, 200)
                self.assertEqual(headers["content-type"], "application/x-ndjson; charset=utf-8")
                self.assertEqual(headers["cache-control"], "no-cache")
                self.assertEqual(headers["connection"], "close")
                self.assertNotIn("content-length", headers)
                self.assertNotIn("transfer-encoding", headers)
                self.assertTrue(raw.endswith(b"\n"))
                self.assertEqual([json.loads(line) for line in raw.splitlines()], expected)
                # Characters outside ASCII travel as they are.
                self.assertNotIn(b"\\u", raw)

    def test_log_format(self):
        self.b.ask("Какая столица Австралии")
        lines = self.b.log_lines()
        self.assertRegex(lines[0], "^" + STAMP + re.escape(
            f"bridge listening on 127.0.0.1:{self.b.port}, agent {AGENT}, python ") + ".+$")
        self.assertIn("agent pipeline: True модель в памяти", [line[20:] for line in lines])
        tail = [line[20:] for line in lines if re.match(STAMP, line)]
        self.assertIn("pipeline: Какая столица Австралии? | context chars: 0", tail)
        self.assertTrue(any(re.fullmatch(r"answered in \d+\.\ds \(31 chars\)", t) for t in tail),
                        tail)

    def test_health_answers_while_an_answer_runs(self):
        with socket.create_connection(("127.0.0.1", self.b.port), timeout=10) as s:
            body = json.dumps(question_body("медленно", stream=True)).encode()
            s.sendall(b"POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\nX-Tovrin-Token: "
                      + TOKEN.encode() + b"\r\nContent-Length: " + str(len(body)).encode()
                      + b"\r\n\r\n" + body)
            first = s.recv(4096)
            self.assertIn(b"200", first.split(b"\r\n")[0])
            started = time.monotonic()
            self.assertEqual(self.b.health()["status"], "ready")
            self.assertLess(time.monotonic() - started, 2.0)

    def test_stream_cancel_when_client_leaves(self):
        with socket.create_connection(("127.0.0.1", self.b.port), timeout=10) as s:
            body = json.dumps(question_body("медленно", stream=True)).encode()
            s.sendall(b"POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\nX-Tovrin-Token: "
                      + TOKEN.encode() + b"\r\nContent-Length: " + str(len(body)).encode()
                      + b"\r\n\r\n" + body)
            got = b""
            while b'{"d"' not in got:
                chunk = s.recv(4096)
                self.assertTrue(chunk, "stream ended early")
                got += chunk
        cancelled = wait_for(lambda: [t for t in read_trace(self.b.trace) if t.get("cancelled")],
                             timeout=10, what="the agent to see the cancel")
        self.assertLess(cancelled[-1]["pieces"], 100)
        # The inference lock is free again: the next question is answered at once.
        status, _, _ = self.b.ask("вопрос")
        self.assertEqual(status, 200)


class LoadingStates(unittest.TestCase):
    """What the loader ends in; every failure must end in "error", never stay "loading"."""

    def run_bridge(self, **kwargs):
        b = Bridge(**kwargs)
        self.addCleanup(b.stop)
        b.wait_up()
        return b

    def test_loading_then_ready(self):
        gate = Path(tempfile.mkdtemp()) / "gate"
        self.addCleanup(lambda: gate.unlink(missing_ok=True))
        b = self.run_bridge(env={"FAKE_MORVANE_LOAD_GATE": str(gate)})
        health = b.health()
        self.assertEqual((health["status"], health["mode"]), ("loading", "agent"))
        status, _, reply = b.ask("вопрос")
        self.assertEqual((status, reply),
                         (503, {"error": {"message": "Tovrin loading: модель загружается"}}))
        status, _, raw = b.request("GET", "/v1/models", token=TOKEN)
        self.assertEqual(json.loads(raw)["data"][0]["id"], "morvane-fake-3b")
        gate.touch()
        self.assertEqual(b.wait_final()["status"], "ready")
        self.assertEqual(b.ask("вопрос")[0], 200)

    def test_failures(self):
        local = "{local}"
        default_model = os.path.join(local, "Ostrel", "models", MODEL_FILE)
        cases = [
            # name, bridge arguments, expected mode, expected error ({local}: LOCALAPPDATA)
            ("agent folder missing", dict(agent_dir="/nonexistent/ostrel-agent"), None,
             "[Errno 2] No such file or directory: '/nonexistent/ostrel-agent'"),
            ("import fails, no llama binding", dict(env={"FAKE_MORVANE_IMPORT": "fail"}), None,
             "No module named 'llama_cpp'"),
            ("load check false, no model file",
             dict(env={"FAKE_MORVANE_LOAD": "false"}, llama=True), "agent",
             "модель не найдена: " + default_model),
            ("load check raises SystemExit, no llama", dict(env={"FAKE_MORVANE_LOAD": "exit"}),
             "agent", "No module named 'llama_cpp'"),
            ("no LOCALAPPDATA: model path relative to the agent folder",
             dict(env={"FAKE_MORVANE_IMPORT": "fail"}, llama=True, local_app_data=False), None,
             "модель не найдена: " + os.path.join("Ostrel", "models", MODEL_FILE)),
        ]
        for name, kwargs, mode, error in cases:
            with self.subTest(name):
                b = self.run_bridge(**kwargs)
                error = error.replace(local, str(b.local_app_data))
                health = b.wait_final()
                self.assertEqual((health["status"], health["mode"], health["error"]),
                                 ("error", mode, error))
                status, _, reply = b.ask("вопрос")
                self.assertEqual((status, reply),
                                 (503, {"error": {"message": "Tovrin error: " + error}}))

    def test_failed_agent_is_logged(self):
        b = self.run_bridge(env={"FAKE_MORVANE_LOAD": "false"})
        b.wait_final()
        log = "\n".join(b.log_lines())
        self.assertIn("agent pipeline: False нет видеокарты", log)
        self.assertIn("agent pipeline unavailable: ", log)
        self.assertIn("RuntimeError: нет видеокарты", log)
        self.assertIn("raw model failed: ", log)


class DirectMode(unittest.TestCase):
    """No usable agent module: the fake llama.cpp binding answers."""

    def start(self, agent_dir, env=None, model_at_default=True):
        b = Bridge(agent_dir=agent_dir, env=env, llama=True)
        self.addCleanup(b.stop)
        if model_at_default:
            models = b.local_app_data / "Ostrel" / "models"
            models.mkdir(parents=True)
            (models / MODEL_FILE).write_bytes(b"GGUF")
        b.wait_up()
        return b

    def empty_agent_dir(self):
        d = tempfile.TemporaryDirectory(prefix="tovrin-no-agent-")
        self.addCleanup(d.cleanup)
        return d.name

    def test_default_model_file(self):
        b = self.start(self.empty_agent_dir())
        health = b.wait_final()
        self.assertEqual((health["status"], health["mode"], health["model"], health["error"]),
                         ("ready", "raw", MODEL_FILE, None))
        model = str(b.local_app_data / "Ostrel" / "models" / MODEL_FILE)
        load = [t for t in read_trace(b.trace) if t["call"] == "load"][-1]
        self.assertEqual(load, {"call": "load", "model_path": model, "n_ctx": 4096,
                                "n_gpu_layers": -1, "verbose": False})
        self.assertIn("raw model loaded: " + model, [line[20:] for line in b.log_lines()])

        status, _, reply = b.ask("Сколько будет два плюс два", context="  Математика  ")
        self.assertEqual(status, 200)
        self.assertEqual((reply["mode"], reply["model"]), ("raw", MODEL_FILE))
        self.assertEqual(reply["choices"][0]["message"]["content"],
                         "Сырой ответ: Сколько будет два плюс два?")
        call = [t for t in read_trace(b.trace) if t["call"] == "complete"][-1]
        self.assertEqual(call["messages"], [
            {"role": "system", "content": RAW_SYSTEM + "\n\nМатематика"},
            {"role": "user", "content": "Сколько будет два плюс два?"}])
        self.assertFalse(call["stream"])

        cases = [
            ("word by word", "ха ха", ["Сырой", " ответ:", " ха", " ха"], "Сырой ответ: ха ха"),
            # A piece that repeats everything before it is still a piece.
            ("repeated pieces", "повтор", ["Да", "Да", "!"], "ДаДа!"),
        ]
        for name, question, pieces, final in cases:
            with self.subTest(name):
                status, _, raw = b.stream(question_body(question, stream=True))
                lines = [json.loads(line) for line in raw.splitlines()]
                self.assertEqual(lines, [{"d": p} for p in pieces]
                                 + [{"final": final, "mode": "raw", "model": MODEL_FILE}])
                call = [t for t in read_trace(b.trace) if t["call"] == "complete"][-1]
                self.assertEqual(call["messages"][0]["content"], RAW_SYSTEM)
                self.assertTrue(call["stream"])

    def test_model_path_from_the_agent_manager(self):
        model = Path(self.empty_agent_dir()) / "custom.gguf"
        model.write_bytes(b"GGUF")
        b = self.start(AGENT, env={"FAKE_MORVANE_IMPORT": "fail",
                                   "FAKE_MORVANE_MODEL_PATH": str(model)},
                       model_at_default=False)
        health = b.wait_final()
        self.assertEqual((health["status"], health["mode"], health["model"]),
                         ("ready", "raw", "custom.gguf"))

    def test_binding_fails_to_load(self):
        b = self.start(self.empty_agent_dir(), env={"FAKE_LLAMA_FAIL": "1"})
        health = b.wait_final()
        self.assertEqual((health["status"], health["error"]), ("error", "CUDA out of memory"))


class Process(unittest.TestCase):
    """Start-up errors and the idle exit."""

    def test_usage_errors(self):
        cases = [
            ("no agent folder", ["--port", "18790"]),
            ("port not a number", ["--agent-dir", str(AGENT), "--port", "порт"]),
            ("port out of range", ["--agent-dir", str(AGENT), "--port", "70000"]),
            ("idle minutes not a number", ["--agent-dir", str(AGENT), "--idle-min", "x"]),
        ]
        for name, argv in cases:
            with self.subTest(name):
                b = Bridge(argv=argv)
                try:
                    self.assertEqual(b.proc.wait(timeout=10), 2)
                finally:
                    b.stop()

    def test_port_taken(self):
        with socket.socket() as taken, tempfile.TemporaryDirectory() as tmp:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            log = Path(tmp) / "bridge.log"
            proc = subprocess.run(
                [sys.executable, str(SCRIPT), "--agent-dir", str(AGENT),
                 "--port", str(taken.getsockname()[1]), "--idle-min", "45", "--log", str(log)],
                env={**os.environ, "TOVRIN_BRIDGE_TOKEN": TOKEN, "PYTHONDONTWRITEBYTECODE": "1"},
                cwd=tmp, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, timeout=20)
            self.assertEqual(proc.returncode, 1)
            self.assertFalse(log.exists())

    def test_idle_exit_ignores_health_probes(self):
        b = Bridge(idle_min=0.01, idle_check=0.2)
        self.addCleanup(b.stop)
        b.wait_up()
        deadline = time.monotonic() + 15
        while b.proc.poll() is None and time.monotonic() < deadline:
            b.health()
            time.sleep(0.1)
        self.assertEqual(b.proc.poll(), 0)
        self.assertEqual(b.log_lines()[-1][20:], "idle timeout, exiting")

    def test_no_idle_exit_while_answering(self):
        b = Bridge(idle_min=0.005, idle_check=0.1)
        self.addCleanup(b.stop)
        b.wait_up()
        b.wait_final()
        s = socket.create_connection(("127.0.0.1", b.port), timeout=10)
        body = json.dumps(question_body("медленно", stream=True)).encode()
        s.sendall(b"POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\nX-Tovrin-Token: "
                  + TOKEN.encode() + b"\r\nContent-Length: " + str(len(body)).encode()
                  + b"\r\n\r\n" + body)
        end = time.monotonic() + 1.5
        while time.monotonic() < end:
            self.assertTrue(s.recv(4096), "stream ended while the answer ran")
        self.assertIsNone(b.proc.poll())
        s.close()
        self.assertEqual(b.proc.wait(timeout=10), 0)
        self.assertEqual(b.log_lines()[-1][20:], "idle timeout, exiting")


def cpu_seconds(pid):
    """User and system time a process has used so far."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_count(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("Threads:"):
            return int(line.split()[1])
    return 0


def open_silent(port, count):
    """Connections that are opened and then say nothing; established or refused, all settled."""
    socks = []
    for _ in range(count):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        socks.append(s)
    deadline = time.monotonic() + 30
    pending = list(socks)
    while pending and time.monotonic() < deadline:
        still = []
        for s in pending:
            err = s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
            try:
                s.getpeername()
            except OSError:
                if err == 0:
                    still.append(s)
        pending = still
        time.sleep(0.05)
    return socks


def closed_by_peer(sock, within):
    """Whether the other end closes the connection within the time (nothing is sent to it)."""
    sock.settimeout(within)
    try:
        while True:
            if not sock.recv(4096):
                return True
    except ConnectionResetError:
        return True
    except (socket.timeout, BlockingIOError):
        return False


class HostilePeers(unittest.TestCase):
    """Peers that flood, stay silent or trickle: /health keeps answering, no core spins."""

    def assert_health_answers(self, b, times=5):
        for _ in range(times):
            started = time.monotonic()
            health = b.health()
            self.assertIsNotNone(health, "/health did not answer")
            self.assertEqual(health["status"], "ready")
            self.assertLess(time.monotonic() - started, 3.0)

    def assert_not_spinning(self, b, seconds=2.0):
        before = cpu_seconds(b.proc.pid)
        time.sleep(seconds)
        used = cpu_seconds(b.proc.pid) - before
        # A busy loop would use the whole interval; a waiting server almost nothing.
        self.assertLess(used, seconds * 0.25, f"{used:.2f}s of CPU in {seconds}s")

    def flood(self, b, count):
        socks = open_silent(b.port, count)
        self.addCleanup(lambda: [s.close() for s in socks])
        return socks

    def test_thousand_silent_connections(self):
        b = Bridge()
        self.addCleanup(b.stop)
        b.wait_up()
        b.wait_final()
        self.flood(b, 1000)
        self.assert_health_answers(b)
        self.assert_not_spinning(b)
        # One thread per connection served, and only so many served at once.
        self.assertLess(thread_count(b.proc.pid), 2 * 32 + 8)
        self.assertEqual(b.ask("Привет")[0], 200)

    def test_silent_connections_beyond_the_descriptor_limit(self):
        # With few descriptors accept fails for want of them; the server must wait, not spin.
        b = Bridge(max_files=48)
        self.addCleanup(b.stop)
        b.wait_up()
        b.wait_final()
        self.flood(b, 300)
        self.assert_health_answers(b)
        self.assert_not_spinning(b)

    def test_idle_and_trickling_connections_are_closed(self):
        b = Bridge(settings={"CONNECTION_IDLE_SECONDS": 1.0, "REQUEST_READ_SECONDS": 2.0})
        self.addCleanup(b.stop)
        b.wait_up()
        silent = socket.create_connection(("127.0.0.1", b.port))
        self.addCleanup(silent.close)
        started = time.monotonic()
        self.assertTrue(closed_by_peer(silent, 5.0))
        self.assertLess(time.monotonic() - started, 3.0)

        trickler = socket.create_connection(("127.0.0.1", b.port))
        self.addCleanup(trickler.close)
        trickler.sendall(b"GET /health HTTP/1.1\r\nX-Slow: ")
        started = time.monotonic()
        closed = False
        while time.monotonic() - started < 8 and not closed:
            try:
                trickler.sendall(b"a")
            except OSError:
                closed = True
                break
            trickler.settimeout(0.5)
            try:
                closed = trickler.recv(4096) == b""
            except socket.timeout:
                pass
            except ConnectionResetError:
                closed = True
        self.assertTrue(closed, "a request sent one byte at a time was never cut off")
        self.assertLess(time.monotonic() - started, 4.0)
        self.assert_health_answers(b, times=1)

    def test_body_over_the_limit_is_refused_unread(self):
        b = Bridge()
        self.addCleanup(b.stop)
        b.wait_up()
        s = socket.create_connection(("127.0.0.1", b.port), timeout=10)
        self.addCleanup(s.close)
        s.sendall(b"POST /v1/chat/completions HTTP/1.1\r\nX-Tovrin-Token: " + TOKEN.encode()
                  + b"\r\nContent-Length: 999999999999\r\n\r\n")
        reply = b""
        while chunk := s.recv(4096):
            reply += chunk
        self.assertTrue(reply.startswith(b"HTTP/1.1 400 "), reply[:80])
        self.assertIn("bad request: body larger than", reply.decode("utf-8", "replace"))


class EmptyToken(unittest.TestCase):
    def test_no_token_configured_refuses_everything_but_health(self):
        for name, token in (("variable missing", None), ("variable empty", "")):
            with self.subTest(name):
                b = Bridge(token=token)
                try:
                    b.wait_up()
                    self.assertEqual(b.request("GET", "/v1/models", token="")[0], 401)
                    self.assertEqual(b.request("GET", "/v1/models", token=TOKEN)[0], 401)
                    self.assertEqual(b.request("GET", "/health")[0], 200)
                finally:
                    b.stop()


if __name__ == "__main__":
    unittest.main()
