// The real application and the simulator runtime of the build, for the browser tests and the
// checks run by hand: a home, a runtime folder and a port of the run's own, so nothing of the
// user's (or of another test's runtime) is touched.
import assert from "node:assert/strict";
import { after, before } from "node:test";
import { execFileSync, spawn } from "node:child_process";
import { createRequire } from "node:module";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const here = path.dirname(new URL(import.meta.url).pathname);

// Exits when a service the run needs is missing: 77 (ctest's skip) outside CI, a failure in CI.
// `more` lists further [file, what] pairs.
export function requireServices(binary, simctl, more = []) {
  const missing = [
    ["/usr/bin/chromium", "Chromium"],
    [path.join(here, "node_modules/playwright-core"), "playwright-core (scripts/setup)"],
    [binary || "", "the lumvane binary"],
    [simctl || "", "the simulator runtime's simctl"],
    ...more,
  ].filter(([file]) => !existsSync(file)).map(([, what]) => what);
  if (missing.length > 0) exitMissing(missing.join(", "));
}

export function exitMissing(what) {
  console.error("missing service: " + what);
  process.exit(process.env.CI === "true" ? 1 : 77);
}

export const playwright = () => createRequire(import.meta.url)("playwright-core");

// A loopback port that nothing listens on now.
export async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// The folders and the simulator runtime of one run; `remove()` stops the runtime and deletes them.
export class Run {
  constructor(binary, simctl) {
    this.binary = binary;
    this.simctlPath = simctl;
    this.home = mkdtempSync(path.join(os.tmpdir(), "lumvane-page-"));
    this.runtimeFolder = path.join(this.home, "run");
    mkdirSync(this.runtimeFolder, { mode: 0o700 });
    this.environment = { ...process.env, HOME: this.home, XDG_RUNTIME_DIR: this.runtimeFolder };
    // No session bus either: the application keeps its data in the file keychain of this home, not
    // in the Secret Service that the other tests of a run share.
    for (const name of ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"]) delete this.environment[name];
  }

  // A sample app of the build, laid out under the platform root that holds simctl.
  sampleApp(name) {
    const root = path.resolve(path.dirname(this.simctlPath), "../../../../../..");
    return path.join(root, "Library/Developer/SampleApps", name + ".app");
  }

  // Changes the application's stored document as `change` does, while the application is stopped
  // (it wrote the document when it ran). Without a session bus the document is in the file keychain
  // of this home.
  changeStoredDocument(change) {
    const stored = this.storedDocument();
    if (!stored) assert.fail("no stored document in " + this.home);
    change(stored.document);
    stored.item.value = Buffer.from(JSON.stringify(stored.document)).toString("base64");
    writeFileSync(stored.file, JSON.stringify(stored.item), { mode: 0o600 });
  }

  // The application's stored document as it is now, with the keychain item and file that hold
  // it; null before the application wrote one.
  storedDocument() {
    const folder = path.join(this.home, ".local/share/lumvane/keychain");
    if (!existsSync(folder)) return null;
    for (const name of readdirSync(folder).filter((file) => file.startsWith("password-"))) {
      const file = path.join(folder, name);
      const item = JSON.parse(readFileSync(file, "utf8"));
      if (item.account !== "data") continue;
      return { file, item, document: JSON.parse(Buffer.from(item.value, "base64").toString("utf8")) };
    }
    return null;
  }

  // Sharing on, as the owner turns it on in the window, which a test cannot reach.
  turnSharingOn() {
    this.changeStoredDocument((document) => { document.accesses.isSharing = true; });
  }

  // The access named `name` gets an expiry that has passed, as if the application had been off
  // when it came.
  expireStoredAccess(name) {
    this.changeStoredDocument((document) => {
      const access = document.accesses.accesses.find((entry) => entry.name === name);
      if (!access) assert.fail("no stored access named " + name);
      access.expiresAt = new Date(Date.now() - 3600000).toISOString().replace(/\.\d+Z$/, "Z");
    });
  }

  simctl(...words) {
    return execFileSync(this.simctlPath, words, { env: this.environment, encoding: "utf8", timeout: 60000 });
  }

  udidOf(name) {
    const line = this.simctl("list", "devices").split("\n").find((text) => text.trim().startsWith(name + " ("));
    return line ? line.match(/\(([0-9A-F-]{36})\)/)[1] : assert.fail("no simulator named " + name);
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

  lumvane(port) {
    return new Lumvane(this, port).ready();
  }
}

// The application as a process; its output is kept for failure messages.
export class Lumvane {
  constructor(run, port) {
    this.port = port;
    this.output = "";
    this.process = spawn(run.binary, ["--host", "127.0.0.1", "--port", String(port)], { env: run.environment, cwd: run.home });
    this.ended = new Promise((resolve) => this.process.on("exit", resolve));
    for (const stream of [this.process.stdout, this.process.stderr]) stream.on("data", (chunk) => { this.output += chunk; });
  }

  // A first start makes the machine's RSA keys, which takes a minute or more on a busy two-core machine.
  async ready() {
    const deadline = Date.now() + 180000;
    while (!this.output.includes("page over HTTPS on port " + this.port)) {
      if (Date.now() > deadline || this.process.exitCode !== null) throw new Error("lumvane did not start:\n" + this.output);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return this;
  }

  // Ends the process and fails unless it ended cleanly (a sanitizer's report ends it otherwise).
  async stop() {
    if (this.process.exitCode === null) this.process.kill("SIGTERM");
    await this.ended;
    assert.equal(this.process.exitCode, 0, "lumvane did not end cleanly:\n" + this.output.slice(-40000));
  }

  // What an automation agent on this machine gets from POSTs to `route`s in order, in one
  // cookie jar: the last JSON reply.
  async agentPost(...steps) {
    // The server's certificate comes from the application's own authority.
    const api = await playwright().request.newContext({ ignoreHTTPSErrors: true });
    try {
      let body = null;
      for (const [route, data] of steps) {
        const reply = await api.post(`https://localhost:${this.port}${route}`, { data });
        assert.equal(reply.status(), 200, (await reply.text()) + "\n" + this.output);
        body = await reply.json();
      }
      return body;
    } finally {
      await api.dispose();
    }
  }

  // A fresh agent link, as an automation agent on this machine asks for it; it has control.
  async agentLink(name) {
    return (await this.agentPost(["/api/agent", { name }])).link;
  }

  // The guest link that a signed-in agent shares: it can only watch, and it shows what the agent's
  // own link shows. It names the computer on the network; here it is opened at the loopback address.
  async viewOnlyLink(agentLink) {
    const token = new URL(agentLink).hash.replace(/^#token=/, "").split("&")[0];
    const link = new URL((await this.agentPost(["/auth", { token: decodeURIComponent(token) }], ["/api/agent/link", {}])).link);
    return `https://localhost:${this.port}/${link.hash}`;
  }
}

// For a test file: the runtime, the application on a free port and Chromium, started before its
// tests and ended after them. A test that restarts the application puts the new one in `lumvane`.
// With `sharing`, the application starts with sharing on, as for the links that agents share.
export function startApplication(binary, simctl, { sharing = false } = {}) {
  const application = { run: new Run(binary, simctl), port: 0, lumvane: null, browser: null };
  before(async () => {
    application.run.simctl("list");
    application.port = await freePort();
    if (sharing) {
      await (await application.run.lumvane(application.port)).stop();
      application.run.turnSharingOn();
    }
    application.lumvane = await application.run.lumvane(application.port);
    application.browser = await playwright().chromium.launch({
      executablePath: "/usr/bin/chromium",
      args: ["--ignore-certificate-errors", "--no-sandbox"],
    });
  });
  after(async () => {
    try {
      await application.browser?.close();
      await application.lumvane?.stop();
    } finally {
      await application.run.remove();
    }
  });
  return application;
}
