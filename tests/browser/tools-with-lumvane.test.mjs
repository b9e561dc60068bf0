// The page's Tools panel in Debian's Chromium, against the real application and the simulator
// runtime of the build (see lumvane-run.mjs): the dark appearance switch darkens the shown screen,
// and a recording started and stopped on the page downloads as a movie that GStreamer reads.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { requireServices, startApplication } from "./lumvane-run.mjs";
import { brightness, openCheckedPage, waitForBrightness, waitForShowing } from "./watched-page.mjs";

const binary = process.env.LUMVANE_BINARY;
const simctl = process.env.LUMVANE_SIMCTL;
requireServices(binary, simctl, [["/usr/bin/gst-discoverer-1.0", "GStreamer's discoverer"]]);
const application = startApplication(binary, simctl);

describe("the Tools panel", { concurrency: false }, () => {
  test("dark turns the screen dark, and a recording downloads as a movie", async () => {
    const page = await openCheckedPage(application.browser, "en", { width: 1440, height: 900 });
    // The panel's first read of the environment is held and answered only after the switch's
    // change was: a late answer tells of the simulator before the change and must not turn the
    // switch back, as it would on a busy computer.
    let heldRead = null;
    await page.route("**/api/environment", (route) => {
      if (route.request().method() === "GET" && heldRead === null) heldRead = route;
      else route.continue();
    });
    await page.goto(await application.lumvane.agentLink("recorder"));
    await waitForShowing(page);
    await page.waitForSelector("#toolsSection:not([hidden])");
    await page.waitForFunction(() => document.getElementById("toolDark").checked === false);
    const light = await waitForBrightness(page, (seen) => seen > 0);

    const [changed] = await Promise.all([
      page.waitForResponse((response) => response.url().endsWith("/api/environment") &&
        response.request().method() === "POST"),
      page.click("#toolDark"),
    ]);
    const now = await changed.json();
    assert.equal(now.appearance, "dark");
    assert.ok(heldRead !== null, "the panel read the environment");
    await Promise.all([
      page.waitForEvent("requestfinished", (request) => request === heldRead.request()),
      heldRead.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ...now, appearance: "light" }) }),
    ]);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
    assert.equal(await page.isChecked("#toolDark"), true);
    await page.unroute("**/api/environment");
    await waitForBrightness(page, (seen) => seen < light - 50);
    assert.equal(await page.isChecked("#toolDark"), true);

    await page.click("#toolRecord");
    await page.locator("#toolRecord", { hasText: "Stop recording" }).waitFor();
    await page.locator("#toolRecordTime", { hasText: "0:0" }).waitFor();
    await page.waitForTimeout(3000);
    await page.click("#toolRecord");
    await page.locator("#toolRecordDownload:not([hidden])").waitFor({ timeout: 90000 });
    const [download] = await Promise.all([page.waitForEvent("download"), page.click("#toolRecordDownload")]);
    assert.match(download.suggestedFilename(), /^iPhone 16 \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.mov$/);
    const movie = path.join(application.run.home, "movie.mov");
    await download.saveAs(movie);
    const discovered = execFileSync("/usr/bin/gst-discoverer-1.0", [movie], { encoding: "utf8" });
    assert.match(discovered, /container #0: Quicktime/);
    assert.equal(await page.textContent("#toolsProblem"), "");

    await page.click("#toolDark");
    await waitForBrightness(page, (seen) => seen > light - 20);
    assert.ok((await brightness(page)) !== null);
    await page.done();
  });
});
