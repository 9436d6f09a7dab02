import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { approvalAnswer, questionAnswers, turnBody } from "../src/assist/answers.ts";
import { applyEvent, type Conversation, newConversation, ranOutcome, withPrompt } from "../src/assist/conversation.ts";
import { readReadiness, stateOf, stateSentence, stateWord } from "../src/assist/readiness.ts";
import { keptLines, signInEnd } from "../src/assist/sign_in.ts";
import { type LaunchOptions, slashCommand } from "../src/assist/slash_commands.ts";
import { contextMeter, elapsedText, planProgress, tokenText } from "../src/assist/status_text.ts";
import { slashSuggestions, typedSlashWord } from "../src/assist/suggestions.ts";

describe("slash commands", () => {
  const cases: [string, LaunchOptions, LaunchOptions | "prompt" | "clear", string?][] = [
    ["/model sonnet", { fast: true }, { model: "sonnet", fast: false }, "Model `sonnet` for the next turns, and fast mode is off (it is Opus-only)."],
    ["/model sonnet", { fast: false, effort: "low" }, { model: "sonnet", fast: false, effort: "low" }, "Model `sonnet` for the next turns."],
    ["/model default", { model: "opus", fast: false }, { fast: false }, "Next turns run on your account's default model."],
    ["/effort", { fast: false }, { fast: false }, "Effort: the default. The levels: low, medium, high, xhigh, max."],
    ["/effort", { fast: false, effort: "max" }, { fast: false, effort: "max" }, "Effort: max. The levels: low, medium, high, xhigh, max."],
    ["/effort high", { fast: false }, { fast: false, effort: "high" }, "Effort high for the next turns."],
    ["/effort huge", { fast: false }, { fast: false }, "`huge` is not an effort level. One of: low, medium, high, xhigh, max."],
    ["/fast", { fast: false, model: "haiku" }, { fast: true }, "Fast mode on for the next turns: Opus, faster output (instead of `haiku`)."],
    ["/fast", { fast: false }, { fast: true }, "Fast mode on for the next turns: Opus, faster output."],
    ["/fast", { fast: true }, { fast: false }, "Fast mode off for the next turns."],
    ["/clear", { fast: false }, "clear"],
    ["/compact", { fast: false }, "prompt"],
    ["/ model", { fast: false }, "prompt"],
    ["why does it fail", { fast: false }, "prompt"],
  ];
  for (const [line, before, after, note] of cases) {
    test(`${line} with ${JSON.stringify(before)}`, () => {
      const outcome = slashCommand(line, before);
      if (after === "prompt" || after === "clear") return assert.equal(outcome.kind, after);
      assert.deepEqual(outcome, { kind: "note", options: after, note });
    });
  }

  test("/model alone says what the next turns use", () => {
    const outcome = slashCommand("/model", { fast: false, model: "opus" });
    assert.equal(outcome.kind, "note");
    assert.match((outcome as { note: string }).note, /^Next turns run on `opus`\. Type \/model/);
  });
});

describe("slash suggestions", () => {
  const skills = [{ name: "check-all", description: "Runs the checks" }];
  const names = (word: string, backend: "claude" | "codex", passes: string[]) =>
    slashSuggestions(word, backend, "X", passes, skills).map((s) => s.name);

  test("Codex has no fast mode and no skills; Claude has both", () => {
    assert.deepEqual(names("", "codex", []), ["model", "effort", "clear"]);
    assert.deepEqual(names("", "claude", ["compact", "context"]), ["model", "effort", "fast", "clear", "compact", "context", "check-all"]);
  });

  test("names beginning with the word come before names containing it", () => {
    assert.deepEqual(names("e", "claude", ["compact", "context"]), ["effort", "model", "clear", "context", "check-all"]);
    assert.deepEqual(names("ode", "claude", []), ["model"]);
  });

  test("only a line of a slash and one word offers any", () => {
    assert.equal(typedSlashWord("/co"), "co");
    assert.equal(typedSlashWord("/"), "");
    assert.equal(typedSlashWord("/model sonnet"), undefined);
    assert.equal(typedSlashWord("hi /co"), undefined);
  });
});

