// The stage window of the real application under Xvfb, with the simulator runtime of the build:
// the runtime's iPhone shows in the mirror, and a tap from a page shows the touch marker over it.
// The machine's own authority is trusted in the home's NSS database first, so sharing can be on.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { Run, exitMissing, freePort, playwright, requireServices } from "./lumvane-run.mjs";
import { openCheckedPage, waitForKeptPicture } from "./watched-page.mjs";

const binary = process.env.LUMVANE_BINARY;
const simctl = process.env.LUMVANE_SIMCTL;
requireServices(binary, simctl, [["/usr/bin/Xvfb", "Xvfb"], ["/usr/bin/certutil", "certutil (libnss3-tools)"],
  ["/usr/bin/import", "import (imagemagick)"]]);

const [screenWidth, screenHeight] = [1400, 900];
// Where the stage's mirror lies in the window, which opens at the top left corner of the screen
// (no window manager) at 1180 × 740: the device in the middle of the stage card, left of the grid's button.
const mirrorArea = { left: 330, top: 240, right: 630, bottom: 720 };

const run = new Run(binary, simctl);
let display = null;
let lumvane = null;
let browser = null;

// The X server of this test, on the first free display it finds.
function startDisplay() {
  return new Promise((resolve, reject) => {
    const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", `${screenWidth}x${screenHeight}x24`, "-nolisten", "tcp"],
      { stdio: ["ignore", "ignore", "ignore", "pipe"] });
    server.stdio[3].once("data", (chunk) => resolve({ server, name: ":" + String(chunk).trim() }));
    server.once("exit", () => reject(new Error("Xvfb ended")));
  });
}

// The screen's pixels in the mirror's area, as [r, g, b] triples.
function mirrorPixels() {
  const raw = execFileSync("import", ["-window", "root", "-depth", "8", "rgb:-"],
    { env: { ...process.env, DISPLAY: display.name }, maxBuffer: 16 << 20 });
  const pixels = [];
  for (let y = mirrorArea.top; y < mirrorArea.bottom; ++y) {
    for (let x = mirrorArea.left; x < mirrorArea.right; ++x) {
      const i = (y * screenWidth + x) * 3;
      pixels.push([raw[i], raw[i + 1], raw[i + 2]]);
    }
  }
  return pixels;
}

// The touch marker's blue (the dot, the ring of the ripple and the name), which the runtime's home
// screen does not show.
const markerPixels = (pixels) => pixels.filter(([r, g, b]) => b > 150 && b > r + 70 && b > g + 30).length;

// How many different colours the area shows: the placeholder on the plain screen colour has few.
const colourCount = (pixels) => new Set(pixels.map(([r, g, b]) => (r << 16) | (g << 8) | b)).size;

async function until(what, check, timeout = 30000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) assert.fail(what);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

before(async () => {
  run.simctl("list");
  const port = await freePort();
  // A first start makes the machine's authority, which the home's NSS database then trusts.
  const first = await run.lumvane(port);
  const api = await playwright().request.newContext({ ignoreHTTPSErrors: true });
  const reply = await api.get(`https://localhost:${port}/certificate/download`);
  assert.equal(reply.status(), 200);
  const authority = path.join(run.home, "authority.cer");
  writeFileSync(authority, await reply.body());
  await api.dispose();
  await first.stop();
  const database = "sql:" + path.join(run.home, ".pki/nssdb");
  mkdirSync(path.join(run.home, ".pki/nssdb"), { recursive: true });
  execFileSync("certutil", ["-N", "-d", database, "--empty-password"], { env: run.environment });
  const pem = readFileSync(authority, "utf8").includes("BEGIN CERTIFICATE");
  execFileSync("certutil", ["-A", "-d", database, "-n", "Lumvane authority", "-t", "C,,", "-i", authority,
    ...(pem ? ["-a"] : [])], { env: run.environment });
  run.turnSharingOn();

  display = await startDisplay();
  run.environment.DISPLAY = display.name;
  // Qt Quick's own software renderer, as on a machine without a graphics card: the GL driver
  // Xvfb offers, loaded under the sanitizers' full unwinding, can stall the render thread for good.
  run.environment.QT_QUICK_BACKEND = "software";
  lumvane = await run.lumvane(port);
  browser = await playwright().chromium.launch({ executablePath: "/usr/bin/chromium",
    args: ["--ignore-certificate-errors", "--no-sandbox"] });
});

after(async () => {
  try {
    await browser?.close();
    await lumvane?.stop();
  } finally {
    display?.server.kill();
    await run.remove();
  }
});

test("the runtime's iPhone shows in the mirror and a tap from a page shows the touch marker", async () => {
  await until("the mirror never showed the iPhone's screen", () => colourCount(mirrorPixels()) > 40);
  assert.equal(markerPixels(mirrorPixels()), 0, "a marker with nobody touching");
  if (process.env.LUMVANE_STAGE_SHOTS) execFileSync("import", ["-window", "root", path.join(process.env.LUMVANE_STAGE_SHOTS, "stage-on.png")], { env: { ...process.env, DISPLAY: display.name } });

  const page = await openCheckedPage(browser);
  await page.goto(await lumvane.agentLink("Ana"));
  await waitForKeptPicture(page);
  const box = await page.locator("#device").boundingBox();
  // Taps on an empty part of the home screen until the marker shows: the model sees a touch on its
  // next pass and the marker on its next tick, both within a second.
  let seen = 0;
  for (let i = 0; i < 20 && seen < 20; ++i) {
    await page.mouse.click(box.x + box.width * 0.5, box.y + box.height * 0.6);
    await new Promise((resolve) => setTimeout(resolve, 250));
    seen = markerPixels(mirrorPixels());
  }
  assert.ok(seen >= 20, "no touch marker in the mirror: " + seen + " blue pixels\n" + lumvane.output.slice(-2000));
  if (process.env.LUMVANE_STAGE_SHOTS) execFileSync("import", ["-window", "root", path.join(process.env.LUMVANE_STAGE_SHOTS, "stage-touch.png")], { env: { ...process.env, DISPLAY: display.name } });
  await page.done();
});
