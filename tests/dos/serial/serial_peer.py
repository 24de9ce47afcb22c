#!/usr/bin/env python3
"""The far end of a DOS program's serial ports, over DOSBox's null modem.

Runs PROGRAM in DOSBox (tests/dos/run-dosbox.sh) with each of its serial
ports joined to a TCP server of ours on the loopback address
(`serialN=nullmodem server:127.0.0.1 port:P transparent:1`: DOSBox
connects to us, since as a server itself DOSBox 0.74 listens on every
interface of the machine). Each server listens on a port the system picks
free and holds until DOSBox has connected, so runs side by side never
collide. Plays the scenario named, waits for DOSBox to end and checks the
program's output and exit status. Every wait is bounded; the run as a
whole by SECONDS.

    serial_peer.py SCENARIO PROGRAM FOLDER SECONDS

Scenarios:
  echo        SERECHO.COM on COM1: every byte value, in bursts and one at a
              time, must come back unchanged; then 0x04 and the closing line.
  transmit    SERTEST.COM sends a few kilobytes, read here at our own pace.
  silence     SERTEST.COM's time-limited read gets nothing and gives 0.
  overrun     SERTEST.COM stops reading while we send more than its queue
              holds: the bytes it had no room for are counted.
  two_ports   SERTEST.COM on COM1 and COM3, which share IRQ 4, echoes each
              port's bytes back on that port while we send to both at once.
  rate        Not a test: SERMEAS.COM SHARE measures the processor's share
              while we stream bytes as fast as the echo comes back
              (bench/pc-serial.sh).
"""
import os
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_DOSBOX = os.path.join(HERE, "..", "run-dosbox.sh")
LOOPBACK = "127.0.0.1"
END_OF_TRANSMISSION = 0x04


class Failure(Exception):
    pass


def listeners(count):
    """Servers on the loopback address, on ports the system picks free."""
    servers = []
    for _ in range(count):
        server = socket.socket()
        server.bind((LOOPBACK, 0))
        server.listen(1)
        servers.append(server)
    return servers


def accept(server, deadline):
    """DOSBox's connection, which it makes as the program's DOS starts."""
    server.settimeout(max(0.1, deadline - time.monotonic()))
    try:
        conn, _ = server.accept()
    except socket.timeout:
        raise Failure(f"DOSBox never connected to port {server.getsockname()[1]}")
    finally:
        server.close()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return conn


def receive_exactly(conn, count, deadline):
    data = bytearray()
    while len(data) < count:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        conn.settimeout(min(left, 1.0))
        try:
            chunk = conn.recv(count - len(data))
        except socket.timeout:
            continue
        if not chunk:
            break
        data += chunk
    return bytes(data)


def expect_echo(conn, sent, deadline, what):
    back = receive_exactly(conn, len(sent), deadline)
    if back != sent:
        first = next((i for i, (a, b) in enumerate(zip(sent, back)) if a != b), len(back))
        raise Failure(f"{what}: {len(sent)} bytes sent, {len(back)} came back, "
                      f"the first difference at byte {first}")


def every_value(exclude=END_OF_TRANSMISSION):
    return bytes(v for v in range(256) if v != exclude)


def scenario_echo(conns, deadline):
    conn = conns[0]
    values = every_value()
    # Bursts of every value in a different order each time, never more in
    # flight than the program's 256-byte queues hold.
    burst_bytes = 0
    for shift in range(12):
        burst = values[shift * 21:] + values[:shift * 21]
        conn.sendall(burst)
        expect_echo(conn, burst, deadline, f"burst {shift}")
        burst_bytes += len(burst)
    # One byte at a time, each echoed before the next is sent.
    for value in values:
        conn.sendall(bytes([value]))
        expect_echo(conn, bytes([value]), deadline, f"byte 0x{value:02X}")
    conn.sendall(bytes([END_OF_TRANSMISSION]))
    total = burst_bytes + len(values)
    return [f"echoed {total} bytes, overruns 0, framing 0"]


TRANSMIT_BYTES = 4096


def scenario_transmit(conns, deadline):
    conn = conns[0]
    conn.sendall(b"T")
    data = bytearray()
    # Our own pace: small reads with pauses, so the program's queue fills
    # and its writes wait for room.
    while len(data) < TRANSMIT_BYTES and time.monotonic() < deadline:
        chunk = receive_exactly(conn, min(256, TRANSMIT_BYTES - len(data)), deadline)
        if not chunk:
            break
        data += chunk
        time.sleep(0.05)
    # Only now may the program end: DOSBox holds what it sends for a few
    # milliseconds before it writes it to the connection, and drops it when
    # it closes.
    conn.sendall(b"D")
    expected = bytes(i % 251 for i in range(TRANSMIT_BYTES))
    if bytes(data) != expected:
        raise Failure(f"transmit: {len(data)} of {TRANSMIT_BYTES} bytes came, "
                      f"{'in order' if expected.startswith(bytes(data)) else 'not as sent'}")
    return [f"sent {TRANSMIT_BYTES} bytes"]


def scenario_silence(conns, deadline):
    conns[0].sendall(b"S")
    # Nothing more: the program's read with a time limit must give 0.
    return ["read 0 bytes in 500 ticks"]


OVERRUN_SENT = 600
OVERRUN_QUEUE = 64


