import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import { ServerLayer, type PageEnvironment } from "../src/server/client.ts";
import { readStored, writeStored } from "../src/server/storage.ts";
import { readPageToken } from "../src/server/token.ts";

// A storage held in a map, as a browser's would be.
function mapStorage(): Storage {
  const items = new Map<string, string>();
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (key: string) => items.get(key) ?? null,
    key: (index: number) => [...items.keys()][index] ?? null,
    removeItem: (key: string) => void items.delete(key),
    setItem: (key: string, value: string) => void items.set(key, value),
  };
}

function setStorage(kind: "localStorage" | "sessionStorage", make: () => Storage | undefined) {
  Object.defineProperty(globalThis, kind, { configurable: true, get: make });
}

describe("page state", () => {
  afterEach(() => {
    setStorage("localStorage", () => undefined);
    setStorage("sessionStorage", () => undefined);
  });

  test("the token comes from the address once, then from session storage", () => {
    const session = mapStorage();
    setStorage("sessionStorage", () => session);
    const replaced: Array<string | URL | null | undefined> = [];
    const history = { replaceState: (_d: unknown, _u: string, url?: string | URL | null) => replaced.push(url) };
    assert.equal(readPageToken({ href: "http://127.0.0.1:7373/?token=abc&x=1#n" }, history), "abc");
    assert.equal(session.getItem("velmor-token"), "abc");
    assert.deepEqual(replaced, ["/?x=1#n"]);
    assert.equal(readPageToken({ href: "http://127.0.0.1:7373/" }, history), "abc");
    assert.equal(replaced.length, 1);
  });

  test("storage that cannot be reached reads as empty and keeps nothing", () => {
    setStorage("localStorage", () => {
      throw new Error("SecurityError");
    });
    const refusing = mapStorage();
    refusing.getItem = () => {
      throw new Error("refused");
    };
    refusing.setItem = () => {
      throw new Error("QuotaExceededError");
    };
    setStorage("sessionStorage", () => refusing);
    assert.equal(readStored("local", "velmor-theme"), "");
    assert.doesNotThrow(() => writeStored("local", "velmor-theme", "dark"));
    assert.equal(readStored("session", "velmor-token"), "");
    assert.doesNotThrow(() => writeStored("session", "velmor-token", "t"));
    assert.equal(readPageToken({ href: "http://h/" }), "");
  });

  test("the camera machine comes from storage and is held against the machine list", async () => {
    const local = mapStorage();
    local.setItem("velmor-target", "line2");
    setStorage("localStorage", () => local);
    const listed = [{ name: "line2", agent: "10.0.0.2" }];
    const sent: unknown[] = [];
    const page = answeringPage((_url, init) => {
      sent.push(JSON.parse(String(init.body)));
      const body = JSON.stringify({ exit: 0, stdout: JSON.stringify(listed), stderr: "", command: "" });
      return new Response(body, { status: 200 });
    });
    const layer = new ServerLayer("t", page);
    assert.equal(layer.cameraMachine, "line2");
    await layer.runVerb(["camera", "info", "c1"]);
    assert.deepEqual((sent[0] as { argv: string[] }).argv, ["camera", "info", "c1", "--on", "line2"]);
    const changes: string[] = [];
    layer.cameraMachineChanged.add((m) => changes.push(m));
    listed.length = 0;
    await layer.loadMachines();
    assert.equal(layer.cameraMachine, "");
    assert.deepEqual(changes, [""]);
  });
});

function answeringPage(answer: (url: string, init: RequestInit) => Response): PageEnvironment {
  return {
    fetch: (async (url: string, init: RequestInit) => answer(url, init)) as typeof fetch,
    WebSocket: class {} as unknown as PageEnvironment["WebSocket"],
    location: { protocol: "http:", host: "h" },
  };
}

describe("files", () => {
  test("an export is named by its Content-Disposition, else inspection.velmor", async () => {
    const requests: Array<{ url: string; init: RequestInit }> = [];
    let disposition: string | undefined = 'attachment; filename="line.velmor"';
    const layer = new ServerLayer(
      "t",
      answeringPage((url, init) => {
        requests.push({ url, init });
        const headers: Record<string, string> = disposition ? { "Content-Disposition": disposition } : {};
        return new Response("PK", { status: 200, headers });
      }),
    );
    assert.equal((await layer.exportPipeline("p/pipeline.toml", true)).fileName, "line.velmor");
    assert.deepEqual(JSON.parse(String(requests[0].init.body)), {
      budget_ms: 600_000,
      pipeline: "p/pipeline.toml",
      with_source: true,
    });
    disposition = undefined;
    assert.equal((await layer.exportPipeline("p/pipeline.toml", false)).fileName, "inspection.velmor");
  });

  test("an upload sends the bytes under its name and answers the stored path", async () => {
    const requests: Array<{ url: string; init: RequestInit }> = [];
    const layer = new ServerLayer(
      "t",
      answeringPage((url, init) => {
        requests.push({ url, init });
        return new Response('{"path":"uploads/a b.velmor"}', { status: 200 });
      }),
    );
    assert.equal(await layer.upload(new Blob(["x"]), "a b.velmor", true), "uploads/a b.velmor");
    assert.equal(requests[0].url, "api/upload?name=a+b.velmor&for=support");
    assert.equal((requests[0].init.headers as Record<string, string>)["Content-Type"], "application/octet-stream");
  });

  test("a refused upload fails with the server's error", async () => {
    const layer = new ServerLayer(
      "t",
      answeringPage(() => new Response('{"error":"no space left"}', { status: 400, statusText: "Bad Request" })),
    );
    await assert.rejects(layer.upload(new Blob(["x"]), "a"), { message: "no space left" });
  });
});
