// The web page in Debian's Chromium against the real application: `lumvane` on a free loopback
// port with a home of its own, and the simulator runtime of the build with its booted iPhone.
// Run by ctest: node --test page-with-lumvane.test.mjs, with LUMVANE_BINARY and LUMVANE_SIMCTL.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createRequire } from "node:module";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { openWatchedPage } from "./watched-page.mjs";

const binary = process.env.LUMVANE_BINARY;
const simctl = process.env.LUMVANE_SIMCTL;
const here = path.dirname(new URL(import.meta.url).pathname);
const missing = [
  ["/usr/bin/chromium", "Chromium"],
  [path.join(here, "node_modules/playwright-core"), "playwright-core (scripts/setup)"],
  [binary || "", "the lumvane binary"],
  [simctl || "", "the simulator runtime's simctl"],
].filter(([file]) => !existsSync(file)).map(([, what]) => what);
if (missing.length > 0) {
  console.error("missing service: " + missing.join(", "));
  // ctest counts 77 as skipped; in CI a missing service fails.
  process.exit(process.env.CI === "true" ? 1 : 77);
}
const { chromium, request } = createRequire(import.meta.url)("playwright-core");

// A loopback port that nothing listens on now.
async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// A home, a runtime folder and a port of this run's own, so nothing of the user's (or of another
// test's runtime) is touched.
const home = mkdtempSync(path.join(os.tmpdir(), "lumvane-page-"));
const runtimeFolder = path.join(home, "run");
mkdirSync(runtimeFolder, { mode: 0o700 });
const environment = { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtimeFolder };
for (const name of ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "DISPLAY", "WAYLAND_DISPLAY"]) delete environment[name];
let port = 0;

function runSimctl(...words) {
  return execFileSync(simctl, words, { env: environment, encoding: "utf8", timeout: 60000 });
}

function udidOf(name) {
  const line = runSimctl("list", "devices").split("\n").find((text) => text.trim().startsWith(name + " ("));
  return line ? line.match(/\(([0-9A-F-]{36})\)/)[1] : assert.fail("no simulator named " + name);
}

// Stops the runtime this run started: one "quit" line on its socket.
function stopRuntime() {
  return new Promise((resolve) => {
    const socket = net.connect(path.join(runtimeFolder, "lumvane/simruntime.sock"));
    socket.on("connect", () => socket.write('{"op":"quit"}\n'));
    socket.on("data", () => socket.end());
    socket.on("close", resolve);
    socket.on("error", resolve);
  });
}

// The application as a process; its output is kept for failure messages.
class Lumvane {
  constructor(env = environment) {
    this.output = "";
    this.process = spawn(binary, ["--host", "127.0.0.1", "--port", String(port)], { env, cwd: home });
    this.ended = new Promise((resolve) => this.process.on("exit", resolve));
    for (const stream of [this.process.stdout, this.process.stderr]) stream.on("data", (chunk) => { this.output += chunk; });
  }

