// Chromium gathers no WebRTC candidates on the loopback, and an agent's access works only from the
// loopback: a video check runs the application, the runtime and Chromium together in a network
// namespace of their own, with a veth pair and a default route. `unshare --net` makes it for one
// process tree, so it goes, with its links, when the run ends, however it ends.
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { exitMissing } from "./lumvane-run.mjs";

const marker = "LUMVANE_NETWORK_NAMESPACE";

// Runs the calling script again inside a fresh namespace and exits with its status; inside it,
// brings the links up and returns.
export function enterNetworkNamespace() {
  if (process.env[marker] === "entered") {
    const ip = (...words) => execFileSync("/usr/sbin/ip", words, { stdio: "inherit" });
    ip("link", "set", "lo", "up");
    ip("link", "add", "lvveth0", "type", "veth", "peer", "name", "lvveth1");
    ip("address", "add", "10.200.0.1/24", "dev", "lvveth0");
    ip("link", "set", "lvveth0", "up");
    ip("link", "set", "lvveth1", "up");
    ip("route", "add", "default", "dev", "lvveth0");
    return;
  }
  const missing = [["/usr/bin/unshare", "unshare"], ["/usr/sbin/ip", "ip"]]
    .filter(([file]) => !existsSync(file)).map(([, what]) => what);
  if (process.getuid() !== 0) missing.push("root, for a network namespace");
  if (missing.length > 0) exitMissing(missing.join(", "));
  // A container may forbid namespaces even to root.
  if (spawnSync("/usr/bin/unshare", ["--net", "/usr/sbin/ip", "link", "add", "lvprobe0", "type", "veth", "peer", "name", "lvprobe1"]).status !== 0) {
    exitMissing("a network namespace with a veth pair (unshare --net, ip link add … type veth)");
  }
  const result = spawnSync("/usr/bin/unshare", ["--net", "--", process.execPath, ...process.execArgv, ...process.argv.slice(1)], {
    stdio: "inherit",
    env: { ...process.env, [marker]: "entered" },
  });
  process.exit(result.status ?? 1);
}
