// What the page benchmarks share: tests/browser's playwright-core (scripts/setup installs it),
// Debian's Chromium and the agent links of a running Lumvane.
import { createRequire } from "node:module";

const require = createRequire(new URL("../tests/browser/package.json", import.meta.url));
const { chromium, request } = require("playwright-core");

export function launchChromium() {
  return chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--ignore-certificate-errors", "--no-sandbox"] });
}

// A fresh agent link of the Lumvane at `origin`, as an automation agent on this machine asks for it.
export async function agentLink(origin, name) {
  const api = await request.newContext({ ignoreHTTPSErrors: true });
  const reply = await api.post(origin + "/api/agent", { data: { name } });
  if (reply.status() !== 200) throw new Error("no agent link: " + reply.status() + " " + (await reply.text()));
  const { link } = await reply.json();
  await api.dispose();
  return link;
}
