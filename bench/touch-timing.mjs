// Times touching from the web page in Debian's Chromium: from a tap on the page's screen to the
// first frame drawn on the page that shows its effect (an app opening from the home screen), with
// its own Lumvane and simulator runtime (tests/browser/lumvane-run.mjs). Prints the median and the
// 95th percentile beside the anchor: the tap itself takes 0.05 s on the simulator.
// Usage: LUMVANE_BINARY=<build>/src/shell/lumvane
//        LUMVANE_SIMCTL=<build>/platform-root/Applications/Xcode.app/Contents/Developer/usr/bin/simctl
//        node bench/touch-timing.mjs [rounds]
import { freePort, playwright, requireServices, Run } from "../tests/browser/lumvane-run.mjs";
import { openCheckedPage, waitForShowing } from "../tests/browser/watched-page.mjs";

const rounds = Number(process.argv[2] || 20);
const binary = process.env.LUMVANE_BINARY;
const simctl = process.env.LUMVANE_SIMCTL;
requireServices(binary, simctl);
const run = new Run(binary, simctl);
let lumvane = null;
let browser = null;

// In the page: the time of each pointer going up on the screen, and of the first frame drawn after
// it whose picture is far from the one shown before the tap.
function watchTaps() {
  const print = () => {
    const small = document.createElement("canvas");
    small.width = 8;
    small.height = 16;
    const context = small.getContext("2d");
    context.drawImage(document.getElementById("screen"), 0, 0, 8, 16);
    return Array.from(context.getImageData(0, 0, 8, 16).data);
  };
  const watch = { tappedAt: null, changedAt: null, before: null };
  window.tapWatch = watch;
  document.getElementById("device").addEventListener("pointerup", () => {
    watch.before = print();
    watch.changedAt = null;
    watch.tappedAt = performance.now();
  }, { capture: true });
  const draw = Screen.draw.bind(Screen);
  Screen.draw = (bitmap, turns) => {
    draw(bitmap, turns);
    if (watch.tappedAt === null || watch.changedAt !== null) return;
    const now = print();
    const distance = now.reduce((sum, value, i) => sum + Math.abs(value - watch.before[i]), 0) / now.length;
    if (distance > 8) watch.changedAt = performance.now();
  };
}

function quantile(values, share) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(share * sorted.length) - 1)];
}

try {
  run.simctl("list");
  lumvane = await run.lumvane(await freePort());
  browser = await playwright().chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--ignore-certificate-errors", "--no-sandbox"] });
  const page = await openCheckedPage(browser);
  // The frames' road: without peer connections the page never turns to video.
  await page.addInitScript(() => { delete window.RTCPeerConnection; });
  await page.goto(await lumvane.agentLink("timing"));
  await waitForShowing(page);
  await page.waitForTimeout(1000);
  await page.evaluate(watchTaps);
  const times = [];
  for (let round = 0; round < rounds; ++round) {
    const box = await page.locator("#device").boundingBox();
    await page.mouse.click(box.x + box.width * 0.40, box.y + box.height * 0.106);
    await page.waitForFunction(() => window.tapWatch.changedAt !== null, null, { timeout: 10000 });
    times.push(await page.evaluate(() => window.tapWatch.changedAt - window.tapWatch.tappedAt));
    await page.getByRole("button", { name: "Home", exact: true }).click();
    await page.waitForTimeout(1500);
  }
  await page.done();
  console.log(`tap on the page to the changed frame drawn: median ${quantile(times, 0.5).toFixed(0)} ms, p95 ${quantile(times, 0.95).toFixed(0)} ms over ${times.length} taps (reported; the tap itself holds 50 ms)`);
  console.log("each: " + times.map((value) => value.toFixed(0)).join(", "));
} finally {
  await browser?.close();
  await lumvane?.stop();
  await run.remove();
}
