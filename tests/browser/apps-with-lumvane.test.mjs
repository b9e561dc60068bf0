// The page's Apps panel in Debian's Chromium, against the real application and the simulator
// runtime of the build (see lumvane-run.mjs): a built app dropped on the install zone installs and
// opens, a push reaches it and its log line shows, and a hostile archive gets the server's sentence.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { requireServices, startApplication } from "./lumvane-run.mjs";
import { openCheckedPage, waitForShowing } from "./watched-page.mjs";

const binary = process.env.LUMVANE_BINARY;
const simctl = process.env.LUMVANE_SIMCTL;
requireServices(binary, simctl, [["/usr/bin/zip", "zip"]]);
const application = startApplication(binary, simctl);
const bulletin = "com.lumvane.sample.bulletin";

// Bulletin.ipa, as a build tool packs it, and archives the server must refuse, in `folder`.
function makeArchives(folder) {
  mkdirSync(path.join(folder, "Payload"), { recursive: true });
  cpSync(application.run.sampleApp("Bulletin"), path.join(folder, "Payload/Bulletin.app"), { recursive: true });
  execFileSync("zip", ["-qr", "Bulletin.ipa", "Payload"], { cwd: folder });
  mkdirSync(path.join(folder, "Payload/Bulletin.app/../escape"), { recursive: true });
  execFileSync("zip", ["-q", "Escape.ipa", "Payload/Bulletin.app/../escape"], { cwd: folder });
  writeFileSync(path.join(folder, "Notes.ipa"), "only some text\n");
}

describe("the Apps panel", { concurrency: false }, () => {
  test("a dropped build installs and opens, a push shows in its log, and bad archives are refused", async () => {
    const folder = path.join(application.run.home, "archives");
    makeArchives(folder);
    const page = await openCheckedPage(application.browser, "en", { width: 1440, height: 900 });
    await page.goto(await application.lumvane.agentLink("installer"));
    await waitForShowing(page);
    await page.waitForSelector("#appsSection:not([hidden])");

    await page.setInputFiles("#installFile", path.join(folder, "Bulletin.ipa"));
    const opened = page.locator('#appsList .app-row[aria-current="true"]', { hasText: "Bulletin" });
    await opened.waitFor({ timeout: 30000 });
    assert.equal(await page.textContent("#uploadProblem"), "");
    // The icon of the app installed just now loads.
    await page.waitForFunction(() => {
      const icon = document.querySelector('#appsList .app-row[aria-current="true"] img');
      return icon && icon.complete && icon.naturalWidth > 0;
    });

    // Sent at once after the install, the push's line still reaches the page's log.
    application.run.simctl("privacy", "booted", "grant", "notifications", bulletin);
    await page.fill("#pushTitle", "Hello from the page");
    await page.click("#pushSend");
    await page.locator("#pushSent", { hasText: "The notification was sent" }).waitFor();
    await page.locator("#appLog li", { hasText: "Bulletin received Hello from the page" }).waitFor({ timeout: 15000 });

    const refusals = [
      ["Escape.ipa", "The .ipa holds a path that leaves its folder: Payload/Bulletin.app/../escape/."],
      ["Notes.ipa", "The .ipa could not be read: it is not a ZIP archive."],
    ];
    for (const [file, sentence] of refusals) {
      await page.setInputFiles("#installFile", path.join(folder, file));
      await page.locator("#uploadProblem", { hasText: sentence }).waitFor();
    }
    application.run.simctl("uninstall", "booted", bulletin);
    await page.done();
  });
});
