// The baseline side of the URL benchmark: Node's built-in WHATWG URL, driven by compare.mjs the
// same way as bench_url.cpp (see there for the protocol). It loads each corpus (a JSON array of
// input strings, see corpus.mjs), warms up on it, prints "ready", and then answers one line per
// command read from stdin:
//   "<name>"        runs one batch of <passes> passes over the corpus; prints the ns per URL
//   "check <name>"  prints a digest of the results, which must equal ours
//
// A URL that parses has its href read. An input known to fail goes through URL.canParse instead
// of a throwing constructor, so that each input is parsed once per pass and the baseline pays no
// exception costs.
//
// usage: node baseline.mjs <name> <corpus.json> <passes> [<name> <corpus.json> <passes>]...
import { readFileSync } from "node:fs";
import { createInterface } from "node:readline";

const args = process.argv.slice(2);
if (args.length < 3 || args.length % 3 !== 0) {
  console.error("usage: node baseline.mjs <name> <corpus.json> <passes> [...]");
  process.exit(2);
}

// FNV-1a over the hrefs (ASCII, as every serialized URL is), each followed by "\n"; a failure
// counts as the single line "!". bench_url.cpp computes the same over its results.
function digest(inputs) {
  let h = 0x811c9dc5;
  const add = (code) => {
    h ^= code;
    h = Math.imul(h, 0x01000193) >>> 0;
  };
  for (const input of inputs) {
    const text = input.parses ? new URL(input.text).href : "!";
    for (let i = 0; i < text.length; ++i) add(text.charCodeAt(i));
    add(10);
  }
  return h.toString(16).padStart(8, "0");
}

let sink = 0;
function pass(inputs) {
  for (const input of inputs) {
    if (input.parses) {
      sink += new URL(input.text).href.length;
    } else {
      sink += URL.canParse(input.text) ? 0 : 1;
    }
  }
}

function batch({ inputs, passes }) {
  const start = process.hrtime.bigint();
  for (let p = 0; p < passes; ++p) pass(inputs);
  const elapsed = Number(process.hrtime.bigint() - start);
  return elapsed / (passes * inputs.length);
}

const corpora = new Map();
for (let k = 0; k < args.length; k += 3) {
  const [name, file, passes] = args.slice(k, k + 3);
  const inputs = JSON.parse(readFileSync(file, "utf8")).map((text) => ({
    text,
    parses: URL.canParse(text),
  }));
  const corpus = { inputs, passes: Number(passes) };
  for (let w = 0; w < 3; ++w) batch(corpus); // warm-up
  corpora.set(name, corpus);
}
console.log("ready");

for await (const line of createInterface({ input: process.stdin })) {
  const [command, name] = line.split(" ");
  if (command === "check" && corpora.has(name)) {
    console.log(digest(corpora.get(name).inputs));
  } else if (corpora.has(command)) {
    console.log(batch(corpora.get(command)).toFixed(2));
  } else {
    console.error(`unknown command: ${line}`);
    process.exit(2);
  }
}
console.error(`baseline checksum ${sink}`);
