import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { compareBuilds, readBuild } from "../src/target/builds.ts";
import { consoleArgv, walkHistory, withTyped } from "../src/target/console.ts";
import {
  deployAgainQuestion,
  doneTexts,
  failureHeadline,
  failureSecondLine,
  type DeployFailure,
  idleDeploy,
  linkWarnings,
  runningText,
} from "../src/target/deploy.ts";
import { runDeploy } from "../src/target/deploy_run.ts";
import { detailLines, goBackQuestion, readStatus, stateWord } from "../src/target/line_status.ts";
import { chooserGroups, inspectionName, type Machine, readMachines, rowOrder } from "../src/target/machines.ts";
import { installProposal, suggestedName } from "../src/target/names.ts";
import { overSshArgv, type UserRun } from "../src/target/runs.ts";
import { checkArgv, scanView } from "../src/target/scan.ts";
import {
  CONNECT_STAGES,
  connectOutcome,
  stageMarks,
  type StreamRun,
  UPDATE_STAGES,
  updateOutcome,
} from "../src/target/stages.ts";
import type { ServerLayer } from "../src/server/client.ts";

const DIGEST_A = "sha256:" + "a".repeat(64);
const DIGEST_B = "sha256:" + "b".repeat(64);
const DIGEST_C = "sha256:" + "c".repeat(64);

// A line with slot a live and slot b the previous one; `against` the editor's version.
function lineStatus(against: string | undefined, extra: Record<string, unknown> = {}) {
  return readStatus({
    live: "a",
    previous: "b",
    running: true,
    since: null,
    stopped: null,
    waiting: null,
    slots: {
      a: { name: "insp", pipeline: DIGEST_A, since: null, signed_by: "desk1" },
      b: { name: "old", pipeline: DIGEST_B, since: null },
    },
    ...(against ? { against } : {}),
    ...extra,
  })!;
}

const here: Machine = { name: "this_machine", path: "/h/this_machine", agent: "", exists: true };
const line: Machine = { name: "line7", path: "/h/line7", agent: "10.0.0.5:7374", exists: true };
const folder: Machine = { name: "stick", path: "/media/stick", agent: "", exists: true };

describe("suggested names", () => {
  test("lower-cased, runs of other characters joined, a letter first, free of taken names", () => {
    const cases: [string, string[], string][] = [
      ["7 Line", [], "m_7_line"],
      ["line_1", ["line_1"], "line_1_2"],
      ["line_1", ["line_1", "line_1_2"], "line_1_3"],
      ["  Paint Shop #2 ", [], "paint_shop_2"],
      ["__x__", [], "x"],
      ["!!!", [], "machine"],
      ["", ["machine"], "machine_2"],
      [installProposal("192.168.0.11"), [], "pc_11"],
    ];
    for (const [proposed, taken, expected] of cases) assert.equal(suggestedName(proposed, taken), expected, proposed);
  });
});

describe("signing in over SSH", () => {
  test("the password on standard input, the port only when it is not 22", () => {
    assert.deepEqual(overSshArgv("pair", "line7", "10.0.0.5:7374", "admin", 22), [
      "target", "pair", "line7", "10.0.0.5:7374", "--user", "admin", "--password-stdin", "--json",
    ]);
    assert.deepEqual(overSshArgv("install", "pc_5", "10.0.0.5", "admin", 2222).slice(-2), ["--port", "2222"]);
  });
});

