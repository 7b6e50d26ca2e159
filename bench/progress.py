"""Progress lines while the benchmark measures, so a run is never silent.

The measuring scripts run in interpreters of their own; each says, on its
standard error, which candidate and round it is at (``note``), and
bench/run.py passes those notes to its ``Progress``, which prints on
standard error what the run is doing: the task, the candidate and the round,
with the time since measuring started. A line is printed when the task
changes and at most every ``INTERVAL`` seconds otherwise; a thread repeats
the last known state whenever ``HEARTBEAT`` seconds pass with no line, so
even one long measurement (a large registry being built) never leaves the
terminal silent for longer.
"""

import json
import subprocess
import sys
import threading
import time

MARK = "@bench-progress "
INTERVAL = 10.0
HEARTBEAT = 25.0


def note(candidate, round_=None, rounds=None):
    """In a measuring script: what it is measuring now. A note is a short
    line between two measurements, never inside a timed loop."""
    sys.stderr.write(MARK + json.dumps([candidate, round_, rounds]) + "\n")
    sys.stderr.flush()


def elapsed_text(seconds):
    minutes, seconds = divmod(int(seconds), 60)
    return f"{minutes}:{seconds:02d}"


class Progress:
    """What the run is measuring, printed to ``stream`` (see the module's text)."""

    def __init__(self, stream=None, interval=INTERVAL, heartbeat=HEARTBEAT, clock=time.monotonic):
        self.stream = sys.stderr if stream is None else stream
        self.interval, self.heartbeat, self.clock = interval, heartbeat, clock
        self.start = clock()
        self.last_line = float("-inf")
        self.task_name, self.candidate, self.round, self.rounds = "", "", None, None
        self.lock = threading.Lock()
        self.done = threading.Event()
        self.thread = None

    def __enter__(self):
        self.start = self.clock()
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.done.set()
        if self.thread is not None:
            self.thread.join()
        with self.lock:
            self.stream.write(f"[{elapsed_text(self.clock() - self.start)}] measuring done\n")
            self.stream.flush()

    def task(self, name):
        """A new task: printed at once."""
        with self.lock:
            self.task_name, self.candidate, self.round, self.rounds = name, "", None, None
            self._print()

    def update(self, candidate, round_=None, rounds=None):
        """Where the task is; printed when the last line is ``interval`` old."""
        with self.lock:
            self.candidate, self.round, self.rounds = candidate, round_, rounds
            if self.clock() - self.last_line >= self.interval:
                self._print()

    def _print(self, still=False):
        parts = [self.task_name]
        if self.candidate:
            parts.append(self.candidate)
        if self.round is not None:
            parts.append(f"round {self.round} of {self.rounds}")
        suffix = " (still on it)" if still else ""
        self.stream.write(f"[{elapsed_text(self.clock() - self.start)}] {': '.join(parts)}{suffix}\n")
        self.stream.flush()
        self.last_line = self.clock()

    def tick(self):
        """Repeats the last known state if nothing was printed for ``heartbeat``
        seconds; the watching thread calls it every second."""
        with self.lock:
            if self.clock() - self.last_line >= self.heartbeat:
                self._print(still=True)

    def _watch(self):
        while not self.done.wait(1.0):
            self.tick()

    def run(self, command, env):
        """Runs a measuring script; its notes update the progress, anything
        else it writes on standard error is passed on. Returns its standard
        output; fails as ``subprocess.run(check=True)`` does."""
        process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        errors = []

        def read_errors():
            for line in process.stderr:
                if line.startswith(MARK):
                    self.update(*json.loads(line[len(MARK):]))
                else:
                    errors.append(line)

        with process:  # closes both pipes
            reader = threading.Thread(target=read_errors, daemon=True)
            reader.start()
            out = process.stdout.read()
            process.wait()
            reader.join()
        if errors:
            sys.stderr.write("".join(errors))
        if process.returncode:
            raise subprocess.CalledProcessError(process.returncode, command, out, "".join(errors))
        return out
