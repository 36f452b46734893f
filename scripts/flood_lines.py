"""What the benchmark scripts share: the channel flood they send, the CPUs they pin a run to
and the peak memory they read."""

import os


def flood_body(lines):
    """`lines` PRIVMSGs to #flood from 1000 nicks: plain chatter, every 4th with colours and
    bold, every 10th naming the client's nick."""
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
    return "".join(out).encode()


def peak_rss_mb(pid):
    """The process's peak resident size (VmHWM) in MB; 0 once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def placement_cpus(cores):
    """The last `cores` CPUs this process may use ('' for all)."""
    usable = sorted(os.sched_getaffinity(0))
    if cores == 0 or cores >= len(usable):
        return ""
    return ",".join(str(c) for c in usable[-cores:])
