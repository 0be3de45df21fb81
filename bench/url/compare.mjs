// Runs the URL benchmark's two sides side by side: ours (bench_url) and the baseline
// (baseline.mjs, Node's built-in URL), each a process that has loaded and warmed up on every
// corpus and then runs one timed batch per command. In every round each side runs one batch of
// each corpus, the two one right after the other, the order swapped from round to round; a
// round's ratio is ours / baseline. For each corpus it prints the median of each side's times,
// the median ratio, and the smallest and largest ratio; the last line is the figure of the last
// corpus given. Before timing, the results of both sides are compared by digest: a difference is
// noted, and is a failure (exit status 1) for the last corpus.
//
// Both sides are bound to one CPU (the one this script runs on when it starts) where taskset is
// there, so that neither gains or loses by the CPU it lands on; URL_PIN=0 leaves them unbound.
//
// usage: node compare.mjs <rounds> <bench_url> <name> <corpus.json> <passes> [...]
import { spawn, spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const [roundsArg, ours, ...corpusArgs] = process.argv.slice(2);
const rounds = Number(roundsArg);
if (!(rounds >= 1) || !ours || corpusArgs.length < 3 || corpusArgs.length % 3 !== 0) {
  console.error("usage: node compare.mjs <rounds> <bench_url> <name> <corpus.json> <passes> [...]");
  process.exit(2);
}
const names = [];
for (let k = 0; k < corpusArgs.length; k += 3) names.push(corpusArgs[k]);

// The CPU to bind both sides to, or null: field 39 of /proc/self/stat is the CPU this process
// last ran on.
function cpu() {
  if (process.env.URL_PIN === "0") return null;
  if (spawnSync("taskset", ["--version"]).status !== 0) return null;
  const fields = readFileSync("/proc/self/stat", "utf8").split(") ")[1].split(" ");
  return fields[36];
}
const bound = cpu();

// One side: a child process that answers each line written to it with one line.
function start(label, command, args) {
  const [file, argv] = bound === null ? [command, args] : ["taskset", ["-c", bound, command, ...args]];
  const child = spawn(file, argv, { stdio: ["pipe", "pipe", "pipe"] });
  let errors = "";
  child.stderr.on("data", (data) => (errors += data));
  const exited = new Promise((resolve) => child.on("close", (code) => resolve(code)));
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const read = async () => {
    const { value, done } = await lines.next();
    if (done) {
      const code = await exited;
      throw new Error(`${label} stopped (status ${code}): ${errors.trim()}`);
    }
    return value;
  };
  return {
    label,
    read,
    ask: (line) => {
      child.stdin.write(`${line}\n`);
      return read();
    },
    stop: async () => {
      child.stdin.end();
      const code = await exited;
      if (code !== 0) throw new Error(`${label} failed (status ${code}): ${errors.trim()}`);
    },
  };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const baselineScript = fileURLToPath(new URL("baseline.mjs", import.meta.url));
// One side after the other, so that neither warms up while the other does.
const sides = [start("ours", ours, corpusArgs)];
if ((await sides[0].read()) !== "ready") throw new Error("ours did not start");
sides.push(start("baseline", process.execPath, [baselineScript, ...corpusArgs]));
if ((await sides[1].read()) !== "ready") throw new Error("baseline did not start");

let status = 0;
for (const name of names) {
  const [a, b] = [await sides[0].ask(`check ${name}`), await sides[1].ask(`check ${name}`)];
  if (a === b) continue;
  if (name === names[names.length - 1]) {
    console.error(`url ${name}: ours and the baseline disagree on some result`);
    status = 1;
  } else {
    console.error(`url ${name}: note: some results differ from the baseline's`);
  }
}

const times = new Map(names.map((name) => [name, { ours: [], baseline: [], ratios: [] }]));
for (let r = 0; r < rounds; ++r) {
  for (const name of names) {
    const ns = {};
    for (const side of r % 2 === 0 ? sides : [...sides].reverse()) {
      ns[side.label] = Number(await side.ask(name));
    }
    const t = times.get(name);
    t.ours.push(ns.ours);
    t.baseline.push(ns.baseline);
    t.ratios.push(ns.ours / ns.baseline);
  }
}
for (const side of sides) await side.stop();

let last = "";
for (const name of names) {
  const t = times.get(name);
  const o = median(t.ours).toFixed(1);
  const b = median(t.baseline).toFixed(1);
  const ratio = median(t.ratios).toFixed(2);
  const low = Math.min(...t.ratios).toFixed(2);
  const high = Math.max(...t.ratios).toFixed(2);
  console.log(
    `url ${name}: ours ${o} ns, baseline ${b} ns, ratio ${ratio} ` +
      `(min ${low}, max ${high} over ${rounds} rounds)`,
  );
  last = `url: ours ${o} ns, baseline ${b} ns, ratio ${ratio}`;
}
console.log(bound === null ? "(both sides unbound)" : `(both sides bound to CPU ${bound})`);
console.log(last);
process.exit(status);