  async ready() {
    const deadline = Date.now() + 60000;
    while (!this.output.includes("page over HTTPS on port " + port)) {
      if (Date.now() > deadline || this.process.exitCode !== null) throw new Error("lumvane did not start:\n" + this.output);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return this;
  }

  async stop() {
    if (this.process.exitCode === null) this.process.kill("SIGTERM");
    await this.ended;
  }

  // A fresh agent link, as an automation agent on this machine asks for it.
  async agentLink(name) {
    // The server's certificate comes from the application's own authority.
    const api = await request.newContext({ ignoreHTTPSErrors: true });
    try {
      const reply = await api.post(`https://localhost:${port}/api/agent`, { data: { name } });
      assert.equal(reply.status(), 200, this.output);
      return (await reply.json()).link;
    } finally {
      await api.dispose();
    }
  }
}

// Without a Secret Service the application keeps its stored document in the file keychain of its
// home: there the access named `name` is given an expiry that has passed, as if the application had
// been off when it came.
function expireStoredAccess(name) {
  const folder = path.join(home, ".local/share/lumvane/keychain");
  for (const file of readdirSync(folder)) {
    const item = JSON.parse(readFileSync(path.join(folder, file), "utf8"));
    let document = null;
    try {
      document = JSON.parse(Buffer.from(item.value, "base64").toString("utf8"));
    } catch (error) {
      continue;  // a key or a certificate
    }
    const access = document?.accesses?.accesses?.find((entry) => entry.name === name);
    if (!access) continue;
    access.expiresAt = new Date(Date.now() - 3600000).toISOString().replace(/\.\d+Z$/, "Z");
    item.value = Buffer.from(JSON.stringify(document)).toString("base64");
    writeFileSync(path.join(folder, file), JSON.stringify(item), { mode: 0o600 });
    return;
  }
  assert.fail("no stored access named " + name + " in " + folder);
}

let lumvane = null;
let browser = null;

before(async () => {
  runSimctl("list");
  port = await freePort();
  lumvane = await new Lumvane().ready();
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--ignore-certificate-errors", "--no-sandbox"] });
});

after(async () => {
  await browser?.close();
  await lumvane?.stop();
  await stopRuntime();
  rmSync(home, { recursive: true, force: true });
});

// A watched page whose `done()` asserts that it had no script error and no CSP violation.
async function openPage(language = "en") {
  const { context, page, scriptErrors, violations } = await openWatchedPage(browser, language);
  page.done = async () => {
    assert.deepEqual(scriptErrors, []);
    assert.deepEqual(await violations(), []);
    await context.close();
  };
  return page;
}

// The mean brightness of the drawn screen (0–765), or null before a frame was drawn.
function brightness(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById("screen");
    if (canvas.width < 2) return null;
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let sum = 0;
    for (let i = 0; i < data.length; i += 4) sum += data[i] + data[i + 1] + data[i + 2];
    return sum / (data.length / 4);
  });
}

// Waits until the page shows the simulator live: the chip says so and a frame is on the canvas.
async function waitForShowing(page, timeout = 20000) {
  await page.waitForFunction(() => document.getElementById("stateChip").dataset.tone === "live" &&
    document.getElementById("notice").hidden, null, { timeout });
}

async function waitForBrightness(page, accept, timeout = 15000) {
  const deadline = Date.now() + timeout;
  let seen = await brightness(page);
  while (!(seen !== null && accept(seen))) {
    if (Date.now() > deadline) assert.fail("the screen's brightness stayed at " + seen);
    await page.waitForTimeout(100);
    seen = await brightness(page);
  }
  return seen;
}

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
      // The iPad's still screen is drawn at once: nothing on it has to change first.
      await waitForShowing(page, 5000);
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
    lumvane = await new Lumvane().ready();
    await waitForShowing(page, 30000);
    // The frames of the new process arrive: the scene's change is drawn.
    const before = await brightness(page);
    runSimctl("ui", "booted", "appearance", "dark");
    await waitForBrightness(page, (seen) => seen < before - 50);
    runSimctl("ui", "booted", "appearance", "light");
    await page.done();
  });

  test("a link whose access expired while the application was off shows the refusal sentence", async () => {
    const withoutKeyring = { ...environment };
    delete withoutKeyring.DBUS_SESSION_BUS_ADDRESS;
    await lumvane.stop();
    lumvane = await new Lumvane(withoutKeyring).ready();
    const link = await lumvane.agentLink("expiring");
    await lumvane.stop();
    expireStoredAccess("expiring");
    lumvane = await new Lumvane(withoutKeyring).ready();

    const page = await openPage();
    await page.goto(link);
    await page.waitForSelector("#refusal:not([hidden])", { timeout: 10000 });
    assert.equal(page.url(), `https://localhost:${port}/`);
    assert.equal(await page.textContent("#refusalTitle"), "This link has expired");
    assert.match(await page.textContent("#refusalSentence"), /^This link expired on .+\. Ask for a new one\.$/);
    await page.done();
  });
});
