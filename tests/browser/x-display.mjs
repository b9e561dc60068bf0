// The real application's windows under Xvfb: a private X display, the screen's pixels, and a home
// whose NSS database trusts the machine's authority, so sharing can be on.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { playwright } from "./lumvane-run.mjs";

// The X server of a test, on the first free display it finds.
export function startDisplay(width, height) {
  return new Promise((resolve, reject) => {
    const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp"],
      { stdio: ["ignore", "ignore", "ignore", "pipe"] });
    const display = { server, name: "", width, height };
    // The whole screen as RGB bytes, row by row.
    display.grab = () => execFileSync("import", ["-window", "root", "-depth", "8", "rgb:-"],
      { env: { ...process.env, DISPLAY: display.name }, maxBuffer: 16 << 20 });
    // The pixels of `area` ({left, top, right, bottom}) as [r, g, b] triples.
    display.pixels = (area) => {
      const raw = display.grab();
      const pixels = [];
      for (let y = area.top; y < area.bottom; ++y) {
        for (let x = area.left; x < area.right; ++x) {
          const i = (y * width + x) * 3;
          pixels.push([raw[i], raw[i + 1], raw[i + 2]]);
        }
      }
      return pixels;
    };
    // The screen saved as `name`.png in the folder LUMVANE_SCREENSHOTS names, when it names one.
    display.shoot = (name) => {
      const folder = process.env.LUMVANE_SCREENSHOTS;
      if (folder) execFileSync("import", ["-window", "root", path.join(folder, name + ".png")], { env: { ...process.env, DISPLAY: display.name } });
    };
    // Runs xdotool with `words` on this display.
    display.xdotool = (...words) => execFileSync("xdotool", words, { env: { ...process.env, DISPLAY: display.name }, encoding: "utf8" });
    server.stdio[3].once("data", (chunk) => { display.name = ":" + String(chunk).trim(); resolve(display); });
    server.once("exit", () => reject(new Error("Xvfb ended")));
  });
}

// Starts the application once on `port` so that it makes the machine's authority, trusts that in
// the run's home NSS database and turns sharing on for the next start.
export async function trustAuthorityAndShare(run, port) {
  const first = await run.lumvane(port);
  const api = await playwright().request.newContext({ ignoreHTTPSErrors: true });
  const reply = await api.get(`https://localhost:${port}/certificate/download`);
  assert.equal(reply.status(), 200);
  const authority = path.join(run.home, "authority.cer");
  writeFileSync(authority, await reply.body());
  await api.dispose();
  await first.stop();
  const database = "sql:" + path.join(run.home, ".pki/nssdb");
  mkdirSync(path.join(run.home, ".pki/nssdb"), { recursive: true });
  execFileSync("certutil", ["-N", "-d", database, "--empty-password"], { env: run.environment });
  const pem = readFileSync(authority, "utf8").includes("BEGIN CERTIFICATE");
  execFileSync("certutil", ["-A", "-d", database, "-n", "Lumvane authority", "-t", "C,,", "-i", authority,
    ...(pem ? ["-a"] : [])], { env: run.environment });
  run.turnSharingOn();
}

// Polls `check` until it holds, failing with `what` after `timeout` ms.
export async function until(what, check, timeout = 30000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) assert.fail(typeof what === "function" ? what() : what);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

// Ends what a run under Xvfb started: Chromium, the application (which must end cleanly), the X
// server, the runtime and the run's folders.
export async function endDisplayRun({ browser, lumvane, display, run }) {
  try {
    await browser?.close();
    await lumvane?.stop();
  } finally {
    display?.server.kill();
    await run.remove();
  }
}
