// Shown instead of the build panel when a build says the toolchain is missing: what the toolchain
// check found (Rust missing, or Rust there without its wasm32 target, and the one step that fixes
// that), what installing runs, the install's log as it streams (the last 200 lines), Stop, and
// how it ended.
import { useEffect, useRef, useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { ProgressView } from "../shell/ProgressView.tsx";
import { lacksTargetOnly } from "./build_answer.ts";
import { keptLog } from "./install_log.ts";
import { messageOf } from "./node_context.ts";
import { Button } from "../ui/index.ts";

// What `node toolchain --json` found.
interface Toolchain {
  ready: boolean;
  problem: string;
  fix: string;
  install: string[];
}

type Stage =
  | { kind: "idle" }
  | { kind: "asking" }
  | { kind: "installing" }
  | { kind: "stopped" }
  | { kind: "failed"; reason: string }
  | { kind: "installed" };

export function ToolchainPanel({ server, onBuild }: { server: ServerLayer; onBuild(): void }) {
  const [toolchain, setToolchain] = useState<Toolchain>();
  const [failure, setFailure] = useState("");
  const [stage, setStage] = useState<Stage>({ kind: "idle" });
  const [log, setLog] = useState<string[]>([]);
  const stop = useRef<AbortController | undefined>(undefined);

  useEffect(() => {
    server
      .runVerbJson(["node", "toolchain"])
      .then((answer) => {
        const found = answer as { ready?: unknown; problem?: unknown; fix?: unknown; install?: unknown };
        setToolchain({
          ready: found.ready === true,
          problem: typeof found.problem === "string" ? found.problem : "",
          fix: typeof found.fix === "string" ? found.fix : "",
          install: Array.isArray(found.install) ? found.install.map(String) : [],
        });
      })
      .catch((error: unknown) => setFailure(messageOf(error)));
    return () => stop.current?.abort();
  }, [server]);

  const install = async () => {
    const controller = new AbortController();
    stop.current = controller;
    setLog([]);
    setStage({ kind: "installing" });
    let ended: Stage | undefined;
    try {
      await server.streamVerb(
        ["node", "toolchain", "--install"],
        (received) => {
          const event = received as Record<string, unknown>;
          if (typeof event.line === "string") setLog((now) => keptLog(now, event.line as string));
          if (event.event === "done") {
            const reason = typeof event.reason === "string" && event.reason ? event.reason : "The install stopped.";
            ended = event.ok === true ? { kind: "installed" } : { kind: "failed", reason };
          }
        },
        { signal: controller.signal },
      );
      setStage(ended ?? { kind: "failed", reason: "The install stopped." });
    } catch (error) {
      setStage(controller.signal.aborted ? { kind: "stopped" } : { kind: "failed", reason: messageOf(error) });
    }
  };

  const commands = toolchain?.install ?? [];
  // Rust itself is there: only its wasm32 target is to be added, which is one small step.
  const targetOnly = lacksTargetOnly(toolchain?.problem);
  return (
    <section className="toolchain-panel" aria-label="Toolchain">
      {toolchain?.ready && stage.kind === "idle" ? (
        <>
          <p className="build-line">Rust and its wasm32 target are here now.</p>
          <Button onClick={onBuild}>
            Build again
          </Button>
        </>
      ) : targetOnly ? (
        <>
          <p className="build-line build-failed">Not built: {toolchain?.problem}</p>
          <p>
            One step fixes it: <code>{toolchain?.fix}</code>
          </p>
        </>
      ) : (
        <>
          <p className="build-line build-failed">Not built: Rust is not installed on this computer.</p>
          <p>A node is built with Rust and its wasm32 target.</p>
        </>
      )}
      {failure ? <p role="alert">{failure}</p> : null}
      {stage.kind === "idle" && !toolchain?.ready ? (
        <Button disabled={commands.length === 0} onClick={() => setStage({ kind: "asking" })}>
          {targetOnly ? "Add the wasm32 target…" : "Install Rust…"}
        </Button>
      ) : null}
      {stage.kind === "asking" ? (
        <div className="toolchain-ask">
          <p>{commands.length === 1 ? "It runs this command as you:" : `It runs these ${commands.length} commands as you:`}</p>
          <pre>{commands.join("\n")}</pre>
          <p>
            {targetOnly ? "It takes a minute or so." : "It is about 300 MB and takes a few minutes."} Nothing outside your user
            folder changes.
          </p>
          <Button onClick={() => void install()}>
            Install
          </Button>
          <Button onClick={() => setStage({ kind: "idle" })}>
            Cancel
          </Button>
          <p className="hint">You can run them in a terminal instead.</p>
        </div>
      ) : null}
      {stage.kind === "installing" ? (
        <ProgressView doing={targetOnly ? "Adding the wasm32 target" : "Installing Rust"} lines={log} onStop={() => stop.current?.abort()} label="Install log" />
      ) : stage.kind !== "idle" && stage.kind !== "asking" && log.length > 0 ? (
        <pre className="toolchain-log" aria-label="Install log">
          {log.join("\n")}
        </pre>
      ) : null}
      {stage.kind === "stopped" ? (
        <>
          <p>Stopped. What was already installed stays; Install again picks up from there.</p>
          <Button onClick={() => void install()}>
            Install again
          </Button>
        </>
      ) : null}
      {stage.kind === "failed" ? (
        <>
          <p role="alert">{stage.reason}</p>
          <Button onClick={() => void install()}>
            Try again
          </Button>
        </>
      ) : null}
      {stage.kind === "installed" ? (
        <>
          <p>Installed Rust with its wasm32 target.</p>
          <Button onClick={onBuild}>
            Build again
          </Button>
        </>
      ) : null}
    </section>
  );
}
