// Running a deploy: the five steps in turn, each at least 300 ms, stopping at the first that fails.
import type { ServerLayer } from "../server/client.ts";
import {
  type DeployState,
  idleDeploy,
  linkWarnings,
  machineLinks,
  neededLinks,
  STEPS,
  stepArgv,
} from "./deploy.ts";
import type { Machine } from "./machines.ts";
import { placeKind } from "./machines.ts";
import type { UserRunner } from "./runs.ts";

export const STEP_AT_LEAST_MS = 300;

export interface DeployRun {
  server: ServerLayer;
  run: UserRunner;
  inspection: string;
  machine: Machine;
  label: string;
  update: (state: DeployState) => void;
  pause?: (ms: number) => Promise<void>;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// The warnings about links the inspection needs and the machine lacks; none for a folder, or
// when either side cannot be read.
export async function linkCheck(server: ServerLayer, inspection: string, machine: Machine, label: string): Promise<string[]> {
  if (placeKind(machine) === "folder") return [];
  const on = machine.agent !== "" ? ["--on", machine.name] : [];
  try {
    const [needs, has] = await Promise.all([
      server.runVerbJson(["comms", "export", inspection]),
      server.runVerbJson(["comms", "links", ...on]),
    ]);
    return linkWarnings(neededLinks(needs), machineLinks(has), label);
  } catch {
    return [];
  }
}

export async function runDeploy(deploy: DeployRun): Promise<DeployState> {
  const pause = deploy.pause ?? wait;
  let state: DeployState = { ...idleDeploy(), phase: "running" };
  deploy.update(state);
  for (const step of STEPS) {
    state = { ...state, marks: { ...state.marks, [step.key]: "active" } };
    deploy.update(state);
    const [answer] = await Promise.all([
      deploy.run(stepArgv(step.key, deploy.inspection, deploy.machine.name)),
      pause(STEP_AT_LEAST_MS),
    ]);
    if (answer.exit !== 0) {
      state = {
        ...state,
        phase: "failed",
        marks: { ...state.marks, [step.key]: "failed" },
        failure: { step: step.key, exit: answer.exit, output: answer.output },
      };
      deploy.update(state);
      return state;
    }
    state = { ...state, marks: { ...state.marks, [step.key]: "done" } };
    if (step.key === "sign") {
      try {
        const desk = (JSON.parse(answer.stdout) as { desk?: unknown }).desk;
        if (typeof desk === "string" && desk !== "") state.signer = desk;
      } catch {
        // An answer without the signer's name deploys all the same.
      }
    }
    if (step.key === "resolve") {
      deploy.update(state);
      state = { ...state, warnings: await linkCheck(deploy.server, deploy.inspection, deploy.machine, deploy.label) };
    }
    deploy.update(state);
  }
  state = { ...state, phase: "done" };
  deploy.update(state);
  return state;
}