describe("stage marks", () => {
  test("before, during, after a failure and after success", () => {
    const run = (phase: StreamRun["phase"], steps: string[]): StreamRun => ({ phase, steps });
    assert.deepEqual(stageMarks(CONNECT_STAGES, run("idle", [])), ["todo", "todo", "todo"]);
    assert.deepEqual(stageMarks(CONNECT_STAGES, run("running", [])), ["current", "todo", "todo"]);
    assert.deepEqual(stageMarks(CONNECT_STAGES, run("failed", ["connect", "detect", "admin"])), ["done", "failed", "todo"]);
    assert.deepEqual(stageMarks(CONNECT_STAGES, run("running", ["connect", "detect", "admin", "code"])), ["done", "done", "current"]);
    assert.deepEqual(stageMarks(CONNECT_STAGES, run("ok", ["connect"])), ["done", "done", "done"]);
    // The furthest step counts, whatever order they came in.
    assert.deepEqual(stageMarks(UPDATE_STAGES, run("failed", ["copy", "stop"])), ["done", "done", "failed", "todo"]);
  });

  test("outcomes of connect and update", () => {
    const failed = (steps: string[], reason?: string): StreamRun => ({
      phase: "failed",
      steps,
      ...(reason !== undefined ? { done: { event: "done", ok: false, reason } } : {}),
    });
    assert.equal(connectOutcome(failed(["connect"]), "l")!.headline, "Connecting stopped without saying how it ended.");
    assert.match(connectOutcome(failed(["connect"], "refused"), "l")!.more!, /^It did not get past signing in/);
    assert.equal(connectOutcome(failed(["connect", "detect"], "refused"), "l")!.more, undefined);
    assert.equal(updateOutcome(failed(["connect", "rollback"], "x"), "L")!.headline, "The update did not take, so L was put back as it was.");
    assert.equal(
      updateOutcome(failed(["rollback"], "putting the agent before it back failed: io"), "L")!.headline,
      "The update failed, and so did putting L back.",
    );
    assert.equal(updateOutcome(failed(["connect", "stop"], "x"), "L")!.headline, "The update stopped.");
    assert.equal(updateOutcome(failed(["connect"], "x"), "L")!.headline, "The update did not start. Nothing on L was changed.");
    const build = { version: "0.2.0", commit: "abc1234", dirty: false, built: "2026-03-14T09:30:00Z", protocol: 1 };
    assert.equal(
      updateOutcome({ phase: "ok", steps: [], done: { event: "done", ok: true, build, line_restarted: true } }, "L")!.headline,
      "L is up to date. It runs Velmor 0.2.0 · abc1234. The line is running again.",
    );
  });
});

describe("console insertion", () => {
  test("the chosen machine goes where the command takes one", () => {
    const cases: [string, string, string[] | undefined][] = [
      ["status", "line7", ["status", "line7"]],
      ["status other", "line7", ["status", "other"]],
      ["push insp", "line7", ["push", "insp", "line7"]],
      ["velmor status", "line7", ["status", "line7"]],
      ["  velmor   push  insp  ", "line7", ["push", "insp", "line7"]],
      ["status --json --against /p", "line7", ["status", "line7", "--json", "--against", "/p"]],
      ["push insp other", "line7", ["push", "insp", "other"]],
      ["validate insp", "line7", ["validate", "insp"]],
      ["status", "", ["status"]],
      ["velmor", "line7", undefined],
      ["   ", "line7", undefined],
    ];
    for (const [typed, machine, expected] of cases) assert.deepEqual(consoleArgv(typed, machine), expected, typed);
  });

  test("history keeps 40, newest first, no repeat of the top; Up and Down walk it", () => {
    let history: string[] = [];
    for (let i = 0; i < 45; ++i) history = withTyped(history, `c${i}`);
    assert.equal(history.length, 40);
    assert.equal(history[0], "c44");
    assert.deepEqual(withTyped(["a", "b"], "a"), ["a", "b"]);
    assert.deepEqual(walkHistory(["new", "old"], -1, "ArrowUp"), { at: 0, text: "new" });
    assert.deepEqual(walkHistory(["new", "old"], 1, "ArrowUp"), { at: 1, text: "old" });
    assert.deepEqual(walkHistory(["new", "old"], 1, "ArrowDown"), { at: 0, text: "new" });
    assert.deepEqual(walkHistory(["new", "old"], 0, "ArrowDown"), { at: -1, text: "" });
  });
});

