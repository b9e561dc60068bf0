// The real application's windows under Xvfb: an access made from the stage toolbar's share popover
// signs a page in, and the accesses card shows that page connected. With LUMVANE_SCREENSHOTS naming
// a folder, the popover, the cards and the QR code are saved there, in light and English and, once
// more, in dark and Spanish.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { Run, freePort, playwright, requireServices } from "./lumvane-run.mjs";
import { endDisplayRun, startDisplay, trustAuthorityAndShare, until } from "./x-display.mjs";
import { openCheckedPage } from "./watched-page.mjs";

const binary = process.env.LUMVANE_BINARY;
const simctl = process.env.LUMVANE_SIMCTL;
requireServices(binary, simctl, [["/usr/bin/Xvfb", "Xvfb"], ["/usr/bin/certutil", "certutil (libnss3-tools)"],
  ["/usr/bin/import", "import (imagemagick)"], ["/usr/bin/xdotool", "xdotool"]]);

// The main window opens at the top left corner of the screen (no window manager) at 1180 × 740.
// Where its parts are: the toolbar's Share button, the inspector's rail with the accesses card,
// the selected access's QR code button (with the connected access in the first row; each row
// above it moves it down) and the activity card at the rail's foot.
const place = {
  share: [1085, 52],
  rail: { left: 850, top: 90, right: 1170, bottom: 650 },
  qrCode: [939, 296],
  rowAbove: 42,
  activity: [1010, 686],
};

const run = new Run(binary, simctl);
let port = 0;
let display = null;
let lumvane = null;
let browser = null;

const defaultsFile = () => path.join(run.home, ".config/lumvane/defaults.json");

// Changes the application's stored defaults as `change` does, while the application is stopped.
function changeDefaults(change) {
  const defaults = existsSync(defaultsFile()) ? JSON.parse(readFileSync(defaultsFile(), "utf8")) : {};
  change(defaults);
  mkdirSync(path.dirname(defaultsFile()), { recursive: true });
  writeFileSync(defaultsFile(), JSON.stringify(defaults));
}

const mainWindow = () => display.xdotool("search", "--name", "^Lumvane$").split("\n")[0];
// Keys to the main window, which nothing activates without a window manager.
const press = (...keys) => display.xdotool("windowfocus", "--sync", mainWindow(), "key", ...keys);
const click = ([x, y]) => display.xdotool("mousemove", String(x), String(y), "click", "1");
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The access stored under `name`, once the application stored it.
function storedAccess(name) {
  return run.storedDocument()?.document.accesses.accesses.find((access) => access.name === name);
}

// The "in use" dot of a connected row (light and dark green) in the rail.
const inUseDots = () => display.pixels(place.rail).filter(([r, g, b]) => g > 140 && g > r + 60 && g > b + 50).length;

async function startApplication() {
  lumvane = await run.lumvane(port);
  await until("no main window\n" + lumvane.output, () => {
    try {
      return mainWindow() !== "";
    } catch {
      return false;
    }
  }, 60000);
}

before(async () => {
  run.simctl("list");
  port = await freePort();
  changeDefaults((defaults) => { defaults.AppleLanguages = ["en"]; defaults.appearance = "light"; });
  await trustAuthorityAndShare(run, port);
  display = await startDisplay(1400, 900);
  run.environment.DISPLAY = display.name;
  // Qt Quick's software renderer, as in the stage's run.
  run.environment.QT_QUICK_BACKEND = "software";
  await startApplication();
  browser = await playwright().chromium.launch({ executablePath: "/usr/bin/chromium",
    args: ["--ignore-certificate-errors", "--no-sandbox"] });
  // The welcome shows once the window is active: Return takes each page's main action until the
  // build seen is stored.
  await until("the welcome was not finished\n" + lumvane.output, async () => {
    press("Return");
    await pause(1500);
    return readFileSync(defaultsFile(), "utf8").includes('"lastSeenBuild"');
  }, 120000);
});

after(() => endDisplayRun({ browser, lumvane, display, run }));

// Makes an access for `name` from the share popover, signs a page in with its link and waits until
// the accesses card shows it connected; `look` names the screenshots, `rowsAbove` counts the rows
// above the new access's.
async function shareAndConnect(name, look, rowsAbove = 0) {
  assert.equal(inUseDots(), 0, "a connected row before any page signed in");
  click(place.share);
  await pause(1500);
  display.xdotool("windowfocus", "--sync", mainWindow(), "type", "--delay", "40", name);
  await pause(500);
  display.shoot("share-form-" + look);
  press("Return");
  await until("the share popover made no access for " + name + "\n" + lumvane.output, () => storedAccess(name));
  await pause(1000);
  display.shoot("share-link-" + look);
  // Return again is Done: the popover closes and the card selects the new access.
  press("Return");

  const page = await openCheckedPage(browser);
  await page.goto(`https://localhost:${port}/#token=${encodeURIComponent(storedAccess(name).token)}`);
  await until(() => "the accesses card never showed " + name + " connected\n" + lumvane.output.slice(-3000),
    () => inUseDots() > 10, 60000);
  display.shoot("accesses-" + look);
  click([place.qrCode[0], place.qrCode[1] + rowsAbove * place.rowAbove]);
  await pause(1500);
  display.shoot("access-qr-" + look);
  press("Escape");
  await pause(500);
  click(place.activity);
  await pause(1500);
  display.shoot("activity-" + look);
  click(place.activity);
  await page.done();
}

test("an access made from the share popover signs a page in, which the accesses card shows connected", async () => {
  await shareAndConnect("Ana Tester", "light-en");
});

test("the same in dark and Spanish, for the screenshots", { skip: !process.env.LUMVANE_SCREENSHOTS }, async () => {
  await lumvane.stop();
  changeDefaults((defaults) => { defaults.AppleLanguages = ["es"]; defaults.appearance = "dark"; });
  await startApplication();
  await pause(3000);
  await shareAndConnect("Bea Prueba", "dark-es", 1);
});
