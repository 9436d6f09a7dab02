// The server layer every page uses: each action is a command line of this program sent to the
// editor server, which runs it as a child and answers with its exit code and output.
import { budgetFor, EXPORT_BUDGET_MS, UPLOAD_BUDGET_MS } from "./budget.ts";
import { WriteTracker } from "./busy.ts";
import { checkedCameraMachine, storedCameraMachine, withCameraMachine } from "./camera_machine.ts";
import type { StreamEvent } from "./events.ts";
import {
  commandText,
  refusalMessage,
  STREAM_STOPPED,
  timeoutMessage,
  uploadText,
  type VerbAnswer,
} from "./messages.ts";
import { CAMERA_ON_KEY, writeStored } from "./storage.ts";
import { readStreamAnswer, responseChunks, type StreamAnswer, StreamFailure } from "./stream_answer.ts";
import { changesInspection, isReadVerb } from "./verb_kinds.ts";
import { openWebSocketAnswer, streamsOverWebSocket, webSocketAddress } from "./ws_stream.ts";

export interface VerbOptions {
  stdin?: string;
  // The time budget; by default the one the verb's first words give.
  budgetMs?: number;
}

export interface StreamOptions {
  stdin?: string;
  signal?: AbortSignal;
}

export interface Health {
  release: string;
  latest: unknown;
}

export interface Download {
  fileName: string;
  bytes: Blob;
}

export interface PageEnvironment {
  fetch: typeof fetch;
  WebSocket: new (url: string) => WebSocket;
  location: { protocol: string; host: string };
}

type Listener<T> = (value: T) => void;

class ListenerSet<T> {
  private listeners = new Set<Listener<T>>();
  // Adds `listener`; the function returned takes it off again.
  add(listener: Listener<T>): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }
  call(value: T): void {
    for (const listener of [...this.listeners]) listener(value);
  }
}

export class TimeoutFailure extends Error {}

// How the server's answer begins when it could not start the command's program at all.
const CHILD_DID_NOT_START = "the editor could not start";

export class ServerLayer {
  readonly writes = new WriteTracker();
  readonly cameraMachineChanged = new ListenerSet<string>();
  readonly inspectionChanged = new ListenerSet<readonly string[]>();
  readonly timedOut = new ListenerSet<string>();
  // The server could not start a command at all (its message), or did again (undefined).
  readonly startFailed = new ListenerSet<string | undefined>();
  private readonly writers = new Set<() => Promise<void>>();
  private machine: string;

  constructor(
    private readonly token: string,
    private readonly page: PageEnvironment,
  ) {
    this.machine = storedCameraMachine();
  }

  get cameraMachine(): string {
    return this.machine;
  }

  setCameraMachine(machine: string): void {
    writeStored("local", CAMERA_ON_KEY, machine);
    this.changeCameraMachine(machine);
  }

  // Holds the camera machine against the list of paired machines.
  async loadMachines(): Promise<unknown> {
    const listed = await this.runVerbJson(["target", "ls"]);
    this.changeCameraMachine(checkedCameraMachine(this.machine, listed));
    return listed;
  }

  private changeCameraMachine(machine: string): void {
    if (machine === this.machine) return;
    this.machine = machine;
    this.cameraMachineChanged.call(machine);
  }

  // A page without a token of its own (a tab opened without it in the address) sends none: the
  // server's cookie then carries it.
  private headers(type = "application/json"): Record<string, string> {
    if (this.token === "") return { "Content-Type": type };
    return { Authorization: `Bearer ${this.token}`, "Content-Type": type };
  }

  // A request that is aborted when its budget runs out, failing with the time-out message.
  private async withBudget<T>(
    label: string,
    budgetMs: number,
    work: (signal: AbortSignal) => Promise<T>,
  ): Promise<T> {
    const controller = new AbortController();
    let expired = false;
    const timer = setTimeout(() => {
      expired = true;
      controller.abort();
    }, budgetMs);
    try {
      return await work(controller.signal);
    } catch (error) {
      if (!expired) throw error;
      const message = timeoutMessage(label, budgetMs, false);
      this.timedOut.call(message);
      throw new TimeoutFailure(message);
    } finally {
      clearTimeout(timer);
    }
  }

