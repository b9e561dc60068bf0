// The web page in Debian's Chromium against the real application: `lumvane` on a free loopback
// port with a home of its own, and the simulator runtime of the build with its booted iPhone.
// Run by ctest: node --test page-with-lumvane.test.mjs, with LUMVANE_BINARY and LUMVANE_SIMCTL.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { brightness, openCheckedPage, waitForBrightness, waitForLightDarkLight, waitForShowing } from "./watched-page.mjs";
import { requireServices, startApplication } from "./lumvane-run.mjs";

const binary = process.env.LUMVANE_BINARY;
const simctl = process.env.LUMVANE_SIMCTL;
requireServices(binary, simctl);
const application = startApplication(binary, simctl);

const openPage = (language = "en") => openCheckedPage(application.browser, language);

describe("the page with the real application", { concurrency: false }, () => {
  test("an agent link signs in, leaves the address bar and shows the booted iPhone as its scene changes", async () => {
    const page = await openPage();
    await page.goto(await application.lumvane.agentLink("night-build"));
    assert.equal(page.url(), `https://localhost:${application.port}/`);
    await waitForShowing(page);
    assert.equal(await page.textContent("#barTitle"), "iPhone 16");
    // A phone's screen stands upright.
    const shape = await page.evaluate(() => [document.getElementById("screen").width, document.getElementById("screen").height]);
    assert.ok(shape[1] > shape[0] * 1.8, String(shape));

    await waitForLightDarkLight(page, (mode) => application.run.simctl("ui", "booted", "appearance", mode));
    await page.done();
  });

  test("a link's certificate fingerprint with + / = leaves its token whole, wherever it stands", async () => {
    // Standard base64 holds "+", which a form decoder would turn into a space.
    for (const [name, arrange] of [["plus-after", (token) => `#${token}&cert=Ab+cD/eF+g==`],
                                   ["plus-before", (token) => `#cert=Ab+cD/eF+g==&${token}`]]) {
      const link = new URL(await application.lumvane.agentLink(name));
      const token = link.hash.replace(/^#/, "").split("&").find((part) => part.startsWith("token="));
      const page = await openPage();
      await page.goto(`${link.origin}/${arrange(token)}`);
      assert.equal(page.url(), `https://localhost:${application.port}/`);
      await waitForShowing(page);
      await page.done();
    }
  });

  test("a Spanish reader gets the page's texts in Spanish", async () => {
    const page = await openPage("es");
    await page.goto(await application.lumvane.agentLink("lector"));
    await waitForShowing(page);
    assert.equal(await page.getAttribute("html", "lang"), "es");
    assert.equal(await page.textContent("#simulatorFacts dt"), "Dispositivo");
    assert.equal(await page.textContent("#stateChipText"), "Control");
    assert.equal(await page.textContent("#panelTitle"), "Simulador");
    await page.done();
  });

  test("a simulator choice moves the page to the other simulator at once", async () => {
    const page = await openPage();
    await page.goto(await application.lumvane.agentLink("chooser"));
    await waitForShowing(page);
    const ipad = application.run.udidOf("iPad Air 11-inch");
    application.run.simctl("boot", ipad);
    try {
      await page.click("#detailsButton");
      const choice = page.locator("#choices button", { hasText: "iPad Air 11-inch" });
      await choice.click({ timeout: 20000 });
      await page.waitForFunction(() => document.getElementById("barTitle").textContent === "iPad Air 11-inch", null, { timeout: 20000 });
      // The iPad's still screen is drawn at once: nothing on it has to change first.
      await waitForShowing(page, 5000);
      // The iPad's screen is squarer than the phone's: the new picture is drawn, not the old one.
      const shape = await page.evaluate(() => [document.getElementById("screen").width, document.getElementById("screen").height]);
      assert.ok(shape[1] < shape[0] * 1.6, String(shape));
      await page.done();
    } finally {
      application.run.simctl("shutdown", ipad);
    }
  });

  test("the page shows that it reconnects while the application restarts and then shows the screen again", async () => {
    const page = await openPage();
    await page.goto(await application.lumvane.agentLink("restart"));
    await waitForShowing(page);
    await application.lumvane.stop();
    await page.waitForFunction(() => document.getElementById("stateChipText").textContent === "Reconnecting…", null, { timeout: 20000 });
    application.lumvane = await application.run.lumvane(application.port);
    await waitForShowing(page, 30000);
    // The frames of the new process arrive: the scene's change is drawn.
    const before = await brightness(page);
    application.run.simctl("ui", "booted", "appearance", "dark");
    await waitForBrightness(page, (seen) => seen < before - 50);
    application.run.simctl("ui", "booted", "appearance", "light");
    await page.done();
  });

  test("a link whose access expired while the application was off shows the refusal sentence", async () => {
    const link = await application.lumvane.agentLink("expiring");
    await application.lumvane.stop();
    application.run.expireStoredAccess("expiring");
    application.lumvane = await application.run.lumvane(application.port);

    const page = await openPage();
    await page.goto(link);
    await page.waitForSelector("#refusal:not([hidden])", { timeout: 10000 });
    assert.equal(page.url(), `https://localhost:${application.port}/`);
    assert.equal(await page.textContent("#refusalTitle"), "This link has expired");
    assert.match(await page.textContent("#refusalSentence"), /^This link expired on .+\. Ask for a new one\.$/);
    await page.done();
  });
});
