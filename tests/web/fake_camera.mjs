// aravis's fake GigE camera on a cable of its own, for the web client's camera tests: the test
// runs inside tests/gige/isolated-network (a network namespace where only loopback is up, so the
// browser, `velmor serve` and every scan stay on this machine); here a second namespace is made
// for the camera, joined to the test's by a veth pair, and the fake camera listens there.
// `startFakeCameraLine` gives { skip } with the reason when this machine cannot do that.
import { spawn, spawnSync } from "node:child_process";
import { createSocket } from "node:dgram";
import { networkInterfaces } from "node:os";
import { join } from "node:path";
import { root, startServer } from "./harness.mjs";

export const fakeCameraProgram = process.env.VELMOR_FAKE_CAMERA ?? "arv-fake-gv-camera-0.8";
export const isolatedNetwork = join(root, "tests", "gige", "isolated-network");

let counter = 0;

function run(words) {
  return spawnSync(words[0], words.slice(1), { stdio: "ignore" }).status === 0;
}

// Only loopback is up: whatever the test sends stays on this machine.
function networkIsolated() {
  return Object.keys(networkInterfaces()).every((name) => name === "lo");
}

// A namespace holding one end of a veth pair: the test's end gets `hostAddress`, the namespace's
// end `peerAddress`, both /24. Removed by `remove`.
function makePeerNamespace(hostAddress, peerAddress) {
  const tag = `${process.pid}w${counter++}`;
  const name = `velmor-web-${tag}`;
  const host = `wg${tag}`;
  const peer = `wc${tag}`;
  const inside = (...words) => run(["ip", "netns", "exec", name, ...words]);
  const remove = () => {
    // Deleting the namespace deletes the peer end, and with it the pair.
    run(["ip", "link", "del", host]);
    run(["ip", "netns", "del", name]);
  };
  if (!run(["ip", "netns", "add", name])) return { error: "`ip netns add` is not permitted here" };
  // Neither end makes an IPv6 link-local address when it comes up: that address is announced a
  // second or two later, once its duplicate check is done, and a browser that sees an address
  // come fails every request it has in flight (ERR_NETWORK_CHANGED). With only the IPv4
  // addresses given here, the test's network no longer changes once the camera answers on it.
  const made =
    run(["ip", "link", "add", host, "type", "veth", "peer", "name", peer]) &&
    run(["ip", "link", "set", host, "addrgenmode", "none"]) &&
    run(["ip", "link", "set", peer, "netns", name]) &&
    inside("ip", "link", "set", peer, "addrgenmode", "none") &&
    run(["ip", "addr", "add", `${hostAddress}/24`, "dev", host]) &&
    run(["ip", "link", "set", host, "up"]) &&
    inside("ip", "link", "set", "lo", "up") &&
    inside("ip", "addr", "add", `${peerAddress}/24`, "dev", peer) &&
    inside("ip", "link", "set", peer, "up");
  if (!made) {
    remove();
    return { error: "the veth pair to the camera's namespace could not be made" };
  }
  return { name, host, peer, remove };
}

// Asks the camera for its control register until it answers (GVCP READREG of 0x0A00).
function answered(address, waitMs) {
  return new Promise((resolve) => {
    const socket = createSocket("udp4");
    const packet = Buffer.from([0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x0a, 0x00]);
    const deadline = Date.now() + waitMs;
    let timer;
    const finish = (ok) => {
      clearInterval(timer);
      socket.close();
      resolve(ok);
    };
    socket.on("message", (bytes) => bytes.length >= 8 && finish(true));
    socket.on("error", () => finish(false));
    const ask = () => {
      if (Date.now() > deadline) return finish(false);
      socket.send(packet, 3956, address);
    };
    socket.bind(0, () => {
      ask();
      timer = setInterval(ask, 100);
    });
  });
}

function spawnCamera(namespace, address, serial) {
  const child = spawn("ip", ["netns", "exec", namespace, fakeCameraProgram, "-i", address, "-s", serial], {
    stdio: "ignore",
  });
  const ended = new Promise((resolve) => child.on("exit", resolve));
  child.on("error", () => undefined);
  return {
    child,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
      await ended;
    },
  };
}

// The fake camera at 10.{net}.0.2 behind this namespace's 10.{net}.0.1, and `velmor serve` on
// `dir`. Gives { skip } when it cannot be made, else
// { address, serial, hostCard, server, stopCamera(), startCamera(), stop() }.
export async function startFakeCameraLine(dir, { net = 70 + (process.pid % 100), serial = "GV01" } = {}) {
  if (!networkIsolated()) {
    return { skip: "not inside a network namespace of its own: run the test through tests/gige/isolated-network" };
  }
  if (!run(["sh", "-c", `command -v ${fakeCameraProgram}`])) return { skip: `${fakeCameraProgram} is not installed` };
  const hostAddress = `10.${net}.0.1`;
  const address = `10.${net}.0.2`;
  const namespace = makePeerNamespace(hostAddress, address);
  if (namespace.error) return { skip: `${namespace.error}, so there is no cable for the fake camera` };
  let camera = spawnCamera(namespace.name, address, serial);
  const line = {
    address,
    serial,
    hostCard: namespace.host,
    hostAddress,
    server: undefined,
    // Unplugs the camera: it stops answering.
    async stopCamera() {
      await camera?.stop();
      camera = undefined;
    },
    async startCamera() {
      if (camera) return;
      camera = spawnCamera(namespace.name, address, serial);
      if (!(await answered(address, 10_000))) throw new Error("the fake camera did not answer again");
    },
    async stop() {
      await line.server?.stop();
      await camera?.stop();
      namespace.remove();
    },
  };
  try {
    if (!(await answered(address, 10_000))) throw new Error(`the fake camera at ${address} did not answer`);
    // Every camera description is read from the camera, never from a cache of another run.
    process.env.VELMOR_NO_XML_CACHE = "1";
    line.server = await startServer(dir);
  } catch (error) {
    await line.stop();
    throw error;
  }
  return line;
}