  // Runs a verb; the answer carries its exit code, whatever it is.
  async runVerb(argv: readonly string[], options: VerbOptions = {}): Promise<VerbAnswer> {
    const sent = withCameraMachine(argv, this.machine);
    const budgetMs = options.budgetMs ?? budgetFor(sent);
    const run = () =>
      this.withBudget(commandText(sent), budgetMs, async (signal) => {
        const body: Record<string, unknown> = { argv: sent };
        if (options.stdin !== undefined) body.stdin = options.stdin;
        body.budget_ms = budgetMs;
        const response = await this.page.fetch("api/verb", {
          method: "POST",
          headers: this.headers(),
          body: JSON.stringify(body),
          signal,
        });
        const text = await response.text();
        if (!response.ok) {
          const message = refusalMessage(text, response.statusText, false);
          if (message.startsWith(CHILD_DID_NOT_START)) this.startFailed.call(message);
          throw new Error(message);
        }
        this.startFailed.call(undefined);
        const answer = JSON.parse(text) as Partial<VerbAnswer>;
        return {
          exit: Number(answer.exit ?? -1),
          stdout: String(answer.stdout ?? ""),
          stderr: String(answer.stderr ?? ""),
          command: String(answer.command ?? ""),
        };
      });
    const answer = isReadVerb(sent) ? await run() : await this.writes.track(run);
    if (changesInspection(sent)) this.inspectionChanged.call(sent);
    return answer;
  }

  // Runs a verb with "--json" and reads what it printed.
  async runVerbJson(argv: readonly string[], options: VerbOptions = {}): Promise<unknown> {
    const full = [...argv, "--json"];
    const answer = await this.runVerb(full, options);
    if (answer.stdout.trim() === "") {
      throw new Error(answer.stderr.trim() || `${commandText(withCameraMachine(full, this.machine))} printed nothing`);
    }
    return JSON.parse(answer.stdout);
  }

  // A read that waits for the editor's writes and runs again if one started meanwhile.
  freshRead<T>(read: () => Promise<T>, wanted?: () => boolean): Promise<T> {
    return this.writes.freshRead(read, wanted);
  }

  // Streams a verb, handing its events one by one; ends when the verb's stream does.
  async streamVerb(
    argv: readonly string[],
    onEvent: (event: StreamEvent) => void,
    options: StreamOptions = {},
  ): Promise<void> {
    const sent = withCameraMachine(argv, this.machine);
    const body: Record<string, unknown> = { argv: sent };
    if (options.stdin !== undefined) body.stdin = options.stdin;
    await this.streamBody(body, commandText(sent), onEvent, streamsOverWebSocket(sent), options.signal);
  }

  // Streams the body of a POST to "api/stream", over the WebSocket when asked (falling back to
  // the POST where a socket cannot be had); `label` names it in a time-out.
  async streamBody(
    body: unknown,
    label: string,
    onEvent: (event: StreamEvent) => void,
    overWebSocket: boolean,
    signal?: AbortSignal,
  ): Promise<void> {
    let answer: StreamAnswer | "fallback" = "fallback";
    if (overWebSocket) {
      const address = webSocketAddress(this.page.location, this.token);
      answer = await openWebSocketAnswer(this.page.WebSocket, address, body, signal);
    }
    if (answer === "fallback") answer = await this.postStream("api/stream", body, signal);
    await this.readStream(answer, label, onEvent, signal);
  }

  // A turn of the assistant, or a step of signing one in, streamed like a verb.
  async assist(body: Record<string, unknown>, onEvent: (event: StreamEvent) => void, signal?: AbortSignal) {
    const answer = await this.postStream("api/assist", body, signal);
    await this.readStream(answer, commandText(["assist"]), onEvent, signal);
  }

  async assistSetup(step: string, backend: string, onEvent: (event: StreamEvent) => void, signal?: AbortSignal) {
    const answer = await this.postStream("api/assist/setup", { step, backend }, signal);
    await this.readStream(answer, commandText(["assist", "--setup", step]), onEvent, signal);
  }

  // Sends the stream's body by POST (the WebSocket streams' fallback, every other stream's way).
  async postStream(route: string, body: unknown, signal?: AbortSignal): Promise<StreamAnswer> {
    const controller = new AbortController();
    const stop = () => controller.abort();
    if (signal?.aborted) throw new StreamFailure(STREAM_STOPPED);
    signal?.addEventListener("abort", stop, { once: true });
    try {
      const response = await this.page.fetch(route, {
        method: "POST",
        headers: this.headers(),
        body: JSON.stringify(body),
        signal: controller.signal,
      });
      return {
        status: response.status,
        statusText: response.statusText,
        body: response.body ? responseChunks(response) : undefined,
        abort: stop,
      };
    } catch (error) {
      if (signal?.aborted) throw new StreamFailure(STREAM_STOPPED);
      throw error;
    }
  }

  private async readStream(
    answer: StreamAnswer,
    label: string,
    onEvent: (event: StreamEvent) => void,
    signal?: AbortSignal,
  ): Promise<void> {
    try {
      await readStreamAnswer(answer, label, onEvent, (message) => this.timedOut.call(message));
    } catch (error) {
      if (signal?.aborted && !(error instanceof StreamFailure && error.message !== STREAM_STOPPED)) {
        throw new StreamFailure(STREAM_STOPPED);
      }
      throw error;
    }
  }