describe("answers", () => {
  test("Run it approves the command; Don't run it sends the refusal and no approve", () => {
    assert.deepEqual(approvalAnswer("velmor deploy line3", true), {
      prompt: "Yes, run `velmor deploy line3`.",
      approve: "velmor deploy line3",
    });
    const refused = approvalAnswer("velmor deploy line3", false);
    assert.deepEqual(refused, { prompt: "No, do not run `velmor deploy line3`." });
    const body = turnBody({ ...refused, pipeline: "/i/p.toml", backend: "claude", options: { fast: false } });
    assert.deepEqual(body, { prompt: "No, do not run `velmor deploy line3`.", backend: "claude", pipeline: "/i/p.toml" });
  });

  test("a turn carries the session, the picture and the launch options; fast mode only to Claude", () => {
    const body = turnBody({
      prompt: "is this a scratch?",
      session: "s1",
      pipeline: "",
      attachment: { picture: "data:image/png;base64,AAAA", description: "A box drawn on the picture of cam." },
      backend: "codex",
      options: { model: "gpt", effort: "low", fast: true },
    });
    assert.deepEqual(body, {
      prompt: "A box drawn on the picture of cam.\n\nis this a scratch?",
      backend: "codex",
      resume: "s1",
      image: "data:image/png;base64,AAAA",
      model: "gpt",
      effort: "low",
    });
    const claude = turnBody({ prompt: "hi", pipeline: "", backend: "claude", options: { fast: true } });
    assert.deepEqual(claude, { prompt: "hi", backend: "claude", fast: true });
  });

  test("questions are answered once each has an option, one a line", () => {
    const questions = [
      { header: "Camera", question: "Which camera?", options: [] },
      { header: "", question: "Keep the old tolerance?", options: [] },
    ];
    assert.equal(questionAnswers(questions, ["cam2"]), undefined);
    assert.equal(questionAnswers(questions, ["cam2", "No"]), "Camera: cam2\nKeep the old tolerance?: No");
  });
});

describe("the events of a turn", () => {
  const run = (events: Record<string, unknown>[], from: Conversation = withPrompt(newConversation(), "go")) =>
    events.reduce(applyEvent, from);

  test("a text after a tool starts a new agent turn; texts in a row join", () => {
    const chat = run([
      { event: "text", text: "Looking" },
      { event: "text", text: " at it." },
      { event: "tool", id: "t1", name: "Bash", on: "velmor validate p" },
      { event: "finished", id: "t1", ok: false, exit: 2 },
      { event: "text", text: "It fails." },
    ]);
    assert.deepEqual(
      chat.turns.map((t) => t.kind),
      ["you", "agent", "ran", "agent"],
    );
    assert.equal((chat.turns[1] as { text: string }).text, "Looking at it.");
    assert.equal((chat.turns[3] as { text: string }).text, "It fails.");
    assert.equal(ranOutcome(chat.turns[2] as never), "exit 2");
    assert.equal(chat.activity, "Writing…");
  });

  test("the status follows the tool and its end", () => {
    assert.equal(run([{ event: "starting", name: "Read" }]).activity, "Starting Read…");
    assert.equal(run([{ event: "tool", id: "a", name: "Bash", on: "ls" }]).activity, "Running Bash: ls");
    assert.equal(run([{ event: "tool", id: "a", name: "Task" }]).activity, "Running Task…");
    const done = run([{ event: "tool", id: "a", name: "Read" }, { event: "finished", id: "a", ok: true }]);
    assert.equal(done.activity, "Thinking…");
    assert.equal(ranOutcome(done.turns[1] as never), "ok");
  });

  test("an approval asks one question with two options; a new prompt marks it answered", () => {
    const asked = run([{ event: "approve", id: "r1", command: "velmor deploy line3" }]);
    const turn = asked.turns[1]!;
    assert.equal(turn.kind, "asked");
    if (turn.kind !== "asked") return;
    assert.equal(turn.command, "velmor deploy line3");
    assert.deepEqual(turn.questions[0]!.options.map((o) => o.label), ["Run it", "Don't run it"]);
    assert.equal((withPrompt(asked, "no").turns[1] as { answered: boolean }).answered, true);
  });

  test("the session, model and context are held; a failed end is refused", () => {
    const chat = run([
      { event: "session", session: "s9", model: "opus" },
      { event: "error", error: "the assistant could not start" },
      { event: "done", ok: false, reason: "the assistant stopped with exit code 69", context: { used: 1200, window: 200000 } },
      { event: "ping" },
    ]);
    assert.equal(chat.session, "s9");
    assert.equal(chat.model, "opus");
    assert.deepEqual(chat.context, { used: 1200, window: 200000 });
    assert.deepEqual(chat.turns.slice(1), [
      { kind: "refused", text: "the assistant could not start" },
      { kind: "refused", text: "the assistant stopped with exit code 69" },
    ]);
  });
});

