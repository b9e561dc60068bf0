// The real application for the browser tests and the page benchmarks: `lumvane` on a free loopback
// port with a home of its own, the simulator runtime of the build (started on demand in a private
// runtime folder) with its booted iPhone, and Debian's Chromium through playwright-core.
// LUMVANE_BINARY and LUMVANE_SIMCTL name the binary and the runtime's simctl.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createRequire } from "node:module";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { openWatchedPage } from "./watched-page.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);

// Exits with 77 (skipped) when a service is missing; in CI a missing service fails.
export function requireServices() {
  const missing = [
    ["/usr/bin/chromium", "Chromium"],
    [path.join(here, "node_modules/playwright-core"), "playwright-core (scripts/setup)"],
    [process.env.LUMVANE_BINARY || "", "the lumvane binary"],
    [process.env.LUMVANE_SIMCTL || "", "the simulator runtime's simctl"],
  ].filter(([file]) => !existsSync(file)).map(([, what]) => what);
  if (missing.length > 0) {
    console.error("missing service: " + missing.join(", "));
    process.exit(process.env.CI === "true" ? 1 : 77);
  }
  return createRequire(import.meta.url)("playwright-core");
}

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
export class Place {
  constructor() {
    this.home = mkdtempSync(path.join(os.tmpdir(), "lumvane-page-"));
    this.runtimeFolder = path.join(this.home, "run");
    mkdirSync(this.runtimeFolder, { mode: 0o700 });
    this.environment = { ...process.env, HOME: this.home, XDG_RUNTIME_DIR: this.runtimeFolder };
    // No session bus either: the application keeps its data in the file keychain of this home, not
    // in the Secret Service that the other tests of a run share.
    for (const name of ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"]) delete this.environment[name];
    this.port = 0;
  }

  async choosePort() {
    this.port = await freePort();
  }

  simctl(...words) {
    return execFileSync(process.env.LUMVANE_SIMCTL, words, { env: this.environment, encoding: "utf8", timeout: 60000 });
  }

  // A sample app of the build, laid out under the platform root that holds simctl.
  sampleApp(name) {
    const root = path.resolve(path.dirname(process.env.LUMVANE_SIMCTL), "../../../../../..");
    return path.join(root, "Library/Developer/SampleApps", name + ".app");
  }

  udidOf(name) {
    const line = this.simctl("list", "devices").split("\n").find((text) => text.trim().startsWith(name + " ("));
    return line ? line.match(/\(([0-9A-F-]{36})\)/)[1] : assert.fail("no simulator named " + name);
  }

  // Turns sharing on in the application's stored document, as the owner does in its window, which
  // a test cannot reach. Only while the application is stopped; it wrote the document when it ran.
  turnSharingOn() {
    const folder = path.join(this.home, ".local/share/lumvane/keychain");
    for (const name of readdirSync(folder).filter((file) => file.startsWith("password-"))) {
      const item = JSON.parse(readFileSync(path.join(folder, name), "utf8"));
      if (item.account !== "data") continue;
      const document = JSON.parse(Buffer.from(item.value, "base64").toString("utf8"));
      document.accesses.isSharing = true;
      item.value = Buffer.from(JSON.stringify(document)).toString("base64");
      writeFileSync(path.join(folder, name), JSON.stringify(item), { mode: 0o600 });
      return;
    }
    assert.fail("no stored document in " + folder);
  }

  // Stops the runtime this run started: one "quit" line on its socket.
  stopRuntime() {
    return new Promise((resolve) => {
      const socket = net.connect(path.join(this.runtimeFolder, "lumvane/simruntime.sock"));
      socket.on("connect", () => socket.write('{"op":"quit"}\n'));
      socket.on("data", () => socket.end());
      socket.on("close", resolve);
      socket.on("error", resolve);
    });
  }

  async remove() {
    await this.stopRuntime();
    rmSync(this.home, { recursive: true, force: true });
  }
}

// The application as a process; its output is kept for failure messages.
export class Lumvane {
  constructor(place, request) {
    this.place = place;
    this.request = request;
    this.output = "";
    this.process = spawn(process.env.LUMVANE_BINARY, ["--host", "127.0.0.1", "--port", String(place.port)], { env: place.environment, cwd: place.home });
    this.ended = new Promise((resolve) => this.process.on("exit", resolve));
    for (const stream of [this.process.stdout, this.process.stderr]) stream.on("data", (chunk) => { this.output += chunk; });
  }

  async ready() {
    const deadline = Date.now() + 60000;
    while (!this.output.includes("page over HTTPS on port " + this.place.port)) {
      if (Date.now() > deadline || this.process.exitCode !== null) throw new Error("lumvane did not start:\n" + this.output);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return this;
  }

  async stop() {
    if (this.process.exitCode === null) this.process.kill("SIGTERM");
    await this.ended;
  }

  // What an automation agent on this machine gets from POSTs to `route`s in order, in one
  // cookie jar: the last JSON reply.
  async agentPost(...steps) {
    // The server's certificate comes from the application's own authority.
    const api = await this.request.newContext({ ignoreHTTPSErrors: true });
    try {
      let body = null;
      for (const [route, data] of steps) {
        const reply = await api.post(`https://localhost:${this.place.port}${route}`, { data });
        assert.equal(reply.status(), 200, (await reply.text()) + "\n" + this.output);
        body = await reply.json();
      }
      return body;
    } finally {
      await api.dispose();
    }
  }

  // A fresh agent link, which has control.
  async agentLink(name) {
    return (await this.agentPost(["/api/agent", { name }])).link;
  }

  // The guest link that a signed-in agent shares: it can only watch, and it shows what the agent's
  // own link shows. It names the computer on the network; here it is opened at the loopback address.
  async viewOnlyLink(agentLink) {
    const token = new URL(agentLink).hash.replace(/^#token=/, "").split("&")[0];
    const link = new URL((await this.agentPost(["/auth", { token: decodeURIComponent(token) }], ["/api/agent/link", {}])).link);
    return `https://localhost:${this.place.port}/${link.hash}`;
  }
}

// Debian's Chromium; the test server's certificate is its own, and root in CI has no sandbox.
export function launchChromium(chromium) {
  return chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--ignore-certificate-errors", "--no-sandbox"] });
}

// Ends a run: the browser, the application, then the runtime and the run's folders.
export async function endRun(browser, lumvane, place) {
  await browser?.close();
  await lumvane?.stop();
  await place.remove();
}

// The mean brightness of the drawn screen (0–765), or null before a frame was drawn.
export function brightness(page) {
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
export async function waitForShowing(page, timeout = 20000) {
  await page.waitForFunction(() => document.getElementById("stateChip").dataset.tone === "live" &&
    document.getElementById("notice").hidden, null, { timeout });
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
