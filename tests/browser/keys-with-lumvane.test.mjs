// Typing into the simulator from the web page in Debian's Chromium, against the real application
// and the simulator runtime of the build with its booted iPhone (see lumvane-run.mjs).
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { requireServices, startApplication } from "./lumvane-run.mjs";
import { openCheckedPage, waitForKeptPicture } from "./watched-page.mjs";

const binary = process.env.LUMVANE_BINARY;
const simctl = process.env.LUMVANE_SIMCTL;
const simtree = process.env.LUMVANE_SIMTREE;
requireServices(binary, simctl, [[simtree || "", "the runtime's simtree"]]);
const application = startApplication(binary, simctl);
const jotter = "com.lumvane.sample.jotter";

// The text field of the app in front: its value and its middle as fractions of the screen; null
// while the app shows none.
function textField() {
  const lines = execFileSync(simtree, ["booted"], { env: application.run.environment, encoding: "utf8" }).split("\n");
  const frame = /\((-?[\d.]+), (-?[\d.]+), ([\d.]+) × ([\d.]+)\)/;
  const screen = lines[0].match(frame);
  const line = lines.find((text) => text.trim().startsWith("AXTextField"));
  if (!screen || !line) return null;
  const [, x, y, width, height] = line.match(frame).map(Number);
  const value = line.match(/ value "(.*)" /);
  return { value: value ? value[1] : "", across: (x + width / 2) / Number(screen[3]), down: (y + height / 2) / Number(screen[4]) };
}

async function waitForField(expected, timeout = 15000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const field = textField();
    if (field && (expected === undefined || field.value === expected)) return field;
    if (Date.now() > deadline) assert.fail("the field shows " + JSON.stringify(field && field.value) + ", not " + JSON.stringify(expected));
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

describe("typing from the page", { concurrency: false }, () => {
  test("the computer's keys, an input method's text and the keyboard box type into the simulator's field", async () => {
    const page = await openCheckedPage(application.browser);
    await page.goto(await application.lumvane.agentLink("typist"));
    await waitForKeptPicture(page);
    await page.waitForFunction(() => !document.getElementById("touchBar").hidden);
    application.run.simctl("install", "booted", application.run.sampleApp("Jotter"));
    try {
      application.run.simctl("launch", "booted", jotter);
      const field = await waitForField();
      const box = await page.locator("#device").boundingBox();
      // A click on the field focuses it in the simulator and gives the screen the keys.
      await page.mouse.click(box.x + box.width * field.across, box.y + box.height * field.down);
      await page.waitForFunction(() => document.activeElement === document.getElementById("keyCatcher"));
      await page.keyboard.type("Hello yz{~}X");
      await page.keyboard.press("Backspace");
      await waitForField("Hello yz{~}");
      // An input method's text goes once committed.
      await page.evaluate(() => {
        const catcher = document.getElementById("keyCatcher");
        catcher.dispatchEvent(new CompositionEvent("compositionstart", { data: "" }));
        catcher.dispatchEvent(new CompositionEvent("compositionend", { data: " Grüße" }));
      });
      await waitForField("Hello yz{~} Grüße");
      // So does text that comes without a key, as from a character picker.
      await page.keyboard.insertText("ñ");
      await waitForField("Hello yz{~} Grüßeñ");

      // The box of phones: its text is typed.
      await page.getByRole("button", { name: "Keyboard", exact: true }).click();
      await page.getByLabel("Text for the simulator").fill(", ok");
      await page.getByRole("button", { name: "Type", exact: true }).click();
      await waitForField("Hello yz{~} Grüßeñ, ok");
    } finally {
      application.run.simctl("uninstall", "booted", jotter);
    }
    await page.done();
  });
});
