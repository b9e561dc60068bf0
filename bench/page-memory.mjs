// Measures whether a running Lumvane on this machine (started as scripts/run does, with its
// simulator runtime and a booted simulator) gives back the memory of pages that came and went:
// rounds of ten pages in Debian's Chromium, each showing the screen as video (the page's default),
// opened one after another and closed together; after each round the application's resident size is read once the pages'
// video peers and the display have ended, and printed beside where it was before the round and
// before the first one. The simulator's screen surfaces are the runtime's memory, mapped into the
// application: a page reads their slots in turn, and each slot read counts once in the resident
// size, pages or not; so the ratio is printed a second time without that shared part.
// Usage: node bench/page-memory.mjs <port> [pid] [rounds]   (tests/browser's playwright-core, scripts/setup)
// Without a pid, the process listening on the port is measured.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { agentLink, launchChromium } from "./page-bench.mjs";
const port = Number(process.argv[2] || 47380);
const pid = Number(process.argv[3]) || listenerOf(port);
const rounds = Number(process.argv[4]) || 3;
const pagesPerRound = 10;
const origin = `https://localhost:${port}`;

function listenerOf(listening) {
  const line = execFileSync("ss", ["-ltnpH", `sport = :${listening}`], { encoding: "utf8" });
  const found = line.match(/pid=(\d+)/);
  if (!found) throw new Error(`nothing listens on port ${listening} (or its process is not ours to see)`);
  return Number(found[1]);
}

// The resident size in MB and the thread count of the measured process, and of the resident size
// the anonymous memory (the heap and the threads' stacks), the shared memory (the simulator's
// screen surfaces, mapped from its runtime) and the file-backed memory (the libraries' code and data
// in use).
function reading() {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+)`, "m"))[1]);
  return { megabytes: field("VmRSS") / 1024, threads: field("Threads"), anonymous: field("RssAnon") / 1024, shared: field("RssShmem") / 1024, files: field("RssFile") / 1024 };
}

const parts = (at) => `(${format(at.anonymous)} MB anonymous, ${format(at.shared)} MB shared, ${format(at.files)} MB of files)`;

const wait = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

// The resident size once the process is quiet again: the pages' peers end at once, the display a
// few seconds after its last viewer left; read until two readings 2 s apart agree within 1 MB.
async function settled() {
  await wait(8000);
  let last = reading();
  for (let tries = 0; tries < 10; tries += 1) {
    await wait(2000);
    const now = reading();
    if (Math.abs(now.megabytes - last.megabytes) < 1) return now;
    last = now;
  }
  return last;
}

// Opens a link in a fresh context; true once the page shows the video, false when it kept to frames.
async function openWithVideo(browser, name) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  const page = await context.newPage();
  await page.goto(await agentLink(origin, name));
  try {
    await page.waitForFunction(() => document.getElementById("device").dataset.video === "live", null, { timeout: 20000 });
    return { context, video: true };
  } catch (error) {
    return { context, video: false };
  }
}

const format = (value) => value.toFixed(0);

const browser = await launchChromium();
try {
  const start = await settled();
  console.log(`before the first round: ${format(start.megabytes)} MB resident ${parts(start)}, ${start.threads} threads`);
  let before = start;
  const results = [];
  const ownResults = [];
  const own = (at) => at.megabytes - at.shared;
  for (let round = 1; round <= rounds; round += 1) {
    // One after another: ten handshakes at once from one address would have the server end some.
    const opened = [];
    for (let index = 1; index <= pagesPerRound; index += 1) opened.push(await openWithVideo(browser, `memory-${index}`));
    await wait(5000);
    const open = reading();
    await Promise.all(opened.map(({ context }) => context.close()));
    const after = await settled();
    const videos = opened.filter(({ video }) => video).length;
    console.log(`round ${round}: ${pagesPerRound} pages (${videos} with video) ${format(open.megabytes)} MB, ` +
      `${open.threads} threads; after they closed ${format(after.megabytes)} MB ${parts(after)}, ${after.threads} threads; ` +
      `${(after.megabytes / before.megabytes).toFixed(2)} x before the round, ${(after.megabytes / start.megabytes).toFixed(2)} x before the first (goal <= 1.20 x), ` +
      `${(own(after) / own(start)).toFixed(2)} x without the shared surfaces`);
    results.push(after.megabytes / start.megabytes);
    ownResults.push(own(after) / own(start));
    before = after;
  }
  console.log(`after ${rounds} rounds: at most ${Math.max(...results).toFixed(2)} x the resident size before the first round (goal <= 1.20 x, round after round); ` +
    `at most ${Math.max(...ownResults).toFixed(2)} x without the shared surfaces`);
} finally {
  await browser.close();
}
