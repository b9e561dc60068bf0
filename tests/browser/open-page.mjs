// Opens an address of the test server in Debian's Chromium, the way a person opens a link, and
// prints what the page shows as one JSON object. Usage: node open-page.mjs <address> <en|es>
import { createRequire } from "node:module";
import { openWatchedPage } from "./watched-page.mjs";

const require = createRequire(import.meta.url);
const { chromium } = require("playwright-core");

const [address, language] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  // The test server's certificate is self-signed; root in CI has no sandbox.
  args: ["--ignore-certificate-errors", "--no-sandbox"],
});
try {
  const { page, scriptErrors, violations } = await openWatchedPage(browser, language);
  await page.goto(address);
  await page.waitForSelector("#refusal:not([hidden])", { timeout: 10000 }).catch(() => {});
  // The Spanish texts come a moment later than the refusal itself.
  await page.waitForFunction(() => !document.documentElement.classList.contains("pending"), null, { timeout: 5000 }).catch(() => {});
  const shown = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    title: document.getElementById("refusalTitle").textContent,
    sentence: document.getElementById("refusalSentence").textContent,
    next: document.getElementById("refusalNext").textContent,
  }));
  console.log(JSON.stringify({ address: page.url(), scriptErrors, violations: await violations(), ...shown }));
} finally {
  await browser.close();
}
