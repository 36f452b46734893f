#!/usr/bin/env python3
"""The whole window under a channel flood, as a user would run it.

The client starts offscreen with a settings folder of its own (AutoConnect, an after-connect
"/join #flood"); a loopback server plays the network: it welcomes the client, answers the
JOIN, sends FLOOD_LINES lines to #flood and then a CTCP VERSION, which the window answers only
once it has handled every line before it. The client's CPU time from the JOIN to that answer
(/proc/PID/stat, all its threads) gives microseconds per line; VmHWM gives the peak RSS. A run
with Logging on is verified by the flood lines in the log file, a run with --trace-lines by
the records in the trace; every run by the answer. Each case runs on all cores and under
taskset on 2 and on 1, RUNS times; the medians are printed.

Usage: scripts/bench_window.py CLIENT [--runs N] [--lines N]
"""

import argparse
import os
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def flood_bytes(lines):
    out = []
    for i in range(1, lines + 1):
        origin = f"nick{i % 1000:03d}!~user@host{i % 97}.invalid"
        if i % 10 == 0:
            text = f"tavlo: a word for you, number {i:06d}"
        elif i % 4 == 0:
            text = f"\x034,1red\x03 and \x02bold\x02 line {i:06d}"
        else:
            text = f"plain chatter number {i:06d} ok"
        out.append(f":{origin} PRIVMSG #flood :{text}\r\n")
    out.append(":marker!m@marker.invalid PRIVMSG tavlo :\x01VERSION\x01\r\n")
    return "".join(out).encode()


def write_settings(folder, port, logging, log_path):
    config = os.path.join(folder, "config", "Tavlo")
    os.makedirs(config)
    os.makedirs(os.path.join(folder, "data", "Tavlo"))
    with open(os.path.join(config, "Tavlo.conf"), "w") as f:
        f.write("[General]\n")
        f.write("Nick=tavlo\nAutoConnect=1\naserv=0\n")
        f.write(f"Logging={1 if logging else 0}\nLogPath={log_path}\n")
        f.write(f"Server0=127.0.0.1\nPort0={port}\nCodePage0=65001\n")
        f.write("jcmd0=/join #flood\n")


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


def run_once(client, cpus, logging, trace, flood, lines):
    """One run; returns (us per line, peak MB, verified text) or None."""
    with tempfile.TemporaryDirectory(prefix="tavlo-window-") as folder:
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        log_path = os.path.join(folder, "logs")
        write_settings(folder, port, logging, log_path)
        trace_file = os.path.join(folder, "trace.txt")
        args = [client] + (["--trace-lines", trace_file] if trace else [])
        if cpus:
            args = ["taskset", "-c", cpus] + args
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                   XDG_DATA_HOME=os.path.join(folder, "data"), QT_QPA_PLATFORM="offscreen")
        proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            listener.settimeout(20)
            conn, _ = listener.accept()
            deadline = time.monotonic() + 20
            buffer = read_until(conn, b"", b"USER ", deadline)
            if buffer is None:
                return None
            conn.sendall(b":flood.test 001 tavlo :Welcome\r\n"
                         b":flood.test 005 tavlo PREFIX=(ov)@+ CHANTYPES=# :are supported\r\n")
            buffer = read_until(conn, buffer, b"JOIN #flood", deadline)
            if buffer is None:
                return None
            conn.sendall(b":tavlo!u@h JOIN #flood\r\n:flood.test 353 tavlo = #flood :tavlo\r\n"
                         b":flood.test 366 tavlo #flood :End of NAMES list\r\n")
            start = cpu_seconds(proc.pid)
            conn.setblocking(False)
            sent = 0
            answer = b""
            deadline = time.monotonic() + 120
            while b"NOTICE marker " not in answer and time.monotonic() < deadline:
                want_write = [conn] if sent < len(flood) else []
                readable, writable, _ = select.select([conn], want_write, [], 1)
                if writable:
                    try:
                        sent += conn.send(flood[sent:sent + 262144])
                    except BlockingIOError:
                        pass
                if readable:
                    data = conn.recv(65536)
                    if not data:
                        return None
                    answer = (answer + data)[-4096:]
            if b"NOTICE marker " not in answer:
                return None
            used = cpu_seconds(proc.pid) - start
            peak = peak_rss_mb(proc.pid)
            verified = "answer"
            if logging:
                count = 0
                for name in os.listdir(log_path):
                    if name.startswith("#flood"):
                        with open(os.path.join(log_path, name), "rb") as f:
                            count += sum(1 for line in f if b" line " in line or b"number " in line)
                if count != lines:
                    print(f"    log holds {count} of {lines} flood lines", file=sys.stderr)
                    return None
                verified = f"log {count}"
            if trace:
                with open(trace_file, "rb") as f:
                    count = sum(1 for line in f
                                if line.startswith(b"#flood\t") and
                                (b" line " in line or b"number " in line))
                if count != lines:
                    print(f"    trace holds {count} of {lines} flood lines", file=sys.stderr)
                    return None
                verified = f"trace {count}"
            conn.close()
            return used * 1e6 / lines, peak, verified
        finally:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            listener.close()


def placement_cpus(cores):
    """The last `cores` CPUs this process may use ('' for all)."""
    usable = sorted(os.sched_getaffinity(0))
    if cores == 0 or cores >= len(usable):
        return ""
    return ",".join(str(c) for c in usable[-cores:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("client")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--lines", type=int, default=300000)
    options = parser.parse_args()
    flood = flood_bytes(options.lines)
    cases = [("channel", False, False), ("channel, logging on", True, False),
             ("channel, --trace-lines", False, True)]
    print(f"whole window, {options.lines} lines to the joined channel on screen, "
          f"median of {options.runs}; {len(os.sched_getaffinity(0))} cores usable")
    medians = {}
    for name, logging, trace in cases:
        for cores in (0, 2, 1):
            results = [r for r in (run_once(options.client, placement_cpus(cores), logging,
                                            trace, flood, options.lines)
                                   for _ in range(options.runs)) if r is not None]
            where = "all" if cores == 0 else str(cores)
            if not results:
                print(f"{name:24} {where:>3} cores: no complete run")
                continue
            us = statistics.median(r[0] for r in results)
            peak = statistics.median(r[1] for r in results)
            medians[(name, cores)] = us
            print(f"{name:24} {where:>3} cores: {us:6.2f} us/line  peak RSS {peak:5.1f} MB  "
                  f"({len(results)} of {options.runs} runs complete, verified by "
                  f"{results[0][2]})")
            sys.stdout.flush()
    for cores in (0, 2, 1):
        plain = medians.get(("channel", cores))
        traced = medians.get(("channel, --trace-lines", cores))
        if plain is not None and traced is not None:
            where = "all" if cores == 0 else str(cores)
            print(f"trace cost on {where} cores: {traced - plain:+.2f} us/line")
    if shutil.which("hexchat"):
        print("hexchat is installed, but no side-by-side run is wired up here yet")


if __name__ == "__main__":
    main()
