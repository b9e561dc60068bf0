// Times the web page in Debian's Chromium against a running Lumvane on this machine (started as
// scripts/run does, with its simulator runtime and a booted simulator) and prints each figure
// beside its goal:
//   - from opening a link to the first frame drawn, for the first page and for a second page
//     while the first keeps the simulator's display open;
//   - the first page's main-thread busy time while the screen is still.
// Usage: node bench/page-timing.mjs <port>   (tests/browser's playwright-core, scripts/setup)
import { agentLink, launchChromium } from "./page-bench.mjs";
const port = Number(process.argv[2] || 47380);
const origin = `https://localhost:${port}`;

// Opens a link in a fresh context; gives the page and the milliseconds from the start of the
// navigation to the first picture drawn on the screen's canvas.
async function openAndTime(browser, name) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  const page = await context.newPage();
  await page.addInitScript(() => {
    const draw = CanvasRenderingContext2D.prototype.drawImage;
    CanvasRenderingContext2D.prototype.drawImage = function (...args) {
      if (window.firstDrawnAt === undefined && this.canvas.id === "screen") window.firstDrawnAt = performance.now();
      return draw.apply(this, args);
    };
  });
  const link = await agentLink(origin, name);
  await page.goto(link);
  await page.waitForFunction(() => window.firstDrawnAt !== undefined, null, { timeout: 20000 });
  const { milliseconds, steps } = await page.evaluate(() => {
    // Where the time went, from the browser's own timings: the document, the sign-in and the
    // first frame's request (asked, first byte, last byte), the page's script done, the draw.
    const navigation = performance.getEntriesByType("navigation")[0];
    const first = (name) => performance.getEntriesByType("resource").find((entry) => new URL(entry.name).pathname === name);
    const auth = first("/auth");
    const frame = first("/api/frame");
    const at = (value) => (value === undefined ? NaN : value);
    return {
      milliseconds: window.firstDrawnAt,
      steps: {
        document: at(navigation && navigation.responseEnd),
        scripts: at(navigation && navigation.domInteractive),
        authAsked: at(auth && auth.startTime),
        authAnswered: at(auth && auth.responseEnd),
        frameAsked: at(frame && frame.startTime),
        frameFirstByte: at(frame && frame.responseStart),
        frameRead: at(frame && frame.responseEnd),
        drawn: window.firstDrawnAt,
      },
    };
  });
  return { page, milliseconds, steps };
}

// The median of each step over the runs, in the order they happen.
function breakdown(runs) {
  return Object.keys(runs[0]).map((name) => `${name} ${median(runs.map((steps) => steps[name])).toFixed(0)}`).join(", ");
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const browser = await launchChromium();
try {
  const firsts = [];
  const seconds = [];
  const firstSteps = [];
  const secondSteps = [];
  for (let round = 0; round < 5; round += 1) {
    // The display closes a few seconds after its last page went.
    await new Promise((resolve) => setTimeout(resolve, 6000));
    const first = await openAndTime(browser, "timing-first");
    firsts.push(first.milliseconds);
    firstSteps.push(first.steps);
    const second = await openAndTime(browser, "timing-second");
    seconds.push(second.milliseconds);
    secondSteps.push(second.steps);
    await second.page.context().close();
    if (round < 4) await first.page.context().close();
    else {
      // The first page, still open, while nothing changes on the screen.
      const session = await first.page.context().newCDPSession(first.page);
      await session.send("Performance.enable");
      const busy = async () => Object.fromEntries((await session.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
      await first.page.waitForTimeout(3000);
      const start = await busy();
      await first.page.waitForTimeout(30000);
      const end = await busy();
      const share = (end.TaskDuration - start.TaskDuration) / (end.Timestamp - start.Timestamp) * 100;
      console.log(`still screen, main-thread busy: ${share.toFixed(3)} % of a core over ${(end.Timestamp - start.Timestamp).toFixed(0)} s (goal < 1 %)`);
      await first.page.context().close();
    }
  }
  console.log(`first page, link to first frame: median ${median(firsts).toFixed(0)} ms of ${firsts.map((v) => v.toFixed(0)).join(", ")} (goal <= 500 ms)`);
  console.log(`  medians, ms after the link: ${breakdown(firstSteps)}`);
  console.log(`second page, link to first frame: median ${median(seconds).toFixed(0)} ms of ${seconds.map((v) => v.toFixed(0)).join(", ")} (goal <= 300 ms)`);
  console.log(`  medians, ms after the link: ${breakdown(secondSteps)}`);
} finally {
  await browser.close();
}