describe("deploy texts", () => {
  const fail = (step: DeployFailure["step"], exit: number, output: string): DeployFailure => ({ step, exit, output });
  test("headlines and second lines", () => {
    const cases: [DeployFailure, string, string][] = [
      [
        fail("activate", 8, "error: slot b was not switched to: this slot is not signed"),
        "Switch over failed: slot b was not switched to: this slot is not signed.",
        "line7 only accepts inspections signed by a desk it trusts, and still runs what it ran before. Have it trust this desk, then try again.",
      ],
      [
        fail("activate", 1, "\n  Error:   the node cam1 has no camera!\nmore"),
        "Switch over failed: the node cam1 has no camera!",
        "It was sent and waits there; line7 still runs what it ran before. Fix what it names, then try again.",
      ],
      [
        fail("push", 9, "error: line7 runs an older Velmor (0.1.0) than this desk"),
        "Send failed: line7 runs an older Velmor (0.1.0) than this desk.",
        "Nothing on line7 changed.",
      ],
      [fail("sign", -1, ""), "Sign failed.", "The editor got no answer. Try again; if it happens every time, look in the Console."],
      [fail("lock", 3, "error: bad"), "Record failed: bad.", "Nothing was sent. Fix what it names on the Design page, save, and try again."],
      [
        fail("push", 7, "did not answer…"),
        "Send failed: did not answer…",
        "Check that line7 is on and reachable, then try again. Nothing on line7 changed.",
      ],
    ];
    for (const [failure, headline, second] of cases) {
      assert.equal(failureHeadline(failure), headline);
      assert.equal(failureSecondLine(failure, "line7"), second);
    }
  });

  test("the deploy-again question only when the editor's version is the previous one", () => {
    assert.equal(
      deployAgainQuestion(lineStatus(DIGEST_B), "line7"),
      "Slot A is active on line7: insp · aaaaaaaaaaaa. Deploy sends old · bbbbbbbbbbbb again, the version line7 ran before it. Deploy it anyway?",
    );
    assert.equal(deployAgainQuestion(lineStatus(DIGEST_A), "line7"), undefined);
    assert.equal(deployAgainQuestion(lineStatus(DIGEST_C), "line7"), undefined);
    assert.equal(deployAgainQuestion(lineStatus(undefined), "line7"), undefined);
  });

  test("running and done texts", () => {
    assert.equal(runningText("push", "insp", "line7"), "Sending insp to line7…");
    assert.equal(runningText("push", "insp", "line7", "vm"), "Signed by vm. Sending insp to line7…");
    const stopped = lineStatus(undefined, { running: false, stopped: { by: "desk" } });
    assert.equal(doneTexts(stopped, "insp", "line7", "agent").more, "Its line is stopped. Press Start on its row under Machines to run it.");
    assert.equal(doneTexts(lineStatus(undefined), "insp", "line7", "agent").headline, "Inspection ‘insp’ running on line7");
    assert.match(doneTexts(lineStatus(undefined, { running: false }), "i", "This computer", "here").more!, /^Nothing runs it yet/);
  });

  test("a link the machine lacks is warned about; an unreadable answer warns of nothing", () => {
    assert.deepEqual(linkWarnings(["plc", "scale"], ["plc"], "line7"), [
      "The inspection waits on a link called ‘scale’, and line7 has none, so it will not be triggered and cannot send results. Add it under Communications, Links before the line runs.",
    ]);
    assert.deepEqual(linkWarnings(["plc"], undefined, "line7"), []);
  });

  test("the steps run in order, a throw counts as exit -1, and the first failure stops it", async () => {
    const ran: string[] = [];
    const answers: Record<string, UserRun | Error> = {
      sign: { exit: 0, stdout: '{"desk":"vm"}', stderr: "", command: "", output: "" },
      activate: new Error("socket closed"),
    };
    const run = async (argv: readonly string[]): Promise<UserRun> => {
      ran.push(argv.join(" "));
      const answer = answers[argv[0]!];
      if (answer instanceof Error) return { exit: -1, stdout: "", stderr: answer.message, command: "", output: answer.message };
      return answer ?? { exit: 0, stdout: "", stderr: "", command: "", output: "" };
    };
    const pauses: number[] = [];
    const states: string[] = [];
    const state = await runDeploy({
      server: {} as ServerLayer,
      run,
      inspection: "/i/pipeline.toml",
      machine: folder,
      label: "stick",
      update: (s) => states.push(s.phase),
      pause: async (ms) => void pauses.push(ms),
    });
    assert.deepEqual(ran, ["resolve /i/pipeline.toml", "lock /i/pipeline.toml", "sign /i/pipeline.toml --json", "push /i/pipeline.toml stick", "activate stick"]);
    assert.deepEqual(pauses, [300, 300, 300, 300, 300]);
    assert.equal(state.phase, "failed");
    assert.equal(state.signer, "vm");
    assert.deepEqual(state.failure, { step: "activate", exit: -1, output: "socket closed" });
    assert.equal(state.marks.push, "done");
    assert.equal(state.marks.activate, "failed");
    assert.equal(states[0], "running");
    assert.deepEqual(idleDeploy().warnings, []);
  });

  test("a connected computer lacking a link the inspection needs still deploys, with the warning", async () => {
    const asked: string[] = [];
    const server = {
      runVerbJson: async (argv: readonly string[]) => {
        asked.push(argv.join(" "));
        return argv[1] === "export" ? { links: [{ link: "plc" }, { link: "plc" }, { link: "scale" }] } : { links: [{ name: "plc" }] };
      },
    } as unknown as ServerLayer;
    const ok = async (): Promise<UserRun> => ({ exit: 0, stdout: "{}", stderr: "", command: "", output: "" });
    const deploy = (machine: Machine) =>
      runDeploy({ server, run: ok, inspection: "/i", machine, label: machine.name, update: () => undefined, pause: async () => undefined });
    const state = await deploy(line);
    assert.equal(state.phase, "done");
    assert.equal(state.signer, undefined);
    assert.equal(state.warnings.length, 1);
    assert.match(state.warnings[0]!, /^The inspection waits on a link called ‘scale’, and line7 has none/);
    assert.deepEqual(asked, ["comms export /i", "comms links --on line7"]);
    asked.length = 0;
    assert.deepEqual((await deploy(folder)).warnings, []);
    assert.deepEqual(asked, []);
  });
});

