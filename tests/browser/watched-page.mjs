import assert from "node:assert/strict";

// A page of the test server in a Chromium context of its own, for a person who reads `language`
// ("en" or "es"), which records uncaught script errors and the page's CSP violations.
export async function openWatchedPage(browser, language, viewport = { width: 390, height: 844 }) {
  const context = await browser.newContext({
    locale: language === "es" ? "es-ES" : "en-US",
    extraHTTPHeaders: { "Accept-Language": language === "es" ? "es-ES,es;q=0.9" : "en-US,en;q=0.9" },
    viewport,
  });
  const page = await context.newPage();
  const scriptErrors = [];
  page.on("pageerror", (error) => scriptErrors.push(String(error)));
  await page.addInitScript(() => {
    window.policyViolations = [];
    document.addEventListener("securitypolicyviolation", (event) => {
      window.policyViolations.push(event.violatedDirective + " " + event.blockedURI);
    });
  });
  return { context, page, scriptErrors, violations: () => page.evaluate(() => window.policyViolations) };
}

// A watched page whose `done()` asserts that it had no script error and no CSP violation.
export async function openCheckedPage(browser, language = "en", viewport = undefined) {
  const { context, page, scriptErrors, violations } = await openWatchedPage(browser, language, viewport);
  page.done = async () => {
    assert.deepEqual(scriptErrors, []);
    assert.deepEqual(await violations(), []);
    await context.close();
  };
  return page;
}

// The mean brightness of the shown screen (0–765), or null before a picture was shown: the video
// once it took the canvas's place, the canvas otherwise.
export function brightness(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById("screen");
    const video = document.getElementById("video");
    const live = document.getElementById("device").dataset.video === "live";
    let context = canvas.getContext("2d");
    if (live) {
      const copy = document.createElement("canvas");
      copy.width = video.videoWidth;
      copy.height = video.videoHeight;
      context = copy.getContext("2d");
      context.drawImage(video, 0, 0);
    }
    const { width, height } = context.canvas;
    if (width < 2) return null;
    const data = context.getImageData(0, 0, width, height).data;
    let sum = 0;
    for (let i = 0; i < data.length; i += 4) sum += data[i] + data[i + 1] + data[i + 2];
    return sum / (data.length / 4);
  });
}

// Waits until the page shows the simulator live: the chip says so and a picture is shown.
export async function waitForShowing(page, timeout = 20000) {
  await page.waitForFunction(() => document.getElementById("stateChip").dataset.tone === "live" &&
    document.getElementById("notice").hidden, null, { timeout });
}

// Waits until the page shows the picture it keeps showing: the video, once it is live, when the
// browser can make peer connections; the frames otherwise.
export async function waitForKeptPicture(page, timeout = 20000) {
  await waitForShowing(page, timeout);
  try {
    // A machine where no peer connects has the page fall back to frames for good: no peer, no
    // retry waiting.
    await page.waitForFunction(() => typeof RTCPeerConnection !== "function" ||
      document.getElementById("device").dataset.video === "live" || (!Video.peer && !Video.retryTimer),
    null, { timeout });
  } catch (error) {
    const shown = await page.evaluate(() => JSON.stringify({ peer: Video.peer && Video.peer.connectionState, decoded: Video.decoded }));
    throw new Error("the video did not show: " + shown + "\n" + error.message);
  }
}

export async function waitForBrightness(page, accept, timeout = 15000) {
  const deadline = Date.now() + timeout;
  let seen = await brightness(page);
  while (!(seen !== null && accept(seen))) {
    if (Date.now() > deadline) assert.fail("the screen's brightness stayed at " + seen);
    await page.waitForTimeout(100);
    seen = await brightness(page);
  }
  return seen;
}

// Sets the booted simulator's appearance light, dark and light again (`appearance` runs the
// runtime's "ui booted appearance <mode>") and waits until the shown screen follows each change.
export async function waitForLightDarkLight(page, appearance) {
  appearance("light");
  const light = await waitForBrightness(page, () => true);
  appearance("dark");
  await waitForBrightness(page, (seen) => seen < light - 50);
  appearance("light");
  await waitForBrightness(page, (seen) => Math.abs(seen - light) < 20);
}
