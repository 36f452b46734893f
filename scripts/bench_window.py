#!/usr/bin/env python3
"""The whole window under a channel flood, as a user would run it, beside HexChat if installed.

Tavlo starts offscreen with a settings folder of its own (AutoConnect, an after-connect
"/join #flood"); a loopback server plays the network: it welcomes the client, answers the
JOIN, sends N lines to #flood and then a CTCP VERSION, which the window answers only once it
has handled every line before it (its worker answers a PING at once, so a PONG proves
nothing there). A run with Logging on is verified by the flood lines in the log file, a run
with --trace-lines by the records in the trace; every run by the answer.

HexChat, when installed (a comparison client for this bench only, never a dependency), runs
as a non-root user on an 800x600 Xvfb with a config folder of its own: one network, whose one
server is 127.0.0.1 on the bench's port, autoconnect, autojoin #flood, logging off or on. The
folder is checked before each start and after each run, so HexChat's built-in network list is
never loaded. Its flood ends with a NOTICE "flood-end" and "PING :flood-end": HexChat handles
lines in order on one thread; a counting plugin (bench/hexchat/flood_count.c, built here
against hexchat-dev) answers the NOTICE with the number of #flood messages HexChat printed,
and the final PONG ends the run, which counts only if that number is every line.

CPU is the sum of se.sum_exec_runtime over /proc/PID/task/*/sched from the JOIN to the end
marker; wall time runs from the first flood byte sent to the end marker; VmHWM is the peak
RSS. Each case runs on all cores and under taskset on 2 and on 1, RUNS times; the medians are
printed.

Tavlo can also run on the same Xvfb (--clients tavlo-xvfb), as a window of a display.

Usage: scripts/bench_window.py TAVLO [--runs N] [--lines N [N ...]] [--cores 0,2,1]
                                     [--clients tavlo,tavlo-xvfb,hexchat] [--cases all|channel]
"""

import argparse
import os
import pwd
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from flood_lines import flood_body, peak_rss_mb, placement_cpus

HERE = os.path.dirname(os.path.abspath(__file__))
PLUGIN_SOURCE = os.path.join(HERE, "..", "bench", "hexchat", "flood_count.c")
BENCH_USER = "tavlo-bench"


def cpu_seconds(pid):
    """CPU time of every live thread of pid, from the scheduler's nanosecond accounting."""
    total = 0.0
    task_dir = f"/proc/{pid}/task"
    for tid in os.listdir(task_dir):
        try:
            with open(f"{task_dir}/{tid}/sched") as f:
                for line in f:
                    if line.startswith("se.sum_exec_runtime"):
                        total += float(line.split(":")[1]) / 1000.0
                        break
        except FileNotFoundError:
            pass  # the thread ended between listdir and open
    return total


def thread_names(pid):
    names = []
    for tid in sorted(os.listdir(f"/proc/{pid}/task"), key=int):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                names.append(f.read().strip())
        except FileNotFoundError:
            pass
    return names


def describe_threads(names):
    """'4: tavlo x2, QDBusConnection, Thread (pooled)' from a list of thread names."""
    counts = {}
    for name in names:
        counts[name] = counts.get(name, 0) + 1
    parts = [name if count == 1 else f"{name} x{count}" for name, count in counts.items()]
    return f"{len(names)}: " + ", ".join(parts)


def is_flood_line(line):
    return b" line " in line or b"number " in line


def settled_count(count, lines, seconds=5):
    """count() once it reaches lines, or its last value after a few seconds. The window
    writes its log and trace at the end of the turn that handled the lines, which can be just
    after the answer that ends the run went out."""
    deadline = time.monotonic() + seconds
    while True:
        value = count()
        if value >= lines or time.monotonic() > deadline:
            return value
        time.sleep(0.05)


def read_until(conn, buffer, needle, deadline):
    while needle not in buffer:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([conn], [], [], left)[0]:
            return None
        data = conn.recv(65536)
        if not data:
            return None
        buffer += data
    return buffer