describe("machines and lines", () => {
  test("entries, row order, chooser groups and inspection names", () => {
    const listed = readMachines([
      { name: "stick", path: "/media/stick", agent: null, exists: false },
      { name: "this_machine", path: "/h/this_machine", agent: null, exists: true },
      { name: "line7", path: "/h/line7", agent: "10.0.0.5:7374", exists: true },
    ]);
    assert.deepEqual(rowOrder(listed).map((m) => m.name), ["line7", "this_machine", "stick"]);
    const groups = chooserGroups(listed, "gone");
    assert.deepEqual(groups.folders.map((g) => g.text), ["stick (missing)", "This computer"]);
    assert.deepEqual(groups.connected.map((g) => g.text), ["line7"]);
    assert.equal(groups.unlisted, "gone");
    assert.deepEqual(readMachines({ error: "x" }), []);
    assert.equal(inspectionName("/work/insp/pipeline.toml"), "insp");
    assert.equal(inspectionName("/work/insp/other.toml"), "other");
  });

  test("state words by the first rule that applies", () => {
    const status = (fields: Record<string, unknown>) => readStatus({ live: null, previous: null, slots: {}, ...fields });
    const cases: [Machine, ReturnType<typeof readStatus> | null | undefined, string, string][] = [
      [{ ...folder, exists: false }, undefined, "Missing", "none"],
      [folder, status({ running: true }), "Folder", "none"],
      [line, undefined, "Asking…", "none"],
      [line, null, "Not answering", "none"],
      [line, status({ running: null }), "State unknown", "none"],
      [here, status({ running: false }), "Nothing deployed", "none"],
      [line, lineStatus(undefined), "Running insp", "stop"],
      [line, status({ running: false, stopped: { at: 1 } }), "Stopped", "start"],
      [line, status({ running: false }), "Not inspecting", "start"],
    ];
    for (const [machine, read, words, toggle] of cases) {
      const state = stateWord(machine, read);
      assert.deepEqual([state.words, state.toggle], [words, toggle], words);
    }
    assert.equal(readStatus([1]), undefined);
    assert.equal(readStatus({ running: true }), undefined);
  });

  test("detail lines and the go-back question", () => {
    const now = new Date(2026, 2, 14, 12, 0);
    const since = new Date(2026, 2, 14, 9, 5).getTime() / 1000;
    const status = lineStatus(DIGEST_C, { waiting: { slot: "b", sent: since } });
    status.slots.a!.since = since;
    assert.deepEqual(
      detailLines(status, now).map((l) => (l.bold ?? "") + l.text),
      [
        "insp · aaaaaaaaaaaa since 09:05",
        "signed by desk1",
        "not the version open in the editor",
        "waiting: old · bbbbbbbbbbbb, sent 09:05",
        "previous: old · bbbbbbbbbbbb",
      ],
    );
    assert.deepEqual(
      detailLines(readStatus({ live: null, previous: null, slots: { a: null, b: null } })!, now).map((l) => l.text),
      ["nothing sent yet"],
    );
    assert.equal(
      goBackQuestion(lineStatus(undefined), "line7"),
      "Make old · bbbbbbbbbbbb live again on line7? insp · aaaaaaaaaaaa stops and becomes the previous one. The line runs it from the next part.",
    );
  });
});

