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