class Tavlo:
    name = "Tavlo"
    welcome = (b":flood.test 001 tavlo :Welcome\r\n"
               b":flood.test 005 tavlo PREFIX=(ov)@+ CHANTYPES=# :are supported\r\n")
    tail = b":marker!m@marker.invalid PRIVMSG tavlo :\x01VERSION\x01\r\n"
    done = b"NOTICE marker "

    def __init__(self, path, display=None):
        self.path = path
        self.display = display  # None: offscreen
        if display:
            self.name = "Tavlo on Xvfb"

    def start(self, folder, port, cpus, logging, trace):
        config = os.path.join(folder, "config", "Tavlo")
        os.makedirs(config)
        os.makedirs(os.path.join(folder, "data", "Tavlo"))
        self.log_path = os.path.join(folder, "logs")
        with open(os.path.join(config, "Tavlo.conf"), "w") as f:
            f.write("[General]\n")
            f.write("Nick=tavlo\nAutoConnect=1\naserv=0\n")
            f.write(f"Logging={1 if logging else 0}\nLogPath={self.log_path}\n")
            f.write(f"Server0=127.0.0.1\nPort0={port}\nCodePage0=65001\n")
            f.write("jcmd0=/join #flood\n")
        self.trace_file = os.path.join(folder, "trace.txt") if trace else None
        args = [self.path] + (["--trace-lines", self.trace_file] if trace else [])
        if cpus:
            args = ["taskset", "-c", cpus] + args
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                   XDG_DATA_HOME=os.path.join(folder, "data"), QT_QPA_PLATFORM="offscreen")
        if self.display:
            env.update(QT_QPA_PLATFORM="xcb", DISPLAY=self.display)
        return subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def verified_by(self, answer):
        return True

    def count_logged(self):
        count = 0
        for name in os.listdir(self.log_path):
            if name.startswith("#flood"):
                with open(os.path.join(self.log_path, name), "rb") as f:
                    count += sum(1 for line in f if is_flood_line(line))
        return count

    def count_traced(self):
        with open(self.trace_file, "rb") as f:
            return sum(1 for line in f if line.startswith(b"#flood\t") and is_flood_line(line))

    def verify(self, answer, lines, logging):
        """The verification text, or None (with the reason on stderr) when lines are missing."""
        verified = ["answer"]
        if logging:
            count = settled_count(self.count_logged, lines)
            if count != lines:
                print(f"    log holds {count} of {lines} flood lines", file=sys.stderr)
                return None
            verified.append(f"log {count}")
        if self.trace_file:
            count = settled_count(self.count_traced, lines)
            if count != lines:
                print(f"    trace holds {count} of {lines} flood lines", file=sys.stderr)
                return None
            verified.append(f"trace {count}")
        return ", ".join(verified)