describe("scan rows", () => {
  const build = (commit: string, built: string, dirty = false) => ({ version: "0.1.0", commit, dirty, built, protocol: 1 });
  const desk = readBuild(build("abc", "2026-03-14T09:00:00Z"));

  test("builds compare by commit, then by time", () => {
    const cases: [ReturnType<typeof readBuild>, string][] = [
      [readBuild(build("abc", "2026-03-14T09:00:00Z")), "same"],
      [readBuild(build("def", "2026-03-01T09:00:00Z")), "older"],
      [readBuild(build("def", "2026-04-01T09:00:00Z")), "newer"],
      [readBuild(build("abc", "2026-03-14T09:00:00Z", true)), "unknown"],
      [readBuild(build("unknown", "2026-03-01T09:00:00Z")), "unknown"],
      [undefined, "unknown"],
    ];
    for (const [machine, expected] of cases) assert.equal(compareBuilds(machine, desk), expected);
    assert.equal(readBuild({ ...build("abc", "x"), protocol: "1" }), undefined);
  });

  test("a scan lists the unpaired, a check lists the paired one too", () => {
    const paired = { address: "10.0.0.5:7374", paired: "line7", agent: "pc5", certificate: "sha256:0f9b2c8d11", build: build("abc", "2026-03-14T09:00:00Z") };
    const answer = { found: [paired], ssh: [], desk: { os: "linux", builds: [] }, searched: [{ range: "10.0.0.0/24", interface: "eth0", narrowed_from: 16 }] };
    const scanned = scanView(answer, desk);
    assert.deepEqual(scanned.rows.map((r) => [r.name, r.words]), [["Nothing new", "All already connected"]]);
    assert.equal(scanned.searched, "Searched 10.0.0.0/24 on eth0 (part of a /16).");
    const checked = scanView(answer, desk, "10.0.0.5");
    assert.deepEqual(checked.rows.map((r) => [r.name, r.words, r.action]), [["line7", "Connected", "none"]]);
    assert.equal(checked.searched, undefined);

    const fresh = scanView({ ...answer, found: [{ ...paired, paired: null }], ssh: [{ address: "10.0.0.5" }, { address: "10.0.0.9", os: "windows" }] }, desk);
    assert.deepEqual(
      fresh.rows.map((r) => [r.name, r.words, r.action, r.certificate ?? ""]),
      [
        ["pc5", "Velmor running", "connect", "0f9b 2c8d"],
        ["Windows computer", "Can't install from here", "by-hand", ""],
      ],
    );
    assert.match(fresh.rows[1]!.refusal!, /^This computer runs Linux and that one runs Windows, and this Velmor has no Windows build with it\./);
    assert.deepEqual(scanView({ found: [], ssh: [], searched: [] }, desk).rows.map((r) => [r.name, r.words]), [["No computer found", "Nothing answered"]]);
    assert.equal(scanView({ searched: [] }, desk).searched, "Searched nothing: this computer has no network.");
    assert.deepEqual(checkArgv("10.0.0.5:7374"), ["target", "scan", "10.0.0.5", "--port", "7374"]);
  });
});
