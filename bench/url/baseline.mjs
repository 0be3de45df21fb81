// The same measurement as bench_url.cpp with Node's built-in WHATWG URL: the urltestdata.json
// inputs without a base, parsed many times over; prints "baseline <ns>", the median time per URL
// over the timed rounds. A URL that parses has its href read. An input known to fail goes through
// URL.canParse instead of a throwing constructor, so that each input is parsed once per pass and
// the baseline pays no exception costs.
//
// usage: node baseline.mjs <urltestdata.json> [rounds passes]
import { readFileSync } from "node:fs";

const [file, roundsArg, passesArg] = process.argv.slice(2);
if (!file) {
  console.error("usage: node baseline.mjs <urltestdata.json> [rounds passes]");
  process.exit(2);
}
const rounds = roundsArg ? Number(roundsArg) : 15;
const passes = passesArg ? Number(passesArg) : 200;
const inputs = JSON.parse(readFileSync(file, "utf8"))
  .filter((c) => typeof c === "object" && c.base === null)
  .map((c) => ({ text: c.input, parses: URL.canParse(c.input) }));

let sink = 0;
function pass() {
  for (const input of inputs) {
    if (input.parses) {
      sink += new URL(input.text).href.length;
    } else {
      sink += URL.canParse(input.text) ? 0 : 1;
    }
  }
}
for (let i = 0; i < 20; ++i) pass(); // warm-up

const nsPerUrl = [];
for (let r = 0; r < rounds; ++r) {
  const start = process.hrtime.bigint();
  for (let p = 0; p < passes; ++p) pass();
  const elapsed = Number(process.hrtime.bigint() - start);
  nsPerUrl.push(elapsed / (passes * inputs.length));
}
nsPerUrl.sort((a, b) => a - b);
console.error(`${inputs.length} inputs, ${rounds} rounds of ${passes} passes (checksum ${sink})`);
console.log(`baseline ${nsPerUrl[Math.floor(nsPerUrl.length / 2)].toFixed(1)}`);