class HexChat:
    name = "HexChat"
    welcome = (b":flood.test 001 tavlo :Welcome\r\n"
               b":flood.test 005 tavlo PREFIX=(ov)@+ CHANTYPES=# :are supported\r\n"
               b":flood.test 422 tavlo :MOTD File is missing\r\n")
    tail = b":marker!m@marker.invalid NOTICE tavlo :flood-end\r\nPING :flood-end\r\n"
    done = b"PONG"  # with flood-end, checked in done_in

    def __init__(self, display, user, plugin):
        self.display = display
        self.user = user
        self.plugin = plugin

    settle_seconds = 10

    def verified_by(self, answer):
        return b"NOTICE marker :count " in answer and answer.endswith(b"\n")

    def done_in(self, answer):
        return b"flood-end" in answer.split(b"PONG", 1)[-1] if b"PONG" in answer else False

    def start(self, folder, port, cpus, logging, trace):
        assert not trace
        self.port = port
        self.folder = os.path.join(folder, "hexchat")
        os.makedirs(os.path.join(self.folder, "addons"))
        shutil.copy(self.plugin, os.path.join(self.folder, "addons", "flood_count.so"))
        with open(os.path.join(self.folder, "servlist.conf"), "w") as f:
            # Flags 11: cycle, global user info, autoconnect; no TLS, no proxy.
            f.write("v=2.16.1\n\nN=flood\nI=tavlo\ni=tavlo_\nE=UTF-8 (Unicode)\nF=11\nD=0\n"
                    f"S=127.0.0.1/{port}\nJ=#flood\n\n")
        with open(os.path.join(self.folder, "hexchat.conf"), "w") as f:
            f.write("version = 2.16.1\n"
                    "irc_nick1 = tavlo\nirc_nick2 = tavlo_\nirc_nick3 = tavlo__\n"
                    "irc_user_name = tavlo\nirc_real_name = bench\n"
                    f"irc_logging = {1 if logging else 0}\n"
                    "gui_slist_skip = 1\ngui_join_dialog = 0\ngui_tray = 0\n"
                    "gui_win_left = 0\ngui_win_top = 0\ngui_win_width = 800\n"
                    "gui_win_height = 600\ngui_win_state = 0\n"
                    "net_auto_reconnect = 0\nnet_proxy_type = 0\n"
                    "dcc_auto_recv = 0\n")
        self.check_config()
        uid, gid = self.user
        for root, dirs, files in os.walk(folder):
            for name in dirs + files:
                os.chown(os.path.join(root, name), uid, gid)
        os.chown(folder, uid, gid)
        args = ["hexchat", "-d", self.folder]
        if cpus:
            args = ["taskset", "-c", cpus] + args
        env = {"PATH": "/usr/bin:/bin", "HOME": folder, "DISPLAY": self.display,
               "XDG_CONFIG_HOME": os.path.join(folder, "xdg-config"),
               "XDG_DATA_HOME": os.path.join(folder, "xdg-data"),
               "XDG_CACHE_HOME": os.path.join(folder, "xdg-cache"),
               "XDG_RUNTIME_DIR": folder, "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1",
               "GDK_BACKEND": "x11", "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}
        kwargs = {}
        if os.geteuid() == 0:
            kwargs = {"user": uid, "group": gid, "extra_groups": []}
        return subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, cwd=folder, **kwargs)

    def check_config(self):
        """Refuses to go on if HexChat could reach anything but this bench's 127.0.0.1 port."""
        with open(os.path.join(self.folder, "servlist.conf")) as f:
            entries = [line.rstrip("\n") for line in f]
        networks = [e for e in entries if e.startswith("N=")]
        servers = [e for e in entries if e.startswith("S=")]
        if networks != ["N=flood"] or servers != [f"S=127.0.0.1/{self.port}"]:
            raise SystemExit(f"HexChat's network list points elsewhere: {networks} {servers}")
        with open(os.path.join(self.folder, "hexchat.conf")) as f:
            for line in f:
                key, _, value = line.partition("=")
                if key.strip() == "net_proxy_type" and value.strip() != "0":
                    raise SystemExit("HexChat's config names a proxy")

    def verify(self, answer, lines, logging):
        text = answer.decode(errors="replace")
        marker = "NOTICE marker :count "
        if marker not in text:
            print("    no count from the plugin", file=sys.stderr)
            return None
        count = int(text.split(marker, 1)[1].split("\r")[0])
        self.check_config()  # as HexChat left it
        if count != lines:
            print(f"    HexChat printed {count} of {lines} flood lines", file=sys.stderr)
            return None
        verified = f"plugin {count}"
        if logging:
            log = os.path.join(self.folder, "logs", "flood", "#flood.log")
            with open(log, "rb") as f:
                logged = sum(1 for line in f if is_flood_line(line))
            if logged != lines:
                print(f"    HexChat's log holds {logged} of {lines}", file=sys.stderr)
                return None
            verified += f", log {logged}"
        return verified


