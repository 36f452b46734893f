#!/usr/bin/env python3
"""tavlo-headless under a channel flood.

A loopback server welcomes the tool, which joins #flood through its standard input; the
server answers the JOIN and sends FLOOD_LINES lines to #flood, then one from "marker". The
tool's CPU time (/proc/PID/stat, all its threads) from the JOIN to the moment its output holds
the marker's line gives microseconds per line; VmHWM gives the peak RSS. Output goes either
to a pipe that this script reads (every run verified by the flood lines in it) or to
/dev/null (then the end is the PONG to a PING sent after the marker and the tool going quiet
after it: a PING read while the tool's queue is full is answered ahead of the lines before it). Each case runs on all cores and under taskset on
2 and on 1, RUNS times; the medians are printed.

Usage: scripts/bench_headless.py TAVLO_HEADLESS [--runs N] [--lines N] [--cores 0,2,1]
                                 [--output pipe,null]
"""

import argparse
import os
import select
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from flood_lines import flood_body, peak_rss_mb, placement_cpus

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
MARKER = b'nick="marker"'


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def flood_bytes(lines):
    out = [flood_body(lines).decode()]
    out.append(":marker!m@marker.invalid PRIVMSG #flood :the end\r\n")
    out.append("PING :flood-end\r\n")
    return "".join(out).encode()


def write_settings(folder, port):
    path = os.path.join(folder, "Tavlo.conf")
    with open(path, "w") as f:
        f.write("[General]\n")
        f.write("Nick=tavlo\naserv=0\nLogging=0\n")
        f.write(f"Server0=127.0.0.1\nPort0={port}\nCodePage0=65001\nSSL0=0\n")
    return path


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


def run_once(tool, cpus, to_pipe, flood, lines):
    """One run; returns (us per line, peak MB, verified text) or None."""
    with tempfile.TemporaryDirectory(prefix="tavlo-headless-") as folder:
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        args = [tool, "--config", write_settings(folder, port)]
        if cpus:
            args = ["taskset", "-c", cpus] + args
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                   XDG_DATA_HOME=os.path.join(folder, "data"))
        proc = subprocess.Popen(args, env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE if to_pipe else subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        output = bytearray()
        try:
            listener.settimeout(20)
            conn, _ = listener.accept()
            deadline = time.monotonic() + 20
            buffer = read_until(conn, b"", b"USER ", deadline)
            if buffer is None:
                return None
            conn.sendall(b":flood.test 001 tavlo :Welcome\r\n"
                         b":flood.test 005 tavlo PREFIX=(ov)@+ CHANTYPES=# :are supported\r\n")
            proc.stdin.write(b"JOIN #flood\n")
            proc.stdin.flush()
            buffer = read_until(conn, buffer, b"JOIN #flood", deadline)
            if buffer is None:
                return None
            conn.sendall(b":tavlo!u@h JOIN #flood\r\n:flood.test 353 tavlo = #flood :tavlo\r\n"
                         b":flood.test 366 tavlo #flood :End of NAMES list\r\n")
            start = cpu_seconds(proc.pid)
            conn.setblocking(False)
            if to_pipe:
                os.set_blocking(proc.stdout.fileno(), False)
            sent = 0
            answer = b""
            deadline = time.monotonic() + 120

            def done():
                if to_pipe:
                    return MARKER in output[-4096:]
                return b"PONG" in answer and b"flood-end" in answer

            while not done() and time.monotonic() < deadline:
                want_write = [conn] if sent < len(flood) else []
                watched = [conn] + ([proc.stdout] if to_pipe else [])
                readable, writable, _ = select.select(watched, want_write, [], 1)
                if writable:
                    try:
                        sent += conn.send(flood[sent:sent + 262144])
                    except BlockingIOError:
                        pass
                if conn in readable:
                    data = conn.recv(65536)
                    if not data:
                        return None
                    answer = (answer + data)[-4096:]
                if to_pipe and proc.stdout in readable:
                    data = os.read(proc.stdout.fileno(), 1 << 20)
                    if not data:
                        return None
                    output += data
            if not done():
                return None
            if not to_pipe:
                # A PING read while the tool's queue is full is answered ahead of the lines
                # before it: wait until the tool has gone quiet, so its CPU is all counted.
                settled = cpu_seconds(proc.pid)
                while True:
                    time.sleep(0.05)
                    now = cpu_seconds(proc.pid)
                    if now == settled:
                        break
                    settled = now
            used = cpu_seconds(proc.pid) - start
            peak = peak_rss_mb(proc.pid)
            verified = "PONG"
            if to_pipe:
                count = sum(1 for line in output.split(b"\n")
                            if b'target="#flood"' in line and
                            (b" line " in line or b"number " in line))
                if count != lines:
                    print(f"    output holds {count} of {lines} flood lines", file=sys.stderr)
                    return None
                verified = f"output {count}"
            conn.close()
            return used * 1e6 / lines, peak, verified
        finally:
            proc.send_signal(signal.SIGTERM)
            try:
                if to_pipe:
                    proc.communicate(timeout=10)
                else:
                    proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            listener.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--lines", type=int, default=300000)
    parser.add_argument("--cores", default="0,2,1", help="0 = all cores")
    parser.add_argument("--output", default="pipe,null")
    options = parser.parse_args()
    flood = flood_bytes(options.lines)
    print(f"tavlo-headless, {options.lines} lines to the joined channel, median of "
          f"{options.runs}; {len(os.sched_getaffinity(0))} cores usable")
    for output in options.output.split(","):
        for cores in (int(c) for c in options.cores.split(",")):
            results = [r for r in (run_once(options.tool, placement_cpus(cores),
                                            output == "pipe", flood, options.lines)
                                   for _ in range(options.runs)) if r is not None]
            where = "all" if cores == 0 else str(cores)
            name = f"output to {'a pipe' if output == 'pipe' else '/dev/null'}"
            if not results:
                print(f"{name:20} {where:>3} cores: no complete run")
                continue
            us = sorted(r[0] for r in results)
            peak = statistics.median(r[1] for r in results)
            print(f"{name:20} {where:>3} cores: {statistics.median(us):6.2f} us/line "
                  f"(runs {' '.join(f'{u:.2f}' for u in us)})  peak RSS {peak:5.1f} MB  "
                  f"({len(results)} of {options.runs} runs complete, verified by "
                  f"{results[0][2]})")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
