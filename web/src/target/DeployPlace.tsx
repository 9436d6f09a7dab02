// The Deploy place: the chosen machine, what it runs, and the deploy in five steps.
import { useState } from "react";
import { AskDialog } from "../shell/AskDialog.tsx";
import {
  barShare,
  deployAgainQuestion,
  type DeployState,
  doneTexts,
  failureHeadline,
  failureSecondLine,
  runningText,
  STEPS,
  stepSign,
} from "./deploy.ts";
import { DetailLines, GoBackLink, StateWordView } from "./LineFacts.tsx";
import { stateWord } from "./line_status.ts";
import { useLineReads } from "./line_reads.ts";
import { inspectionName, type Machine, machineLabel, placeKind } from "./machines.ts";
import { runCaught } from "./runs.ts";
import type { TargetTools } from "./tools.ts";
import { Button } from "../ui/index.ts";

export interface DeployPlaceProps {
  tools: TargetTools;
  machine: Machine | undefined;
  dirty: boolean;
  deploy: DeployState;
  onDeploy: () => void;
  tick: number;
}

const DEPLOY_TITLE = "Check, Record, Sign, Send and Switch over, in that order. It stops at the first step that fails.";

export function DeployPlace({ tools, machine, dirty, deploy, onDeploy, tick }: DeployPlaceProps) {
  const reads = useLineReads(tools.server, machine, tools.inspection, tick, true);
  const [asking, setAsking] = useState<string>();
  const [details, setDetails] = useState(false);
  const [screenFailure, setScreenFailure] = useState("");
  const label = machine ? machineLabel(machine.name) : tools.chosen ? machineLabel(tools.chosen) : "";
  const name = tools.inspection ? inspectionName(tools.inspection) : "";
  const kind = machine ? placeKind(machine) : "folder";
  const status = reads.status ?? undefined;
  const running = deploy.phase === "running";
  const canDeploy = machine !== undefined && name !== "" && !dirty && !running;

  const start = () => {
    const question = deployAgainQuestion(status, label);
    if (question) setAsking(question);
    else onDeploy();
  };

  const openScreen = async () => {
    if (!machine) return;
    const run = await runCaught(tools.server, ["target", "screen", machine.name]);
    if (run.exit === 0 && tools.openScreen(run.stdout)) return setScreenFailure("");
    setScreenFailure(`The screen did not open.\n${run.output}`);
  };

  const active = STEPS.find((step) => deploy.marks[step.key] === "active");
  const done = deploy.phase === "done" && reads.status !== undefined ? doneTexts(status, name, label, kind) : undefined;
  return (
    <div className="target-deploy">
      <section className="card">
        <dl className="target-facts">
          <dt>Target</dt>
          <dd>{label || "none chosen"}</dd>
          <dt>Inspection</dt>
          <dd>{name || "none open"}</dd>
        </dl>
        {!machine ? (
          <p>Choose a machine on the left first.</p>
        ) : reads.status === undefined ? (
          <p>Asking {label} what it runs…</p>
        ) : reads.status === null ? (
          <p>{label} did not say what it runs.</p>
        ) : (
          <div>
            {kind !== "folder" ? <StateWordView state={stateWord(machine, reads.status)} /> : null}
            <DetailLines status={reads.status} />
          </div>
        )}
        {machine && status ? (
          <GoBackLink
            status={status}
            machine={machine.name}
            label={label}
            run={tools.run}
            headed
            onDone={() => {
              tools.resetDeploy();
              reads.reread();
            }}
          />
        ) : null}
        {dirty ? <p className="tone-warning">This inspection has changes that are not saved. Save them on the Design page first.</p> : null}
        <Button tone="primary" title={DEPLOY_TITLE} disabled={!canDeploy} onClick={start}>
          Deploy
        </Button>
      </section>
      {deploy.phase !== "idle" ? (
        <section className="card target-deploy-run">
          <ol className="target-steps">
            {STEPS.map((step, index) => {
              const mark = deploy.marks[step.key];
              const warned = step.key === "resolve" && deploy.warnings.length > 0;
              return (
                <li key={step.key} className={`step-${mark}${warned ? " step-warned" : ""}`} data-step={step.key}>
                  <span className="step-sign">{mark === "active" ? <span className="spinner" aria-label="running" /> : stepSign(mark, index)}</span>{" "}
                  {step.label}
                </li>
              );
            })}
          </ol>
          <div className="target-bar">
            <div style={{ width: `${Math.round(barShare(deploy) * 100)}%` }} />
          </div>
          {running && active ? <p className="target-running">{runningText(active.key, name, label, deploy.signer)}</p> : null}
          {deploy.warnings.map((warning) => (
            <p key={warning} className="tone-warning">
              {warning}
            </p>
          ))}
          {deploy.phase === "failed" && deploy.failure ? (
            <div className="tone-bad target-deploy-failure">
              <p className="target-headline">{failureHeadline(deploy.failure)}</p>
              <p>{failureSecondLine(deploy.failure, label)}</p>
              <Button disabled={!canDeploy} onClick={onDeploy}>
                Try again
              </Button>
              <Button onClick={() => setDetails(!details)}>
                {details ? "Hide details" : "Show details"}
              </Button>
              {details ? <pre>{deploy.failure.output}</pre> : null}
            </div>
          ) : null}
          {done ? (
            <div className="tone-good target-done">
              <p className="target-headline">{done.headline}</p>
              {done.more ? <p>{done.more}</p> : null}
              {kind === "agent" ? (
                <Button onClick={() => void openScreen()}>
                  Open the line's screen
                </Button>
              ) : null}
              {screenFailure ? <pre className="tone-bad">{screenFailure}</pre> : null}
            </div>
          ) : null}
        </section>
      ) : null}
      {asking ? (
        <AskDialog
          title="Deploy again?"
          text={asking}
          choices={[
            {
              label: "Deploy anyway",
              act: () => {
                setAsking(undefined);
                onDeploy();
              },
            },
          ]}
          onCancel={() => setAsking(undefined)}
        />
      ) : null}
    </div>
  );
}
