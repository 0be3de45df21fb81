"""Rounds that a reader can trust: in every round each side runs once, the order reversed every
other round (so neither side always runs first, on a warmer or a colder machine), and a row's
figure is the median of its per-round ratios ours / baseline, printed with their min and max.
A side is a function of no arguments that returns {row: value}; a row's baseline value may
come from several baseline sides (the better of them counts, see `best_of`)."""

import os
import statistics


def load_text():
    """The machine's load averages over 1, 5 and 15 minutes, as `uptime` prints them: the
    figures of a shared machine are read with it."""
    return "load average " + ", ".join(f"{value:.2f}" for value in os.getloadavg())


def run_rounds(rounds, sides, report=print):
    """Runs `sides` ([(name, function)]) `rounds` times, alternating and reversing the order.
    Returns {name: [{row: value} per round]}."""
    results = {name: [] for name, _ in sides}
    for number in range(rounds):
        order = sides if number % 2 == 0 else list(reversed(sides))
        for name, function in order:
            results[name].append(function())
        report(f"round {number + 1} ({', '.join(name for name, _ in order)}; {load_text()}): "
               + "; ".join(f"{name} " + ", ".join(f"{row} {value:.4g}"
                                                  for row, value in results[name][-1].items())
                           for name, _ in sides), flush=True)
    report(f"after the rounds: {load_text()}", flush=True)
    return results


def best_of(per_round, rows, higher_is_better):
    """The better value of several baselines, per round: [{row: value}] from [[{row: value}]]
    (one list per baseline side)."""
    pick = max if higher_is_better else min
    return [{row: pick(side[number][row] for side in per_round) for row in rows}
            for number in range(len(per_round[0]))]


class Row:
    """One row's figures over the rounds."""

    def __init__(self, name, ours, baseline):
        self.name = name
        self.ours = statistics.median(ours)
        self.baseline = statistics.median(baseline)
        ratios = [o / b for o, b in zip(ours, baseline)]
        self.ratio = statistics.median(ratios)
        self.low = min(ratios)
        self.high = max(ratios)
        self.rounds = len(ratios)

    def line(self, unit, scale=1.0, digits=1, name=None):
        """`<row>: ours …, baseline …, ratio …`; with `name`, the benchmark's closing line
        `<name>: …` (the row then said in parentheses after the ratio)."""
        about = f"{self.rounds} rounds" if name is None else f"{self.name}, {self.rounds} rounds"
        return (f"{name or self.name}: ours {self.ours * scale:.{digits}f} {unit}, baseline "
                f"{self.baseline * scale:.{digits}f} {unit}, ratio {self.ratio:.2f} "
                f"(min {self.low:.2f}, max {self.high:.2f}, {about})")


def rows(ours, baseline, names):
    """Row figures of `names` from per-round results of ours and of the baseline."""
    return [Row(name, [r[name] for r in ours], [r[name] for r in baseline]) for name in names]


def batch_figure(batches):
    """The figure of one side's run from its batch totals per call: their median."""
    return statistics.median(batches)