def run_once(client, cpus, logging, trace, body, lines):
    """One run; returns (us per line, peak MB, wall s, verified text, threads) or None."""
    with tempfile.TemporaryDirectory(prefix="tavlo-window-") as folder:
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        proc = client.start(folder, port, cpus, logging, trace)
        flood = body + client.tail
        done_in = getattr(client, "done_in", lambda answer: client.done in answer)
        try:
            listener.settimeout(30)
            try:
                conn, _ = listener.accept()
            except socket.timeout:
                print(f"    {client.name} did not connect", file=sys.stderr)
                return None
            deadline = time.monotonic() + 30
            buffer = read_until(conn, b"", b"USER ", deadline)
            if buffer is None:
                return None
            conn.sendall(client.welcome)
            buffer = read_until(conn, buffer, b"JOIN #flood", deadline)
            if buffer is None:
                print(f"    {client.name} did not join", file=sys.stderr)
                return None
            conn.sendall(b":tavlo!u@h JOIN #flood\r\n:flood.test 353 tavlo = #flood :tavlo\r\n"
                         b":flood.test 366 tavlo #flood :End of NAMES list\r\n")
            start = cpu_seconds(proc.pid)
            conn.setblocking(False)
            sent = 0
            answer = b""
            first_sent = None
            deadline = time.monotonic() + 300
            while not done_in(answer) and time.monotonic() < deadline:
                want_write = [conn] if sent < len(flood) else []
                readable, writable, _ = select.select([conn], want_write, [], 1)
                if writable:
                    try:
                        sent += conn.send(flood[sent:sent + 262144])
                        if first_sent is None:
                            first_sent = time.monotonic()
                    except BlockingIOError:
                        pass
                if readable:
                    data = conn.recv(65536)
                    if not data:
                        return None
                    answer = (answer + data)[-4096:]
            if not done_in(answer):
                print(f"    {client.name} did not finish", file=sys.stderr)
                return None
            wall = time.monotonic() - first_sent
            used = cpu_seconds(proc.pid) - start
            peak = peak_rss_mb(proc.pid)
            threads = thread_names(proc.pid)
            # Lines the client sends after the end marker (HexChat's throttled queue sends the
            # plugin's count after its PONG) count for verification only.
            conn.setblocking(True)
            settle = time.monotonic() + getattr(client, "settle_seconds", 0)
            while time.monotonic() < settle and not client.verified_by(answer):
                if select.select([conn], [], [], max(0, settle - time.monotonic()))[0]:
                    data = conn.recv(65536)
                    if not data:
                        break
                    answer = (answer + data)[-4096:]
            verified = client.verify(answer, lines, logging)
            conn.close()
            if verified is None:
                return None
            return used * 1e6 / lines, peak, wall, verified, threads
        finally:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            listener.close()


def bench_user():
    """(uid, gid) to run HexChat as: never root; a system user made for the bench if needed."""
    if os.geteuid() != 0:
        return os.getuid(), os.getgid()
    try:
        entry = pwd.getpwnam(BENCH_USER)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell",
                        "/usr/sbin/nologin", BENCH_USER], check=True)
        entry = pwd.getpwnam(BENCH_USER)
    return entry.pw_uid, entry.pw_gid


def start_xvfb(user, folder):
    """An 800x600 X server on a free display, local connections only; returns (proc, ':N')."""
    read_end, write_end = os.pipe()
    uid, gid = user
    kwargs = {"user": uid, "group": gid, "extra_groups": []} if os.geteuid() == 0 else {}
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24",
                             "-nolisten", "tcp", "-nolisten", "local"], pass_fds=[write_end],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder,
                            **kwargs)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        if not select.select([read_end], [], [], 10)[0]:
            proc.kill()
            raise SystemExit("Xvfb did not start")
        chunk = os.read(read_end, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return proc, ":" + number.decode().strip()


def build_plugin(folder):
    target = os.path.join(folder, "flood_count.so")
    cflags = subprocess.run(["pkg-config", "--cflags", "hexchat-plugin"], capture_output=True,
                            text=True, check=True).stdout.split()
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", *cflags, "-o", target, PLUGIN_SOURCE],
                   check=True)
    os.chmod(target, 0o755)
    return target


