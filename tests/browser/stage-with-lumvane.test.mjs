// The stage window of the real application under Xvfb, with the simulator runtime of the build:
// the runtime's iPhone shows in the mirror, and a tap from a page shows the touch marker over it.
// The machine's own authority is trusted in the home's NSS database first, so sharing can be on.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { Run, freePort, playwright, requireServices } from "./lumvane-run.mjs";
import { endDisplayRun, startDisplay, trustAuthorityAndShare, until } from "./x-display.mjs";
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

const mirrorPixels = () => display.pixels(mirrorArea);

// The touch marker's blue (the dot, the ring of the ripple and the name), which the runtime's home
// screen does not show.
const markerPixels = (pixels) => pixels.filter(([r, g, b]) => b > 150 && b > r + 70 && b > g + 30).length;

// How many different colours the area shows: the placeholder on the plain screen colour has few.
const colourCount = (pixels) => new Set(pixels.map(([r, g, b]) => (r << 16) | (g << 8) | b)).size;

before(async () => {
  run.simctl("list");
  const port = await freePort();
  await trustAuthorityAndShare(run, port);

  display = await startDisplay(screenWidth, screenHeight);
  run.environment.DISPLAY = display.name;
  // Qt Quick's own software renderer, as on a machine without a graphics card: the GL driver
  // Xvfb offers, loaded under the sanitizers' full unwinding, can stall the render thread for good.
  run.environment.QT_QUICK_BACKEND = "software";
  lumvane = await run.lumvane(port);
  browser = await playwright().chromium.launch({ executablePath: "/usr/bin/chromium",
    args: ["--ignore-certificate-errors", "--no-sandbox"] });
});

after(() => endDisplayRun({ browser, lumvane, display, run }));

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