def scenario_overrun(conns, deadline):
    conn = conns[0]
    conn.sendall(b"O")
    # The program answers 'R' when it has stopped reading.
    if receive_exactly(conn, 1, deadline) != b"R":
        raise Failure("overrun: the program never said it stopped reading")
    conn.sendall(bytes(i % 256 for i in range(OVERRUN_SENT)))
    return [f"kept {OVERRUN_QUEUE} bytes, queue overruns {OVERRUN_SENT - OVERRUN_QUEUE}"]


TWO_PORT_ROUNDS = 8


def scenario_two_ports(conns, deadline):
    first, second = conns
    first.sendall(b"2")
    if receive_exactly(first, 1, deadline) != b"2":
        raise Failure("two ports: the program never opened both")
    values = every_value()
    for round_ in range(TWO_PORT_ROUNDS):
        a = values[round_ * 31:] + values[:round_ * 31]
        b = bytes(reversed(a))
        first.sendall(a)
        second.sendall(b)
        expect_echo(first, a, deadline, f"COM1 round {round_}")
        expect_echo(second, b, deadline, f"COM3 round {round_}")
    first.sendall(bytes([END_OF_TRANSMISSION]))
    second.sendall(bytes([END_OF_TRANSMISSION]))
    total = TWO_PORT_ROUNDS * len(values)
    return [f"COM1 echoed {total} bytes, COM3 echoed {total} bytes, errors 0"]


RATE_BYTES = 40000
RATE_IN_FLIGHT = 192


def scenario_rate(conns, deadline):
    """Not a test: SERMEAS.COM SHARE measures while this streams. Keeps at
    most RATE_IN_FLIGHT bytes unanswered, checks every echo, and prints
    what it saw from this side."""
    conn = conns[0]
    if receive_exactly(conn, 1, deadline) != b"G":
        raise Failure("rate: the program never asked for the stream")
    sent = bytearray(i % 251 + 5 for i in range(RATE_BYTES))
    back = bytearray()
    start = time.monotonic()
    conn.setblocking(False)
    position = 0
    while len(back) < RATE_BYTES and time.monotonic() < deadline:
        if position < RATE_BYTES and position - len(back) < RATE_IN_FLIGHT:
            step = min(RATE_IN_FLIGHT - (position - len(back)), RATE_BYTES - position)
            try:
                position += conn.send(sent[position:position + step])
            except BlockingIOError:
                pass
        try:
            back += conn.recv(4096)
        except BlockingIOError:
            time.sleep(0.0005)
    elapsed = time.monotonic() - start
    conn.setblocking(True)
    if back != sent:
        raise Failure(f"rate: {len(back)} of {RATE_BYTES} bytes came back"
                      f"{' in order' if sent.startswith(back) else ', not as sent'}")
    print(f"peer: {RATE_BYTES} bytes echoed in {elapsed:.2f} s, {RATE_BYTES / elapsed:.0f} bytes/s "
          f"({RATE_IN_FLIGHT} in flight at most)")
    conn.sendall(bytes([END_OF_TRANSMISSION]))
    return None


SCENARIOS = {
    "rate": (1, scenario_rate),
    "echo": (1, scenario_echo),
    "transmit": (1, scenario_transmit),
    "silence": (1, scenario_silence),
    "overrun": (1, scenario_overrun),
    "two_ports": (2, scenario_two_ports),
}
# The COM ports a scenario's connections stand for.
COM_NUMBERS = {1: [1], 2: [1, 3]}


def main():
    scenario, program, folder, seconds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    port_count, play = SCENARIOS[scenario]
    if not os.path.isfile(program):
        print(f"FAIL: {scenario}: no program {program}")
        return 1
    servers = listeners(port_count)
    serial = ";".join(f"serial{com}=nullmodem server:{LOOPBACK} port:{server.getsockname()[1]}"
                      " transparent:1"
                      for com, server in zip(COM_NUMBERS[port_count], servers))
    env = dict(os.environ, DOSBOX_SERIAL=serial)
    arguments = {"echo": [], "rate": ["SHARE"]}.get(scenario, [scenario.upper()])
    # SERTEST.COM checks after every scenario that the way out gave both
    # UARTs and IRQ 4 back as found.
    given_back = [] if scenario in ("echo", "rate") else [
        "PASS com1_given_back", "PASS com3_given_back", "PASS irq4_given_back"]
    start = time.monotonic()
    dosbox = subprocess.Popen([RUN_DOSBOX, program, folder, str(seconds)] + arguments, env=env)
    deadline = start + seconds - 2
    conns = []
    try:
        try:
            conns = [accept(server, deadline) for server in servers]
            expected = play(conns, deadline)
            if expected is not None:
                expected += given_back
        finally:
            # The program ends by itself; DOSBox is stopped by its time limit
            # if it does not.
            try:
                dosbox.wait(timeout=max(1, seconds + 5 - (time.monotonic() - start)))
            finally:
                for conn in conns:
                    conn.close()
        out_path = os.path.join(folder, "OUT.TXT")
        lines = open(out_path, "rb").read().decode("latin-1").replace("\r\n", "\n").splitlines()
        status = open(os.path.join(folder, "STATUS.TXT")).read().strip()
        if expected is not None and lines[-len(expected):] != expected:
            raise Failure(f"the output ends {lines[-len(expected):]!r}, not {expected!r}")
        if status != "0":
            raise Failure(f"exit status '{status or 'none: it did not end'}'")
    except Failure as failure:
        print(f"FAIL: {scenario}: {failure}")
        log = os.path.join(folder, "OUT.TXT")
        if os.path.exists(log):
            print(open(log, "rb").read().decode("latin-1"))
        return 1
    print("\n".join(lines))
    print(f"PASS ({time.monotonic() - start:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
