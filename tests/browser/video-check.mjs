// A check run by hand, not a test: an agent link plays the screen as video in Chromium (all inside
// a network namespace, network-namespace.mjs) for a while as a script touches the simulator, then
// the page's receiver statistics are printed and a screenshot of the page is written.
// Usage, from a build folder, inside scripts/session-bus, as root:
//   LUMVANE_BINARY=src/shell/lumvane LUMVANE_SIMCTL=platform-root/Applications/Xcode.app/Contents/Developer/usr/bin/simctl \
//     node video-check.mjs [seconds (60)] [screenshot (video-check.png)]
import path from "node:path";
import { enterNetworkNamespace } from "./network-namespace.mjs";
import { freePort, playwright, requireServices, Run } from "./lumvane-run.mjs";
import { openWatchedPage, waitForShowing } from "./watched-page.mjs";

const binary = process.env.LUMVANE_BINARY && path.resolve(process.env.LUMVANE_BINARY);
const simctl = process.env.LUMVANE_SIMCTL && path.resolve(process.env.LUMVANE_SIMCTL);
requireServices(binary, simctl);
enterNetworkNamespace();
const seconds = Number(process.argv[2] || 60);
const screenshot = path.resolve(process.argv[3] || "video-check.png");

// The receiver's counters, the codec and the connection's candidate pair.
function received(page) {
  return page.evaluate(async () => {
    const reports = [...(await Video.peer.getStats()).values()];
    const inbound = reports.find((report) => report.type === "inbound-rtp" && report.kind === "video") || {};
    const codec = reports.find((report) => report.id === inbound.codecId) || {};
    const pair = reports.find((report) => report.type === "candidate-pair" && report.nominated && report.state === "succeeded") || {};
    return {
      codec: codec.mimeType, fmtp: codec.sdpFmtpLine,
      framesDecoded: inbound.framesDecoded, framesDropped: inbound.framesDropped, framesReceived: inbound.framesReceived,
      keyFramesDecoded: inbound.keyFramesDecoded, framesPerSecond: inbound.framesPerSecond,
      frameWidth: inbound.frameWidth, frameHeight: inbound.frameHeight,
      packetsLost: inbound.packetsLost, nackCount: inbound.nackCount, pliCount: inbound.pliCount, freezeCount: inbound.freezeCount,
      decodeMsPerFrame: inbound.framesDecoded ? (1000 * inbound.totalDecodeTime) / inbound.framesDecoded : null,
      jitterBufferMs: inbound.jitterBufferEmittedCount ? (1000 * inbound.jitterBufferDelay) / inbound.jitterBufferEmittedCount : null,
      roundTripMs: pair.currentRoundTripTime !== undefined ? 1000 * pair.currentRoundTripTime : null,
      shown: document.getElementById("device").dataset.video === "live",
    };
  });
}

const run = new Run(binary, simctl);
let lumvane = null;
let browser = null;
try {
  run.simctl("list");
  lumvane = await run.lumvane(await freePort());
  browser = await playwright().chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--ignore-certificate-errors", "--no-sandbox"] });
  const { page, scriptErrors, violations } = await openWatchedPage(browser, "en", { width: 1280, height: 900 });
  await page.goto(await lumvane.agentLink("video-check"));
  await waitForShowing(page);
  await page.waitForFunction(() => document.getElementById("device").dataset.video === "live", null, { timeout: 15000 });
  const start = await received(page);
  console.log("video shown:", JSON.stringify(start));
  // Through the page's own input route: every 15 s home and then a tap on the Settings icon (the
  // second of the home screen's first row), and meanwhile a scroll of its list up or down every
  // half second; the appearance turned every 10 s.
  const began = Date.now();
  const replies = {};
  let dark = false;
  for (let tick = 0; Date.now() - began < seconds * 1000; tick += 1) {
    const phase = tick % 30;
    const command = phase === 0 ? { type: "home" }
      : phase === 1 ? { type: "tap", across: 0.573, down: 0.105 }
      : { type: "scroll", across: 0.5, down: 0.5, deltaDown: tick % 2 === 0 ? 0.4 : -0.4 };
    const status = await page.evaluate((body) => fetch("/api/input", { method: "POST", headers: { "Content-Type": "application/json" }, body })
      .then((reply) => reply.status), JSON.stringify(command));
    replies[status] = (replies[status] || 0) + 1;
    if (tick > 0 && tick % 20 === 0) {
      dark = !dark;
      run.simctl("ui", "booted", "appearance", dark ? "dark" : "light");
      console.log(`${tick / 2} s:`, JSON.stringify(await received(page)));
    }
    await page.waitForTimeout(Math.max(0, began + (tick + 1) * 500 - Date.now()));
  }
  console.log("input replies by status:", JSON.stringify(replies));
  const end = await received(page);
  console.log("after", seconds, "s:", JSON.stringify(end));
  console.log(`decoded ${end.framesDecoded - start.framesDecoded} frames in ${seconds} s, dropped ${end.framesDropped - start.framesDropped}, codec ${end.codec}`);
  await page.screenshot({ path: screenshot });
  console.log("screenshot:", screenshot);
  console.log("script errors:", JSON.stringify(scriptErrors), "policy violations:", JSON.stringify(await violations()));
  run.simctl("ui", "booted", "appearance", "light");
} finally {
  try {
    await browser?.close();
    await lumvane?.stop();
  } finally {
    await run.remove();
  }
}