describe("status line and context", () => {
  test("elapsed time, plan progress", () => {
    assert.deepEqual([0, 59_999, 60_000, 605_000].map(elapsedText), ["0s", "59s", "1:00", "10:05"]);
    const steps = [
      { text: "Read", state: "done" as const, doing: "" },
      { text: "Edit", state: "active" as const, doing: "Editing the threshold" },
      { text: "Check", state: "pending" as const, doing: "" },
    ];
    assert.deepEqual(planProgress(steps), { text: "Step 2 of 3 · Editing the threshold", done: 1, total: 3 });
    assert.equal(planProgress(steps.map((s) => ({ ...s, state: "done" as const }))).text, "All 3 steps done");
  });

  test("token counts", () => {
    const cases: [number, string][] = [
      [0, "0"],
      [999, "999"],
      [1000, "1k"],
      [1549, "1.5k"],
      [9_960, "10k"],
      [12_345, "12k"],
      [999_499, "999k"],
      [999_600, "1M"],
      [2_250_000, "2.3M"],
      [15_000_000, "15M"],
    ];
    for (const [count, text] of cases) assert.equal(tokenText(count), text, String(count));
  });

  test("the meter with and without a window", () => {
    assert.deepEqual(contextMeter({ used: 164_000, window: 200_000 }), {
      text: "164k / 200k",
      title: "Context: 164,000 of 200,000 tokens (82%)",
      high: true,
    });
    assert.deepEqual(contextMeter({ used: 1234 }), { text: "1.2k", title: "Context: 1,234 tokens", high: false });
  });
});

describe("readiness", () => {
  const answer = {
    backends: [
      { backend: "claude", label: "Claude Code", installed: true, signed_in: true, method: "claude.ai", path: "/bin/claude", homepage: "h1", login: "claude auth login", tested: true, passes: ["compact"] },
      { backend: "codex", label: "Codex", installed: true, signed_in: false, method: null, path: "/bin/codex", homepage: "h2", login: "codex login", tested: false, passes: [] },
    ],
  };
  const records = readReadiness(answer);

  test("the state and its sentence, by the first that applies", () => {
    const claude = records[0];
    const codex = records[1];
    const cases: [ReturnType<typeof stateOf>, string][] = [
      [stateOf("off", undefined), "The assistant is disconnected. Nothing typed here is sent anywhere."],
      [stateOf("claude", undefined), "Velmor has not been able to ask whether Claude Code is on this machine."],
      [stateOf("claude", claude), "Connected to Claude Code (claude.ai) at /bin/claude. It runs on this machine, as you, on your own account."],
      [stateOf("codex", codex), "Codex is here but nobody is signed in. `codex login` signs in."],
    ];
    assert.deepEqual(
      cases.map(([state]) => state),
      ["off", "unknown", "on", "partial"],
    );
    assert.deepEqual(
      [stateSentence("off", undefined), stateSentence("claude", undefined), stateSentence("claude", claude), stateSentence("codex", codex)],
      cases.map(([, sentence]) => sentence),
    );
    const absent = { ...claude!, installed: false };
    assert.equal(stateOf("claude", absent), "absent");
    assert.equal(
      stateSentence("claude", absent),
      "Claude Code was not found on this machine. Install it from h1, then check again. Everything else in Velmor works without it.",
    );
    assert.deepEqual(
      (["on", "partial", "absent", "off"] as const).map((s) => stateWord(s, false)),
      ["ready", "not signed in", "not installed", ""],
    );
    assert.equal(stateWord("unknown", true), "checking…");
  });
});

describe("signing in", () => {
  test("the last forty lines are kept", () => {
    let lines: string[] = [];
    for (let i = 1; i <= 45; i += 1) lines = keptLines(lines, `line ${i}`);
    assert.equal(lines.length, 40);
    assert.deepEqual([lines[0], lines.at(-1)], ["line 6", "line 45"]);
    assert.deepEqual(keptLines(["a"], "b\r\nc"), ["a", "b", "c"]);
  });

  test("its end: ready, its reason, or that it did not finish", () => {
    assert.deepEqual(signInEnd({ event: "done", ok: true }, "Codex"), { kind: "note", text: "Codex is ready." });
    assert.deepEqual(signInEnd({ event: "done", ok: false, reason: "`codex login` ended with exit code 1" }, "Codex"), {
      kind: "refused",
      text: "`codex login` ended with exit code 1",
    });
    assert.deepEqual(signInEnd(undefined, "Codex"), { kind: "refused", text: "It did not finish." });
    assert.deepEqual(signInEnd({ event: "done", ok: false }, "Codex"), { kind: "refused", text: "It did not finish." });
  });
});
