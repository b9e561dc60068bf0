// The screen as H.264 video in Debian's Chromium against the real application and the simulator
// runtime, all three in a network namespace of their own (network-namespace.mjs).
// Run by ctest as a plain script, with LUMVANE_BINARY and LUMVANE_SIMCTL.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { enterNetworkNamespace } from "./network-namespace.mjs";
import { requireServices, startApplication } from "./lumvane-run.mjs";
import { brightness, openWatchedPage, waitForBrightness, waitForLightDarkLight, waitForShowing } from "./watched-page.mjs";

const binary = process.env.LUMVANE_BINARY;
const simctl = process.env.LUMVANE_SIMCTL;
requireServices(binary, simctl);
enterNetworkNamespace();
const application = startApplication(binary, simctl);

// A signed-in page, with the start of every frame request it makes; `prepare` runs before the
// page opens.
async function openPage(name, prepare = async () => {}) {
  const { context, page, scriptErrors, violations } = await openWatchedPage(application.browser, "en");
  const frameRequests = [];
  page.on("request", (request) => { if (request.url().includes("/api/frame?")) frameRequests.push(Date.now()); });
  page.done = async () => {
    assert.deepEqual(scriptErrors, []);
    assert.deepEqual(await violations(), []);
    await context.close();
  };
  await prepare(page);
  await page.goto(await application.lumvane.agentLink(name));
  await waitForShowing(page);
  return { page, frameRequests };
}

// Waits until the video shows; a failure tells what the page shows and the application's last lines.
async function waitForVideo(page, timeout = 15000) {
  try {
    await page.waitForFunction(() => document.getElementById("device").dataset.video === "live", null, { timeout });
  } catch (error) {
    const shown = await page.evaluate(() => JSON.stringify({ status: State.status, chip: document.getElementById("stateChipText").textContent }));
    throw new Error(error.message + "\n" + shown + "\n" + application.lumvane.output.slice(-3000));
  }
}

// What the page's receiver reports: frames decoded and the codec chosen.
function receivedVideo(page) {
  return page.evaluate(async () => {
    const reports = [...(await Video.peer.getStats()).values()];
    const inbound = reports.find((report) => report.type === "inbound-rtp" && report.kind === "video");
    const codec = inbound && reports.find((report) => report.id === inbound.codecId);
    return { decoded: inbound?.framesDecoded ?? 0, codec: codec?.mimeType ?? "" };
  });
}