def hexchat_available():
    if not shutil.which("hexchat") or not shutil.which("Xvfb"):
        return False
    return subprocess.run(["pkg-config", "--exists", "hexchat-plugin"]).returncode == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("client", help="the tavlo executable")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--lines", type=int, nargs="+", default=[100000, 300000])
    parser.add_argument("--cores", default="0,2,1", help="0 means all")
    parser.add_argument("--clients", default="tavlo,hexchat",
                        help="of tavlo (offscreen), tavlo-xvfb (on HexChat's Xvfb), hexchat")
    parser.add_argument("--cases", choices=["all", "channel"], default="all")
    options = parser.parse_args()
    wanted = options.clients.split(",")
    cores_list = [int(c) for c in options.cores.split(",")]

    clients = []
    keep = tempfile.TemporaryDirectory(prefix="tavlo-window-x-")
    xvfb = None
    display = None
    with_hexchat = "hexchat" in wanted and hexchat_available()
    if "hexchat" in wanted and not with_hexchat:
        print("HexChat (with hexchat-dev and Xvfb) is not installed: no HexChat runs")
    if (with_hexchat or "tavlo-xvfb" in wanted) and shutil.which("Xvfb"):
        user = bench_user()
        os.chmod(keep.name, 0o755)
        xvfb, display = start_xvfb(user, keep.name)
    if with_hexchat:
        clients.append(HexChat(display, user, build_plugin(keep.name)))
    if "tavlo" in wanted:
        clients.append(Tavlo(options.client))
    if "tavlo-xvfb" in wanted and display:
        clients.append(Tavlo(options.client, display))

    cases = [("channel", False, False), ("channel, logging on", True, False),
             ("channel, --trace-lines", False, True)]
    if options.cases == "channel":
        cases = cases[:1]
    print(f"whole window, lines to the joined channel on screen, median of {options.runs}; "
          f"{len(os.sched_getaffinity(0))} cores usable, load {os.getloadavg()[0]:.1f}")
    print(f"{'client, case':38} {'cores':>5} {'lines':>8} {'us/line':>8} {'peak RSS':>9} "
          f"{'wall s':>7}  verified")
    medians = {}
    rounds = {}  # us per line of each run, by (client, case, cores, lines, round)
    try:
        for lines in options.lines:
            body = flood_body(lines)
            for cores in cores_list:
                # Runs go round the rows so that a change in the machine's load meets every
                # client and case alike.
                rows = [(client, case, logging, trace) for client in clients
                        for case, logging, trace in cases
                        if not (trace and not isinstance(client, Tavlo))]
                results = {index: [] for index in range(len(rows))}
                for run in range(options.runs):
                    for index, (client, case, logging, trace) in enumerate(rows):
                        result = run_once(client, placement_cpus(cores), logging, trace, body,
                                          lines)
                        if result is not None:
                            results[index].append(result)
                            rounds[(client.name, case, cores, lines, run)] = result[0]
                where = "all" if cores == 0 else str(cores)
                for index, (client, case, logging, trace) in enumerate(rows):
                    done = results[index]
                    label = f"{client.name}, {case}"
                    if not done:
                        print(f"{label:38} {where:>5} {lines:>8} no complete run")
                        continue
                    us = statistics.median(r[0] for r in done)
                    peak = statistics.median(r[1] for r in done)
                    wall = statistics.median(r[2] for r in done)
                    medians[(client.name, case, cores, lines)] = us
                    print(f"{label:38} {where:>5} {lines:>8} {us:8.2f} {peak:6.1f} MB "
                          f"{wall:7.2f}  {done[0][3]} ({len(done)}/{options.runs}); "
                          f"threads {describe_threads(done[0][4])}")
                sys.stdout.flush()
    finally:
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
        keep.cleanup()
    for lines in options.lines:
        for cores in cores_list:
            where = "all" if cores == 0 else str(cores)
            for ours in ("Tavlo", "Tavlo on Xvfb"):
                # The trace's cost from runs of one round, so load drift between rounds cancels.
                plain = [(ours, "channel", cores, lines, run) for run in range(options.runs)]
                paired = [rounds[key[:1] + ("channel, --trace-lines",) + key[2:]] - rounds[key]
                          for key in plain if key in rounds and
                          key[:1] + ("channel, --trace-lines",) + key[2:] in rounds]
                if paired:
                    print(f"{ours} trace cost, {where} cores, {lines} lines: "
                          f"{statistics.median(paired):+.2f} us/line (median of {len(paired)} "
                          f"paired runs: {' '.join(f'{d:+.2f}' for d in paired)})")
                for case in ("channel", "channel, logging on"):
                    theirs = medians.get(("HexChat", case, cores, lines))
                    mine = medians.get((ours, case, cores, lines))
                    if theirs and mine:
                        print(f"HexChat / {ours}, {case}, {where} cores, {lines} lines: "
                              f"{theirs / mine:.2f}x")

if __name__ == "__main__":
    main()
