// The web page in Debian's Chromium against the real application: `lumvane` on a free loopback
// port with a home of its own, and the simulator runtime of the build with its booted iPhone.
// Run by ctest: node --test page-with-lumvane.test.mjs, with LUMVANE_BINARY and LUMVANE_SIMCTL.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Lumvane, Place, endRun, launchChromium, brightness, openCheckedPage, requireServices, waitForBrightness, waitForShowing } from "./with-lumvane.mjs";

const { chromium, request } = requireServices();
const place = new Place();
const runSimctl = (...words) => place.simctl(...words);
const udidOf = (name) => place.udidOf(name);
let port = 0;

let lumvane = null;
let browser = null;

before(async () => {
  runSimctl("list");
  await place.choosePort();
  port = place.port;
  lumvane = await new Lumvane(place, request).ready();
  browser = await launchChromium(chromium);
});

after(() => endRun(browser, lumvane, place));

const openPage = (language = "en") => openCheckedPage(browser, language);

describe("the page with the real application", { concurrency: false }, () => {
  test("an agent link signs in, leaves the address bar and shows the booted iPhone as its scene changes", async () => {
    const page = await openPage();
    await page.goto(await lumvane.agentLink("night-build"));
    assert.equal(page.url(), `https://localhost:${port}/`);
    await waitForShowing(page);
    assert.equal(await page.textContent("#barTitle"), "iPhone 16");
    // A phone's screen stands upright.
    const shape = await page.evaluate(() => [document.getElementById("screen").width, document.getElementById("screen").height]);
    assert.ok(shape[1] > shape[0] * 1.8, String(shape));

    runSimctl("ui", "booted", "appearance", "light");
    const light = await waitForBrightness(page, () => true);
    runSimctl("ui", "booted", "appearance", "dark");
    await waitForBrightness(page, (seen) => seen < light - 50);
    runSimctl("ui", "booted", "appearance", "light");
    await waitForBrightness(page, (seen) => Math.abs(seen - light) < 20);
    await page.done();
  });

  test("a Spanish reader gets the page's texts in Spanish", async () => {
    const page = await openPage("es");
    await page.goto(await lumvane.agentLink("lector"));
    await waitForShowing(page);
    assert.equal(await page.getAttribute("html", "lang"), "es");
    assert.equal(await page.textContent("#simulatorFacts dt"), "Dispositivo");
    assert.equal(await page.textContent("#stateChipText"), "Control");
    assert.equal(await page.textContent("#panelTitle"), "Simulador");
    await page.done();
  });

  test("a simulator choice moves the page to the other simulator at once", async () => {
    const page = await openPage();
    await page.goto(await lumvane.agentLink("chooser"));
    await waitForShowing(page);
    const ipad = udidOf("iPad Air 11-inch");
    runSimctl("boot", ipad);
    try {
      await page.click("#detailsButton");
      const choice = page.locator("#choices button", { hasText: "iPad Air 11-inch" });
      await choice.click({ timeout: 20000 });
      await page.waitForFunction(() => document.getElementById("barTitle").textContent === "iPad Air 11-inch", null, { timeout: 20000 });
      // The iPad's picture is drawn as soon as its screen changes.
      runSimctl("ui", ipad, "appearance", "dark");
      await waitForShowing(page);
      // The iPad's screen is squarer than the phone's: the new picture is drawn, not the old one.
      const shape = await page.evaluate(() => [document.getElementById("screen").width, document.getElementById("screen").height]);
      assert.ok(shape[1] < shape[0] * 1.6, String(shape));
      await page.done();
    } finally {
      runSimctl("shutdown", ipad);
    }
  });

  test("the page shows that it reconnects while the application restarts and then shows the screen again", async () => {
    const page = await openPage();
    await page.goto(await lumvane.agentLink("restart"));
    await waitForShowing(page);
    await lumvane.stop();
    await page.waitForFunction(() => document.getElementById("stateChipText").textContent === "Reconnecting…", null, { timeout: 20000 });
    lumvane = await new Lumvane(place, request).ready();
    await waitForShowing(page, 30000);
    // The frames of the new process arrive: the scene's change is drawn.
    const before = await brightness(page);
    runSimctl("ui", "booted", "appearance", "dark");
    await waitForBrightness(page, (seen) => seen < before - 50);
    runSimctl("ui", "booted", "appearance", "light");
    await page.done();
  });
});