describe("the screen as video", { concurrency: false }, () => {
  test("an agent link plays the upright screen as H.264 video in place of the frames, and it follows the scene", async () => {
    const { page, frameRequests } = await openPage("video-night-build");
    await waitForVideo(page);
    const shownAt = Date.now();
    const received = await receivedVideo(page);
    assert.equal(received.codec, "video/H264");
    assert.ok(received.decoded > 0, JSON.stringify(received));
    const video = await page.evaluate(() => {
      const element = document.getElementById("video");
      return { width: element.videoWidth, height: element.videoHeight, paused: element.paused };
    });
    assert.ok(video.height > video.width * 1.8 && !video.paused, JSON.stringify(video));

    await waitForLightDarkLight(page, (mode) => application.run.simctl("ui", "booted", "appearance", mode));
    assert.equal(await page.evaluate(() => document.getElementById("device").dataset.video), "live");

    // A turned screen comes upright in the video's own pixels, and the screen takes its shape.
    const turn = (type) => page.evaluate((body) => fetch("/api/input", {
      method: "POST", headers: { "Content-Type": "application/json" }, body,
    }).then((reply) => reply.status), JSON.stringify({ type }));
    const shapes = () => page.evaluate(() => {
      const video = document.getElementById("video");
      const device = document.getElementById("device").getBoundingClientRect();
      return { video: video.videoWidth / video.videoHeight, device: device.width / device.height };
    });
    assert.equal(await turn("rotateLeft"), 200);
    // A turn remakes the encoder for the new size; under the sanitizers on two loaded cores that
    // has taken longer than 15 s.
    await page.waitForFunction(() => document.getElementById("video").videoWidth > document.getElementById("video").videoHeight, null, { timeout: 60000 });
    // The screen takes the video's shape once the page has laid it out again.
    await page.waitForFunction(() => {
      const video = document.getElementById("video");
      const device = document.getElementById("device").getBoundingClientRect();
      return Math.abs(device.width / device.height - video.videoWidth / video.videoHeight) < 0.05;
    }, null, { timeout: 15000 }).catch(() => {});
    const sideways = await shapes();
    assert.ok(sideways.video > 1.8 && Math.abs(sideways.device - sideways.video) < 0.05, JSON.stringify(sideways));
    assert.equal(await turn("rotateRight"), 200);
    await page.waitForFunction(() => document.getElementById("video").videoWidth < document.getElementById("video").videoHeight, null, { timeout: 60000 });
    // No frame was asked for once the video showed.
    assert.deepEqual(frameRequests.filter((time) => time > shownAt), []);
    await page.done();
  });

  test("the frames take over when the server ends the page's video, and the video comes back after a restart", async () => {
    const { page } = await openPage("video-fallback");
    await waitForVideo(page);
    const closed = await page.evaluate(async () => {
      const reply = await fetch("/api/video/close", {
        method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ viewer: PageId.value }),
      });
      return reply.status;
    });
    assert.equal(closed, 200);
    // Nothing decoded for a while: the canvas shows the screen again, and its frames follow the scene.
    await page.waitForFunction(() => document.getElementById("device").dataset.video === undefined, null, { timeout: 10000 });
    const before = await brightness(page);
    application.run.simctl("ui", "booted", "appearance", "dark");
    await waitForBrightness(page, (seen) => seen < before - 50);
    application.run.simctl("ui", "booted", "appearance", "light");
    assert.equal(await page.evaluate(() => document.getElementById("device").dataset.video), undefined);

    await application.lumvane.stop();
    await page.waitForFunction(() => document.getElementById("stateChipText").textContent === "Reconnecting…", null, { timeout: 20000 });
    application.lumvane = await application.run.lumvane(application.port);
    await waitForVideo(page, 30000);
    assert.ok((await receivedVideo(page)).decoded > 0);
    await page.done();
  });

  test("a simulator choice sets the video up again for the chosen simulator", async () => {
    const { page } = await openPage("video-chooser");
    await waitForVideo(page);
    const ipad = application.run.udidOf("iPad Air 11-inch");
    application.run.simctl("boot", ipad);
    try {
      await page.click("#detailsButton");
      await page.locator("#choices button", { hasText: "iPad Air 11-inch" }).click({ timeout: 20000 });
      await page.waitForFunction(() => document.getElementById("barTitle").textContent === "iPad Air 11-inch", null, { timeout: 20000 });
      // The iPad's screen is squarer than the phone's: the video is the chosen simulator's.
      await page.waitForFunction(() => {
        const video = document.getElementById("video");
        return document.getElementById("device").dataset.video === "live" && video.videoHeight < video.videoWidth * 1.6;
      }, null, { timeout: 20000 });
      assert.equal((await receivedVideo(page)).codec, "video/H264");
      await page.done();
    } finally {
      application.run.simctl("shutdown", ipad);
    }
  });

  test("an offer that the server refused while it was not ready is made again", async () => {
    const refused = [];
    // Refused once the page already shows the screen, so that only the page's retry can bring the video.
    const { page } = await openPage("video-again", (page) => page.route("**/api/video/offer", async (route) => {
      if (refused.length > 0) return route.continue();
      refused.push(Date.now());
      await page.waitForFunction(() => State.status && State.status.status === "showing");
      return route.fulfill({ status: 503, contentType: "application/json", body: '{"error":"not yet"}' });
    }));
    await waitForVideo(page);
    assert.equal(refused.length, 1);
    await page.done();
  });
});
