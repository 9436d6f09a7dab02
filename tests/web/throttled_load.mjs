// One load of the editor in Chromium over a network made like a line's (100 Mbit/s each way,
// 20 ms round trips, through the DevTools protocol's network conditions): when the first box of
// the chart appeared, measured from the start of navigation, the bytes of JavaScript that came
// over the network (as sent, compressed or not, with their headers), the connections the page's
// requests used, and every request's path with how it was answered.
export const LINE_NETWORK = {
  offline: false,
  latency: 20,
  downloadThroughput: 100_000_000 / 8,
  uploadThroughput: 100_000_000 / 8,
};

// Runs in the page: notes the moment the first box of the chart is in the document.
function noteFirstBox() {
  const seen = () => {
    if (window.velmorFirstBox === undefined && document.querySelector(".react-flow__node")) {
      window.velmorFirstBox = performance.now();
    }
  };
  new MutationObserver(seen).observe(document, { childList: true, subtree: true });
}

// A page in `context` throttled to the line's network, whose loads `load` measures.
export async function throttledPage(context) {
  await context.addInitScript(noteFirstBox);
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send("Network.enable");
  await cdp.send("Network.emulateNetworkConditions", LINE_NETWORK);
  const requests = new Map();
  const cached = new Set();
  cdp.on("Network.requestServedFromCache", ({ requestId }) => cached.add(requestId));
  cdp.on("Network.responseReceived", ({ requestId, type, response }) => {
    requests.set(requestId, {
      path: new URL(response.url).pathname,
      type,
      connection: response.connectionId,
      fromCache: cached.has(requestId) || response.fromDiskCache || response.fromMemoryCache,
      encoding: response.headers["Content-Encoding"] ?? response.headers["content-encoding"],
      bytes: 0,
    });
  });
  cdp.on("Network.loadingFinished", ({ requestId, encodedDataLength }) => {
    const request = requests.get(requestId);
    if (request) request.bytes = encodedDataLength;
  });
  // A worker's script is fetched outside the page's own protocol session: it is counted from the
  // browser's answer, its body as the Content-Length sent and its head as the headers' bytes.
  page.on("response", async (response) => {
    const url = new URL(response.url());
    if (!url.pathname.includes("_worker-")) return;
    const headers = await response.allHeaders();
    const headBytes = Object.entries(headers).reduce((sum, [name, value]) => sum + name.length + value.length + 4, 0);
    requests.set(`worker ${url.pathname} ${requests.size}`, {
      path: url.pathname,
      type: "Script",
      fromCache: response.status() === 200 && headers["content-length"] === undefined,
      encoding: headers["content-encoding"],
      bytes: Number(headers["content-length"] ?? 0) + headBytes,
    });
  });
  return { page, requests };
}

// Navigates `page` to `address` and waits for the first box; what that load took.
export async function load({ page, requests }, address, timeout = 60_000) {
  requests.clear();
  const answer = await page.goto(address);
  if (answer.status() !== 200) throw new Error(`${address} answered ${answer.status()}`);
  await page.waitForFunction(() => window.velmorFirstBox !== undefined, null, { timeout });
  const firstBoxMs = await page.evaluate(() => window.velmorFirstBox);
  // Requests still under way are given a moment to finish, so their bytes are counted.
  await page.waitForLoadState("networkidle");
  const all = [...requests.values()];
  const scripts = all.filter((r) => r.type === "Script" || r.path.endsWith(".js"));
  return {
    firstBoxMs,
    scriptBytes: scripts.reduce((sum, r) => sum + r.bytes, 0),
    connections: new Set(all.filter((r) => !r.fromCache && r.connection).map((r) => r.connection)).size,
    requests: all,
  };
}
