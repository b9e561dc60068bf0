// Touching the simulator from the web page in Debian's Chromium, against the real application and
// the simulator runtime of the build with its booted iPhone (see lumvane-run.mjs).
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { requireServices, startApplication } from "./lumvane-run.mjs";
import { openCheckedPage, waitForKeptPicture } from "./watched-page.mjs";

const binary = process.env.LUMVANE_BINARY;
const simctl = process.env.LUMVANE_SIMCTL;
requireServices(binary, simctl);
// Sharing on, for the view-only link an agent shares.
const application = startApplication(binary, simctl, { sharing: true });
const jotter = "com.lumvane.sample.jotter";

// The shown screen (the video once it took the canvas's place) in 32 × 128 cells, each its mean
// brightness (0–765), with the element it was read from. Cells this small see a list's rows move by
// less than a row.
function screenPrint(page) {
  return page.evaluate(() => {
    const live = document.getElementById("device").dataset.video === "live";
    const picture = document.getElementById(live ? "video" : "screen");
    const [across, down, block] = [32, 128, 4];
    const small = document.createElement("canvas");
    small.width = across * block;
    small.height = down * block;
    const context = small.getContext("2d");
    context.imageSmoothingQuality = "high";
    context.drawImage(picture, 0, 0, small.width, small.height);
    const data = context.getImageData(0, 0, small.width, small.height).data;
    const cells = new Array(across * down).fill(0);
    for (let i = 0; i < data.length; i += 4) {
      const x = Math.floor((i / 4) % small.width / block);
      const y = Math.floor((i / 4) / small.width / block);
      cells[y * across + x] += (data[i] + data[i + 1] + data[i + 2]) / (block * block);
    }
    return { shown: picture.id, cells };
  });
}

// The mean difference per cell of two prints. The video and the frames differ a little in colour:
// prints of both are never compared, so that a switch is not taken for a change of the screen.
function distance(a, b) {
  assert.equal(a.shown, b.shown, "the page switched between the video and the frames");
  return a.cells.reduce((sum, value, i) => sum + Math.abs(value - b.cells[i]), 0) / a.cells.length;
}

// Waits until the screen is more than `far` from `reference`, or (`far` 0) within 4 of it.
async function waitForScreen(page, reference, far, timeout = 15000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const seen = distance(await screenPrint(page), reference);
    if (far ? seen > far : seen < 4) return;
    if (Date.now() > deadline) assert.fail("the screen stayed " + seen + " away from the reference");
    await page.waitForTimeout(100);
  }
}

// The print once the screen has stopped changing.
async function settledPrint(page) {
  let last = await screenPrint(page);
  for (let i = 0; i < 50; ++i) {
    await page.waitForTimeout(200);
    const seen = await screenPrint(page);
    if (distance(seen, last) < 0.5) return seen;
    last = seen;
  }
  return last;
}

// Screen fractions to the page's coordinates.
async function onScreen(page, across, down) {
  const box = await page.locator("#device").boundingBox();
  return [box.x + box.width * across, box.y + box.height * down];
}

describe("touching from the page", { concurrency: false }, () => {
  test("a control link taps, goes home by the button and by the edge swipe, and scrolls on the simulator", async () => {
    const page = await openCheckedPage(application.browser);
    await page.goto(await application.lumvane.agentLink("toucher"));
    await waitForKeptPicture(page);
    await page.waitForFunction(() => !document.getElementById("touchBar").hidden);
    for (const name of ["Home", "Rotate left", "Rotate right", "Lock"]) {
      await page.getByRole("button", { name, exact: true }).waitFor();
    }
    const home = await settledPrint(page);

    // The second icon of the home screen opens its app; the Home button brings the home screen back.
    await page.mouse.click(...await onScreen(page, 0.40, 0.106));
    await waitForScreen(page, home, 20);
    await page.getByRole("button", { name: "Home", exact: true }).click();
    await waitForScreen(page, home, 0);
    // So does a swipe up from the bottom edge.
    await page.mouse.click(...await onScreen(page, 0.40, 0.106));
    await waitForScreen(page, home, 20);
    await page.mouse.move(...await onScreen(page, 0.5, 0.99));
    await page.mouse.down();
    await page.mouse.move(...await onScreen(page, 0.5, 0.7), { steps: 8 });
    await page.mouse.up();
    await waitForScreen(page, home, 0);

    // A long list: the wheel scrolls it.
    application.run.simctl("install", "booted", application.run.sampleApp("Jotter"));
    try {
      application.run.simctl("launch", "booted", jotter);
      await waitForScreen(page, home, 20);
      const list = await settledPrint(page);
      await page.mouse.move(...await onScreen(page, 0.5, 0.7));
      for (let i = 0; i < 3; ++i) await page.mouse.wheel(0, 120);
      await waitForScreen(page, list, 4, 10000);
    } finally {
      application.run.simctl("uninstall", "booted", jotter);
    }
    await page.done();
  });

  test("a view-only link shows no controls and sends nothing", async () => {
    const page = await openCheckedPage(application.browser);
    const sent = [];
    page.on("websocket", (socket) => sent.push("socket " + socket.url()));
    page.on("request", (asked) => { if (new URL(asked.url()).pathname === "/api/input") sent.push(asked.method() + " /api/input"); });
    await page.goto(await application.lumvane.viewOnlyLink(await application.lumvane.agentLink("sharer")));
    await waitForKeptPicture(page);
    assert.equal(await page.textContent("#stateChipText"), "View only");
    const home = await settledPrint(page);

    assert.equal(await page.locator("#touchBar").isVisible(), false);
    assert.equal(await page.getByRole("button", { name: "Home", exact: true }).count(), 0);
    await page.mouse.click(...await onScreen(page, 0.40, 0.106));
    await page.mouse.move(...await onScreen(page, 0.5, 0.5));
    await page.mouse.down();
    await page.mouse.move(...await onScreen(page, 0.5, 0.2), { steps: 5 });
    await page.mouse.up();
    await page.mouse.wheel(0, 200);
    await page.waitForTimeout(1500);
    assert.deepEqual(sent, []);
    assert.ok(distance(await screenPrint(page), home) < 4);
    await page.done();
  });
});
