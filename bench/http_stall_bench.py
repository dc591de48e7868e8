#!/usr/bin/env python3
"""A fresh client's GET /status while the HTTP interface is under a stall attack, on loopback.

    bench/http_stall_bench.py PORT [--slow 200] [--idle 1000] [--samples 300] [--seconds 60]

The attack: SLOW connections that send a request one byte a second and IDLE connections that send
nothing; each one the server closes is opened again at once, so the pressure stays. Meanwhile one
fresh client at a time sends GET /status and times the whole answer. Prints the latency (median,
p99, worst) with no attack and under it, and how many requests went unanswered. Loopback only; the
run ends after SAMPLES requests or SECONDS, whichever comes first.
"""
import argparse
import asyncio
import resource
import socket
import statistics
import threading
import time

HOST = "127.0.0.1"
REQUEST = b"GET /status HTTP/1.0\r\n\r\n"


def status_once(port, timeout=10.0):
    """Seconds for one whole GET /status answer, or None when it failed."""
    start = time.perf_counter()
    try:
        with socket.create_connection((HOST, port), timeout=timeout) as s:
            s.sendall(REQUEST)
            answer = b""
            while chunk := s.recv(4096):
                answer += chunk
    except OSError:
        return None
    if not answer.startswith(b"HTTP/1.0 200 OK"):
        return None
    return time.perf_counter() - start


def measure(port, samples, deadline):
    times, failed = [], 0
    for _ in range(samples):
        if time.monotonic() > deadline:
            break
        t = status_once(port)
        if t is None:
            failed += 1
        else:
            times.append(t)
        time.sleep(0.01)
    return times, failed


def report(name, times, failed):
    if not times:
        print(f"{name}: no answers, {failed} failed")
        return
    ordered = sorted(times)
    p99 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]
    print(f"{name}: {len(times)} answers, {failed} failed; median {statistics.median(ordered) * 1000:.2f} ms, "
          f"p99 {p99 * 1000:.2f} ms, worst {ordered[-1] * 1000:.2f} ms")


class Attack:
    def __init__(self, port, slow, idle):
        self.port, self.slow, self.idle = port, slow, idle
        self.stop = False
        self.opened = 0
        self.open_now = 0
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        asyncio.set_event_loop(self.loop)
        self.loop.run_until_complete(self._main())

    async def _main(self):
        tasks = [asyncio.create_task(self._client(slow=True)) for _ in range(self.slow)]
        tasks += [asyncio.create_task(self._client(slow=False)) for _ in range(self.idle)]
        await asyncio.gather(*tasks, return_exceptions=True)

    async def _client(self, slow):
        while not self.stop:
            try:
                reader, writer = await asyncio.open_connection(HOST, self.port)
            except OSError:
                await asyncio.sleep(0.05)
                continue
            self.opened += 1
            self.open_now += 1
            try:
                at = 0
                while not self.stop:
                    if slow:
                        writer.write(REQUEST[at % (len(REQUEST) - 4):][:1])
                        at += 1
                    # Closed by the server (time-out or cap): b"" at once; else one second passes.
                    try:
                        data = await asyncio.wait_for(reader.read(4096), timeout=1.0)
                    except asyncio.TimeoutError:
                        continue
                    if not data:
                        break
            except OSError:
                pass
            finally:
                self.open_now -= 1
                writer.close()

    def start(self):
        self.thread.start()

    def end(self):
        self.stop = True
        self.thread.join(timeout=10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("--slow", type=int, default=200)
    parser.add_argument("--idle", type=int, default=1000)
    parser.add_argument("--samples", type=int, default=300)
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = args.slow + args.idle + 256
    if soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(want, hard), hard))

    deadline = time.monotonic() + args.seconds / 3
    report("GET /status, no attack", *measure(args.port, args.samples, deadline))

    attack = Attack(args.port, args.slow, args.idle)
    attack.start()
    time.sleep(3)  # every attacker connected at least once, the first of them already cut off
    print(f"attack: {args.slow} connections sending a byte a second, {args.idle} sending nothing; "
          f"{attack.open_now} open on the client side, {attack.opened} opened so far")
    deadline = time.monotonic() + args.seconds * 2 / 3
    times, failed = measure(args.port, args.samples, deadline)
    opened = attack.opened
    attack.end()
    report(f"GET /status, fresh client, under attack", times, failed)
    print(f"attack connections opened during the run (each closed by the server is reopened): {opened}")


if __name__ == "__main__":
    main()