  // Sends a file's bytes; the answer names where the server put it.
  async upload(file: Blob, fileName: string, forSupport = false): Promise<string> {
    const query = new URLSearchParams({ name: fileName });
    if (forSupport) query.set("for", "support");
    return this.withBudget(uploadText(fileName), UPLOAD_BUDGET_MS, async (signal) => {
      const response = await this.page.fetch(`api/upload?${query}`, {
        method: "POST",
        headers: this.headers("application/octet-stream"),
        body: file,
        signal,
      });
      const text = await response.text();
      if (!response.ok) throw new Error(refusalMessage(text, response.statusText, false));
      return String((JSON.parse(text) as { path?: unknown }).path ?? "");
    });
  }

  // Hands back an uploaded file the verb that read it is done with: the server removes the
  // folder it put it in. A failure leaves the folder for the server's own clean-up.
  async discardUpload(path: string): Promise<void> {
    const query = new URLSearchParams({ path });
    try {
      await this.page.fetch(`api/upload?${query}`, { method: "DELETE", headers: this.headers() });
    } catch {
      // The server removes its uploads when it closes, or a day on.
    }
  }

  // The inspection packed as one file, with its name.
  async exportPipeline(pipeline: string, withSource: boolean): Promise<Download> {
    const argv = ["pack", pipeline, ...(withSource ? ["--with-source"] : [])];
    return this.withBudget(commandText(argv), EXPORT_BUDGET_MS, async (signal) => {
      const response = await this.page.fetch("api/export", {
        method: "POST",
        headers: this.headers(),
        body: JSON.stringify({ pipeline, with_source: withSource, budget_ms: EXPORT_BUDGET_MS }),
        signal,
      });
      if (!response.ok) throw new Error(refusalMessage(await response.text(), response.statusText, true));
      const fileName = fileNameOfDisposition(response.headers.get("Content-Disposition")) ?? "inspection.velmor";
      return { fileName, bytes: await response.blob() };
    });
  }

  // A plug-in node's folder packed as one file by the export route, with its name; one that runs
  // past `budgetMs` is stopped with its own sentence.
  async exportNode(folder: string, budgetMs: number): Promise<Download> {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), budgetMs);
    try {
      const response = await this.page.fetch("api/export", {
        method: "POST",
        headers: this.headers(),
        body: JSON.stringify({ what: "node", path: folder, budget_ms: budgetMs }),
        signal: controller.signal,
      });
      if (!response.ok) throw new Error(refusalMessage(await response.text(), response.statusText, true));
      const fallback = `${folder.split("/").filter(Boolean).pop() ?? "node"}.node.velmor`;
      const fileName = fileNameOfDisposition(response.headers.get("Content-Disposition")) ?? fallback;
      return { fileName, bytes: await response.blob() };
    } catch (error) {
      if (controller.signal.aborted) {
        throw new TimeoutFailure(`Export took longer than ${Math.round(budgetMs / 1000)} s and was stopped.`);
      }
      throw error;
    } finally {
      clearTimeout(timer);
    }
  }

  async health(): Promise<Health> {
    const response = await this.page.fetch("api/health", { headers: this.headers() });
    const text = await response.text();
    if (!response.ok) throw new Error(refusalMessage(text, response.statusText, false));
    const answer = JSON.parse(text) as { release?: unknown; engine?: unknown; latest?: unknown };
    return { release: String(answer.release ?? answer.engine ?? ""), latest: answer.latest ?? null };
  }

  // A page's writer that must finish before the inspection is saved or discarded.
  registerWriter(flush: () => Promise<void>): () => void {
    this.writers.add(flush);
    return () => this.writers.delete(flush);
  }

  async flushWriters(): Promise<void> {
    await Promise.all([...this.writers].map((flush) => flush()));
  }
}

// The address of a picture's thumbnail; `version` changes when the picture does.
export function thumbnailAddress(path: string, version: string | number): string {
  return `api/thumb?${new URLSearchParams({ path, v: String(version) })}`;
}

// The `filename` of a Content-Disposition header, quoted or not.
export function fileNameOfDisposition(header: string | null): string | undefined {
  if (!header) return undefined;
  const match = /filename\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^;\s]+))/i.exec(header);
  if (!match) return undefined;
  const name = match[1] !== undefined ? match[1].replace(/\\(.)/g, "$1") : match[2];
  return name === "" ? undefined : name;
}

// Offers bytes as a download under `fileName`.
export function offerDownload(download: Download): void {
  const address = URL.createObjectURL(download.bytes);
  const link = document.createElement("a");
  link.href = address;
  link.download = download.fileName;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(address), 0);
}
