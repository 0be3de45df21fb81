// Writes a URL benchmark corpus to stdout as a JSON array of strings, so that our parser and the
// baseline read the very same inputs.
//
//   node corpus.mjs wpt <urltestdata.json>     the inputs of the test data that have no base
//   node corpus.mjs ordinary <count> <seed>    <count> ordinary https URLs, the same for a seed
//
// The ordinary URLs are what pages link to: a host of a common subdomain (most of the time), one
// or two words and a common top-level domain, a path of 1-5 segments (words, slugs, numbers,
// hashes, dates, a file extension or a trailing "/" now and then), a query of 0-4 parameters,
// and a fragment now and then. A few percent carry what a parser has to rewrite or check: an
// upper-case host, a port (the default one or another), a space, a non-ASCII letter.
import { readFileSync } from "node:fs";

const [mode, ...args] = process.argv.slice(2);

// mulberry32: a small seeded generator; the corpus depends only on the seed.
function generator(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const words = (
  "account about archive article articles assets blog board book books cart catalog category " +
  "city community compare contact content courses data deals design docs download downloads " +
  "edit events explore faq feed files forum gallery guide guides help home images index info " +
  "jobs learn library list live login maps media member members music network news notes " +
  "offers order page pages people photos places player post posts press pricing product " +
  "products profile projects reference release releases reviews search services settings shop " +
  "show sport sports store stories support tags team topics travel tv update user users video " +
  "videos watch weather wiki work world"
).split(" ");
const labels = (
  "acme atlas bluebird cedar civic daily delta ember fable granite harbor helix ivory juniper " +
  "kestrel lumen meadow nimbus northwind orbit pioneer quartz riverside summit tandem uplink " +
  "vertex willow zenith metro global open city local digital smart green urban"
).split(" ");
const subdomains = "www www www www api cdn static m docs shop mail news blog img en app".split(" ");
const tlds = "com com com com org net io de co.uk fr jp nl edu gov com.au ca es it".split(" ");
const keys = (
  "id q page lang ref sort utm_source utm_medium utm_campaign session v s tab view limit offset " +
  "from to filter category format"
).split(" ");
const extensions = ".html .php .jpg .png .pdf .js .css .json".split(" ");
const nonAscii = "é ü ñ ß ø ä ö 日本 中文 Ω".split(" ");

function ordinary(count, seed) {
  const random = generator(seed);
  const int = (n) => Math.floor(random() * n);
  const pick = (list) => list[int(list.length)];
  const chance = (p) => random() < p;
  const hex = (n) => Array.from({ length: n }, () => "0123456789abcdef"[int(16)]).join("");

  const host = () => {
    let h = chance(0.8) ? `${pick(subdomains)}.` : "";
    h += chance(0.3) ? `${pick(labels)}-${pick(labels)}` : pick(labels);
    h += `.${pick(tlds)}`;
    if (chance(0.03)) h = h.toUpperCase();
    return h;
  };
  const segment = () => {
    const kind = int(10);
    if (kind < 4) return pick(words);
    if (kind < 6) return `${pick(words)}-${pick(words)}-${pick(words)}`;
    if (kind < 7) return String(int(1000000));
    if (kind < 8) return hex(chance(0.5) ? 8 : 32);
    if (kind < 9) return `${2000 + int(25)}-${String(1 + int(12)).padStart(2, "0")}`;
    return `${pick(words)}_${int(100)}`;
  };
  const value = () => {
    const kind = int(6);
    if (kind < 2) return String(int(100000));
    if (kind < 4) return pick(words);
    if (kind < 5) return `${pick(words)}+${pick(words)}`;
    return hex(12);
  };

  const urls = [];
  for (let n = 0; n < count; ++n) {
    let url = `https://${host()}`;
    if (chance(0.02)) url += chance(0.5) ? ":443" : `:${8000 + int(1000)}`;
    const segments = 1 + int(5);
    for (let s = 0; s < segments; ++s) url += `/${segment()}`;
    if (chance(0.15)) url += pick(extensions);
    else if (chance(0.2)) url += "/";
    if (chance(0.02)) url += ` ${pick(words)}`;
    if (chance(0.02)) url += pick(nonAscii);
    const parameters = int(5);
    for (let p = 0; p < parameters; ++p) url += `${p === 0 ? "?" : "&"}${pick(keys)}=${value()}`;
    if (chance(0.1)) url += `#${chance(0.5) ? pick(words) : `${pick(words)}-${int(100)}`}`;
    urls.push(url);
  }
  return urls;
}

function wpt(file) {
  return JSON.parse(readFileSync(file, "utf8"))
    .filter((c) => typeof c === "object" && c.base === null)
    .map((c) => c.input);
}

let corpus;
if (mode === "wpt" && args.length === 1) {
  corpus = wpt(args[0]);
} else if (mode === "ordinary" && args.length === 2) {
  corpus = ordinary(Number(args[0]), Number(args[1]));
} else {
  console.error("usage: node corpus.mjs wpt <urltestdata.json> | ordinary <count> <seed>");
  process.exit(2);
}
process.stdout.write(JSON.stringify(corpus));
